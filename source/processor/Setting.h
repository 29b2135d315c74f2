#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <vector>

// One complete setting of the equaliser: every parameter (normalised, in the
// processor's parameter order) plus the two choices kept as properties of the
// parameter tree. What the edit history restores and what an A/B slot holds.
struct Setting
{
    std::vector<float> values;
    int abInst = 0;
    int target = 0;

    bool operator==(const Setting& o) const
    {
        return values == o.values && abInst == o.abInst && target == o.target;
    }
    bool operator!=(const Setting& o) const { return !(*this == o); }
};

namespace setting
{
inline const juce::Identifier abInst{"ab_inst"};
inline const juce::Identifier target{"target"};

Setting capture(juce::AudioProcessorValueTreeState&);

// Reads a property kept on the parameter tree, clamped to 0..hi (absent: 0).
int property(const juce::ValueTree& state, const juce::Identifier& id, int hi);
// Writes it only when it differs, so an absent property stays absent at 0.
void setProperty(juce::ValueTree& state, const juce::Identifier& id, int value);

// Writes one parameter inside its own change gesture, so the host records it.
void write(juce::AudioProcessorParameter&, float normalised);

// Writes every parameter of s that differs from the current value, and both
// properties. Parameters whose index is in skip keep their current value.
void apply(juce::AudioProcessorValueTreeState&, const Setting& s, const std::vector<int>& skip = {});
} // namespace setting
