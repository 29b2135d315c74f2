#include "processor/EQProcessor.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <functional>
#include <random>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;

void setParam(EQProcessor& proc, const juce::String& id, float value)
{
    auto* p = proc.apvts.getParameter(id);
    p->setValueNotifyingHost(p->convertTo0to1(value));
}

// Eight bands of one kind spread over the spectrum.
void setBands(EQProcessor& proc, const std::function<void(int band)>& configure)
{
    for (int b = 0; b < keq::numBands; ++b)
    {
        setParam(proc, EQProcessor::pid(b, "on"), 1.0f);
        configure(b);
    }
}

// Realtime factor: seconds of audio processed per second of CPU time.
// betweenBlocks, when given, runs before every block (automation).
void runProcessor(benchmark::State& state, const std::function<void(EQProcessor&)>& configure,
                  const std::function<void(EQProcessor&, int block)>& betweenBlocks = {},
                  int samples = blockSize)
{
    EQProcessor proc;
    configure(proc);
    proc.prepareToPlay(sampleRate, samples);

    juce::AudioBuffer<float> buffer(2, samples);
    juce::MidiBuffer midi;
    std::mt19937 rng(1);
    std::uniform_real_distribution<float> noise(-0.5f, 0.5f);
    juce::AudioBuffer<float> source(2, samples * 16);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < source.getNumSamples(); ++i)
            source.setSample(c, i, noise(rng));

    int offset = 0;
    int block = 0;
    for (auto _ : state)
    {
        if (betweenBlocks)
        {
            state.PauseTiming();
            betweenBlocks(proc, block++);
            state.ResumeTiming();
        }
        for (int c = 0; c < 2; ++c)
            buffer.copyFrom(c, 0, source, c, offset, samples);
        offset = (offset + samples) % source.getNumSamples();
        proc.processBlock(buffer, midi);
        benchmark::DoNotOptimize(buffer.getReadPointer(0));
    }
    state.counters["realtime"] =
        benchmark::Counter((double) samples / sampleRate, benchmark::Counter::kIsIterationInvariantRate);
}

const float freqs[keq::numBands] = {60.0f, 150.0f, 400.0f, 1000.0f, 2500.0f, 5000.0f, 9000.0f, 15000.0f};

void bellsWith(EQProcessor& proc, int shape)
{
    setBands(proc,
             [&](int b)
             {
                 setParam(proc, EQProcessor::pid(b, "type"), 0.0f);
                 setParam(proc, EQProcessor::pid(b, "shape"), (float) shape);
                 setParam(proc, EQProcessor::pid(b, "freq"), freqs[b]);
                 setParam(proc, EQProcessor::pid(b, "gain"), b % 2 == 0 ? 6.0f : -6.0f);
             });
}

// Argument: the block size. With every band off, what is left is the fixed
// cost of a block and the per-sample work around the bands.
void allBandsOff(benchmark::State& state)
{
    runProcessor(
        state, [](EQProcessor&) {}, {}, (int) state.range(0));
}
BENCHMARK(allBandsOff)->Arg(512)->Arg(64)->Arg(16);

// Argument: the block size (small blocks show the fixed cost of a block).
void airwindowsBells(benchmark::State& state)
{
    runProcessor(
        state, [](EQProcessor& p) { bellsWith(p, 0); }, {}, (int) state.range(0));
}
BENCHMARK(airwindowsBells)->Arg(512)->Arg(64)->Arg(16);

void steepBells48(benchmark::State& state)
{
    runProcessor(state, [](EQProcessor& p) { bellsWith(p, 3); });
}
BENCHMARK(steepBells48);

void cuts48(benchmark::State& state)
{
    runProcessor(state,
                 [](EQProcessor& p)
                 {
                     setBands(p,
                              [&](int b)
                              {
                                  setParam(p, EQProcessor::pid(b, "type"), b < 4 ? 3.0f : 4.0f);
                                  setParam(p, EQProcessor::pid(b, "slope"), 2.0f);
                                  setParam(p, EQProcessor::pid(b, "freq"),
                                           b < 4 ? 20.0f + 5.0f * b : 20000.0f - 500.0f * b);
                              });
                 });
}
BENCHMARK(cuts48);

