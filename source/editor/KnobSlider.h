#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The slider inside every Knob, with the habits of a mixing desk's controls:
// Ctrl+click (or double-click) puts the default back, Shift makes drags and
// wheel turns fine, a bubble beside the knob shows the value while it moves,
// and a burst of wheel notches is one step of the edit history.
class KnobSlider : public juce::Slider
{
  public:
    static constexpr float fineFactor = 0.15f;

    KnobSlider();

    void mouseDown(const juce::MouseEvent&) override;
    void mouseDrag(const juce::MouseEvent&) override;
    void mouseWheelMove(const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    void parentHierarchyChanged() override;

  private:
    // Where the drag would be without Shift's scaling; the framework's drag
    // works from this point, so pressing or releasing Shift never jumps.
    juce::Point<float> dragPos, lastMouse;
};
