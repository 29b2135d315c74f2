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

// A snare's strokes told from the bleed in its band by their shape: the
// loudest hits give the drum's typical shape; every percussive rise within
// maxGhostDepthDb under them whose shape gives no band more than that one
// does (beyond a margin a cymbal sounding with it leaves) is a stroke of the
// drum, any other rise bleed (a kick's weight in the lows, a hat's in the
// highs), even when it is as loud, unless its detector band holds 6 dB more
// than that drum's bleed alone gives it (a ghost note played with the kick
// or a hat). The strokes are split by level into the
// hits and the quieter ghost notes (and a flam's grace notes). Nothing moves
// when fewer than four strokes keep the shape. split in time order, and so
// are the lists it leaves. Nor when the loudest hits stand less than
// minStandOutDb over the band's usual level: rises out of a noise.
constexpr float maxGhostDepthDb = 24.0f;
constexpr float ghostShapeMarginDb = 9.0f;
constexpr float withBleedMarginDb = 6.0f; // under another drum's typical excess: played with it
constexpr float minStandOutDb = 12.0f;    // the loudest hits over the band's median 10 ms peak
// playedWithBleed false: only strokes of the drum's own shape, none that
// rides on another drum's (what the instrument guess wants).
void splitByShape(OnsetSplit& split, const float* mono, std::size_t n, double sampleRate, double detLo,
                  double detHi, bool playedWithBleed = true);
} // namespace keq
