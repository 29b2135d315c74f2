#pragma once

#include "Tap.h"
#include "dsp/AntiBleed.h"
#include "dsp/Engine.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>

class EQProcessor : public juce::AudioProcessor, public juce::AsyncUpdater
{
  public:
    using Tap = AnalyzerTap;

    static constexpr int abLookMs[4] = {0, 2, 5, 10};

    EQProcessor();
    ~EQProcessor() override;

    static juce::String pid(int band, const char* suffix);

    // juce::AudioProcessor
    void prepareToPlay(double sampleRate, int samplesPerBlock) override;
    void releaseResources() override {}
    bool isBusesLayoutSupported(const BusesLayout& layouts) const override;
    void processBlock(juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using AudioProcessor::processBlock;

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override { return true; }

    const juce::String getName() const override { return "Kesso-Morvane EQ"; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    bool isMidiEffect() const override { return false; }
    double getTailLengthSeconds() const override { return 0.0; }

    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram(int) override {}
    const juce::String getProgramName(int) override { return "Default"; }
    void changeProgramName(int, const juce::String&) override {}

    void getStateInformation(juce::MemoryBlock& dest) override;
    void setStateInformation(const void* data, int size) override;

    juce::AudioProcessorParameter* getBypassParameter() const override { return bypassParam; }

    // juce::AsyncUpdater: the lookahead latency reaches the host from here.
    void handleAsyncUpdate() override;

    juce::AudioProcessorValueTreeState apvts;

    Tap preTap, postTap;
    std::atomic<bool> tapEnabled{false};

    // Values published for the editor.
    std::array<std::atomic<float>, keq::numBands> publishedDyn{};
    keq::AntiBleed antiBleed;

    double getCurrentSampleRate() const { return engine.fs; }
    bool hasSidechainInput() const;

  private:
    void buildSettings(keq::Settings& s) const;
    void resetBands();

    std::atomic<float>* bandRaw[keq::numBands][16] = {};
    std::atomic<float>* rawOut = nullptr;
    std::atomic<float>* rawAutoAmt = nullptr;
    std::atomic<float>* rawAir = nullptr;
    std::atomic<float>* rawBypass = nullptr;
    std::atomic<float>* rawAb[12] = {};
    juce::AudioProcessorParameter* bypassParam = nullptr;

    keq::Engine engine;
    double outGain = -1.0; // -1: unset, takes its target at the next sample
    bool resetRequest = false;
    keq::Engine::BandState bandStates[keq::numBands];
    std::atomic<int> pendingLatency{0};
    float bypassMix = 1.0f;
    juce::AudioBuffer<float> dry;
    keq::Settings settings;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(EQProcessor)
};
