#pragma once

#include <juce_core/juce_core.h>

// The pure steps of the auto-correction's listening run that only the editor
// shows, kept apart from it so each can be checked on its own. The parameter
// writing of a run is in processor/AutoBands.h.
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
// The status line while a slow groove is listened to past 8 s for its hits:
// "Ascolto ancora: 6 colpi su 8".
juce::String moreHitsText(int heard, int wanted);

extern const char* const idleButtonText;
extern const char* const cancelledMessage;
extern const char* const noAudioMessage;
} // namespace listening
