#pragma once

#include "analysis/Analyse.h"
#include "processor/Params.h"

#include <juce_core/juce_core.h>

#include <vector>

// The pure steps of the auto-correction's listening run, kept apart from the
// editor so each can be checked on its own.
namespace listening
{
// Seconds of audible input a run gathers before it analyses.
constexpr double targetSec = 8.0;
// A run that has gathered less than minSec after giveUpSec of ticks stops.
constexpr double giveUpSec = 25.0, minSec = 0.5;

// "ASCOLTO  " followed by the progress (0..1) in whole percent, ties to even.
juce::String buttonText(double progress);
// The display's status line while listening.
juce::String statusText(double capturedSec);

extern const char* const idleButtonText;
extern const char* const cancelledMessage;
extern const char* const noAudioMessage;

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
} // namespace listening
