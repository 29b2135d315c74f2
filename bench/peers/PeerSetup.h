#pragma once

#include "processor/EQProcessor.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace peers
{
// The eight bands every contender is set to.
struct BandSetting
{
    float freq, gainDb;
};
constexpr BandSetting bands[8] = {{60, 4},   {150, -3},  {400, 3},  {1000, -4},
                                  {2500, 2}, {5000, -2}, {9000, 3}, {14000, -3}};
constexpr float bandQ = 1.0f;

// Octave bandwidth of a bell with quality factor q (for peers that take a
// bandwidth instead of a Q).
double octavesForQ(double q);

// How our eight bells are set up for a run.
enum class OurBells
{
    airwindows, // the coloured bell
    steep48,    // 48 dB/oct bells
    dynamic     // Airwindows bells with dynamics on
};

// Our processor with the eight bands as bells of the given kind, prepared.
std::unique_ptr<EQProcessor> makeOurs(double rate, int block, OurBells kind = OurBells::airwindows);

// A peer plug-in loaded from the system's LV2 folders by URI, prepared, or
// null with the reason.
std::unique_ptr<juce::AudioPluginInstance> loadLv2(const juce::String& uri, double rate, int block,
                                                   juce::String& error);

// Sets the peers' ports; false (with the reason) when a port is missing.
bool setUpLsp(juce::AudioPluginInstance& p, juce::String& error);
bool setUpFil4(juce::AudioPluginInstance& p, juce::String& error);

// Releases the plug-in formats while the framework is alive.
void shutdown();
} // namespace peers
