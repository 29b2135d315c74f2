#pragma once

#include "FuzzSupport.h"
#include "processor/EQProcessor.h"

#include <cmath>

// One processor for the whole run, always in a known non-default state when
// an input arrives (inputs that change it are followed by a reset), so each
// input is judged against the same starting point.
struct ProcessorFixture
{
    juce::ScopedJuceInitialiser_GUI juceInit;
    EQProcessor processor;
    juce::MemoryBlock baseline;
    juce::AudioBuffer<float> audio{2, 64};
    juce::MidiBuffer midi;

    ProcessorFixture()
    {
        setPlain("b1_on", 1.0f);
        setPlain("b1_gain", 4.5f);
        setPlain("b3_type", 3.0f);
        setPlain("out", -2.0f);
        processor.apvts.state.setProperty("ab_inst", 2, nullptr);
        processor.prepareToPlay(48000.0, 64);
        processor.getStateInformation(baseline);
        reset();
        FUZZ_CHECK(state() == baseline); // saving is stable, so bytes can be compared
    }

    static ProcessorFixture& get()
    {
        static ProcessorFixture fixture;
        return fixture;
    }

    void setPlain(const char* id, float v)
    {
        auto* p = processor.apvts.getParameter(id);
        p->setValueNotifyingHost(p->convertTo0to1(v));
    }

    void reset() { processor.setStateInformation(baseline.getData(), (int) baseline.getSize()); }

    juce::MemoryBlock state()
    {
        juce::MemoryBlock mb;
        processor.getStateInformation(mb);
        return mb;
    }

    // Whatever a restore did, every parameter must hold a value of its range
    // and the audio path must keep producing finite samples.
    void checkSane()
    {
        for (auto* param : processor.getParameters())
        {
            auto* rp = dynamic_cast<juce::RangedAudioParameter*>(param);
            FUZZ_CHECK(rp != nullptr);
            const float v = processor.apvts.getRawParameterValue(rp->getParameterID())->load();
            const auto& range = rp->getNormalisableRange();
            FUZZ_CHECK(std::isfinite(v));
            FUZZ_CHECK(v >= range.start && v <= range.end);
        }
        processor.prepareToPlay(48000.0, audio.getNumSamples()); // fresh filters: a crash replays alone
        juce::Random rng(1);
        for (int c = 0; c < audio.getNumChannels(); ++c)
            for (int i = 0; i < audio.getNumSamples(); ++i)
                audio.setSample(c, i, rng.nextFloat() * 2.0f - 1.0f);
        processor.processBlock(audio, midi);
        for (int c = 0; c < audio.getNumChannels(); ++c)
            for (int i = 0; i < audio.getNumSamples(); ++i)
                FUZZ_CHECK(std::isfinite(audio.getSample(c, i)));
    }
};
