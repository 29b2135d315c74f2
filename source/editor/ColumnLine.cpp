/*
 * Turns per-column heights into filled rectangles instead of stroked paths. columnLine walks
 * neighbouring column pairs, drawing steep stretches at once and holding flat ones in a pending
 * span that grows while they end in the same pixel. columnFill shades single columns down to the
 * base. Both take their pixel edges from PixelGrid::snap, and y grows downwards, so "upper" is the
 * smaller number.
 */
#include "editor/ColumnLine.h"

#include <algorithm>
#include <cmath>

namespace displaydraw
{
void columnLine(juce::Graphics& g, const std::vector<float>& ys, float left, float bottom,
                const PixelGrid& grid, float w)
{
    const size_t n = ys.size();
    // The negated comparisons also turn away a NaN width or scale, which a plain <= test would let
    // through.
    if (n < 2 || !(w > 0.0f) || !(grid.scale > 0.0f))
        return;
    // One pixel-wide span waits here while the next stretches may still fall in its pixel.
    float spanX0 = 0.0f, spanX1 = -1e30f, spanTop = 0.0f, spanBottom = 0.0f;
    bool pending = false;
    const auto flush = [&]
    {
        if (pending)
            g.fillRect(juce::Rectangle<float>(spanX0, spanTop, spanX1 - spanX0, spanBottom - spanTop));
        pending = false;
    };
    const float pixel = 1.0f / grid.scale;
    // A NaN height counts as nothing there.
    const auto at = [&](size_t i) { return ys[i] < bottom ? ys[i] : bottom; };
    const float steep = 1.5f * pixel;
    float y0 = at(0);
    for (size_t i = 1; i < n; ++i)
    {
        const float y1 = at(i);
        if (!(y0 < bottom || y1 < bottom))
        {
            flush();
            y0 = y1;
            continue;
        }
        // With w = 1, a flat stretch gets pad 0.5 and stands 1 tall; a rise of 1 gets about 0.21
        // on each side and stands 1.41 tall.
        const float rise = std::abs(y1 - y0);
        // A stroke of thickness w along a slope s stands w * sqrt(1 + s^2)
        // tall; the rise already covers s of it.
        const float pad = 0.5f * (w * std::sqrt(1.0f + rise * rise) - rise);
        const float upper = std::min(y0, y1) - pad, lower = std::max(y0, y1) + pad;
        const float x = left + (float) (i - 1);
        if (rise > steep)
        {
            flush();
            // At scale 1 a rise of 8 exceeds 6, so it is drawn as two halves centred a quarter and
            // three quarters across the column.
            const int steps = rise > 4.0f * steep ? 2 : 1;
            const float dy = (y1 - y0) / (float) steps;
            for (int k = 0; k < steps; ++k)
            {
                const float a = y0 + dy * (float) k, b = a + dy;
                const float lo = k == (dy > 0.0f ? 0 : steps - 1) ? upper : std::min(a, b);
                const float hi = k == (dy > 0.0f ? steps - 1 : 0) ? lower : std::max(a, b);
                g.fillRect(juce::Rectangle<float>(x + ((float) k + 0.5f) / (float) steps - 0.5f * w, lo, w,
                                                  hi - lo));
            }
        }
        else
        {
            const float x0 = grid.snap(x), x1 = grid.snap(x + 1.0f);
            // At scale 0.5 and origin 0, the stretches 0..1 and 1..2 both end at x = 2, so the
            // second only widens the span's height.
            if (pending && x1 <= spanX1)
            {
                spanTop = std::min(spanTop, upper);
                spanBottom = std::max(spanBottom, lower);
            }
            else
            {
                flush();
                // never over the span before, so no pixel is filled twice
                spanX0 = std::max(x0, spanX1);
                spanX1 = std::max(x1, spanX0 + pixel);
                spanTop = upper;
                spanBottom = lower;
                pending = true;
            }
        }
        y0 = y1;
    }
    flush();
}

void columnFill(juce::Graphics& g, const std::vector<float>& top, const std::vector<std::uint8_t>& shaded,
                float left, float bottom, const PixelGrid& grid)
{
    const size_t n = std::min(top.size(), shaded.size());
    for (size_t i = 0; i < n; ++i)
        if (shaded[i] != 0 && top[i] < bottom)
        {
            // Neighbouring columns snap the same shared edge, so they neither overlap nor leave a
            // gap; a column that snaps to no width is skipped.
            const float x0 = grid.snap(left + (float) i - 0.5f), x1 = grid.snap(left + (float) i + 0.5f);
            if (x1 > x0)
                g.fillRect(juce::Rectangle<float>(x0, top[i], x1 - x0, bottom - top[i]));
        }
}
} // namespace displaydraw
