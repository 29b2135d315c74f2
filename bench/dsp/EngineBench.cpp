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
};

// Eight stereo bands of one shape driven as the audio path drives them, on
// the lanes of the benchmark's second argument (a keq::LaneChoice: 0 plain,
// 1 wide, 2 fused, 3 fused512; the processor's best short of it where it has
// not those). harmonics < 0: no saturation; else every band saturated with
// that generator, or without saturation only taking its colour.
void runBands(benchmark::State& state, int type, int shape, Drive drive, bool dyn = false, int harmonics = -1,
              bool saturate = true)
{
    keq::Engine engine((keq::LaneChoice) state.range(1));
    state.SetLabel(engine.lanes() == keq::LaneChoice::plain   ? "plain"
                   : engine.lanes() == keq::LaneChoice::wide  ? "wide"
                   : engine.lanes() == keq::LaneChoice::fused ? "fused"
                                                              : "fused512");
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
        band.sat = harmonics >= 0 && saturate;
        band.drive = 70.0f;
        band.satType = b % 3;
        band.harmonics = harmonics < 0 ? keq::harmonics::folded : harmonics;
    }
    const double kFade = keq::Smoothing::at(sampleRate).fade;
    const double kGain = keq::Smoothing::at(sampleRate).gain;
    keq::Engine::RunContext run;
    run.settings = &settings;
    run.kFade = kFade;
    run.kGain = kGain;
    run.colour = 0.0625;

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
        if (drive == Drive::runs)
            for (int start = 0; start < blockSize; start += keq::Engine::maxRun)
                for (int b = 0; b < keq::numBands; ++b)
                {
                    run.published = &published[b];
                    engine.processRun(st[b], settings.bands[b], frames + start, keq::Engine::maxRun, run);
                }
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

// First argument: 0 frame by frame, 1 chunk by chunk, 2 in runs.
void engineAirBells(benchmark::State& s)
{
    runBands(s, 0, 0, (Drive) s.range(0));
}
BENCHMARK(engineAirBells)->ArgsProduct({{0, 1, 2}, {0, 1, 2, 3}})->ArgNames({"drive", "lanes"});

void engineSteepBells48(benchmark::State& s)
{
    runBands(s, 0, 3, (Drive) s.range(0));
}
BENCHMARK(engineSteepBells48)->ArgsProduct({{0, 1, 2}, {0, 1, 2, 3}})->ArgNames({"drive", "lanes"});

// Airwindows bells with dynamics: the detector and a design every chunk.
void engineDynamicBells(benchmark::State& s)
{
    runBands(s, 0, 0, (Drive) s.range(0), true);
}
BENCHMARK(engineDynamicBells)->ArgsProduct({{0, 1, 2}, {0, 1, 2, 3}})->ArgNames({"drive", "lanes"});

// Saturated bells (Airwindows, then 12 dB/oct), in runs as the audio path
// drives them: argument -1 without saturation, 0 the folded generator, 1 the
// clean one.
void engineSaturatedAirBells(benchmark::State& s)
{
    runBands(s, 0, 0, Drive::runs, false, (int) s.range(0));
}
BENCHMARK(engineSaturatedAirBells)->ArgsProduct({{-1, 0, 1}, {1, 3}})->ArgNames({"harmonics", "lanes"});

// Airwindows bells without saturation in runs, at the default colour,
// argument the generator whose colour they take (0 folded, 1 clean).
void engineColouredAirBells(benchmark::State& s)
{
    runBands(s, 0, 0, Drive::runs, false, (int) s.range(0), false);
}
BENCHMARK(engineColouredAirBells)->ArgsProduct({{0, 1}, {1, 3}})->ArgNames({"harmonics", "lanes"});

void engineSaturatedBells12(benchmark::State& s)
{
    runBands(s, 0, 1, Drive::runs, false, (int) s.range(0));
}
BENCHMARK(engineSaturatedBells12)->ArgsProduct({{-1, 0, 1}, {1, 3}})->ArgNames({"harmonics", "lanes"});

void engineCuts48(benchmark::State& s)
{
    runBands(s, 3, 1, (Drive) s.range(0));
}
BENCHMARK(engineCuts48)->ArgsProduct({{0, 1, 2}, {1}})->ArgNames({"drive", "lanes"});

// One cascade of biquad sections over a run: arguments section count, frames,
// 1 for the four-lane form where the processor has it (0 for the two-lane
// one), and channels.
void sectionCascade(benchmark::State& s)
{
    const int count = (int) s.range(0), n = (int) s.range(1);
    const auto lanes = s.range(2) != 0 && keq::Engine::runs(keq::LaneChoice::wide) ? keq::LaneChoice::wide
                                                                                   : keq::LaneChoice::plain;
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
            keq::detail::runBQs<keq::detail::Pair>(lanes, q, mem, count, in, nullptr, io, n);
        else
            keq::detail::runBQs<double>(lanes, q, mem, count, in, nullptr, io, n);
        benchmark::DoNotOptimize(io);
        benchmark::ClobberMemory();
    }
    s.counters["frames"] = benchmark::Counter(n, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(sectionCascade)
    ->ArgsProduct({{1, 2, 4, 8}, {16, 64, 512}, {0, 1}, {1, 2}})
    ->ArgNames({"sections", "n", "wide", "channels"});
} // namespace
