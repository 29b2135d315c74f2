#pragma once

// Bands and smoothing for the framework-free engine tests: standard C++ only.

#include "dsp/Band.h"
#include "dsp/BandDesign.h"
#include "dsp/Maths.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace testsupport
{
// A band switched on with these values, the rest at their defaults.
inline keq::Band makeBand(int type, float freq, float gain, float q, int slope, int shape)
{
    keq::Band b;
    b.on = true;
    b.type = type;
    b.freq = freq;
    b.gain = gain;
    b.q = q;
    b.slope = slope;
    b.shape = shape;
    return b;
}

// The smallest Q (as a band's float) from which on every section of an
// Airwindows bell at freq has a k0 for which holds(k0) is true, as k0 falls
// with Q; 0 when no Q the design takes gives that.
template <class Holds> float smallestQWhere(float freq, double fs, Holds holds)
{
    auto all = [&](float q)
    {
        double k0[3], k1[3], k2[3];
        keq::designBandPasses(0, keq::normalisedFreq(keq::designFreq(freq, fs), fs), keq::designQ(q), k0, k1,
                              k2);
        return holds(k0[0]) && holds(k0[1]) && holds(k0[2]);
    };
    // positive floats order as their bits: bisect between a failing and a passing Q
    auto bits = [](float q)
    {
        std::uint32_t u;
        std::memcpy(&u, &q, sizeof u);
        return u;
    };
    auto of = [](std::uint32_t u)
    {
        float q;
        std::memcpy(&q, &u, sizeof q);
        return q;
    };
    std::uint32_t fail = bits(0.05f), pass = bits(30.0f);
    if (all(of(fail)) || !all(of(pass)))
        return 0.0f;
    while (pass - fail > 1)
    {
        const std::uint32_t mid = fail + (pass - fail) / 2;
        (all(of(mid)) ? pass : fail) = mid;
    }
    return of(pass);
}
} // namespace testsupport
