#pragma once

// The drum listen's learning: the setting chosen by running the anti-bleed
// over what was heard, and the small list helpers both halves share.

#include "analysis/DrumListen.h"

#include <cstddef>
#include <vector>

namespace keq::listentrials
{
std::vector<std::size_t> positions(const std::vector<Onset>& list);
// Is an onset of the sorted list within [at - before, at + after]?
bool near(const std::vector<std::size_t>& list, std::size_t at, std::size_t before, std::size_t after);
double percentile(std::vector<double> v, double p);

// The quieter percussive rises whose detector band holds the hits' share of
// the whole signal, where the louder rest sounds unlike the hits.
std::vector<Onset> soundAlikes(const DrumListen& r, const float* mono, std::size_t n, double fs);
// Fills r.proposal by trying settings on the listen (see the definition).
void learnByTrying(DrumListen& r, const float* mono, std::size_t n, double fs, const float* sc,
                   std::size_t end);
} // namespace keq::listentrials
