// The analyzer's layers beside the live spectra: the held peaks, the mark of
// a frozen picture and the readout under the pointer.

#include "editor/EQDisplay.h"
#include "editor/EQDisplayDraw.h"
#include "editor/Look.h"
#include "processor/NoteText.h"

#include <cmath>

using namespace displaydraw;

namespace
{
// A readout's box: dark ground, an outline in the colour of what it reads,
// its text centred.
void drawReadoutBox(juce::Graphics& g, juce::Rectangle<float> box, const juce::String& text,
                    std::uint32_t outline, const juce::Font& font)
{
    g.setColour(c(0xf0151a21));
    g.fillRoundedRectangle(box, 4.0f);
    g.setColour(c(outline));
    g.drawRoundedRectangle(box.reduced(0.5f), 4.0f, 1.0f);
    g.setColour(c(ui::col::ink));
    g.setFont(font);
    g.drawText(text, box, juce::Justification::centred, false);
}
} // namespace

void EQDisplay::paintPeaks(juce::Graphics& g)
{
    const size_t n = spectrumAfter.size();
    if (peaks.hold() == PeakHold::off || analyzerMode > 1)
        return;
    if (analyzerMode == 0 && peaks.before.size() == n)
    {
        drawOutline(g, peaks.before, c(0x73c8d0da));
    }
    if (peaks.after.size() == n)
    {
        drawOutline(g, peaks.after, c(0xb36fbcf9));
    }
}

juce::String EQDisplay::frozenBadgeText()
{
    return "SPETTRO FERMO";
}

juce::Rectangle<float> EQDisplay::frozenBadgeBox() const
{
    if (!frozen || analyzerMode > 1)
        return {};
    const auto f = font(9.5f, true);
    const float w = f.getStringWidthFloat(frozenBadgeText()) + 16.0f,
                h = juce::jmax(18.0f, f.getHeight() + 6.0f);
    // Top right, left of the analyzer's own scale marks.
    return {plot.getRight() - 56.0f - w, plot.getY() + 6.0f, w, h};
}

void EQDisplay::paintFrozenBadge(juce::Graphics& g) const
{
    const auto box = frozenBadgeBox();
    if (box.isEmpty())
        return;
    const auto tint = c(0xff4dabf7);
    g.setColour(c(0xe60b0d10));
    g.fillRoundedRectangle(box, 4.0f);
    g.setColour(tint.withAlpha((juce::uint8) 0xb3));
    g.drawRoundedRectangle(box.reduced(0.5f), 4.0f, 1.0f);
    g.setFont(font(9.5f, true));
    g.drawText(frozenBadgeText(), box, juce::Justification::centred, false);
}

juce::String EQDisplay::hoverText() const
{
    if (!hoverReadout || !hoverOnBackground || hover >= 0 || dragBand >= 0 || lassoActive ||
        !plot.contains(hoverAt))
        return {};
    const double f = freqForX(hoverAt.x);
    const auto note = keq::noteName(keq::nearestNote(f));
    // The note without its cents: a second signed number would read as a level.
    auto text = keq::hzText(f);
    if (!note.empty())
        text << juce::String::fromUTF8(" \xc2\xb7 ") << juce::String(note);
    const int col = (int) std::floor(hoverAt.x - plot.getX() + 0.5f);
    if (analyzerMode <= 1 && col >= 0 && col < (int) spectrumAfter.size())
    {
        const float v = spectrumAfter[(size_t) col];
        if (std::isfinite(v) && yForSpectrum(v) < plot.getBottom())
        {
            const int db = (int) std::lround(v);
            text << ", " << (db < 0 ? juce::String::fromUTF8("\xe2\x88\x92") : juce::String()) << std::abs(db)
                 << " dB";
        }
        if (spectrumSide.size() == spectrumAfter.size())
        {
            const float sv = spectrumSide[(size_t) col];
            if (std::isfinite(sv) && yForSpectrum(sv) < plot.getBottom())
            {
                const int db = (int) std::lround(sv);
                text << ", sidechain " << (db < 0 ? juce::String::fromUTF8("\xe2\x88\x92") : juce::String())
                     << std::abs(db) << " dB";
            }
        }
    }
    return text;
}

