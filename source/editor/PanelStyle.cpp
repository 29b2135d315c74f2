/*
 * Sets up the panels' knobs and paints the backgrounds, group frames and captions around them.
 * Nothing is kept between calls: each painter draws straight into the Graphics it is given, fill
 * first and outline on top, with both outlines going through halfPixelInset.
 */
#include "editor/PanelStyle.h"

#include "editor/Look.h"

namespace ui
{
void styleKnob(Knob& knob, const juce::String& caption, const juce::String& tooltip)
{
    knob.caption = caption;
    knob.slider.setSliderStyle(juce::Slider::RotaryHorizontalVerticalDrag);
    knob.slider.setTextBoxStyle(juce::Slider::TextBoxBelow, false, 78, 16);
    // The arc's midpoint, 2 pi, points straight up, so a knob at half its travel stands at twelve
    // o'clock.
    knob.slider.setRotaryParameters(juce::MathConstants<float>::pi * 1.2f,
                                    juce::MathConstants<float>::pi * 2.8f, true);
    if (tooltip.isNotEmpty())
        knob.slider.setTooltip(tooltip);
}

juce::Rectangle<float> halfPixelInset(juce::Rectangle<int> r)
{
    auto f = r.toFloat();
    // A 1 px stroke is centred on its path: x = 10 with width 100 becomes 10.5 and 99, so the line
    // covers 10 to 110 exactly and stays sharp.
    const float w = juce::jmax(0.0f, f.getWidth() - 1.0f);
    const float h = juce::jmax(0.0f, f.getHeight() - 1.0f);
    return {f.getX() + 0.5f, f.getY() + 0.5f, w, h};
}

void paintPanelBackground(juce::Graphics& g, juce::Rectangle<int> bounds)
{
    g.setColour(juce::Colour(col::panel));
    g.fillRoundedRectangle(bounds.toFloat(), 8.0f);
    g.setColour(juce::Colour(col::edge));
    g.drawRoundedRectangle(halfPixelInset(bounds), 8.0f, 1.0f);
}

void paintGroup(juce::Graphics& g, juce::Rectangle<int> area, bool active, const juce::String& title)
{
    g.setColour(juce::Colour(col::well).withAlpha(active ? 1.0f : 0.55f));
    g.fillRoundedRectangle(area.toFloat(), 7.0f);
    g.setColour(juce::Colour(col::edge).withAlpha(active ? 1.0f : 0.5f));
    g.drawRoundedRectangle(halfPixelInset(area), 7.0f, 1.0f);
    if (title.isEmpty())
        return;
    g.setColour(juce::Colour(col::muted));
    g.setFont(uiFont(readable(g, 10.5f), true));
    g.drawText(title, area.getX() + 14, area.getY() + 10, area.getWidth() - 20, 18,
               juce::Justification::centredLeft, true);
}

void paintKnobCaption(juce::Graphics& g, const Knob& knob)
{
    const auto& s = knob.slider;
    g.setColour(s.isEnabled() ? juce::Colour(col::muted)
                              : juce::Colour(col::dim).withAlpha((juce::uint8) 0x80));
    g.setFont(uiFont(readable(g, 9.5f), true));
    // The caption lies above the slider's own bounds, so the layout must leave 14 px free there.
    g.drawFittedText(knob.caption, s.getX(), s.getY() - 14, s.getWidth(), 12, juce::Justification::centred, 1,
                     0.75f);
}
} // namespace ui
