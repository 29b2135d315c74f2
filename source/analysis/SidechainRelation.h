#pragma once

#include "analysis/Onsets.h"

#include <cstddef>
#include <vector>

namespace keq
{
// The level relation between a track's detector band and its sidechain, as
// the anti-bleed's sidechain mode compares them: a rise counts as the
// track's own only while its detector peak exceeds ratio times the
// sidechain's peak (keq::AntiBleed::Params::scRatio).
struct SidechainRelation
{
    bool learned = false; // false: nothing to learn from, the ratio stays at 0.5
    float ratio = 0.5f;
    // 20 log10 of the relation at the loudest sidechain hit with no own hit
    // (bleed), and at the quietest own hit that coincides with a sidechain hit.
    float bleedDb = -300.0f, sharedDb = 300.0f;
    int bleedHits = 0, sharedHits = 0;
    // The coincident own hits are no louder against the sidechain than its
    // bleed alone: the ratio keeps the own hits, and lets that bleed through.
    bool overlap = false;
};

// Margins of the learned ratio: over the loudest bleed when no own hit
// coincides with a sidechain hit, under the quietest coincident own hit when
// the sidechain has no hit without one, and the least distance between the
// two for the ratio to sit halfway (in dB) rather than under the own hits.
constexpr double sidechainBleedMarginDb = 6.0;
constexpr double sidechainSharedMarginDb = 6.0;
constexpr double sidechainOverlapMarginDb = 3.0;
constexpr double sidechainLeastGapDb = 1.0;

// mono: the track (channel average), sidechain: the sidechain's mono, n
// samples each at sampleRate; detLo/detHi: the detector band the section
// will use; ownHits: the track's own onsets; sidechainHits: the sidechain's.
// The levels are followed exactly as the anti-bleed follows them (its
// detector band and peak decay, the sidechain's 30 ms peak, and only where a
// rise would restart the hold). An own hit coincides with a sidechain hit
// starting within 10 ms of it. Bad input gives an unlearned relation.
SidechainRelation learnSidechainRelation(const float* mono, const float* sidechain, std::size_t n,
                                         double sampleRate, double detLo, double detHi,
                                         const std::vector<Onset>& ownHits,
                                         const std::vector<Onset>& sidechainHits);
} // namespace keq
