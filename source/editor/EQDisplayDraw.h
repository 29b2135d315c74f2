#pragma once

// Small drawing helpers shared by the graph's paint files.

#include "dsp/BandDesign.h"
#include "editor/EQDisplay.h"

#include <vector>

namespace displaydraw
{
inline juce::Colour c(std::uint32_t argb)
{
    return juce::Colour(argb);
}

constexpr float cornerRadius = 8.0f;

inline juce::Colour greyed(juce::Colour bc)
{
    return bc.withSaturation(0.15f).withBrightness(juce::jmin(1.0f, bc.getBrightness() * 0.6f));
}

inline juce::ColourGradient analyzerFill(const juce::Rectangle<float>& plot)
{
    return juce::ColourGradient(c(0x334dabf7), 0.0f, plot.getY(), c(0x0a4dabf7), 0.0f, plot.getBottom(),
                                false);
}

// One point per plot column, from the column at `left`.
inline void columnPath(juce::Path& p, const std::vector<float>& ys, float left)
{
    p.clear();
    p.startNewSubPath(left, ys[0]);
    for (size_t i = 1; i < ys.size(); ++i)
        p.lineTo(left + (float) i, ys[i]);
}
} // namespace displaydraw
