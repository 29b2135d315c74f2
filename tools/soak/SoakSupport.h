#pragma once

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

inline void setBand(EQProcessor& p, int band, const char* suffix, float v)
{
    setPlain(p, EQProcessor::pid(band, suffix), v);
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

// One pass/fail line per figure, so a run reads as a checklist.
inline bool report(bool ok, const char* what, const juce::String& figures)
{
    std::printf("  [%s] %s: %s\n", ok ? "ok" : "FAIL", what, figures.toRawUTF8());
    std::fflush(stdout);
    return ok;
}
} // namespace soak
