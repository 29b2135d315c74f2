#pragma once

#include "editor/Knob.h"

#include <juce_gui_basics/juce_gui_basics.h>

// Drawing and styling shared by the band panel and the anti-bleed panel, so
// the two strips that take turns below the graph look alike.
namespace ui
{
// Caption, editable 78 x 16 value box, a 1.2pi..2.8pi arc that stops at its ends.
void styleKnob(Knob& knob, const juce::String& caption, const juce::String& tooltip = {});

// Rounded panel fill with its outline.
void paintPanelBackground(juce::Graphics& g, juce::Rectangle<int> bounds);

// A framed group; inactive groups are drawn faded. An empty title draws none.
void paintGroup(juce::Graphics& g, juce::Rectangle<int> area, bool active, const juce::String& title = {});

// The caption above a knob, dimmed while the knob (or a parent) is disabled.
void paintKnobCaption(juce::Graphics& g, const Knob& knob);

// Inset by half a pixel on every side, never below zero size.
juce::Rectangle<float> halfPixelInset(juce::Rectangle<int> r);
} // namespace ui
