#pragma once

#include "processor/EQProcessor.h"

namespace render
{
// The plug-in name the sounds are filed under.
inline const juce::String pluginName = "Kesso-Morvane EQ";

// Restores a sound from the user's sound folder by its listed name.
bool applySound(EQProcessor& proc, const juce::String& name, juce::String& error);

// Restores a sound from any .kessosuono file.
bool applySoundFile(EQProcessor& proc, const juce::File& file, juce::String& error);

// Restores a session's state blob (the host's saved form, with the A/B
// slots) from a file, as a host restores it.
bool applySessionState(EQProcessor& proc, const juce::File& file, juce::String& error);

// Sets one parameter from "ID=VALUE" (a plain value; choices also by their
// item text). Out-of-range values are clamped and reported in warning.
bool applyAssignment(EQProcessor& proc, const juce::String& assignment, juce::String& warning,
                     juce::String& error);

// Writes the processor's state as a sound file at target (through a temporary
// file beside it); the sound's name is the file name without extension.
// Why a sound could not be saved into folder: a part of its path that is a
// file, a folder that is read-only, or (when neither) a likely cause.
juce::String whyFolderIsNotWritable(const juce::File& folder);

bool writeSoundFile(EQProcessor& proc, const juce::File& target, juce::String& error);
} // namespace render
