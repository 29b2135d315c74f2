#pragma once

// What an anti-bleed (ours, or any gate) does to a drum track of
// DrumBleedTracks.h, measured on the stems: the own hits and the bleed each
// through the very gain the microphone's signal got.

#include "DrumBleedTracks.h"

#include "analysis/DrumListen.h"

#include <string>
#include <vector>

class EQProcessor;

namespace drumbleed
{
// One system's run over a track, lined up with the input (latency taken out).
struct SystemRun
{
    std::vector<float> own, bleed; // the stems through the gain the microphone got
    std::vector<float> gainDb;     // the gain of the zone (a gate: of everything), per sample
    float rangeDb = -18.0f;        // its deepest reduction: where "closed" is measured from
};

struct Scores
{
    // Hits the zone opened for (above half the reduction within 10 ms of the
    // onset), and the openings that belong to a hit.
    int hits = 0, hitsOpened = 0, openings = 0, openingsOnHits = 0;
    // How late the zone is open (within 1 dB) after a hit's onset: 0 when it
    // was open before, 30 when not within 30 ms. Median and worst over the hits.
    double lateMedianMs = 0.0, lateWorstMs = 0.0;
    int hitsLate = 0; // hits it opened for after their onset
    // Peak change of the own hits over their first 5 and 30 ms: the worst
    // main hit, the mean, and the worst ghost or grace note (0 without).
    double own5WorstDb = 0.0, own30WorstDb = 0.0, own5MeanDb = 0.0, own30MeanDb = 0.0;
    double ghost5WorstDb = 0.0;
    int ghosts = 0;
    // Bleed energy after against before, in the gaps (the whole track
    // without them, see hasGaps): negative is removed.
    double bleedDb = 0.0;
    bool bleedInGaps = true;
    // Gaps in which the zone closed, and in which it opened again after
    // closing (from under half the reduction to above a quarter of it).
    int gaps = 0, gapsClosed = 0, gapsReopened = 0, reopenings = 0;

    double recall() const { return hits > 0 ? (double) hitsOpened / hits : 1.0; }
    double precision() const { return openings > 0 ? (double) openingsOnHits / openings : 1.0; }
};

Scores score(const Track&, const SystemRun&);

// A tenth of the track or more lies in gaps; else the bleed is measured over
// the whole track.
bool hasGaps(const Track&);
// Where ducking between hits has nothing to work with: a room microphone, or
// no gaps (hats on every eighth).
bool gatingCannotHelp(const Track&);

// How well the listen found the own hits, among the true ones within the
// stretch it judges (what it heard but the last listenTailSec, where a rise
// without its decay is neither hit nor bleed to it): found within 10 ms of a
// true onset.
struct HitScores
{
    int truth = 0, found = 0, matched = 0, truthFound = 0;
    int ghosts = 0, ghostsFound = 0; // of the truth: ghost and grace notes
    double recall() const { return truth > 0 ? (double) truthFound / truth : 1.0; }
    double precision() const { return found > 0 ? (double) matched / found : 1.0; }
    // The main hits alone.
    double mainRecall() const
    {
        return truth > ghosts ? (double) (truthFound - ghostsFound) / (truth - ghosts) : 1.0;
    }
};
HitScores scoreHits(const Track&, const std::vector<int>& foundOnsets, int judgedSamples);

// Our processor with every band off and the anti-bleed as proc holds it,
// over the track (the sidechain fed when asked). proc must be fresh from
// its setting: it is prepared and played here.
bool runOurs(const Track&, EQProcessor& proc, bool feedSidechain, SystemRun& out, std::string& error);

// The row of "Microfono:" as the panel writes it (the hi-hat's also goes to
// sidechain), and the section on.
void applyPresetRow(EQProcessor&, int row);

// The learned proposal as `kesso-render analyse --antibleed` makes it: the
// listen over what the capture hears of the track (from proc's setting,
// the default sound for a new user), with the sidechain when connected.
struct Learned
{
    keq::DrumListen listen;
    int heardSamples = 0;
    int judgedSamples = 0; // the listen judges the hits over [0, judgedSamples)
    bool applied = false;  // false: the tool refused and wrote nothing
    std::string text;      // the "Suggerito" line, or the refusal
};
// trueHits: the listen is handed the track's true onsets (hits and ghost
// notes) and its instrument instead of finding them, to see what the
// learning makes of hits found perfectly.
Learned learn(const Track&, EQProcessor& proc, bool trueHits = false);
// The same listen without the learning (no trials, nothing applied): the
// hits it finds, fast.
Learned listenOnly(const Track&, EQProcessor& proc);
} // namespace drumbleed
