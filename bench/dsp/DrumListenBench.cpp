#include "analysis/DrumListen.h"
#include "dsp/Maths.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

namespace
{
// Ten seconds of a synthetic kick microphone at 48 kHz: a decaying low tone
// every 375 ms with noise bursts (the bleed) in between; the listen's end
// runs the whole drum analysis on it once, on the message thread.
std::vector<float> kickMic(double fs)
{
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
    std::vector<float> x((std::size_t)(10.0 * fs), 0.0f);
    const auto beat = (std::size_t)(0.375 * fs);
    for (std::size_t at = 0; at < x.size(); at += beat)
        for (std::size_t i = 0; i < (std::size_t)(0.3 * fs) && at + i < x.size(); ++i)
        {
            const double t = (double) i / fs;
            x[at + i] += (float) (0.8 * std::exp(-t / 0.05) * std::sin(2.0 * keq::pi * 55.0 * t));
            if (at + beat / 2 + i < x.size())
                x[at + beat / 2 + i] += 0.05f * (float) std::exp(-t / 0.02) * noise(rng);
        }
    return x;
}

void drumListenOfTenSeconds(benchmark::State& state)
{
    const double fs = 48000.0;
    const auto x = kickMic(fs);
    const bool sidechain = state.range(0) != 0;
    for (auto _ : state)
    {
        auto r = keq::listenToDrums(x.data(), x.size(), fs, sidechain ? x.data() : nullptr, 40.0, 100.0);
        benchmark::DoNotOptimize(r.proposal.thrDb);
    }
    state.SetLabel(sidechain ? "with sidechain" : "own track");
}
BENCHMARK(drumListenOfTenSeconds)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
} // namespace
