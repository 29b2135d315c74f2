#include "processor/EQProcessor.h"

#include <benchmark/benchmark.h>

#include <random>

// The anti-bleed section through the processor's audio callback: 512-sample
// stereo blocks at 48 kHz with the 5 ms lookahead, all EQ bands off.
namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;

void setPlain(EQProcessor& proc, const juce::String& id, float value)
{
    auto* p = proc.apvts.getParameter(id);
    p->setValueNotifyingHost(p->convertTo0to1(value));
}

// Realtime factor: seconds of audio processed per second of CPU time.
// allPassSplit: the zone split of the sessions saved before the untouched one.
void runAntiBleed(benchmark::State& state, bool on, int mode, bool allPassSplit = false)
{
    EQProcessor proc;
    if (allPassSplit)
        proc.apvts.state.setProperty("ab_split", 0, nullptr);
    if (mode == 1)
    {
        auto layout = proc.getBusesLayout();
        layout.inputBuses.getReference(1) = juce::AudioChannelSet::stereo();
        proc.setBusesLayout(layout);
    }
    setPlain(proc, "ab_on", on ? 1.0f : 0.0f);
    setPlain(proc, "ab_mode", (float) mode);
    setPlain(proc, "ab_look", 2.0f); // 5 ms
    proc.prepareToPlay(sampleRate, blockSize);

    const int channels = std::max(proc.getTotalNumInputChannels(), 2);
    juce::AudioBuffer<float> buffer(channels, blockSize);
    juce::AudioBuffer<float> source(channels, blockSize * 32);
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> noise(-0.3f, 0.3f);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < source.getNumSamples(); ++i)
        {
            // Hits every 4096 samples over a noise bed, so the zone keeps moving.
            const float hit = (i % 4096) < 600 ? 0.8f * std::sin(0.008f * (float) i) : 0.0f;
            source.setSample(c, i, noise(rng) * 0.2f + hit);
        }

    juce::MidiBuffer midi;
    int offset = 0;
    for (auto _ : state)
    {
        for (int c = 0; c < channels; ++c)
            buffer.copyFrom(c, 0, source, c, offset, blockSize);
        offset = (offset + blockSize) % source.getNumSamples();
        proc.processBlock(buffer, midi);
        benchmark::DoNotOptimize(buffer.getReadPointer(0));
    }
    state.counters["realtime"] =
        benchmark::Counter((double) blockSize / sampleRate, benchmark::Counter::kIsIterationInvariantRate);
}

void antiBleedOff(benchmark::State& state)
{
    runAntiBleed(state, false, 0);
}

void antiBleedOwnTrack(benchmark::State& state)
{
    runAntiBleed(state, true, 0);
}

void antiBleedSidechain(benchmark::State& state)
{
    runAntiBleed(state, true, 1);
}

void antiBleedOwnTrackAllPassSplit(benchmark::State& state)
{
    runAntiBleed(state, true, 0, true);
}
} // namespace

BENCHMARK(antiBleedOff);
BENCHMARK(antiBleedOwnTrack);
BENCHMARK(antiBleedSidechain);
BENCHMARK(antiBleedOwnTrackAllPassSplit);
