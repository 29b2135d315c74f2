#pragma once

#include "dsp/Band.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <vector>

// One complete setting of the equaliser: every parameter (normalised, in the
// processor's parameter order) plus what is kept as properties of the
// parameter tree: the two choices, the anti-bleed's zone split and its
// sidechain level relation, and each band's harmonic generator. What the
// edit history restores and what an A/B slot holds.
struct SettingSnapshot
{
    std::vector<float> values;
    int abInst = 0;
    int target = 0;
    int abSplit = 0;        // keq::AntiBleed::ZoneSplit; absent: 0, the all-pass split
    double abScRatio = 0.5; // absent: 0.5
    // keq::harmonics of each band (HarmonicsChoice), the processor's when captured from one
    std::array<int, keq::numBands> harmonics{};

    bool operator==(const SettingSnapshot& o) const
    {
        return values == o.values && abInst == o.abInst && target == o.target && abSplit == o.abSplit &&
               abScRatio == o.abScRatio && harmonics == o.harmonics;
    }
    bool operator!=(const SettingSnapshot& o) const { return !(*this == o); }
};

namespace setting
{
inline const juce::Identifier abInst{"ab_inst"};
inline const juce::Identifier target{"target"};
inline const juce::Identifier abSplit{"ab_split"};
inline const juce::Identifier abScRatio{"ab_scratio"};

SettingSnapshot capture(juce::AudioProcessorValueTreeState&);

// Reads a property kept on the parameter tree, clamped to 0..hi (absent: 0).
int property(const juce::ValueTree& state, const juce::Identifier& id, int hi);
// Writes it only when it differs, so an absent property stays absent at 0.
void setProperty(juce::ValueTree& state, const juce::Identifier& id, int value);
// The sidechain relation kept on the tree: absent, not a number or outside
// the range the anti-bleed takes, 0.5.
double scRatio(const juce::ValueTree& state);
// Writes it only when it differs, so an absent relation stays absent at 0.5.
void setScRatio(juce::ValueTree& state, double ratio);

// Writes every parameter of s that differs from the current value, and the
// properties and generators (after the parameters: a saturation the setting
// switches on would otherwise take the clean generator whatever s holds).
// Parameters whose index is in skip keep their current value.
void apply(juce::AudioProcessorValueTreeState&, const SettingSnapshot& s, const std::vector<int>& skip = {});
} // namespace setting
