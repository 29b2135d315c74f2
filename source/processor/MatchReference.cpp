/*
 * Keeps one match reference as a child of a ValueTree, its curves stored as text, and reads it
 * back. Writing goes through encode; read and present go through decode, and a Reference is handed
 * out only once its curve has passed. Changes are made with a null undo manager, so they cannot be
 * undone.
 */
#include "MatchReference.h"

#include "analysis/Match.h"

#include <cmath>

namespace matchref
{
namespace
{
const juce::Identifier nameId{"name"}, curveId{"curve"}, targetId{"target"};

// Levels and corrections both stay far inside this; anything else was not
// written by us.
constexpr float maxMagnitude = 400.0f;
} // namespace

juce::String encode(const std::vector<float>& values)
{
    juce::StringArray parts;
    // A non-finite value is stored as absent. One decimal means 3.14 comes back as 3.1.
    for (float v : values)
        parts.add(keq::matchPresent(v) && std::isfinite(v) ? juce::String(v, 1) : juce::String("-"));
    return parts.joinIntoString(" ");
}

bool decode(const juce::String& text, std::vector<float>& values)
{
    juce::StringArray parts;
    parts.addTokens(text, " ", "");
    parts.removeEmptyStrings();
    if (parts.size() != keq::matchPoints)
        return false;
    std::vector<float> out;
    out.reserve((size_t) parts.size());
    for (const auto& p : parts)
    {
        if (p == "-")
        {
            out.push_back(keq::matchAbsent);
            continue;
        }
        // getFloatValue does not report a failure, so a word such as "nan" has to be stopped here
        // by its letters.
        if (!p.containsOnly("0123456789.-+eE"))
            return false;
        const float v = p.getFloatValue();
        if (!std::isfinite(v) || std::abs(v) > maxMagnitude)
            return false;
        out.push_back(v);
    }
    // Assigned only after the last token passes: a failed decode leaves the caller's vector as it
    // was.
    values = std::move(out);
    return true;
}

bool read(const juce::ValueTree& state, Reference& out)
{
    const auto child = state.getChildWithName(treeType);
    if (!child.isValid())
        return false;
    Reference r;
    r.name = child[nameId].toString();
    if (!decode(child[curveId].toString(), r.curve) || !keq::matchUsable(r.curve))
        return false;
    // Unlike the curve, a missing or damaged target does not cost the reference; it reads as
    // empty.
    if (!decode(child[targetId].toString(), r.target))
        r.target.clear();
    out = std::move(r);
    return true;
}

bool present(const juce::ValueTree& state)
{
    Reference r;
    return read(state, r);
}

void write(juce::ValueTree& state, const Reference& reference)
{
    // The lookup is repeated after each removal, so duplicate children go too.
    for (auto c = state.getChildWithName(treeType); c.isValid(); c = state.getChildWithName(treeType))
        state.removeChild(c, nullptr);
    juce::ValueTree child(treeType);
    child.setProperty(nameId, reference.name, nullptr);
    child.setProperty(curveId, encode(reference.curve), nullptr);
    if ((int) reference.target.size() == keq::matchPoints)
        child.setProperty(targetId, encode(reference.target), nullptr);
    state.appendChild(child, nullptr);
}

void writeTarget(juce::ValueTree& state, const std::vector<float>& target)
{
    auto child = state.getChildWithName(treeType);
    if (child.isValid() && (int) target.size() == keq::matchPoints)
        child.setProperty(targetId, encode(target), nullptr);
}
} // namespace matchref
