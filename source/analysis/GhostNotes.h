#pragma once

#include "analysis/Onsets.h"

#include <cstddef>
#include <vector>

namespace keq
{
// What a stroke adds to the sound across the spectrum: per octave band from
// 40 Hz up, the peak of what is new in its first 30 ms (or up to the next
// stroke, when that comes sooner) over what was there just before, in dB
// against the same in the detector band. Another drum's stroke puts its
// weight elsewhere: a kick's into the lows, a hat's into the highs.
struct StrokeShape
{
    static constexpr int bands = 8;
    float relDb[bands] = {};
    float ownDb = -200.0f; // what is new in the detector band, dBFS
};

// The shape of the stroke at onset `at`, over at most `until` samples.
// bands: the signal in each octave band (bandsOf), det: in the detector band.
StrokeShape strokeShape(const std::vector<std::vector<float>>& bands, const std::vector<float>& det,
                        std::size_t at, std::size_t until, double sampleRate);
// The octave bands strokeShape reads, from 40 Hz up.
std::vector<std::vector<float>> bandsOf(const float* mono, std::size_t n, double sampleRate);

// The quieter strokes of the track's own drum among the rises that are not
// its hits: ghost notes and a flam's grace note. Each has the hits' shape
// (no band carries more than the hits' typical shape gives it, beyond a
// margin a cymbal sounding with it leaves) and lies within maxGhostDepthDb
// under the quietest hit. Bleed of another drum in the same band has
// another shape and stays out. hits and others in time order; the result too.
constexpr float maxGhostDepthDb = 30.0f;
constexpr float ghostShapeMarginDb = 9.0f;
std::vector<Onset> findGhostNotes(const float* mono, std::size_t n, double sampleRate, double detLo,
                                  double detHi, const std::vector<Onset>& hits,
                                  const std::vector<Onset>& others);
} // namespace keq
