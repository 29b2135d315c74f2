/*
 * Draws the EQ graph: background, frequency and level grids, live spectrum, response curves, band
 * nodes, labels and badges. paint() takes one Frame of the bands' state and hands it down, so the
 * curves, legend and nodes of one repaint agree. Layers go from back to front, and two of them can
 * come from cached images: the backdrop behind the spectrum, and the foreground when just a part
 * of the component is repainted. The path members are scratch space shared by the analyzer and the
 * curves, while the stroked outlines are kept between paints and rebuilt when the curves or the
 * pixel scale change.
 */
#include "editor/EQDisplay.h"
#include "editor/EQDisplayDraw.h"
#include "editor/Look.h"

#include <cmath>

using namespace displaydraw;

void EQDisplay::paint(juce::Graphics& g)
{
    const auto fr = makeFrame();
    const float scale = g.getInternalContext().getPhysicalPixelScaleFactor();
    // backdropInUse has to be settled for this scale before anything is drawn, because
    // paintAnalyzer reads it too. Without a backdrop the background and grids are drawn directly
    // and the spectrum gets a gradient fill.
    backdropInUse = refreshBackdrop(scale);
    if (backdropInUse)
        paintBackdrop(g);
    else
        paintBackground(g);
    // From here on drawing is clipped one pixel inside the component, so no layer runs over the
    // border lines. The restoreState at the end of the method pairs with this save.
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
    paintSide(g);
    paintPeaks(g);
    // A clip that does not contain the whole inside means a partial repaint. Then the curves,
    // nodes and labels come from the cached foreground, while a full repaint draws them directly.
    // Since partial is tested first, a full repaint does not spend time refreshing the image.
    const bool partial = !g.getClipBounds().contains(inside);
    if (partial && refreshForeground(scale, fr))
    {
        g.saveState();
        g.setOpacity(1.0f); // an image is drawn at the current colour's alpha
        // The image is in physical pixels, hence the factor 1 / scale: at scale 2, an image 2000
        // pixels wide covers 1000 units. Nothing is drawn when the clip and foregroundArea do not
        // meet.
        if (g.reduceClipRegion(foregroundArea))
            g.drawImageTransformed(foreground, juce::AffineTransform::scale(1.0f / scale));
        g.restoreState();
    }
    else
        paintForeground(g, fr);
    // Comes after both branches, so the hover readout lies on top whether the foreground was
    // copied or painted.
    paintHoverReadout(g);
    g.restoreState();
}

// The calls run from back to front: the anti-bleed zone under the curves, the nodes over them,
// messages and status last. The narrower plot clip holds for the match curve and the curves alone;
// without the restore it would also cut the legend, nodes and badges that follow.
void EQDisplay::paintForeground(juce::Graphics& g, const Frame& fr)
{
    paintAnalyzerScale(g);
    paintAntiBleed(g, fr);
    // The curves and the band fill stay inside the plot: below it are the frequency labels.
    g.saveState();
    g.reduceClipRegion(plot.getSmallestIntegerContainer());
    paintMatch(g);
    paintCurves(g, fr);
    g.restoreState();
    paintChanLegend(g, fr);
    paintNodes(g, fr);
    paintReadout(g, fr);
    paintLasso(g);
    paintSelectionHint(g);
    paintDragHint(g);
    paintBypassBadge(g, fr);
    paintMonitorBadge(g, fr);
    paintFrozenBadge(g);
    paintEmptyHint(g, fr);
    paintMessage(g);
    paintStatus(g);
}

void EQDisplay::paintBackground(juce::Graphics& g) const
{
    const auto b = getLocalBounds().toFloat();
    g.setGradientFill(
        juce::ColourGradient(c(0xff11151b), 0.0f, 0.0f, c(0xff080a0d), 0.0f, b.getHeight(), false));
    g.fillRoundedRectangle(b, cornerRadius);
    g.setColour(c(ui::col::edge));
    // Inset by half the line width, the stroke fills whole pixels and is not cut off at the
    // component's edge.
    g.drawRoundedRectangle(b.reduced(0.5f), cornerRadius, 1.0f);
}

