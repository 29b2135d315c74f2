#pragma once

// Bands and smoothing for the framework-free engine tests: standard C++ only.

#include "dsp/Band.h"

#include <cmath>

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

// The per-frame smoothing the audio path gives the engine at this rate: the
// band fade over 20 ms and the gain glide over 3 ms.
inline double fadeCoefficient(double fs)
{
    return 1.0 - std::exp(-1.0 / (fs * 0.02));
}
inline double gainCoefficient(double fs)
{
    return 1.0 - std::exp(-1.0 / (fs * 0.003));
}
} // namespace testsupport
