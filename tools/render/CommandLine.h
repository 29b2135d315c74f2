#pragma once

#include <juce_core/juce_core.h>

namespace render
{
// Everything the command line can say; each command reads the part it uses
// and refuses options that are not its own.
struct Options
{
    juce::String command;
    juce::StringArray inputs; // positional arguments after the command
    juce::StringArray given;  // the options present, for the per-command check

    juce::String out;
    juce::String sound, soundFile;
    juce::String state; // --state: a session's state blob as a host saves it
    juce::StringArray sets;
    juce::String sidechain;
    juce::String listen; // --listen: band:N, removed or detector
    int block = 512;
    int bits = 0; // 0: keep the input's
    bool force = false;

    juce::String target = "Bilanciato";
    int freeBands = -1; // -1: the free bands of the starting sound
    juce::String write, save;
    juce::String reference; // analyse --reference: the recording to match the track to
    bool antibleed = false, hits = false;
    bool writeAnyway = false; // analyse --antibleed: store a proposal that cannot help all the same

    int width = 1000;
    bool help = false;
};

// Parses argv (without the program name). False with the reason on a malformed
// line: unknown option, missing or non-numeric value, unknown command.
bool parseCommandLine(const juce::StringArray& args, Options& options, juce::String& error);

// Fails when an option was given that the command does not take.
bool checkAllowed(const Options& options, const juce::StringArray& allowed, juce::String& error);

juce::String helpText();
} // namespace render