juce::Rectangle<float> EQDisplay::hoverBox() const
{
    const auto text = hoverText();
    if (text.isEmpty())
        return {};
    const auto f = mono(11.0f);
    const float w = f.getStringWidthFloat(text) + 14.0f, h = juce::jmax(20.0f, f.getHeight() + 6.0f);
    // Up and to the right of the pointer, turned to the other side at the plot's edges.
    float x = hoverAt.x + 14.0f, y = hoverAt.y - 14.0f - h;
    if (x + w > plot.getRight() - 2.0f)
        x = hoverAt.x - 14.0f - w;
    if (y < plot.getY() + 2.0f)
        y = hoverAt.y + 18.0f;
    x = juce::jlimit(plot.getX() + 2.0f, juce::jmax(plot.getX() + 2.0f, plot.getRight() - 2.0f - w), x);
    y = juce::jlimit(plot.getY() + 2.0f, juce::jmax(plot.getY() + 2.0f, plot.getBottom() - 2.0f - h), y);
    return {std::round(x), std::round(y), std::round(w), h};
}

juce::Rectangle<int> EQDisplay::hoverArea() const
{
    return hoverBox().expanded(2.0f).getSmallestIntegerContainer();
}

void EQDisplay::paintHoverReadout(juce::Graphics& g) const
{
    if (const auto fight = fightText(); fight.isNotEmpty())
    {
        drawReadoutBox(g, fightBoxFor(fight), fight, 0xb3ffa94d, mono(11.0f));
    }
    const auto text = hoverText();
    if (text.isEmpty())
        return;
    drawReadoutBox(g, hoverBox(), text, 0x804dabf7, mono(11.0f));
}

void EQDisplay::trackHover(juce::Point<float> p, bool onBackground)
{
    const auto was = hoverArea();
    hoverAt = p;
    hoverOnBackground = onBackground;
    const auto now = hoverArea();
    if (was == now && hoverText() == shownHoverText)
        return;
    if (!was.isEmpty())
        repaint(was);
    if (!now.isEmpty())
        repaint(now);
    shownHoverText = hoverText();
    shownHoverBox = now;
}

bool EQDisplay::fightAt(size_t i) const
{
    if (analyzerMode > 1 || spectrumSide.size() != spectrumAfter.size() || i >= spectrumAfter.size())
        return false;
    const float a = spectrumAfter[i], s = spectrumSide[i];
    return a > fightFloorDb && s > fightFloorDb && std::abs(a - s) <= fightSpanDb;
}

double EQDisplay::peakFrequency(size_t column) const
{
    double f = freqForX(plot.getX() + (float) column);
    // Where the columns are finer than the analyzer's bins the curve peaks on
    // a bin: a parabola through the levels a bin either side finds the sine
    // between them (a Hann window's lobe is near one in dB).
    const double fs = proc.getSampleRate() > 0.0 ? proc.getSampleRate() : 44100.0, bin = fs / 4096.0;
    if (xForFreq(f + bin) - xForFreq(f) < 2.0f || f <= bin)
        return f;
    const auto levelAt = [&](double hz)
    {
        const int i =
            juce::jlimit(0, (int) spectrumAfter.size() - 1, (int) std::lround(xForFreq(hz) - plot.getX()));
        return (double) spectrumAfter[(size_t) i];
    };
    const double lo = levelAt(f - bin), mid = spectrumAfter[column], hi = levelAt(f + bin);
    const double bend = lo - 2.0 * mid + hi;
    // Only on the curve's own peak: elsewhere the parabola has no top to find.
    if (bend < 0.0 && mid >= lo && mid >= hi)
        f += juce::jlimit(-0.5, 0.5, 0.5 * (lo - hi) / bend) * bin;
    return f;
}

