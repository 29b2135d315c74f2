#pragma once

#include "analysis/AntiBleedProposal.h"
#include "analysis/HitGapSpectra.h"
#include "analysis/Onsets.h"

#include <cstddef>
#include <vector>

namespace keq
{
// What the listen learns about a drum track from its mono input: the own
// hits, the bleed between them, the spectra of both and the anti-bleed that
// would keep the one and lower the other.
struct DrumListen
{
    double sampleRate = 0.0;
    double detLo = 40.0, detHi = 100.0; // the band the hits were found in
    int instrument = -1;                // the instrument row the hits were looked for as (4 custom)
    bool instrumentGuessed = false;     // that row came from the listen, not from the panel
    std::vector<Onset> hits;            // the track's own hits, in time order
    std::vector<Onset> ghosts;          // its quieter strokes (ghost notes, grace notes), time order;
                                        // not among the hits
    std::vector<Onset> bleed;           // the loudest non-hit rises, loudest first (at most 16)
    std::vector<Onset> sidechainHits;   // the sidechain's own hits, when one was given
    std::size_t judged = 0;             // hits and bleed are judged over [0, judged): the heard
                                        // stretch without its last listenTailSec
    HitGapSpectra spectra;
    // The track's own sound: the bleed left out between the hits, and where
    // it sounds all along (a hat on every eighth) inside the hits too.
    std::vector<float> own;
    std::vector<float> ownBetween;             // the bleed left out between the hits only
    double hitDb = -300.0, betweenDb = -300.0; // detector band level of the two averages
    bool clearHits = false;
    AntiBleedProposal proposal;

    // The spectrum the track analysis should read: the own sound when the
    // hits are clear, else the whole average.
    const std::vector<float>& analysisSpectrum() const { return clearHits ? own : spectra.whole; }
    // The spectrum a match compares, of the track and of the reference
    // alike: the bleed inside the hits is guessed as steady, which holds for
    // a hat but not for a kick played between the snare's hits, and two
    // recordings of one sound must be heard as one whatever their bleed.
    const std::vector<float>& matchSpectrum() const { return clearHits ? ownBetween : spectra.whole; }
};

// The end of what the listen heard where a rise cannot yet be told from a
// held note or bleed (its decay is not heard): left out of the judgement.
constexpr double listenTailSec = 0.3;

// Below this share of silent stretches between the hits (hats on every
// eighth) gating in time cannot help.
constexpr double minSilentGapShare = 0.25;

// Bleed rises at least as loud as the quietest hit, at least this many (and
// one per eight hits), before gating in time is said not to help.
constexpr std::size_t minLoudBleedRises = 3;

// Hits clear enough for the correction to follow them.
constexpr int minClearHits = 8;
constexpr double minHitLeadDb = 6.0;

// What the listen knows of the microphone's instrument: a row of the
// instrument table (0..3), the custom setting, or nothing yet (the panel
// still on its default row, never picked), when the listen guesses it.
constexpr int customInstrument = 4;
constexpr int unknownInstrument = -1;

// mono: the listened input (channel average), n samples at sampleRate;
// sidechain: the sidechain's mono over the same span, or null. detLo/detHi:
// the detector band to find the hits in (the anti-bleed's). maxSec: stop the
// spectra after that much captured sound, as the listen does. instrument: a
// row keeps the hits and the learned detector inside that instrument's range;
// unknownInstrument guesses the row from the listen (and looks for the hits in
// its band, not in detLo/detHi); customInstrument searches everywhere.
// learnAntiBleed false leaves the proposal out (a listen that only wants the
// sound, as of a reference to match). Bad input (no samples, a silly rate,
// NaN) gives an empty result, never a crash.
DrumListen listenToDrums(const float* mono, std::size_t n, double sampleRate, const float* sidechain,
                         double detLo, double detHi, double maxSec = 8.0, int instrument = customInstrument,
                         bool learnAntiBleed = true);
// The same listen with the track's own hits and ghost notes handed to it
// (onsets in samples) instead of found: what the learning makes of strokes
// found perfectly. For measuring the learning apart from the hit finding;
// the product always finds its hits.
DrumListen listenToDrumsWithHits(const std::vector<std::size_t>& hits, const std::vector<std::size_t>& ghosts,
                                 const float* mono, std::size_t n, double sampleRate, const float* sidechain,
                                 double detLo, double detHi, double maxSec = 8.0,
                                 int instrument = customInstrument);
// How many of the track's own hits a listen of these samples with maxSec
// would find (those before the last 300 ms of the stretch it judges),
// without the rest of the listen: what the listening run counts to know
// whether it has heard enough.
int countOwnHits(const float* mono, std::size_t n, double sampleRate, double detLo, double detHi,
                 int instrument = customInstrument, double maxSec = 1.0e6);

// A listen goes on past listenSec (up to longestListenSec) while it has
// found some of the track's hits but fewer than minClearHits: a slow groove.
// Fewer than minHitsToWaitFor is no drum track, and no reason to wait.
constexpr double listenSec = 8.0, longestListenSec = 20.0;
constexpr int minHitsToWaitFor = 2;
inline bool wantsMoreListening(int hitsHeard, double capturedSec)
{
    return capturedSec < longestListenSec && hitsHeard >= minHitsToWaitFor && hitsHeard < minClearHits;
}
} // namespace keq
