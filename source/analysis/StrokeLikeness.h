#pragma once

#include <cstddef>
#include <vector>

namespace keq
{
// How far each rise's sound lies from the track's own hits', in dB: what it
// adds to the signal over its first 30 ms against the 30 ms before it, in
// octave bands from 63 Hz up, as a share of all it adds; the difference
// from the hits' typical shares, weighted by where either puts its energy.
// A ghost note of the same drum comes out near 0, another drum's bleed far.
// rises and hits are sample positions in mono (n samples at sampleRate).
std::vector<double> strokeDistances(const float* mono, std::size_t n, double sampleRate,
                                    const std::vector<std::size_t>& hits,
                                    const std::vector<std::size_t>& rises);

// A distance as the weight a stroke the listen did not find gets in the
// trials: 1 up to nearStrokeDb, 0 from farStrokeDb.
constexpr double nearStrokeDb = 3.0, farStrokeDb = 6.0;
double strokeLikeness(double distanceDb);
} // namespace keq
