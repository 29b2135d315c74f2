#pragma once

#include "Params.h"
#include "analysis/Analyse.h"

#include <juce_core/juce_core.h>

#include <vector>

// The writing side of the auto-correction: what a listening run does to the
// parameters once the analysis has spoken. The editor's run and the
// command-line analysis share it, so both write the same bands.
namespace autobands
{
// Switches off and unmarks every AUTO band; manual bands are never touched.
void clearAutoBands(const Params&);
// Bands whose "on" is off.
int countFree(const Params&);
// The mean spectrum of the summed frames, as the analysis reads it.
std::vector<float> average(const std::vector<double>& accum, int frames);

struct Written
{
    juce::String message;
    int firstBand = -1; // -1 when nothing was written
    int count = 0;
};

// Writes each suggestion into the first free band as an AUTO band and words
// the result. nFree only chooses between the two texts for no suggestion.
Written writeAutoBands(const Params&, const std::vector<keq::Suggestion>&, int nFree);

// The result texts when nothing was written.
extern const char* const balancedMessage;
extern const char* const noFreeBandMessage;
// The result text when a track matched to a reference needs no band.
extern const char* const matchedMessage;
} // namespace autobands
