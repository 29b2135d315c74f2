#pragma once

#include "analysis/DrumListen.h"
#include "analysis/Match.h"
#include "processor/EQProcessor.h"

#include <juce_core/juce_core.h>

namespace render
{
// analyse --reference: the reference recording heard as the listen hears a
// track, and the bands that match the track to it.
struct Match
{
    juce::String name; // the reference's file name
    keq::ReferenceListen reference;
    std::vector<float> target; // the correction, on the matching grid
    std::vector<keq::Suggestion> bands;
};

// False with the reason when the reference cannot be read, is silent or
// has no hits. detLo/detHi: the detector band the hits are found in (the
// processor's anti-bleed's, as for the track).
bool matchReference(const juce::File& reference, const keq::DrumListen& track, double trackRate,
                    EQProcessor& proc, int nFree, Match& out, juce::String& error);

// The correction as one line per octave band, for the printed report.
void printMatch(const Match&);
} // namespace render
