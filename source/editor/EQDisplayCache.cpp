// The graph's cached images: the static backdrop and the layer drawn over the
// spectra, kept so that a repaint of the spectra alone copies them.

#include "editor/EQDisplay.h"
#include "editor/EQDisplayDraw.h"
#include "editor/Look.h"

#include <cmath>

using namespace displaydraw;

// Brings the foreground image and foregroundArea up to date for this scale and returns true once
// they match. The image is redrawn only when its pixel size, the scale or shownState() differs
// from the last drawing. The frame fr is not compared, so a change in fr alone leaves the old
// image in place.
bool EQDisplay::refreshForeground(float scale, const Frame& fr)
{
    // Written as a negated range so that a NaN scale, which fails both comparisons, is turned away
    // too.
    if (!(scale >= 1.0f && scale <= 4.0f) || getWidth() <= 0 || getHeight() <= 0)
        return false;
    const int w = juce::roundToInt((float) getWidth() * scale),
              h = juce::roundToInt((float) getHeight() * scale);
    const auto state = shownState();
    const bool sized = foreground.isValid() && foreground.getWidth() == w && foreground.getHeight() == h;
    if (sized && foregroundState == state && foregroundScale == scale)
        return true;
    // An image of the right size is kept but wiped to transparent: leftover pixels would show
    // through the new drawing and count as filled in the alpha scan below.
    if (sized)
        foreground.clear(foreground.getBounds());
    else
        foreground = juce::Image(juce::Image::ARGB, w, h, true, juce::SoftwareImageType());
    {
        // Scoped so that this context is gone before the pixels are read back.
        juce::Graphics fg(foreground);
        fg.addTransform(juce::AffineTransform::scale(scale));
        fg.reduceClipRegion(getLocalBounds().reduced(1));
        paintForeground(fg, fr);
    }
    // Most of it is empty: the tiles that hold something, one run of them at a time.
    foregroundArea.clear();
    constexpr int tile = 16;
    const juce::Image::BitmapData px(foreground, juce::Image::BitmapData::readOnly);
    for (int ty = 0; ty < h; ty += tile)
    {
        const int th = juce::jmin(tile, h - ty);
        int runStart = -1;
        for (int tx = 0; tx <= w; tx += tile)
        {
            bool filled = false;
            for (int y = ty; tx < w && !filled && y < ty + th; ++y)
            {
                const auto* row = reinterpret_cast<const juce::PixelARGB*>(px.getLinePointer(y));
                for (int x = tx; x < juce::jmin(w, tx + tile) && !filled; ++x)
                    filled = row[x].getAlpha() != 0;
            }
            if (filled && runStart < 0)
                runStart = tx;
            if (!filled && runStart >= 0)
            {
                // Dividing by the scale turns device pixels into component units, and rounding
                // outward keeps edge pixels inside. At scale 1.5 a run from 16 to 48 becomes 10.67
                // to 32, stored as 10 to 32.
                const auto r = juce::Rectangle<float>((float) runStart, (float) ty,
                                                      (float) (juce::jmin(w, tx) - runStart), (float) th) /
                               scale;
                foregroundArea.add(r.getSmallestIntegerContainer());
                runStart = -1;
            }
        }
    }
    foregroundState = state;
    foregroundScale = scale;
    return true;
}

// Builds the three backdrop images only when the same size, scale, range and text height are asked
// for twice running. While a window is being resized each new size just returns false, which
// spares three full images per step. After a false the images may still be of an older size, so
// they must not be drawn.
bool EQDisplay::refreshBackdrop(float scale)
{
    // Any density from 1 to 4: the images are made at the device size, so a
    // scaled window (the editor scales its content with its width) copies them
    // pixel for pixel as well.
    if (!(scale >= 1.0f && scale <= 4.0f) || getWidth() <= 0 || getHeight() <= 0)
        return false;
    const int w = juce::roundToInt((float) getWidth() * scale),
              h = juce::roundToInt((float) getHeight() * scale);
    // The labels' size follows the window's zoom (a readable minimum on screen).
    const float text = font(10.0f, false).getHeight();
    if (backdrop.isValid() && backdrop.getWidth() == w && backdrop.getHeight() == h &&
        backdropScale == scale && backdropRange == dbRange && backdropText == text)
        return true;
    const bool seenBefore = backdropSeenW == w && backdropSeenH == h && backdropSeenScale == scale &&
                            backdropSeenRange == dbRange && backdropSeenText == text;
    // Noted before the early return, so that the next call with equal values gets past it.
    backdropSeenW = w;
    backdropSeenH = h;
    backdropSeenScale = scale;
    backdropSeenRange = dbRange;
    backdropSeenText = text;
    if (!seenBefore)
        return false;

    backdrop = juce::Image(juce::Image::ARGB, w, h, true, juce::SoftwareImageType());
    {
        juce::Graphics g(backdrop);
        g.addTransform(juce::AffineTransform::scale(scale));
        paintBackground(g);
        g.reduceClipRegion(getLocalBounds().reduced(1));
        paintFreqGrid(g);
        paintFreqLabels(g);
        paintLevelGrid(g);
    }
    // The same picture without an alpha channel, so that drawing it needs no per-pixel blending.
    backdropOpaque = juce::Image(juce::Image::RGB, w, h, true, juce::SoftwareImageType());
    juce::Graphics(backdropOpaque).drawImageAt(backdrop, 0, 0);
    backdropUnderFill = juce::Image(juce::Image::RGB, w, h, true, juce::SoftwareImageType());
    {
        juce::Graphics g(backdropUnderFill);
        // Copied before the scale is added: the backdrop is already in device pixels and would
        // otherwise be enlarged twice.
        g.drawImageAt(backdrop, 0, 0);
        g.addTransform(juce::AffineTransform::scale(scale));
        g.reduceClipRegion(getLocalBounds().reduced(1));
        // The analyzer's gradient is laid in here once, over the whole area inside the border.
        g.setGradientFill(analyzerFill(plot));
        g.fillRect(getLocalBounds());
    }
    backdropScale = scale;
    backdropRange = dbRange;
    backdropText = text;
    return true;
}

juce::RectangleList<int> EQDisplay::opaqueArea() const
{
    // Away from the rounded corners every pixel of the background is opaque.
    const int w = getWidth(), h = getHeight(), r = (int) cornerRadius;
    // Two overlapping bands form a cross. For 100 by 60 with radius 8 they are 84 by 60 and 100 by
    // 44, leaving out four 8 by 8 corners.
    juce::RectangleList<int> opaque;
    opaque.add({r, 0, juce::jmax(0, w - 2 * r), h});
    opaque.add({0, r, w, juce::jmax(0, h - 2 * r)});
    return opaque;
}

// Needs a refreshBackdrop that returned true, since it draws those images and divides by
// backdropScale.
void EQDisplay::paintBackdrop(juce::Graphics& g) const
{
    const auto opaque = opaqueArea();
    juce::RectangleList<int> corners(getLocalBounds());
    corners.subtract(opaque);

    const auto toComponent = juce::AffineTransform::scale(1.0f / backdropScale);
    g.saveState();
    if (g.reduceClipRegion(opaque))
        g.drawImageTransformed(backdropOpaque, toComponent);
    g.restoreState();
    // A clip can only shrink, so the first one is undone before the corners, which lie wholly
    // outside it, are drawn with their alpha.
    g.saveState();
    if (g.reduceClipRegion(corners))
        g.drawImageTransformed(backdrop, toComponent);
    g.restoreState();
}
