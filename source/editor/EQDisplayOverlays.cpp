// What the graph draws over its bands: the readout, lasso and hints, the
// badges, messages and status, and the analyzer's scale.

#include "analysis/Match.h"
#include "editor/EQDisplay.h"
#include "editor/EQDisplayDraw.h"
#include "editor/Look.h"

#include <cmath>

using namespace displaydraw;

// The dragged band wins over the hovered one, so the readout stays with the drag even when the
// pointer slips off the node or passes over another.
void EQDisplay::paintReadout(juce::Graphics& g, const Frame& fr) const
{
    const int rb = dragBand >= 0 ? dragBand : hover;
    if (rb < 0 || rb >= keq::numBands || !fr.bands[rb].on)
        return;
    const auto& b = fr.bands[rb];
    const auto text = readoutText(b);
    const auto f = mono(11.0f);
    // rb is passed so that the band's own node does not count as an obstacle to its readout.
    const auto box = readoutBoxClear(rb, nodePos(rb, b), f.getStringWidthFloat(text), fr);

    g.setColour(c(0xe61a1f26));
    g.fillRoundedRectangle(box, 4.0f);
    // The cast picks the overload of withAlpha that takes a byte: 0xcc is 204 of 255, or 80 %
    // opaque. The float overload expects 0 to 1 instead.
    g.setColour(c(ui::col::band[rb]).withAlpha((juce::uint8) 0xcc));
    g.drawRoundedRectangle(box, 4.0f, 1.0f);
    g.setColour(c(ui::col::ink));
    g.setFont(f);
    g.drawText(text, box, juce::Justification::centred, false);
}

// startLasso opens the rectangle with zero size and mouseDrag rebuilds it from two corners, so a
// drag in any direction gives a proper rectangle here.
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
    if (juce::countNumberOfBits(selMask) < 2)
        return;
    const auto f = font(11.0f, false);
    const auto text = selectionHintText();
    // messageBox measures this text with the same font size and the same 2 px margin to decide
    // whether a message must move up. A change here has to be made there as well.
    const auto box = hintTextBox(f.getStringWidthFloat(text) + 2.0f, true);
    g.setColour(c(ui::col::muted));
    g.setFont(f);
    g.drawText(text, box, juce::Justification::bottomRight, false);
}

// dragHearing follows Ctrl through hearWhileDragging, which also repaints, so the wording switches
// in the middle of a drag.
void EQDisplay::paintDragHint(juce::Graphics& g) const
{
    // A single node on the move: how to hear it (the group hint has the line otherwise).
    if (dragBand < 0 || juce::countNumberOfBits(dragMask) >= 2)
        return;
    g.setColour(c(ui::col::muted));
    g.setFont(font(11.0f, false));
    g.drawText(dragHearing ? juce::String("SOLO su questa banda: lascia Ctrl per tornare al mix")
                           : juce::String(juce::CharPointer_UTF8("Tieni Ctrl per la banda in SOLO  "
                                                                 "\xc2\xb7  Maiusc: movimento fine")),
               hintLine(), juce::Justification::bottomRight, false);
}

// Used both to paint the badge and to place the monitor badge beneath it. The minimum is 96 by 24
// px; a text 80 px wide widens it to 104.
juce::Rectangle<float> EQDisplay::bypassBadgeBox() const
{
    const float h = juce::jmax(24.0f, font(12.0f, true).getHeight() + 8.0f);
    const float w = juce::jmax(96.0f, font(12.0f, true).getStringWidthFloat("BYPASS") + 24.0f);
    return {plot.getCentreX() - w / 2.0f, plot.getY() + 10.0f, w, h};
}

void EQDisplay::paintBypassBadge(juce::Graphics& g, const Frame& fr) const
{
    if (!fr.bypassed)
        return;
    const auto r = bypassBadgeBox();
    g.setColour(c(0x2effa94d));
    g.fillRoundedRectangle(r, 5.0f);
    g.setColour(c(0xffffa94d));
    g.drawRoundedRectangle(r, 5.0f, 1.2f);
    g.setFont(font(12.0f, true));
    g.drawText("BYPASS", r, juce::Justification::centred, false);
}

// An empty text is the sign that nothing is being monitored: monitorBadgeBox then returns an empty
// rectangle, which paints nothing and catches no click. An auditioned band is named ahead of the
// other two sources.
juce::String EQDisplay::monitorBadgeText(const Frame& fr) const
{
    if (fr.monitorSource == Monitoring::normal)
        return {};
    // The words of the buttons that start each one.
    return fr.auditioned >= 0                        ? "SOLO BANDA " + juce::String(fr.auditioned + 1)
           : fr.monitorSource == Monitoring::removed ? juce::String("ASCOLTA RIMOSSO")
                                                     : juce::String("ASCOLTA RIVELATORE");
}

