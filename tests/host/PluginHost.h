#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace hosttest
{
enum class Format
{
    vst3,
    lv2
};

const char* formatName(Format f);

// A fresh instance of the built bundle through the given format, prepared at
// rate and block; nullptr (with the reason in error) when it cannot load.
// With allBuses false the sidechain stays as the plug-in declares it (off),
// and this host leaves its LV2 ports unconnected.
std::unique_ptr<juce::AudioPluginInstance> loadPlugin(Format f, double rate, int block, juce::String& error,
                                                      bool allBuses = true);

// Releases the formats while the framework is still alive.
void shutdownHost();

// Lets both the host's and the plug-in's message threads deliver what they
// have queued (parameter echoes, latency changes).
void pump(int milliseconds);

// One block of n samples of the given two input channels (any other input
// channel silent) through the instance; returns the first two output channels
// in place.
void processThrough(juce::AudioPluginInstance& p, float* left, float* right, int n);
} // namespace hosttest
