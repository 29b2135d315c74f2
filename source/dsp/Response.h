#pragma once

#include "Band.h"

#include <complex>

namespace keq
{
// Exact complex response of one band at freqHz, built from the same sections
// the audio path runs. Pure and allocation free: the display calls it for
// every pixel column.
std::complex<double> response(const Band& b, double gainDb, double freqHz, double sampleRate);

// z^-1 and z^-2 of one frequency: the part of a response that only the
// frequency and the rate fix, so many bands can share it.
struct UnitPoint
{
    std::complex<double> z1, z2;
};
UnitPoint unitPoint(double freqHz, double sampleRate);

// The single-frequency response at count points at once, out[i] for points[i],
// bit for bit; the band is designed once rather than once per point.
void response(const Band& b, double gainDb, double sampleRate, const UnitPoint* points, int count,
              std::complex<double>* out);
} // namespace keq