// Painting, the click test in mouseDown and the cursor in mouseMove share this rectangle, so what
// is seen and what is clickable stay the same.
juce::Rectangle<float> EQDisplay::monitorBadgeBox(const Frame& fr) const
{
    const auto text = monitorBadgeText(fr);
    if (text.isEmpty())
        return {};
    // Top centre, where nothing else is drawn; under the bypass badge when both show.
    const auto f = font(12.0f, true);
    const float h = juce::jmax(24.0f, f.getHeight() + 8.0f);
    // The extra two heights hold the side margins and the cross. The cap keeps a long text from
    // making the badge wider than the plot.
    const float w = juce::jmin(plot.getWidth(), f.getStringWidthFloat(text) + 2.0f * h);
    // With a bypass badge of the minimum 24 px, the top moves from 10 to 40 px below the plot's
    // edge.
    const float y = plot.getY() + 10.0f + (fr.bypassed ? bypassBadgeBox().getHeight() + 6.0f : 0.0f);
    return {plot.getCentreX() - w / 2.0f, y, w, h};
}

void EQDisplay::paintMonitorBadge(juce::Graphics& g, const Frame& fr) const
{
    const auto r = monitorBadgeBox(fr);
    if (r.isEmpty())
        return;
    const auto colour = fr.auditioned >= 0 ? c(ui::col::band[fr.auditioned]) : c(ui::col::bleed);
    g.setColour(colour.withAlpha((juce::uint8) 0x2e));
    g.fillRoundedRectangle(r, 5.0f);
    g.setColour(colour);
    g.drawRoundedRectangle(r, 5.0f, 1.2f);
    g.setFont(font(12.0f, true));
    const float h = r.getHeight();
    // The trims leave the text one height of slack. At h = 24 the text ends about 26 px from the
    // right edge and the cross reaches in to about 17, so they stay apart unless the width was
    // capped.
    g.drawText(monitorBadgeText(fr), r.withTrimmedRight(h * 0.6f).withTrimmedLeft(h * 0.4f),
               juce::Justification::centred, false);
    // A cross at the right end: a click on the badge goes back to the mix.
    const float cx = r.getRight() - h * 0.55f, cy = r.getCentreY(), d = h * 0.16f;
    g.drawLine(cx - d, cy - d, cx + d, cy + d, 1.6f);
    g.drawLine(cx - d, cy + d, cx + d, cy - d, 1.6f);
}

// Switches off every kind of listening, whichever one is active. The auditioned band is read first
// because auditionBand needs its index. The callback runs last, when the monitoring calls have
// already been made.
void EQDisplay::stopListening()
{
    const int band = proc.monitoring.auditionedBand();
    if (band >= 0)
        proc.monitoring.auditionBand(band, false);
    proc.monitoring.monitorRemoved(false);
    proc.monitoring.monitorDetector(false);
    if (onStopListening)
        onStopListening();
    repaint();
}

void EQDisplay::paintEmptyHint(juce::Graphics& g, const Frame& fr) const
{
    // A status panel takes priority over the invitation to add a band.
    if (fr.anyOn || status.isNotEmpty())
        return;
    // The hint starts 30 % down the plot, and its height shrinks with the space left: a plot 20 px
    // high gives y = 6 and a box of 14 px, never a negative height.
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
    // The margin keeps rounding of the measured width from clipping the last letter. messageBox
    // may lift the text above the detector's marks or the selection hint.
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
    // The panel has a fixed size, whatever the plot's. The inner widths derive from its 380 px:
    // 364 leaves 8 px on either side of the text and 320 leaves 30 on either side of the bar, so
    // they must change together.
    g.setColour(c(0xff11151b));
    g.fillRoundedRectangle(P, 8.0f);
    g.setColour(c(ui::col::accent).withAlpha((juce::uint8) 0xb2));
    g.drawRoundedRectangle(P, 8.0f, 1.2f);
    g.setColour(c(ui::col::ink));
    g.setFont(font(14.0f, true));
    // One line only: a long status is squeezed to at most 80 % of its width before JUCE shortens
    // it.
    g.drawFittedText(status,
                     juce::Rectangle<float>(P.getX() + 8.0f, P.getY() + 12.0f, 364.0f, 22.0f).toNearestInt(),
                     juce::Justification::centred, 1, 0.8f);
    // A negative progress means there is no bar to show, only the text.
    if (progress < 0.0f)
        return;
    // The track is visible before the bar moves, so 0 % reads as "just started".
    const juce::Rectangle<float> track(P.getX() + 30.0f, P.getY() + 46.0f, 320.0f, 8.0f);
    g.setColour(c(0xff262d37));
    g.fillRoundedRectangle(track, 4.0f);
    g.setColour(c(ui::col::accent).withAlpha((juce::uint8) 0x59));
    g.drawRoundedRectangle(track.reduced(0.5f), 4.0f, 1.0f);
    g.setColour(c(ui::col::accent));
    // A progress of 0.25 fills 80 px; the clamp keeps values above 1 inside the track.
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
        // yForSpectrum places the marks, not yForDb, which belongs to the EQ's own scale.
        const float y = yForSpectrum((float) v);
        g.setColour(colour);
        g.drawHorizontalLine((int) y, plot.getRight() - 6.0f, plot.getRight());
        g.setColour(c(0x804dabf7));
        // The label stands on its mark, with its bottom at y. Its right edge is 8 px from the
        // plot's, which clears the 6 px tick.
        g.drawText(juce::String(v), juce::Rectangle<float>(plot.getRight() - 48.0f, y - h, 40.0f, h),
                   juce::Justification::bottomRight, false);
    }
    // The unit hangs below the lowest mark, where no number is drawn, in the colour left by the
    // last pass of the loop.
    g.drawText("dBFS", juce::Rectangle<float>(plot.getRight() - 48.0f, yForSpectrum(-80.0f), 40.0f, h),
               juce::Justification::topRight, false);
}