void EQDisplay::paintFreqGrid(juce::Graphics& g) const
{
    if (plot.getHeight() <= 0.0f)
        return;
    // Each decade gives nine lines at 1 to 9 times its base, and those outside 20 Hz to 20 kHz are
    // skipped. The 10 Hz decade thus starts at 20, and the 10 kHz decade keeps 10000 and 20000.
    // The first line of a decade gets its own colour.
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
        // The box is 40 wide and starts 20 to the left of the frequency, so the centred text
        // stands under its grid line.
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
        // Seven lines split the range from -R to +R into six equal steps. With R = 12 they fall at
        // -12, -8, -4, 0, 4, 8 and 12. The zero line is found with a tolerance because the sum is
        // made in floating point.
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

// Mode 0 draws the spectra before and after, mode 1 the one after, and higher modes draw nothing.
// Both spectra must have the same size, more than two values, with one value per unit of width
// from the plot's left edge. The filled path is closed along the plot's bottom.
void EQDisplay::paintAnalyzer(juce::Graphics& g)
{
    const size_t n = spectrumAfter.size();
    if (analyzerMode > 1 || n <= 2 || spectrumBefore.size() != n)
        return;
    const float left = plot.getX(), bottom = plot.getBottom();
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
        // The path's clip is held as a table as tall as the clip it narrows:
        // first the spectrum's own height, so readout boxes at the plot's top
        // repainted in the same paint do not make it the plot's whole height.
        if (g.reduceClipRegion(pathA.getBounds().getSmallestIntegerContainer()))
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
    drawOutline(g, spectrumAfter, c(0x554dabf7));
    if (analyzerMode == 0)
        drawOutline(g, spectrumBefore, c(0x40c8d0da));
}

void EQDisplay::drawOutline(juce::Graphics& g, const std::vector<float>& spectrum, juce::Colour colour)
{
    // The outline is the spectrum alone, not the fill's base and sides along
    // the plot's edges, and it is left out where it lies on the plot's bottom
    // (no sound there), so silence draws no line along the base.
    lineYs.resize(spectrum.size());
    for (size_t i = 0; i < spectrum.size(); ++i)
        lineYs[i] = yForSpectrum(spectrum[i]);
    g.setColour(colour);
    columnLine(g, lineYs, plot.getX(), plot.getBottom(), pixelGrid(g));
}

// Finds where this component's left edge falls on the window's physical pixels, so columnLine can
// work on that grid. When there is no separate window above the component, or the scale is not a
// positive number, the grid keeps its default origin.
PixelGrid EQDisplay::pixelGrid(juce::Graphics& g) const
{
    PixelGrid grid;
    grid.scale = g.getInternalContext().getPhysicalPixelScaleFactor();
    const auto* top = getTopLevelComponent();
    if (top == nullptr || top == this || !(grid.scale > 0.0f))
        return grid;
    // The window's own pixels are whole; this component sits inside it where
    // the scaled parents put it.
    const auto o = top->getLocalPoint(this, juce::Point<float>()),
               one = top->getLocalPoint(this, juce::Point<float>(1.0f, 0.0f));
    const float toTop = one.x - o.x;
    // toTop is the number of window units in one unit of this component, so scale / toTop is
    // physical pixels per window unit. With scale 1.5, toTop 0.75 and o.x 10.5, the origin is 2 *
    // 10.5 = 21.
    if (toTop > 0.0f)
        grid.origin = grid.scale / toTop * o.x;
    return grid;
}

void EQDisplay::paintAntiBleed(juce::Graphics& g, const Frame& fr) const
{
    if (!(raw("ab_on") > 0.5f))
        return;
    // The gain is read once from an atomic, so one value serves the whole paint. A value that is
    // not finite counts as no reduction, which keeps it out of the alpha below.
    float gr = proc.antiBleed.publishedGainDb.load();
    if (!std::isfinite(gr))
        gr = 0.0f;
    const auto bleed = c(ui::col::bleed);
    const float top = plot.getY(), bottom = plot.getBottom();

    // The zone's edges are held to 20 Hz and 20 kHz before they are turned into x positions.
    const float xLo = xForFreq(juce::jmax(raw("ab_zonelo"), 20.0f));
    const float xHi = xForFreq(juce::jmin(raw("ab_zonehi"), 20000.0f));
    // The tint deepens with the reduction: 0 dB gives 0.04, -12 dB gives 0.12, and -24 dB or lower
    // stays at 0.20. A positive gain gets the faintest tint instead of a negative term.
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
    // The box is worked out from the text's width in the same font that draws it below, so the two
    // must change together.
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
    // The detector's range is a bar 3 high near the plot's bottom, at least 2 wide so that a very
    // narrow range still shows. Its caption ends one unit above it.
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
    // computeCurves stands first so that it runs on every paint. With the operands swapped, a
    // change of scale would skip it and the outlines would be stroked from old curve values. The
    // scale matters because it sets how finely the strokes are flattened.
    if (computeCurves(fr) || scale != strokesScale)
    {
        // The same outlines strokePath would build, made once for the paints to come.
        const float left = plot.getX();
        const float y0 = yForDb(0.0);
        columnPath(pathA, curveHighlight, left);
        // The fill is a copy of the curve closed along the 0 dB line, so a boost fills downwards
        // and a cut upwards. The outline is stroked from the open path, which leaves the 0 dB line
        // undrawn.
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
        for (int ch = 1; ch < keq::channels::count; ++ch)
        {
            // Cleared before the test, so a signal that has lost its bands does not keep an old
            // outline.
            chanLine[ch].clear();
            if (chanBand[ch] < 0)
                continue;
            columnPath(pathB, curveChan[ch], left);
            juce::PathStrokeType(1.6f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded)
                .createStrokedPath(chanLine[ch], pathB, {}, scale);
        }
        strokesScale = scale;
    }

    const int hl = fr.highlight;
    // The highlight may be out of range or point to a band that is off; neither draws anything,
    // though the paths above were built.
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

    // Each signal's own curve, in the colour of its first band, under the total.
    for (int ch = 1; ch < keq::channels::count; ++ch)
        if (chanBand[ch] >= 0)
        {
            g.setColour(c(ui::col::band[chanBand[ch]]).withAlpha(fr.bypassed ? 0.3f : 0.9f));
            g.fillPath(chanLine[ch]);
        }

    if (!fr.bypassed)
    {
        // The glow is the same curve stroked 7 wide and nearly transparent, laid under the line
        // that is 2 wide. Bypass drops the glow and dims the line.
        g.setColour(c(0x18ffffff));
        g.fillPath(liveGlow);
    }
    g.setColour(c(fr.bypassed ? 0x55f1f3f5 : 0xfff1f3f5));
    g.fillPath(liveLine);
}

// Returns the lowest band that is on for this signal, or -1 if there is none. The legend uses the
// result both to decide whether a row exists and to pick its colour.
int EQDisplay::firstOnSignal(const Frame& fr, int ch)
{
    for (int k = 0; k < keq::numBands; ++k)
        if (fr.bands[k].on && fr.bands[k].chan == ch)
            return k;
    return -1;
}

// Sizes the legend for the signals that have a band on; signal 0 gets no row. No rows gives an
// empty rectangle, which paintChanLegend takes as nothing to draw.
juce::Rectangle<float> EQDisplay::chanLegendBox(const Frame& fr) const
{
    const auto f = font(10.5f, false);
    const float rowH = juce::jmax(15.0f, f.getHeight() + 3.0f);
    float w = 0.0f;
    int rows = 0;
    for (int ch = 1; ch < keq::channels::count; ++ch)
        if (firstOnSignal(fr, ch) >= 0)
        {
            w = juce::jmax(w, f.getStringWidthFloat(keq::chanChoices()[ch] + ": bande 1, 2"));
            ++rows;
        }
    if (rows == 0)
        return {};
    // Four units of space lie above and below the rows, so two rows of 15 make a box 38 high. The
    // extra 34 of width holds the colour sample to the left of the text.
    return {plot.getX() + 8.0f, plot.getY() + 8.0f, w + 34.0f, rows * rowH + 8.0f};
}

void EQDisplay::paintChanLegend(juce::Graphics& g, const Frame& fr) const
{
    const auto box = chanLegendBox(fr);
    if (box.isEmpty())
        return;
    g.setColour(c(0xd90b0d10));
    g.fillRoundedRectangle(box, 4.0f);
    g.setColour(c(ui::col::edge));
    g.drawRoundedRectangle(box, 4.0f, 1.0f);
    const auto f = font(10.5f, false);
    g.setFont(f);
    // Must stay the same formula and font as in chanLegendBox, or the rows no longer fit the box.
    const float rowH = juce::jmax(15.0f, f.getHeight() + 3.0f);
    float y = box.getY() + 4.0f;
    for (int ch = 1; ch < keq::channels::count; ++ch)
    {
        const int first = firstOnSignal(fr, ch);
        if (first < 0)
            continue;
        juce::StringArray numbers;
        for (int k = 0; k < keq::numBands; ++k)
            if (fr.bands[k].on && fr.bands[k].chan == ch)
                numbers.add(juce::String(k + 1));
        const auto colour = c(ui::col::band[first]).withAlpha(fr.bypassed ? 0.4f : 1.0f);
        g.setColour(colour);
        g.fillRoundedRectangle(box.getX() + 6.0f, y + rowH / 2.0f - 1.0f, 16.0f, 2.0f, 1.0f);
        g.drawText(keq::chanChoices()[ch] + (numbers.size() > 1 ? ": bande " : ": banda ") +
                       numbers.joinIntoString(", "),
                   juce::Rectangle<float>(box.getX() + 28.0f, y, box.getWidth() - 30.0f, rowH),
                   juce::Justification::centredLeft, false);
        y += rowH;
    }
}

juce::Rectangle<float> EQDisplay::chanBadgeBox(int band, const keq::Band& b) const
{
    const auto letter = chanLetter(b.chan);
    if (letter.isEmpty())
        return {};
    const auto p = nodePos(band, b);
    const bool marked = band == sel || (selMask & (1u << band)) != 0;
    // These radii repeat the ones in paintNodes. If they differ, the gap of 3 between disc and
    // badge is lost.
    const float r = band == sel ? 9.5f : (marked || band == hover) ? 8.5f : 7.5f;
    const auto f = font(10.0f, true);
    const float h = juce::jmax(14.0f, f.getHeight() + 2.0f),
                w = juce::jmax(h, f.getStringWidthFloat(letter) + 6.0f);
    // A boost's curve falls away below the node, a cut's above it.
    const bool above = keq::isCut(b.type) || displayGain(b) >= 0.0f;
    // For a node at y 100 with radius 7.5 and a badge 14 high, the badge above starts at 75.5 and
    // the one below at 110.5. A badge that would leave the plot flips to the other side.
    float y = above ? p.y - r - 3.0f - h : p.y + r + 3.0f;
    if (y < plot.getY() + 1.0f)
        y = p.y + r + 3.0f;
    else if (y + h > plot.getBottom() - 1.0f)
        y = p.y - r - 3.0f - h;
    float x = p.x - w / 2.0f;
    // The AUTO mark sits above the node: the letter goes beside it.
    if (b.isAuto && y < p.y)
        x = p.x + f.getStringWidthFloat("AUTO") / 2.0f + 8.0f;
    return {x, y, w, h};
}

void EQDisplay::paintNodes(juce::Graphics& g, const Frame& fr) const
{
    const int groupSize = juce::countNumberOfBits(selMask);
    // Bands are painted in index order, each one complete, so where nodes overlap the higher
    // number lies on top.
    for (int k = 0; k < keq::numBands; ++k)
    {
        const auto& b = fr.bands[k];
        if (!b.on)
            continue;
        const auto p = nodePos(k, b);
        // In bypass every mark of a band is greyed with its disc: nothing is acting.
        const auto bc = fr.bypassed ? greyed(c(ui::col::band[k])) : c(ui::col::band[k]);
        const float gain = displayGain(b);

        if (b.dyn && !keq::isCut(b.type))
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
        // The band's level is compared with the plot here, not the disc's position, so a level
        // beyond the plot gets an arrow towards the side it lies on.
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
        // The halo marks a group, so a single selected band does not get one. Its margin of 6 lies
        // inside the ring of 9 for a band heard alone, and both can show at once.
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
            // The signal the band shapes, beside the node where its curve is not.
            const auto badge = chanBadgeBox(k, b);
            g.setColour(c(ui::col::ground).withAlpha((juce::uint8) 0xe6));
            g.fillRoundedRectangle(badge, 3.0f);
            g.setColour(bc);
            g.drawRoundedRectangle(badge, 3.0f, 1.0f);
            g.setColour(bc.brighter(0.4f));
            g.setFont(font(10.0f, true));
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
