#pragma once

#include <cstddef>

namespace keq
{
// Which drum a microphone is meant for, from the listen alone: the
// instrument row (0 kick, 1 snare, 2 tom, 3 hi-hat) whose detector band
// carries the track's loudest hits, and among bands that find the same hits
// the one where they are strongest. -1 when no band finds four hits.
int guessInstrument(const float* mono, std::size_t n, double sampleRate);

// The detector range the learning keeps to for an instrument row: its
// preset band widened by half an octave each way.
void instrumentRange(int row, double& lo, double& hi);
} // namespace keq
