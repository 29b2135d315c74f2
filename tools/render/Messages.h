#pragma once

#include <juce_core/juce_core.h>

#include <atomic>

namespace render
{
// Every message of the tool goes to stderr with the program's name, so a
// script can keep stdout for the results.
void warn(const juce::String& text);
int fail(const juce::String& text); // prints the error, returns the exit status 1

// Set by SIGINT/SIGTERM; long loops stop and clean up when they see it.
extern std::atomic<bool> interrupted;
void installInterruptHandler();

// "-3.2 dBFS" or "-inf dBFS".
juce::String dbfs(double peak);
} // namespace render
