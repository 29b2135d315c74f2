#include "editor/EQDisplay.h"
#include "editor/Look.h"

#include <cmath>

// Placement of the texts and boxes drawn over the graph. Each one looks for a
// place where it hides no node and meets no other overlay, so the graph stays
// readable however the bands and the anti-bleed are set.

namespace
{
// Half the side of the square kept clear around a node: its largest disc with
// a little air.
constexpr float nodeClearance = 11.5f;

bool coversNode(const juce::Rectangle<float>& box, const EQDisplay& d, const EQDisplay::Frame& fr, int skip)
{
    for (int k = 0; k < keq::numBands; ++k)
        if (k != skip && fr.bands[k].on &&
            box.intersects(juce::Rectangle<float>(2.0f * nodeClearance, 2.0f * nodeClearance)
                               .withCentre(d.nodePos(k, fr.bands[k]))))
            return true;
    return false;
}
} // namespace

juce::Font EQDisplay::font(float size, bool bold) const
{
    return ui::uiFont(ui::readable(*this, size), bold);
}

juce::Font EQDisplay::mono(float size) const
{
    return ui::monoFont(ui::readable(*this, size));
}

juce::Rectangle<float> EQDisplay::readoutBoxClear(int rb, juce::Point<float> p, float textW,
                                                  const Frame& fr) const
{
    const auto usual = readoutBox(p, textW);
    if (!coversNode(usual, *this, fr, rb))
        return usual;
    const float tw = usual.getWidth(), h = usual.getHeight();
    const auto inside = [&](juce::Rectangle<float> r)
    {
        r.setX(juce::jlimit(plot.getX(), juce::jmax(plot.getX(), plot.getRight() - tw), r.getX()));
        r.setY(juce::jlimit(plot.getY(), juce::jmax(plot.getY(), plot.getBottom() - h), r.getY()));
        return r;
    };
    const juce::Rectangle<float> others[] = {
        inside({usual.getX(), p.y + 16.0f, tw, h}),       // below
        inside({usual.getX(), p.y - 40.0f, tw, h}),       // above
        inside({p.x + 16.0f, p.y - h / 2.0f, tw, h}),     // right
        inside({p.x - 16.0f - tw, p.y - h / 2.0f, tw, h}) // left
    };
    for (const auto& r : others)
        if (!coversNode(r, *this, fr, rb) && !r.contains(p))
            return r;
    return usual;
}

juce::Rectangle<float> EQDisplay::detectorArea() const
{
    if (!(raw("ab_on") > 0.5f))
        return {};
    const float dLo = xForFreq(juce::jmax(raw("ab_detlo"), 20.0f));
    const float dHi = xForFreq(juce::jmin(raw("ab_dethi"), 20000.0f));
    const auto f = font(8.5f, false);
    const float labelH = juce::jmax(11.0f, f.getHeight() + 1.0f);
    const float bottom = plot.getBottom();
    const juce::Rectangle<float> bar(dLo, bottom - 6.0f, juce::jmax(dHi - dLo, 2.0f), 3.0f);
    const juce::Rectangle<float> label(dLo, bottom - 7.0f - labelH, f.getStringWidthFloat("strumento") + 2.0f,
                                       labelH);
    return bar.getUnion(label);
}

juce::Rectangle<float> EQDisplay::hintTextBox(float textW, bool rightAligned) const
{
    const auto line = hintLine();
    const float w = juce::jmin(textW, line.getWidth());
    auto box = juce::Rectangle<float>(rightAligned ? line.getRight() - w : line.getX(), line.getY(), w,
                                      line.getHeight());
    const auto det = detectorArea();
    if (!det.isEmpty() && box.intersects(det))
        box.setY(juce::jmax(plot.getY(), det.getY() - 2.0f - box.getHeight()));
    return box;
}

juce::Rectangle<float> EQDisplay::messageBox(float textW) const
{
    auto box = hintTextBox(textW, false);
    if (juce::countNumberOfBits(selMask) < 2)
        return box;
    // A long message and the selection hint share the line: the message goes above.
    const auto hf = font(11.0f, false);
    const auto hint = hintTextBox(hf.getStringWidthFloat(selectionHintText()) + 2.0f, true);
    if (box.intersects(hint))
        box.setY(juce::jmax(plot.getY(), hint.getY() - 2.0f - box.getHeight()));
    return box;
}

juce::String EQDisplay::selectionHintText() const
{
    return juce::String(juce::countNumberOfBits(selMask)) +
           juce::String(
               juce::CharPointer_UTF8(" bande selezionate  \xc2\xb7  Elimina (o Canc) per toglierle  "
                                      "\xc2\xb7  trascina un nodo per spostarle insieme"));
}

juce::String EQDisplay::zoneLabelText() const
{
    float gr = proc.antiBleed.publishedGainDb.load();
    if (!std::isfinite(gr))
        gr = 0.0f;
    return "ANTI-RIENTRO  " + juce::String(gr, 1) + " dB";
}

juce::Rectangle<float> EQDisplay::zoneLabelBox(const Frame& fr, float textW) const
{
    const float xLo = xForFreq(juce::jmax(raw("ab_zonelo"), 20.0f));
    const float h = juce::jmax(14.0f, font(9.5f, true).getHeight() + 4.0f);
    const float w = textW + 12.0f;
    const float x = juce::jlimit(plot.getX() + 2.0f,
                                 juce::jmax(plot.getX() + 2.0f, plot.getRight() - w - 2.0f), xLo + 4.0f);

    // What the label must never meet besides the nodes: the detector, the
    // selection hint and the messages at the foot of the plot, wherever the
    // detector has pushed them.
    const auto foot = hintLine()
                          .getUnion(detectorArea())
                          .getUnion(hintTextBox(hintLine().getWidth(), false))
                          .getUnion(messageBox(hintLine().getWidth()))
                          .withRight(plot.getRight());
    const auto freeAt = [&](float y)
    {
        const juce::Rectangle<float> r(x, y, w, h);
        return !coversNode(r, *this, fr, -1) && !r.intersects(foot) && !r.intersects(chanLegendBox(fr));
    };
    const float first = plot.getY() + 40.0f;
    for (float y = first; y + h <= plot.getBottom() - 4.0f; y += h + 4.0f)
        if (freeAt(y))
            return {x, y, w, h};
    // Above the usual height, stopping short of the badges at the plot's top.
    for (float y = first - h - 4.0f; y >= plot.getY() + 30.0f; y -= h + 4.0f)
        if (freeAt(y))
            return {x, y, w, h};
    return {x, first, w, h};
}