void EQDisplay::paintEdgeArrow(juce::Graphics& g, juce::Point<float> p, float r, bool up,
                               juce::Colour colour) const
{
    // Points past the plot's edge, toward where the band's level really is.
    const float tip = up ? plot.getY() + 1.5f : plot.getBottom() - 1.5f;
    // The base is normally 5 px from the tip, but comes closer when the node's disc is in the way.
    // With a node of radius 6 lying 10 px below the top, the base is at 3 px instead of 6.5,
    // leaving 1 px between arrow and disc.
    const float base = up ? juce::jmin(p.y - r - 1.0f, tip + 5.0f) : juce::jmax(p.y + r + 1.0f, tip - 5.0f);
    juce::Path arrow;
    arrow.addTriangle(p.x - 4.5f, base, p.x + 4.5f, base, p.x, tip);
    g.setColour(colour);
    g.fillPath(arrow);
}

void EQDisplay::paintMatch(juce::Graphics& g) const
{
    if (matchName.isEmpty())
        return;
    const auto tint = c(ui::col::accent);
    // The exact size is required because the loop indexes every match point. An empty target draws
    // no curve, only the name with the prompt further down.
    if ((int) matchTarget.size() == keq::matchPoints)
    {
        juce::Path p;
        bool started = false;
        for (int k = 0; k < keq::matchPoints; ++k)
        {
            const float v = matchTarget[(size_t) k];
            const auto x = xForFreq(keq::matchFreq(k));
            // Points that are not finite or lie over 1 px outside the plot are skipped. The next
            // usable point joins the last one, so a gap in the middle is bridged by a straight
            // line.
            if (!std::isfinite(v) || x < plot.getX() - 1.0f || x > plot.getRight() + 1.0f)
                continue;
            const auto y = yForDb((double) v);
            // The first usable point need not be k = 0, so a flag rather than the index decides
            // where the path starts.
            if (!started)
                p.startNewSubPath(x, y);
            else
                p.lineTo(x, y);
            started = true;
        }
        juce::Path dashed;
        const float dashes[2] = {2.0f, 3.0f};
        // The dash array alternates drawn and empty lengths, here 2 px on and 3 px off, and the
        // last argument is its element count.
        juce::PathStrokeType(1.5f, juce::PathStrokeType::curved).createDashedStroke(dashed, p, dashes, 2);
        g.setColour(tint.withAlpha(0.45f));
        g.fillPath(dashed);
    }
    // The reference's name at the plot's top right, left of the analyzer's
    // scale and right of the badges at the top centre: the top left is the
    // anti-bleed's badge and the signals' legend, the foot the messages'.
    const auto f = font(10.5f, false);
    const auto text =
        "Abbina: " + matchName +
        (matchTarget.empty() ? juce::String(juce::CharPointer_UTF8(" \xc2\xb7 premi AUTO-CORREZIONE"))
                             : juce::String());
    g.setFont(f);
    g.setColour(tint.withAlpha(0.7f));
    // The right limit stops 4 px short of the analyzer's labels, which begin 48 px from the edge.
    // On a plot 320 px wide, left is 270 and right 268, so the width is held at 0 instead of going
    // negative.
    const float left = plot.getCentreX() + 110.0f, right = plot.getRight() - 52.0f;
    g.drawFittedText(text,
                     juce::Rectangle<float>(left, plot.getY() + 10.0f, juce::jmax(0.0f, right - left),
                                            juce::jmax(16.0f, f.getHeight() + 2.0f))
                         .toNearestInt(),
                     juce::Justification::centredRight, 1, 0.9f);
}
