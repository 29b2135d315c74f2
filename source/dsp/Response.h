#pragma once

#include "Band.h"

#include <complex>

namespace keq
{
// Exact complex response of one band at freqHz, built from the same sections
// the audio path runs. Pure and allocation free: the display calls it for
// every pixel column.
std::complex<double> response(const Band& b, double gainDb, double freqHz, double sampleRate);
} // namespace keq
