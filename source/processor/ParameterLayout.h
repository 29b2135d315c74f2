#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace keq
{
// Value-to-text functions of the parameter set.
juce::String dbText(float x);
juce::String msText(float x);
juce::String pctText(float x);
juce::String hzText(float x);
juce::String plainText(float x);

// Logarithmic range s..e with no interval snapping.
juce::NormalisableRange<float> logRange(float start, float end);

// The band parameter suffixes, in creation order.
constexpr int numBandParams = 16;
extern const char* const bandSuffixes[numBandParams];

// The global parameter IDs, in creation order.
constexpr int numGlobalParams = 16;
extern const char* const globalIds[numGlobalParams];
} // namespace keq

juce::AudioProcessorValueTreeState::ParameterLayout makeLayout();
