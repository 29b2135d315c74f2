#pragma once

#include "CommandLine.h"
#include "processor/EQProcessor.h"

namespace render
{
// Brings a fresh processor to the state the command line asks for: the sound
// (by name or file) or the session state first, then every --set in order.
// Warnings are printed.
bool configureProcessor(EQProcessor& proc, const Options& options, juce::String& error);

// A command-line path, relative ones taken from the working folder.
juce::File fileFromArgument(const juce::String& path);
} // namespace render
