#pragma once

#include "analysis/Analyse.h"
#include "analysis/DrumListen.h"

#include <cstddef>
#include <vector>

// "Abbina": the correction that makes a track sound like a reference drum
// recording, worked out from the averages the listen takes of both.
namespace keq
{
// The grid every matching curve lives on: 20 * 2^(k/12) Hz, k = 0..120 (to
// 20 kHz), the same for every sample rate, so a reference taken at one rate
// serves a track at another.
constexpr int matchPoints = 121;
double matchFreq(int k);

// A point a curve has no value for (above 0.45 of its sample rate).
constexpr float matchAbsent = -1000.0f;
inline bool matchPresent(float db)
{
    return db > -900.0f;
}

// The level in dB of a captureBins power spectrum on the grid, each point the
// mean over a sixth of an octave around it (interpolated between the two
// nearest bins where that is narrower than two bins). Points above 0.45 of
// sampleRate are matchAbsent; a silent spectrum gives very low levels.
std::vector<float> matchCurve(const std::vector<float>& spectrum, double sampleRate);

// Whether a curve holds anything to match: some point within 60 dB under
// full scale (a level over -150 dB), and as many points as the grid.
bool matchUsable(const std::vector<float>& curve);

// The correction the track needs, per grid point in dB: the reference less
// the track after their levels are matched (the mean difference over the
// points both hold), limited to +-matchLimitDb, and 0 wherever either curve
// is absent or more than matchFloorDb under its own peak (in energy per
// sixth of an octave, the curve plus 3 dB per octave).
constexpr float matchLimitDb = 9.0f;
constexpr float matchFloorDb = 40.0f;
std::vector<float> matchTarget(const std::vector<float>& track, const std::vector<float>& reference);

// Bands that draw the target at sampleRate: at most nFree bells and shelves,
// fitted on the band designs the audio path runs (so at a weight of 100 %
// the AUTO bands give the curve), each within +-matchLimitDb. A target the
// bands would change by under half a dB anywhere gives none. Labelled
// "abbina", sorted by frequency.
std::vector<Suggestion> fitTarget(const std::vector<float>& target, double sampleRate, int nFree);

// What the listen makes of a reference recording: its curve, from the same
// average the listen takes of a track (the hits' own sound when they are
// clear). A single hit is fine: it is heard as a track of that hit every
// half second.
struct ReferenceListen
{
    enum Outcome
    {
        ok,
        silent, // no frame above the capture gate
        noHits  // sound, but nothing the onset detector calls a hit
    };
    Outcome outcome = silent;
    std::vector<float> curve; // matchCurve of the average, when ok
    int hits = 0, frames = 0;
    bool clearHits = false;
};
ReferenceListen listenToReference(const float* mono, std::size_t n, double sampleRate, double detLo,
                                  double detHi);

// The summed response in dB of suggestions on the grid, at sampleRate (for
// the display and the tests).
std::vector<float> suggestionsCurve(const std::vector<Suggestion>& bands, double sampleRate);
} // namespace keq
