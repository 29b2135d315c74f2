#pragma once

#include "analysis/AntiBleedProposal.h"

#include <cstddef>
#include <vector>

namespace keq
{
// How an anti-bleed setting does on a listen, found by running the real
// anti-bleed over it: levels in dB of the output against what the section
// gives with no reduction (the same delay and split).
struct TrialResult
{
    double betweenDb = 0.0;    // what the zone does between the hits, frame by frame (see below)
    double levelDb = 0.0;      // the level between the hits, all of it: the energy there after against before
    double hit5Db = 0.0;       // mean change of the hits' peaks over their first 5 ms (0 or negative)
    double hit30Db = 0.0;      // the same over their first 30 ms
    double tailDb = 0.0;       // mean change of the hits' tails, 30 to 80 ms
    double worstHitDb = 0.0;   // the largest loss of a hit, first 5 or 30 ms
    int lateHits = 0;          // hits whose first 5 ms lose more than 1 dB: the zone opened late
    double reopenPerGap = 0.0; // share of the gaps between hits where the zone opened without a hit
    double strokesLostDb = 0.0; // the strokes the listen did not find: their weighted mean 5 ms loss
    int thinHits = 0;           // hits the zone is open for less than thinLeadMs before they rise
    double thinShare = 0.0;     // their share of the hits judged
    double score = -1.0e9;
};

// Strokes the listen did not find but that may be the instrument's (sample
// positions, ascending), each with a weight from 0 to 1: how sure it is.
// The trials count them as hits in that proportion.
struct TrialStrokes
{
    std::vector<std::size_t> at;
    std::vector<double> weight;
};

// The score's weights, in dB of bleed removed that one dB (or one re-opening
// per gap) of each cost is worth. The bleed removed between the hits counts
// up to 30 dB.
namespace trialweights
{
constexpr double hit5 = 4.0;
constexpr double hit30 = 2.0;
constexpr double tail = 1.0;
constexpr double worstBeyondOneDb = 2.0;
constexpr double reopen = 6.0;
constexpr double thinLead = 4.0; // the share of hits opened less than thinLeadMs ahead
constexpr double maxBleedDb = 30.0;
} // namespace trialweights

// A hit the zone opens for less than this before its stroke rises opens in
// time only just: a softer stroke of the same drum would open it late.
constexpr double thinLeadMs = 2.0;

// Runs keq::AntiBleed with the proposal's setting over mono (n samples at
// sampleRate; sidechain the sidechain's mono or null) and scores it around
// the own hits (sample positions, ascending) and, weighted, the strokes of
// `unfound`. Only the first `heard` samples are judged.
TrialResult tryAntiBleed(const float* mono, std::size_t n, double sampleRate, const float* sidechain,
                         const std::vector<std::size_t>& hits, std::size_t heard, const AntiBleedProposal& p,
                         const TrialStrokes* unfound = nullptr);

// The lookahead in samples for a proposal's lookahead choice.
int lookSamplesOf(int lookIndex, double sampleRate);
} // namespace keq