// Every band's frequency automated in steps, so designs glide most of the time.
void airwindowsBellsGliding(benchmark::State& state)
{
    runProcessor(
        state, [](EQProcessor& p) { bellsWith(p, 0); },
        [](EQProcessor& p, int block)
        {
            if (block % 8 != 0)
                return;
            for (int b = 0; b < keq::numBands; ++b)
                setParam(p, EQProcessor::pid(b, "freq"), freqs[b] * ((block / 8) % 2 == 0 ? 1.3f : 1.0f));
        });
}
BENCHMARK(airwindowsBellsGliding);

void bellsWithDynamicsAndSaturation(benchmark::State& state)
{
    runProcessor(state,
                 [](EQProcessor& p)
                 {
                     bellsWith(p, 0);
                     for (int b = 0; b < keq::numBands; ++b)
                     {
                         setParam(p, EQProcessor::pid(b, "dyn"), 1.0f);
                         setParam(p, EQProcessor::pid(b, "sat"), 1.0f);
                         setParam(p, EQProcessor::pid(b, "thr"), -40.0f);
                     }
                 });
}
BENCHMARK(bellsWithDynamicsAndSaturation);

// Four bells on the mid or the side and four dynamic bells keyed by the
// sidechain, against the same eight bands on both channels with their own
// detectors. The two processors take turns on the same blocks; the time is the
// routed one's, and vsStereo is its cost as a ratio to the all-stereo one.
void routedAndKeyedBands(benchmark::State& state)
{
    EQProcessor stereo, routed;
    for (auto* p : {&stereo, &routed})
    {
        auto layout = p->getBusesLayout();
        layout.inputBuses.getReference(1) = juce::AudioChannelSet::stereo();
        p->setBusesLayout(layout);
        bellsWith(*p, 1);
        for (int b = 4; b < keq::numBands; ++b)
        {
            setParam(*p, EQProcessor::pid(b, "dyn"), 1.0f);
            setParam(*p, EQProcessor::pid(b, "thr"), -30.0f);
        }
        p->prepareToPlay(sampleRate, blockSize);
    }
    for (int b = 0; b < keq::numBands; ++b)
        setParam(routed, EQProcessor::pid(b, b < 4 ? "chan" : "trig"), b < 4 ? (float) (1 + b % 2) : 1.0f);

    std::mt19937 rng(1);
    std::uniform_real_distribution<float> noise(-0.5f, 0.5f);
    juce::AudioBuffer<float> source(4, blockSize * 16), buffer(4, blockSize);
    for (int c = 0; c < 4; ++c)
        for (int i = 0; i < source.getNumSamples(); ++i)
            source.setSample(c, i, noise(rng));
    juce::MidiBuffer midi;
    int offset = 0;
    double routedTime = 0.0, stereoTime = 0.0;
    for (auto _ : state)
    {
        for (auto* p : {&stereo, &routed})
        {
            for (int c = 0; c < 4; ++c)
                buffer.copyFrom(c, 0, source, c, offset, blockSize);
            const auto t0 = std::chrono::steady_clock::now();
            p->processBlock(buffer, midi);
            const double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
            benchmark::DoNotOptimize(buffer.getReadPointer(0));
            (p == &routed ? routedTime : stereoTime) += t;
            if (p == &routed)
                state.SetIterationTime(t);
        }
        offset = (offset + blockSize) % source.getNumSamples();
    }
    state.counters["realtime"] =
        benchmark::Counter((double) blockSize / sampleRate, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["vsStereo"] = stereoTime > 0.0 ? routedTime / stereoTime : 0.0;
}
BENCHMARK(routedAndKeyedBands)->UseManualTime();
} // namespace

namespace
{
// Listening modes on top of eight steep bells: what a band heard alone (its
// 48 dB region and its own run) and the loudness compare add to a block.
void steepBells48HearingBand4(benchmark::State& state)
{
    runProcessor(
        state, [](EQProcessor& p) { bellsWith(p, 3); },
        [](EQProcessor& p, int block)
        {
            if (block == 0)
                p.monitoring.auditionBand(3, true);
        });
}
BENCHMARK(steepBells48HearingBand4);

void steepBells48Comparing(benchmark::State& state)
{
    runProcessor(
        state, [](EQProcessor& p) { bellsWith(p, 3); },
        [](EQProcessor& p, int block)
        {
            if (block == 0)
                p.monitoring.setCompare(true);
        });
}
BENCHMARK(steepBells48Comparing);
} // namespace