EQDisplay::Fight EQDisplay::strongestFight() const
{
    Fight best;
    double bestEnergy = 0.0;
    const size_t n = spectrumAfter.size();
    for (size_t i = 0; i < n;)
    {
        if (!fightAt(i))
        {
            ++i;
            continue;
        }
        Fight f;
        f.first = (int) i;
        double energy = 0.0;
        // Named where the two clash hardest: where the quieter of them is
        // loudest (of equals, where both together are). The track's own
        // loudest column is often the fight's edge, where the track already
        // stands 6 dB clear.
        size_t loudest = i;
        double loudestBoth = 0.0;
        for (; i < n && fightAt(i); ++i)
        {
            constexpr double toPower = 0.23025850929940458; // ln(10) / 10
            const double both = std::exp(spectrumAfter[i] * toPower) + std::exp(spectrumSide[i] * toPower);
            energy += both;
            const float quieter = std::min(spectrumAfter[i], spectrumSide[i]),
                        quieterAtLoudest = std::min(spectrumAfter[loudest], spectrumSide[loudest]);
            if (quieter > quieterAtLoudest || (quieter == quieterAtLoudest && both > loudestBoth) ||
                i == (size_t) f.first)
            {
                loudest = i;
                loudestBoth = both;
            }
        }
        f.last = (int) i - 1;
        if (energy > bestEnergy)
        {
            bestEnergy = energy;
            f.valid = true;
            f.freq = peakFrequency(loudest);
            f.sideDb = spectrumSide[loudest] - spectrumAfter[loudest];
            best = f;
        }
    }
    return best;
}

juce::String EQDisplay::fightText() const
{
    const auto f = strongestFight();
    if (!f.valid)
        return {};
    const auto note = keq::noteName(keq::nearestNote(f.freq));
    auto text = "Scontro " + keq::hzText(f.freq);
    if (!note.empty())
        text << juce::String::fromUTF8(" \xc2\xb7 ") << juce::String(note);
    const int db = (int) std::lround(f.sideDb);
    text << ", "
         << (db < 0   ? juce::String::fromUTF8("\xe2\x88\x92")
             : db > 0 ? "+"
                      : "")
         << std::abs(db) << " dB";
    return text;
}

juce::Rectangle<float> EQDisplay::fightBox() const
{
    return fightBoxFor(fightText());
}

juce::Rectangle<float> EQDisplay::fightBoxFor(const juce::String& text) const
{
    if (text.isEmpty())
        return {};
    const auto f = mono(11.0f);
    const float w = f.getStringWidthFloat(text) + 14.0f, h = juce::jmax(20.0f, f.getHeight() + 6.0f);
    const auto frozenBox = frozenBadgeBox();
    const float y = frozenBox.isEmpty() ? plot.getY() + 6.0f : frozenBox.getBottom() + 4.0f;
    return {std::round(plot.getRight() - 56.0f - w), y, std::round(w), h};
}

void EQDisplay::paintSide(juce::Graphics& g)
{
    const size_t n = spectrumAfter.size();
    if (analyzerMode > 1 || spectrumSide.size() != n || n <= 2)
        return;
    const auto tint = c(0xffffa94d);
    // Where the two fight, shaded from the base up to the higher of the two,
    // column by column, so a column's shade depends on that column alone.
    fillTops.resize(n);
    fillColumns.resize(n);
    for (size_t i = 0; i < n; ++i)
    {
        fillColumns[i] = fightAt(i) ? 1 : 0;
        fillTops[i] = fillColumns[i] != 0
                          ? juce::jmin(yForSpectrum(spectrumAfter[i]), yForSpectrum(spectrumSide[i]))
                          : plot.getBottom();
    }
    g.setColour(tint.withAlpha(0.16f));
    columnFill(g, fillTops, fillColumns, plot.getX(), plot.getBottom(), pixelGrid(g));
    drawOutline(g, spectrumSide, tint.withAlpha(0.5f));
}
