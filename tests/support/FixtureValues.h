#pragma once

// The values file beside each fixture: one "id value" line per parameter and
// "@property value" lines for the tree's own properties.

#include <juce_core/juce_core.h>

#include <map>

namespace fixtures
{
inline juce::File folder()
{
    return juce::File(KESSO_TEST_DATA).getChildFile("fixtures");
}

struct Values
{
    std::map<juce::String, double> params;
    std::map<juce::String, juce::String> properties;
};

inline Values readValues(const juce::File& f)
{
    Values v;
    juce::StringArray lines;
    lines.addLines(f.loadFileAsString());
    for (const auto& line : lines)
    {
        const auto key = line.upToFirstOccurrenceOf(" ", false, false);
        const auto value = line.fromFirstOccurrenceOf(" ", false, false);
        if (key.startsWith("@"))
            v.properties[key.substring(1)] = value;
        else if (key.isNotEmpty())
            v.params[key] = value.getDoubleValue();
    }
    return v;
}
} // namespace fixtures
