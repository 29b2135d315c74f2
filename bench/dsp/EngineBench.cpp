#include "dsp/engine/Cascades.h"
#include "dsp/engine/Engine.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cmath>
#include <random>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;

enum class Drive
{
    frames, // a design per chunk, then every band frame by frame
    chunks, // a design per chunk, then every band over the chunk
    runs,   // every band over the block in one run (designs per chunk inside)
    pairs,  // neighbouring bands in one pass where they pair, else in runs
};

// Eight stereo bands of one shape driven as the audio path drives them.
// harmonics < 0: no saturation; else every band saturated with that generator.
void runBands(benchmark::State& state, int type, int shape, Drive drive, bool dyn = false, int harmonics = -1)
{
    keq::Engine engine;
    engine.fs = sampleRate;
    keq::Settings settings;
    keq::Engine::BandState st[keq::numBands];
    std::atomic<float> published[keq::numBands];
    const float freqs[keq::numBands] = {60.0f, 150.0f, 400.0f, 1000.0f, 2500.0f, 5000.0f, 9000.0f, 15000.0f};
    for (int b = 0; b < keq::numBands; ++b)
    {
        keq::Engine::resetState(st[b]);
        auto& band = settings.bands[b];
        band.on = true;
        band.type = type;
        band.shape = shape;
        band.slope = 2;
        band.freq = freqs[b];
        band.gain = b % 2 == 0 ? 6.0f : -6.0f;
        band.dyn = dyn;
        band.sat = harmonics >= 0;
        band.drive = 70.0f;
        band.satType = b % 3;
        band.harmonics = harmonics < 0 ? keq::harmonics::folded : harmonics;
    }
    const double kFade = 1.0 - std::exp(-1.0 / (sampleRate * 0.02));
    const double kGain = 1.0 - std::exp(-1.0 / (sampleRate * 0.003));

    std::mt19937 rng(1);
    std::uniform_real_distribution<double> noise(-0.5, 0.5);
    double input[blockSize][2];
    for (auto& f : input)
        f[0] = noise(rng), f[1] = noise(rng);

    double frames[blockSize][2];
    for (auto _ : state)
    {
        for (int i = 0; i < blockSize; ++i)
            frames[i][0] = input[i][0], frames[i][1] = input[i][1];
        if (drive == Drive::pairs)
            for (int b = 0; b < keq::numBands; ++b)
            {
                if (b + 1 < keq::numBands &&
                    engine.processRunPair(st[b], settings.bands[b], published[b], st[b + 1],
                                          settings.bands[b + 1], published[b + 1], settings, frames,
                                          blockSize, kFade, kGain, 0.0625))
                    ++b;
                else
                    engine.processRun(st[b], settings.bands[b], settings, frames, blockSize, 2, kFade, kGain,
                                      0.0625, published[b]);
            }
        else if (drive == Drive::runs)
            for (int start = 0; start < blockSize; start += keq::Engine::maxRun)
                for (int b = 0; b < keq::numBands; ++b)
                    engine.processRun(st[b], settings.bands[b], settings, frames + start, keq::Engine::maxRun,
                                      2, kFade, kGain, 0.0625, published[b]);
        else
            for (int c0 = 0; c0 < blockSize; c0 += 16)
            {
                for (int b = 0; b < keq::numBands; ++b)
                    engine.prepareBand(st[b], settings.bands[b], settings, 16, published[b]);
                if (drive == Drive::chunks)
                    for (int b = 0; b < keq::numBands; ++b)
                        engine.processChunk(st[b], settings.bands[b], frames + c0, 16, 2, kFade, kGain,
                                            0.0625);
                else
                    for (int i = c0; i < c0 + 16; ++i)
                        for (int b = 0; b < keq::numBands; ++b)
                            engine.processBand(st[b], settings.bands[b], frames[i], 2, kFade, kGain, 0.0625);
            }
        benchmark::DoNotOptimize(frames);
        benchmark::ClobberMemory();
    }
    state.counters["realtime"] =
        benchmark::Counter(blockSize / sampleRate, benchmark::Counter::kIsIterationInvariantRate);
}

// Argument: 0 frame by frame, 1 chunk by chunk, 2 in runs, 3 in pairs.
void engineAirBells(benchmark::State& s)
{
    runBands(s, 0, 0, (Drive) s.range(0));
}
BENCHMARK(engineAirBells)->DenseRange(0, 3)->ArgName("drive");

void engineSteepBells48(benchmark::State& s)
{
    runBands(s, 0, 3, (Drive) s.range(0));
}
BENCHMARK(engineSteepBells48)->DenseRange(0, 2)->ArgName("drive");

// Airwindows bells with dynamics: the detector and a design every chunk.
void engineDynamicBells(benchmark::State& s)
{
    runBands(s, 0, 0, (Drive) s.range(0), true);
}
BENCHMARK(engineDynamicBells)->DenseRange(0, 2)->ArgName("drive");

// Saturated bells (Airwindows, then 12 dB/oct), in runs as the audio path
// drives them: argument -1 without saturation, 0 the folded generator, 1 the
// clean one.
void engineSaturatedAirBells(benchmark::State& s)
{
    runBands(s, 0, 0, Drive::runs, false, (int) s.range(0));
}
BENCHMARK(engineSaturatedAirBells)->DenseRange(-1, 1)->ArgName("harmonics");

void engineSaturatedBells12(benchmark::State& s)
{
    runBands(s, 0, 1, Drive::runs, false, (int) s.range(0));
}
BENCHMARK(engineSaturatedBells12)->DenseRange(-1, 1)->ArgName("harmonics");

void engineCuts48(benchmark::State& s)
{
    runBands(s, 3, 1, (Drive) s.range(0));
}
BENCHMARK(engineCuts48)->DenseRange(0, 2)->ArgName("drive");
// One cascade of biquad sections over a run: arguments section count, frames,
// 1 for the four-lane form where the processor has it (0 for the two-lane
// one), and channels.
void sectionCascade(benchmark::State& s)
{
    const int count = (int) s.range(0), n = (int) s.range(1);
    const bool wide = keq::Engine::wideLanes;
    keq::Engine::wideLanes = wide && s.range(2) != 0;
    keq::BQ q[8];
    double mem[8][2][2] = {};
    for (int j = 0; j < 8; ++j)
        q[j] = {0.3, 0.1 * j, -0.2, -0.5, 0.25};
    alignas(16) double in[keq::Engine::maxRun][2], io[keq::Engine::maxRun][2];
    std::mt19937 rng(1);
    std::uniform_real_distribution<double> noise(-0.5, 0.5);
    for (auto& f : in)
        f[0] = noise(rng), f[1] = noise(rng);
    for (auto _ : s)
    {
        if (s.range(3) == 2)
            keq::detail::runBQs<keq::detail::Pair>(q, mem, count, in, nullptr, io, n);
        else
            keq::detail::runBQs<double>(q, mem, count, in, nullptr, io, n);
        benchmark::DoNotOptimize(io);
        benchmark::ClobberMemory();
    }
    keq::Engine::wideLanes = wide;
    s.counters["frames"] = benchmark::Counter(n, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(sectionCascade)
    ->ArgsProduct({{1, 2, 4, 8}, {16, 64, 512}, {0, 1}, {1, 2}})
    ->ArgNames({"sections", "n", "wide", "channels"});
} // namespace
