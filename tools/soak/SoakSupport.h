#pragma once

#include "dsp/Maths.h"
#include "processor/EQProcessor.h"

#include <cmath>
#include <cstdint>
#include <cstdio>

namespace soak
{
// Fast deterministic noise for inputs and random choices.
struct Rng
{
    uint64_t s;
    explicit Rng(uint64_t seed) : s(seed * 0x9E3779B97F4A7C15ull + 1) {}
    uint64_t next()
    {
        s ^= s << 13;
        s ^= s >> 7;
        s ^= s << 17;
        return s;
    }
    double uniform() { return (double) (next() >> 11) * (1.0 / 9007199254740992.0); }
    float bipolar() { return (float) (uniform() * 2.0 - 1.0); }
    int below(int n) { return (int) (uniform() * n); }
};

inline void setPlain(EQProcessor& p, const juce::String& id, float v)
{
    if (auto* param = p.apvts.getParameter(id))
        param->setValueNotifyingHost(param->convertTo0to1(v));
}

inline void setBand(EQProcessor& p, int band, keq::BandParam param, float v)
{
    setPlain(p, keq::bandParamId(band, param), v);
}

// Every band off, no colour, unity output: a clean slate for one measurement.
inline void neutral(EQProcessor& p)
{
    for (auto* param : p.getParameters())
        param->setValueNotifyingHost(param->getDefaultValue());
    setPlain(p, "air", 0.0f);
}

inline double toDb(double x)
{
    return 20.0 * std::log10(std::max(x, 1e-30));
}

// Drum-like input: decaying low bursts, a snare-ish noise hit, steady hiss.
// Every sample is a function of its position, so any stretch can be
// rendered again on its own.
struct DrumSource
{
    static constexpr double rate = 48000.0;
    uint64_t seed;
    int64_t t = 0;
    explicit DrumSource(uint64_t s) : seed(s) {}
    float noise(int64_t i, int channel) const
    {
        Rng r(seed ^ ((uint64_t) i * 2 + (uint64_t) channel));
        return r.bipolar();
    }
    void render(float* l, float* r, int n)
    {
        for (int i = 0; i < n; ++i, ++t)
        {
            const double sec = (double) t / rate;
            const double beat = std::fmod(sec, 0.5), off = std::fmod(sec + 0.25, 0.5);
            const double kick = std::exp(-beat * 25.0) *
                                std::sin(2.0 * keq::pi * 55.0 * beat * (1.0 + 2.0 * std::exp(-beat * 40.0)));
            const double snare = std::exp(-off * 35.0) * noise(t, 0);
            const double hiss = 0.02 * noise(t, 1);
            l[i] = (float) (0.7 * kick + 0.3 * snare + hiss);
            r[i] = (float) (0.6 * kick + 0.35 * snare + hiss);
        }
    }
};

// One pass/fail line per figure, so a run reads as a checklist.
inline bool report(bool ok, const char* what, const juce::String& figures)
{
    std::printf("  [%s] %s: %s\n", ok ? "ok" : "FAIL", what, figures.toRawUTF8());
    std::fflush(stdout);
    return ok;
}

// A speed figure: printed like the others, but never a failure, since it
// follows the machine's load as much as the code.
inline void reportTiming(bool fast, const char* what, const juce::String& figures)
{
    std::printf("  [%s] %s: %s\n", fast ? "ok" : "slow", what, figures.toRawUTF8());
    std::fflush(stdout);
}
} // namespace soak
