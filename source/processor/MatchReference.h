#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <vector>

// The reference of "Abbina" as it travels in the state and in sounds: a child
// of the parameter tree holding the reference's name, its curve (never its
// audio) and the correction the last listen worked out from it. A tree
// without the child has no reference, as every state saved before it.
namespace matchref
{
inline const juce::Identifier treeType{"ABBINA"};

// The target index of "Abbina" beside "Bilanciato", "Brillante", "Caldo".
constexpr int targetIndex = 3;

struct Reference
{
    juce::String name;         // what the user picked, as its file name
    std::vector<float> curve;  // keq::matchCurve of the reference, keq::matchPoints values
    std::vector<float> target; // the last correction towards it; empty before a listen
};

// False when the tree holds no reference or one that is not whole (a curve
// of the wrong length or with values that are no levels): such a child is
// as good as none.
bool read(const juce::ValueTree& state, Reference& out);
bool present(const juce::ValueTree& state);

// Replaces the reference (one child at most); a target of the wrong length is left out.
void write(juce::ValueTree& state, const Reference& reference);
// The correction of a listen, kept beside the reference it was worked out from.
void writeTarget(juce::ValueTree& state, const std::vector<float>& target);

// Curves as text: one value a point with one decimal, "-" for a point the
// curve has no value for.
juce::String encode(const std::vector<float>& values);
bool decode(const juce::String& text, std::vector<float>& values);
} // namespace matchref
