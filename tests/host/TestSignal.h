#pragma once

// The input both the wrapper test and the direct renderer feed the plug-in:
// drum-like bursts over noise, identical in both processes.

#include "dsp/Maths.h"

#include <cmath>
#include <cstdint>
#include <vector>

namespace hosttest
{
inline std::vector<float> testSignal(int channel, int numSamples, double sampleRate)
{
    std::vector<float> x((size_t) numSamples);
    uint32_t state = 0x9e3779b9u + (uint32_t) channel * 7919u;
    for (int i = 0; i < numSamples; ++i)
    {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        const double noise = (double) state / 4294967296.0 * 2.0 - 1.0;
        const double t = i / sampleRate;
        const double beat = std::fmod(t, 0.25);
        const double hit = std::exp(-beat * 30.0) * std::sin(2.0 * keq::pi * 90.0 * beat);
        x[(size_t) i] = (float) (0.6 * hit + 0.1 * noise + 0.05 * std::sin(2.0 * keq::pi * 3000.0 * t));
    }
    return x;
}
} // namespace hosttest
