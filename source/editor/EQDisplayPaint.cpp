#include "editor/EQDisplay.h"
#include "editor/Look.h"

#include <cmath>

namespace
{
juce::Colour c(std::uint32_t argb)
{
    return juce::Colour(argb);
}

bool isCut(int type)
{
    return type == keq::bandType::lowCut || type == keq::bandType::highCut;
}

int bitCount(std::uint32_t m)
{
    int n = 0;
    for (; m != 0; m &= m - 1)
        ++n;
    return n;
}

constexpr float cornerRadius = 8.0f;

juce::Colour greyed(juce::Colour bc)
{
    return bc.withSaturation(0.15f).withBrightness(juce::jmin(1.0f, bc.getBrightness() * 0.6f));
}

juce::ColourGradient analyzerFill(const juce::Rectangle<float>& plot)
{
    return juce::ColourGradient(c(0x334dabf7), 0.0f, plot.getY(), c(0x0a4dabf7), 0.0f, plot.getBottom(),
                                false);
}

void columnPath(juce::Path& p, const std::vector<float>& ys, float left)
{
    p.clear();
    p.startNewSubPath(left, ys[0]);
    for (size_t i = 1; i < ys.size(); ++i)
        p.lineTo(left + (float) i, ys[i]);
}
} // namespace

void EQDisplay::paint(juce::Graphics& g)
{
    const auto fr = makeFrame();
    const float scale = g.getInternalContext().getPhysicalPixelScaleFactor();
    backdropInUse = refreshBackdrop(scale);
    if (backdropInUse)
        paintBackdrop(g);
    else
        paintBackground(g);
    g.saveState();
    const auto inside = getLocalBounds().reduced(1);
    g.reduceClipRegion(inside);
    if (!backdropInUse)
    {
        paintFreqGrid(g);
        paintFreqLabels(g);
        paintLevelGrid(g);
    }
    paintAnalyzer(g);
    const bool partial = !g.getClipBounds().contains(inside);
    if (partial && refreshForeground(scale, fr))
    {
        g.setOpacity(1.0f); // an image is drawn at the current colour's alpha
        if (g.reduceClipRegion(foregroundArea))
            g.drawImageTransformed(foreground, juce::AffineTransform::scale(1.0f / scale));
    }
    else
        paintForeground(g, fr);
    g.restoreState();
}

void EQDisplay::paintForeground(juce::Graphics& g, const Frame& fr)
{
    paintAnalyzerScale(g);
    paintAntiBleed(g, fr);
    // The curves and the band fill stay inside the plot: below it are the frequency labels.
    g.saveState();
    g.reduceClipRegion(plot.getSmallestIntegerContainer());
    paintCurves(g, fr);
    g.restoreState();
    paintNodes(g, fr);
    paintReadout(g, fr);
    paintLasso(g);
    paintSelectionHint(g);
    paintDragHint(g);
    paintBypassBadge(g, fr);
    paintListenBadge(g, fr);
    paintEmptyHint(g, fr);
    paintMessage(g);
    paintStatus(g);
}

