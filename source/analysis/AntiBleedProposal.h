#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace keq
{
struct HitGapSpectra;
struct Onset;

// Bleed on the instrument's other side from the zone's, in the parameters'
// units: what a free band keyed between the hits lowers.
struct AntiBleedSecondSide
{
    bool valid = false;
    float lo = 20.0f, hi = 20000.0f;
    float rangeDb = -12.0f;
};

// Anti-bleed settings learned from a listen, in the parameters' units.
struct AntiBleedProposal
{
    bool valid = false;
    float detLo = 40.0f, detHi = 100.0f;
    float zoneLo = 150.0f, zoneHi = 20000.0f;
    float thrDb = -24.0f;
    float rangeDb = -18.0f;
    float holdMs = 80.0f, relMs = 40.0f;
    int lookIndex = 2;      // the lookahead choice: 5 ms
    bool sidechain = false; // learned from a sidechain's hits: listen mode sidechain
    float scThrDb = -30.0f;

    // What trying it on the listen found (the score of keq::tryAntiBleed).
    int instrument = -1;                        // the instrument row it was learned for, -1 none
    double score = -1.0e9, rowScore = -1.0e9;   // its score and that of the instrument's row
    bool isRow = false;                         // the row itself scored best
    double betweenDb = 0.0, rowBetweenDb = 0.0; // level between the hits: it, the row
    double worstHitDb = 0.0;                    // the largest loss of a hit (first 5 or 30 ms)
    int lateHits = 0, heardHits = 0;            // hits the zone opens for late, of those judged
    // Not empty when it cannot help: why, in the panel's words (UTF-8). The
    // proposal is then never applied without the user asking.
    std::string refusal;
    // A different kind of help, said beside the gain (UTF-8): the sidechain
    // duck of hats without gaps.
    std::string note;

    float scRatio = 0.5f; // sidechain mode: the learned level relation (AntiBleed::Params::scRatio)
    AntiBleedSecondSide second;
    // The level between the hits, all of it (energy after against before):
    // what the line says, where betweenDb weighs every stretch between the
    // hits alike to choose the setting.
    double levelDb = 0.0, rowLevelDb = 0.0;
};

// The detector band of about an octave and a quarter where the hits stand
// furthest above the between-hit level, among the bands that carry the hits'
// energy (within 20 dB of the strongest). Falls back to lo/hi without
// between-hit frames. The band stays inside rangeLo..rangeHi (the
// instrument's range).
void proposeDetector(const HitGapSpectra&, double sampleRate, double lo, double hi, float& outLo,
                     float& outHi, double rangeLo = 20.0, double rangeHi = 20000.0);

// The widest run of third-octave bands where the between-hit energy stands
// 6 dB or more further above the hit spectrum than it does in the detector
// band; false when there is none.
bool proposeZone(const HitGapSpectra&, double sampleRate, double detLo, double detHi, float& outLo,
                 float& outHi);

// Bleed on the instrument's other side from the zone: the run of third-octave
// bands found as proposeZone finds its own, on the far side of the detector
// band from zoneLo..zoneHi only, with at least minSecondSideExcessDb of
// excess summed over it. False when the zone takes in the detector band or
// nothing stands out there.
constexpr double minSecondSideExcessDb = 6.0;
bool proposeSecondSide(const HitGapSpectra&, double sampleRate, double detLo, double detHi, double zoneLo,
                       double zoneHi, float& outLo, float& outHi);

// A frequency rounded to two significant figures, as a person would set it.
float roundFrequency(double hz);
} // namespace keq
