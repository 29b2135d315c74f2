#pragma once

#include <juce_core/juce_core.h>

#include <functional>

// What the program hosting the plug-in knows about its audio input. Only the
// standalone app fills it in: in a plug-in host the input is the track and
// always arrives.
namespace hostinput
{
// Returns, in words for the user, why no input can reach the plug-in (muted,
// no device) and how to enable it; empty when the input works. Empty function
// when nobody knows.
std::function<juce::String()>& problem();
} // namespace hostinput