bool EQDisplay::refreshForeground(float scale, const Frame& fr)
{
    if (!(scale >= 1.0f && scale <= 4.0f) || getWidth() <= 0 || getHeight() <= 0)
        return false;
    const int w = juce::roundToInt((float) getWidth() * scale),
              h = juce::roundToInt((float) getHeight() * scale);
    const auto state = shownState();
    const bool sized = foreground.isValid() && foreground.getWidth() == w && foreground.getHeight() == h;
    if (sized && foregroundState == state && foregroundScale == scale)
        return true;
    if (sized)
        foreground.clear(foreground.getBounds());
    else
        foreground = juce::Image(juce::Image::ARGB, w, h, true, juce::SoftwareImageType());
    {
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
    backdropOpaque = juce::Image(juce::Image::RGB, w, h, true, juce::SoftwareImageType());
    juce::Graphics(backdropOpaque).drawImageAt(backdrop, 0, 0);
    backdropUnderFill = juce::Image(juce::Image::RGB, w, h, true, juce::SoftwareImageType());
    {
        juce::Graphics g(backdropUnderFill);
        g.drawImageAt(backdrop, 0, 0);
        g.addTransform(juce::AffineTransform::scale(scale));
        g.reduceClipRegion(getLocalBounds().reduced(1));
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
    juce::RectangleList<int> opaque;
    opaque.add({r, 0, juce::jmax(0, w - 2 * r), h});
    opaque.add({0, r, w, juce::jmax(0, h - 2 * r)});
    return opaque;
}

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
    g.saveState();
    if (g.reduceClipRegion(corners))
        g.drawImageTransformed(backdrop, toComponent);
    g.restoreState();
}

void EQDisplay::paintBackground(juce::Graphics& g) const
{
    const auto b = getLocalBounds().toFloat();
    g.setGradientFill(
        juce::ColourGradient(c(0xff11151b), 0.0f, 0.0f, c(0xff080a0d), 0.0f, b.getHeight(), false));
    g.fillRoundedRectangle(b, cornerRadius);
    g.setColour(c(ui::col::edge));
    g.drawRoundedRectangle(b.reduced(0.5f), cornerRadius, 1.0f);
}

void EQDisplay::paintFreqGrid(juce::Graphics& g) const
{
    if (plot.getHeight() <= 0.0f)
        return;
    for (double d = 10.0; d <= 10000.0; d *= 10.0)
        for (int m = 1; m <= 9; ++m)
        {
            const double f = m * d;
            if (f < 20.0 || f > 20000.0)
                continue;
            g.setColour(c(m == 1 ? 0xff222a33 : ui::col::grid));
            g.drawVerticalLine((int) xForFreq(f), plot.getY(), plot.getBottom());
        }
}

void EQDisplay::paintFreqLabels(juce::Graphics& g) const
{
    g.setFont(font(10.0f, false));
    g.setColour(c(ui::col::dim));
    for (int f : {50, 100, 200, 500, 1000, 2000, 5000, 10000})
    {
        g.drawText(freqLabel(f),
                   juce::Rectangle<float>(xForFreq(f) - 20.0f, plot.getBottom() + 3.0f, 40.0f, 14.0f),
                   juce::Justification::centred, false);
    }
}

void EQDisplay::paintLevelGrid(juce::Graphics& g) const
{
    const float R = dbRange;
    g.setFont(font(10.0f, false));
    for (int i = 0; i < 7; ++i)
    {
        const float db = -R + (float) i * R / 3.0f;
        const bool zero = std::abs(db) < 0.01f;
        const float y = yForDb(db);
        g.setColour(c(zero ? 0xff2c3540 : ui::col::grid));
        g.drawHorizontalLine((int) y, plot.getX(), plot.getRight());
        g.setColour(c(zero ? ui::col::muted : ui::col::dim));
        g.drawText(levelLabel(db), juce::Rectangle<float>(plot.getRight() + 2.0f, y - 7.0f, 30.0f, 14.0f),
                   juce::Justification::centredLeft, false);
    }
}

void EQDisplay::paintAnalyzer(juce::Graphics& g)
{
    const size_t n = spectrumAfter.size();
    if (analyzerMode > 1 || n <= 2 || spectrumBefore.size() != n)
        return;
    const float left = plot.getX(), bottom = plot.getBottom();
    // A spectrum's outline, left out where it lies on the plot's bottom (no
    // sound there), so silence draws no line along the base.
    const auto columnPathOf = [&](juce::Path& p, const std::vector<float>& spectrum)
    {
        p.clear();
        float prev = bottom;
        for (size_t i = 0; i < n; ++i)
        {
            const float y = yForSpectrum(spectrum[i]), x = left + (float) i;
            if (y < bottom || prev < bottom)
            {
                if (p.isEmpty() || !(prev < bottom))
                    p.startNewSubPath(x - (i > 0 ? 1.0f : 0.0f), i > 0 ? prev : y);
                p.lineTo(x, y);
            }
            prev = y;
        }
    };

    pathA.clear();
    pathA.startNewSubPath(left, bottom);
    for (size_t i = 0; i < n; ++i)
        pathA.lineTo(left + (float) i, yForSpectrum(spectrumAfter[i]));
    pathA.lineTo(left + (float) (n - 1), bottom);
    pathA.closeSubPath();
    if (backdropInUse)
    {
        // A copy through the spectrum's outline instead of a per-pixel gradient blend.
        g.saveState();
        g.reduceClipRegion(pathA);
        g.drawImageTransformed(backdropUnderFill, juce::AffineTransform::scale(1.0f / backdropScale));
        g.restoreState();
    }
    else
    {
        g.setGradientFill(analyzerFill(plot));
        g.fillPath(pathA);
    }
    // The outline is the spectrum alone, not the fill's base and sides along
    // the plot's edges.
    columnPathOf(pathB, spectrumAfter);
    g.setColour(c(0x554dabf7));
    g.strokePath(pathB, juce::PathStrokeType(1.0f));

    if (analyzerMode != 0)
        return;
    columnPathOf(pathB, spectrumBefore);
    g.setColour(c(0x40c8d0da));
    g.strokePath(pathB, juce::PathStrokeType(1.0f));
}

void EQDisplay::paintAntiBleed(juce::Graphics& g, const Frame& fr) const
{
    if (!(raw("ab_on") > 0.5f))
        return;
    float gr = proc.antiBleed.publishedGainDb.load();
    if (!std::isfinite(gr))
        gr = 0.0f;
    const auto bleed = c(ui::col::bleed);
    const float top = plot.getY(), bottom = plot.getBottom();

    const float xLo = xForFreq(juce::jmax(raw("ab_zonelo"), 20.0f));
    const float xHi = xForFreq(juce::jmin(raw("ab_zonehi"), 20000.0f));
    const float alpha = gr > 0.0f ? 0.04f : 0.04f + 0.16f * juce::jmin(1.0f, gr / -24.0f);
    g.setColour(bleed.withAlpha(alpha));
    g.fillRect(juce::Rectangle<float>(xLo, top, juce::jmax(xHi - xLo, 1.0f), plot.getHeight()));
    g.setColour(bleed.withAlpha((juce::uint8) 0x59));
    g.drawVerticalLine((int) xLo, top, bottom);
    g.drawVerticalLine((int) xHi, top, bottom);

    // The label sits on a backing where it hides no node, so neither the curve
    // nor a node ever runs through its text.
    const auto labelFont = font(9.5f, true);
    const auto text = zoneLabelText();
    const auto box = zoneLabelBox(fr, labelFont.getStringWidthFloat(text));
    g.setColour(c(0xe60b0d10));
    g.fillRoundedRectangle(box, 4.0f);
    g.setColour(bleed.withAlpha((juce::uint8) 0x59));
    g.drawRoundedRectangle(box.reduced(0.5f), 4.0f, 1.0f);
    g.setColour(bleed);
    g.setFont(labelFont);
    g.drawText(text, box.reduced(6.0f, 0.0f), juce::Justification::centredLeft, false);

    const auto det = detectorArea();
    const float dLo = xForFreq(juce::jmax(raw("ab_detlo"), 20.0f));
    const float dHi = xForFreq(juce::jmin(raw("ab_dethi"), 20000.0f));
    g.setColour(bleed.withAlpha((juce::uint8) 0xcc));
    g.fillRoundedRectangle(juce::Rectangle<float>(dLo, bottom - 6.0f, juce::jmax(dHi - dLo, 2.0f), 3.0f),
                           1.5f);
    g.setFont(font(8.5f, false));
    g.drawText("strumento",
               juce::Rectangle<float>(dLo, det.getY(), det.getWidth() + 40.0f, bottom - 7.0f - det.getY()),
               juce::Justification::centredLeft, false);
}

void EQDisplay::paintCurves(juce::Graphics& g, const Frame& fr)
{
    if (!fr.anyOn || curveLive.empty())
        return;
    const float scale = g.getInternalContext().getPhysicalPixelScaleFactor();
    if (computeCurves(fr) || scale != strokesScale)
    {
        // The same outlines strokePath would build, made once for the paints to come.
        const float left = plot.getX();
        const float y0 = yForDb(0.0);
        columnPath(pathA, curveHighlight, left);
        highlightFill = pathA;
        highlightFill.lineTo(left + (float) (curveHighlight.size() - 1), y0);
        highlightFill.lineTo(left, y0);
        highlightFill.closeSubPath();
        juce::PathStrokeType(1.2f).createStrokedPath(highlightLine, pathA, {}, scale);

        columnPath(pathA, curveStatic, left);
        const float dashes[2] = {4.0f, 4.0f};
        staticDashes.clear();
        juce::PathStrokeType(1.0f).createDashedStroke(staticDashes, pathA, dashes, 2);

        columnPath(pathC, curveLive, left);
        juce::PathStrokeType(7.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded)
            .createStrokedPath(liveGlow, pathC, {}, scale);
        juce::PathStrokeType(2.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded)
            .createStrokedPath(liveLine, pathC, {}, scale);
        strokesScale = scale;
    }

    const int hl = fr.highlight;
    if (hl >= 0 && hl < keq::numBands && fr.bands[hl].on)
    {
        const auto bc = c(ui::col::band[hl]);
        g.setColour(bc.withAlpha(fr.bypassed ? 0.05f : 0.16f));
        g.fillPath(highlightFill);
        g.setColour(bc.withAlpha(fr.bypassed ? 0.2f : 0.55f));
        g.fillPath(highlightLine);
    }

    if (fr.anyDynamic && !fr.bypassed)
    {
        g.setColour(c(0x66f1f3f5));
        g.fillPath(staticDashes);
    }

    if (!fr.bypassed)
    {
        g.setColour(c(0x18ffffff));
        g.fillPath(liveGlow);
    }
    g.setColour(c(fr.bypassed ? 0x55f1f3f5 : 0xfff1f3f5));
    g.fillPath(liveLine);
}

void EQDisplay::paintNodes(juce::Graphics& g, const Frame& fr) const
{
    const int groupSize = bitCount(selMask);
    for (int k = 0; k < keq::numBands; ++k)
    {
        const auto& b = fr.bands[k];
        if (!b.on)
            continue;
        const auto p = nodePos(k, b);
        // In bypass every mark of a band is greyed with its disc: nothing is acting.
        const auto bc = fr.bypassed ? greyed(c(ui::col::band[k])) : c(ui::col::band[k]);
        const float gain = displayGain(b);

        if (b.dyn && !isCut(b.type))
        {
            const float weight = b.isAuto ? raw("autoamt") / 100.0f : 1.0f;
            // Held inside the plot like the curves: below it are the frequency labels.
            const auto inPlot = [this](double db)
            { return juce::jlimit(plot.getY(), plot.getBottom(), yForDb(db)); };
            g.setColour(bc.withAlpha((juce::uint8) 0x59));
            g.drawLine(p.x, inPlot(gain), p.x, inPlot(gain + b.range * weight), 3.0f);
            g.setColour(bc);
            const float yd = inPlot(gain + fr.dynDb[k]);
            g.fillEllipse(p.x - 3.5f, yd - 3.5f, 7.0f, 7.0f);
        }

        const bool inMask = (selMask >> k) & 1u;
        const bool marked = k == sel || inMask;
        const float r = k == sel ? 9.5f : (inMask || k == hover) ? 8.5f : 7.5f;
        const auto disc = juce::Rectangle<float>(2.0f * r, 2.0f * r).withCentre(p);

        g.setColour(juce::Colours::black.withAlpha((juce::uint8) 0x80));
        g.fillEllipse(
            juce::Rectangle<float>(2.0f * r + 2.0f, 2.0f * r + 2.0f).withCentre(p.translated(0.0f, 2.0f)));

        g.setColour(bc);
        g.fillEllipse(disc);
        const float levelY = nodeLevelY(b);
        if (levelY < plot.getY() || levelY > plot.getBottom())
            paintEdgeArrow(g, p, r, levelY < plot.getY(), bc);

        if (b.sat)
        {
            g.setColour(bc.brighter(0.6f));
            g.drawEllipse(disc.expanded(3.5f), 1.2f);
        }
        if (marked)
        {
            g.setColour(juce::Colours::white);
            g.drawEllipse(disc, 1.8f);
        }
        if (k == fr.auditioned)
        {
            // heard alone: a thick ring in the band's colour around the node
            const auto ring = disc.expanded(9.0f);
            g.setColour(bc.withAlpha((juce::uint8) 0x2e));
            g.fillEllipse(ring);
            g.setColour(bc);
            g.drawEllipse(ring, 2.4f);
        }
        if (inMask && groupSize >= 2)
        {
            const auto halo = disc.expanded(6.0f);
            g.setColour(juce::Colours::white.withAlpha((juce::uint8) 0x1f));
            g.fillEllipse(halo);
            g.setColour(juce::Colours::white.withAlpha((juce::uint8) 0xe6));
            g.drawEllipse(halo, 1.5f);
        }

        g.setColour(c(ui::col::ground));
        g.setFont(font(marked ? 11.0f : 10.0f, true));
        g.drawText(juce::String(k + 1), disc, juce::Justification::centred, false);

        if (const auto letter = chanLetter(b.chan); letter.isNotEmpty())
        {
            // a small badge on the node's upper right, clear of the curve it sits on
            const auto badge =
                juce::Rectangle<float>(12.0f, 12.0f).withCentre(p.translated(r * 0.9f, -r * 0.9f));
            g.setColour(c(ui::col::ground).withAlpha((juce::uint8) 0xe6));
            g.fillRoundedRectangle(badge, 3.0f);
            g.setColour(bc);
            g.drawRoundedRectangle(badge, 3.0f, 1.0f);
            g.setColour(bc.brighter(0.4f));
            g.setFont(ui::uiFont(8.5f, true));
            g.drawText(letter, badge, juce::Justification::centred, false);
        }

        if (b.isAuto)
        {
            // A small backing keeps the mark readable where the curve passes through it.
            const auto f = font(9.0f, true);
            const float tw = f.getStringWidthFloat("AUTO") + 8.0f,
                        th = juce::jmax(11.0f, f.getHeight() + 1.0f);
            auto tag = juce::Rectangle<float>(p.x - tw / 2.0f, p.y - r - 4.0f - th, tw, th);
            if (tag.getY() < plot.getY() + 1.0f) // no room above a node at the top edge
                tag.setY(p.y + r + 4.0f);
            g.setColour(c(0xd90b0d10));
            g.fillRoundedRectangle(tag, 3.0f);
            g.setColour(fr.bypassed ? greyed(c(ui::col::accent)) : c(ui::col::accent));
            g.setFont(f);
            g.drawText("AUTO", tag, juce::Justification::centred, false);
        }
    }
}

void EQDisplay::paintReadout(juce::Graphics& g, const Frame& fr) const
{
    const int rb = dragBand >= 0 ? dragBand : hover;
    if (rb < 0 || rb >= keq::numBands || !fr.bands[rb].on)
        return;
    const auto& b = fr.bands[rb];
    const auto text = readoutText(b);
    const auto f = mono(11.0f);
    const auto box = readoutBoxClear(rb, nodePos(rb, b), f.getStringWidthFloat(text), fr);

    g.setColour(c(0xe61a1f26));
    g.fillRoundedRectangle(box, 4.0f);
    g.setColour(c(ui::col::band[rb]).withAlpha((juce::uint8) 0xcc));
    g.drawRoundedRectangle(box, 4.0f, 1.0f);
    g.setColour(c(ui::col::ink));
    g.setFont(f);
    g.drawText(text, box, juce::Justification::centred, false);
}

void EQDisplay::paintLasso(juce::Graphics& g) const
{
    if (!lassoActive)
        return;
    const auto ink = c(ui::col::ink);
    g.setColour(ink.withAlpha((juce::uint8) 0x12));
    g.fillRect(lassoRect);
    g.setColour(ink.withAlpha((juce::uint8) 0x80));
    g.drawRect(lassoRect, 1.0f);
}

void EQDisplay::paintSelectionHint(juce::Graphics& g) const
{
    if (bitCount(selMask) < 2)
        return;
    const auto f = font(11.0f, false);
    const auto text = selectionHintText();
    const auto box = hintTextBox(f.getStringWidthFloat(text) + 2.0f, true);
    g.setColour(c(ui::col::muted));
    g.setFont(f);
    g.drawText(text, box, juce::Justification::bottomRight, false);
}

void EQDisplay::paintDragHint(juce::Graphics& g) const
{
    // A single node on the move: how to hear it (the group hint has the line otherwise).
    if (dragBand < 0 || bitCount(dragMask) >= 2)
        return;
    g.setColour(c(ui::col::muted));
    g.setFont(ui::uiFont(11.0f, false));
    g.drawText(dragHearing
                   ? juce::String("In ascolto solo questa banda: lascia Ctrl per tornare al mix")
                   : juce::String(juce::CharPointer_UTF8("Tieni Ctrl per ascoltare solo questa banda  "
                                                         "\xc2\xb7  Maiusc: movimento fine")),
               hintLine(), juce::Justification::bottomRight, false);
}

void EQDisplay::paintBypassBadge(juce::Graphics& g, const Frame& fr) const
{
    if (!fr.bypassed)
        return;
    const juce::Rectangle<float> r(plot.getX() + plot.getWidth() / 2.0f - 48.0f, plot.getY() + 10.0f, 96.0f,
                                   24.0f);
    g.setColour(c(0x2effa94d));
    g.fillRoundedRectangle(r, 5.0f);
    g.setColour(c(0xffffa94d));
    g.drawRoundedRectangle(r, 5.0f, 1.2f);
    g.setFont(font(12.0f, true));
    g.drawText("BYPASS", r, juce::Justification::centred, false);
}

void EQDisplay::paintListenBadge(juce::Graphics& g, const Frame& fr) const
{
    if (fr.listenSource == ListenModes::normal)
        return;
    const auto text = fr.auditioned >= 0 ? "IN ASCOLTO: BANDA " + juce::String(fr.auditioned + 1)
                      : fr.listenSource == ListenModes::removed ? juce::String("IN ASCOLTO: RIMOSSO")
                                                                : juce::String("IN ASCOLTO: RIVELATORE");
    const auto colour = fr.auditioned >= 0 ? c(ui::col::band[fr.auditioned]) : c(ui::col::bleed);
    // At the plot's top right, clear of the toolbar and of the bypass badge.
    const juce::Rectangle<float> r(plot.getRight() - 200.0f, plot.getY() + 10.0f, 180.0f, 24.0f);
    g.setColour(colour.withAlpha((juce::uint8) 0x2e));
    g.fillRoundedRectangle(r, 5.0f);
    g.setColour(colour);
    g.drawRoundedRectangle(r, 5.0f, 1.2f);
    g.setFont(ui::uiFont(12.0f, true));
    g.drawText(text, r, juce::Justification::centred, false);
}

void EQDisplay::paintEmptyHint(juce::Graphics& g, const Frame& fr) const
{
    if (fr.anyOn || status.isNotEmpty())
        return;
    const float y = plot.getY() + 0.3f * plot.getHeight();
    g.setColour(c(ui::col::dim));
    g.setFont(font(14.0f, false));
    g.drawText(juce::CharPointer_UTF8(
                   "Doppio clic sul grafico per aggiungere una banda   \xc2\xb7   AUTO-CORREZIONE "
                   "per far analizzare la traccia"),
               juce::Rectangle<float>(plot.getX(), y, plot.getWidth(),
                                      juce::jmin(24.0f, juce::jmax(0.0f, plot.getBottom() - y))),
               juce::Justification::centred, false);
}

void EQDisplay::paintMessage(juce::Graphics& g) const
{
    if (message.isEmpty())
        return;
    const auto f = font(11.5f, false);
    const auto box = messageBox(f.getStringWidthFloat(message) + 2.0f);
    g.setColour(c(ui::col::accent));
    g.setFont(f);
    g.drawText(message, box, juce::Justification::bottomLeft, false);
}

void EQDisplay::paintStatus(juce::Graphics& g) const
{
    if (status.isEmpty())
        return;
    // Opaque, so neither the curve nor the spectrum shows through the words.
    const juce::Rectangle<float> P(plot.getCentreX() - 190.0f, plot.getCentreY() - 37.0f, 380.0f, 74.0f);
    g.setColour(c(0xff11151b));
    g.fillRoundedRectangle(P, 8.0f);
    g.setColour(c(ui::col::accent).withAlpha((juce::uint8) 0xb2));
    g.drawRoundedRectangle(P, 8.0f, 1.2f);
    g.setColour(c(ui::col::ink));
    g.setFont(font(14.0f, true));
    g.drawFittedText(status,
                     juce::Rectangle<float>(P.getX() + 8.0f, P.getY() + 12.0f, 364.0f, 22.0f).toNearestInt(),
                     juce::Justification::centred, 1, 0.8f);
    if (progress < 0.0f)
        return;
    // The track is visible before the bar moves, so 0 % reads as "just started".
    const juce::Rectangle<float> track(P.getX() + 30.0f, P.getY() + 46.0f, 320.0f, 8.0f);
    g.setColour(c(0xff262d37));
    g.fillRoundedRectangle(track, 4.0f);
    g.setColour(c(ui::col::accent).withAlpha((juce::uint8) 0x59));
    g.drawRoundedRectangle(track.reduced(0.5f), 4.0f, 1.0f);
    g.setColour(c(ui::col::accent));
    g.fillRoundedRectangle(track.withWidth(320.0f * juce::jlimit(0.0f, 1.0f, progress)), 4.0f);
}

void EQDisplay::paintAnalyzerScale(juce::Graphics& g) const
{
    // The spectrum has its own scale (dBFS at 1 kHz, tilted 4.5 dB per octave),
    // unrelated to the EQ's level labels: a few faint marks say so at the right edge.
    if (analyzerMode > 1 || plot.getHeight() < 120.0f)
        return;
    const auto f = font(8.5f, false);
    g.setFont(f);
    const float h = juce::jmax(11.0f, f.getHeight() + 1.0f);
    const auto colour = c(0x4d4dabf7);
    for (int v : {-20, -40, -60, -80})
    {
        const float y = yForSpectrum((float) v);
        g.setColour(colour);
        g.drawHorizontalLine((int) y, plot.getRight() - 6.0f, plot.getRight());
        g.setColour(c(0x804dabf7));
        g.drawText(juce::String(v), juce::Rectangle<float>(plot.getRight() - 48.0f, y - h, 40.0f, h),
                   juce::Justification::bottomRight, false);
    }
    g.drawText("dBFS", juce::Rectangle<float>(plot.getRight() - 48.0f, yForSpectrum(-80.0f), 40.0f, h),
               juce::Justification::topRight, false);
}

void EQDisplay::paintEdgeArrow(juce::Graphics& g, juce::Point<float> p, float r, bool up,
                               juce::Colour colour) const
{
    // Points past the plot's edge, toward where the band's level really is.
    const float tip = up ? plot.getY() + 1.5f : plot.getBottom() - 1.5f;
    const float base = up ? juce::jmin(p.y - r - 1.0f, tip + 5.0f) : juce::jmax(p.y + r + 1.0f, tip - 5.0f);
    juce::Path arrow;
    arrow.addTriangle(p.x - 4.5f, base, p.x + 4.5f, base, p.x, tip);
    g.setColour(colour);
    g.fillPath(arrow);
}
