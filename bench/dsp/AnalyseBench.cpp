/*
 * Times two steps of the spectrum analysis with Google Benchmark: the analysis of a finished
 * spectrum and the computing of a power spectrum from one block of noise. Both inputs are made
 * from fixed seeds before the timed loop, so their making is not measured and each run works on
 * the same data.
 */
#include "analysis/Analyse.h"
#include "analysis/SpectrumCapture.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

namespace
{

// A drum-like averaged spectrum: a falling floor with a few resonances, a
// muddy bump and heavy lows, so every stage of the analysis has work to do.
std::vector<float> drumSpectrum(double sampleRate)
{
    std::mt19937 rng(42);
    std::uniform_real_distribution<double> jitter(0.7, 1.3);
    std::vector<float> s(keq::captureBins);
    for (std::size_t k = 0; k < s.size(); ++k)
    {
        // Bin 0 counts as half a bin, which keeps the logarithms finite. At 48 kHz bin 171 lies
        // near 1002 Hz.
        const double f = std::max(static_cast<double>(k), 0.5) * sampleRate / 8192.0;
        double db = -40.0 - 4.5 * std::log2(f / 1000.0) + 10.0 / (1.0 + std::pow(f / 90.0, 4.0));
        for (double peak : {180.0, 620.0, 1900.0, 4200.0, 7300.0})
        {
            const double x = std::log2(f / peak) / 0.04;
            db += 12.0 * std::exp(-0.5 * x * x);
        }
        const double mud = std::log2(f / 320.0) / 0.5;
        db += 5.0 * std::exp(-0.5 * mud * mud);
        // The level is a power, hence the division by 10; the jitter varies it by up to 30%.
        s[k] = static_cast<float>(std::pow(10.0, db / 10.0) * jitter(rng));
    }
    return s;
}

void analyseDrumSpectrum(benchmark::State& state)
{
    const std::vector<float> s = drumSpectrum(48000.0);
    for (auto _ : state)
    {
        auto out = keq::analyse(s, 48000.0, keq::targetBilanciato, 8);
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(analyseDrumSpectrum)->Unit(benchmark::kMicrosecond);

void powerSpectrum8192(benchmark::State& state)
{
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
    std::vector<float> x(keq::captureSize);
    for (auto& v : x)
        v = noise(rng);
    std::vector<float> p(keq::captureBins);
    keq::PowerSpectrum ps;
    for (auto _ : state)
    {
        ps.compute(x.data(), p.data());
        // Keeps the compiler from dropping work whose result is not used.
        benchmark::DoNotOptimize(p.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(powerSpectrum8192)->Unit(benchmark::kMicrosecond);

} // namespace
