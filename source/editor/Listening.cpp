#include "editor/Listening.h"

#include <cmath>

namespace listening
{
const char* const idleButtonText = "AUTO-CORREZIONE";
const char* const cancelledMessage = "ANALISI annullata";
const char* const noAudioMessage = "Non arriva audio: avvia la riproduzione e premi di nuovo AUTO-CORREZIONE";

juce::String buttonText(double progress)
{
    const double percent = std::isfinite(progress) ? juce::jlimit(0.0, 1000.0, 100.0 * progress) : 0.0;
    // The default rounding mode rounds ties to even.
    return "ANALISI  " + juce::String((int) std::nearbyint(percent)) + "%";
}

juce::String statusText(double capturedSec)
{
    // "ANALISI" is the run's one name; "Ascolta" belongs to the anti-bleed's listens.
    return capturedSec < 0.2 ? "ANALISI: fai suonare la traccia" : "ANALISI della traccia...";
}
juce::String moreHitsText(int heard, int wanted)
{
    return "Ascolto ancora: " + juce::String(juce::jmax(0, heard)) + " colpi su " + juce::String(wanted);
}
} // namespace listening
