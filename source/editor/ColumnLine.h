#pragma once

#include <juce_graphics/juce_graphics.h>

#include <cstdint>
#include <vector>

namespace displaydraw
{
// Where the context's pixels fall: device x = origin + scale * x.
struct PixelGrid
{
    float scale = 1.0f, origin = 0.0f;
    // The x of the pixel edge nearest to x.
    float snap(float x) const { return (std::round(origin + scale * x) - origin) / scale; }
};

// A thin line of thickness w through one height per plot column (ys[i] at
// x = left + i), left out where it lies on the plot's bottom, as the spectra's
// outlines are. Drawn as one filled span per stretch between two columns, its
// edges on the pixel grid: the stretch's rise plus the height a stroke of
// thickness w shows on that slope; a steep stretch in a few steps that follow
// it across the pixel, as a stroke's ink spreads over the columns it crosses.
// Where the columns are finer than the pixels, the stretches one pixel holds
// are drawn as one span. A colour-filled rectangle costs the software renderer
// no edge table, so this is several times cheaper than stroking the same
// polyline, and at this thickness the eye cannot tell the two apart.
void columnLine(juce::Graphics& g, const std::vector<float>& ys, float left, float bottom,
                const PixelGrid& grid, float w = 1.0f);

// Shading from the bottom up to top[i] where shaded[i] is set, one column
// wide around each column's x, its edges on the pixel grid.
void columnFill(juce::Graphics& g, const std::vector<float>& top, const std::vector<std::uint8_t>& shaded,
                float left, float bottom, const PixelGrid& grid);
} // namespace displaydraw
