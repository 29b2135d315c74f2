#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

// The window-size menu (the header's size button, or a right-click on the
// editor's or the graph's background): a zoom of the whole design,
// independent of the host's own scale, which applies on top.
namespace zoommenu
{
// Items carry the percent as their ID; the step nearest the window's present
// width is ticked. Only the offered steps are listed (every step when empty).
juce::PopupMenu build(int currentWidth, int designWidth, const std::vector<int>& offered = {});
// The step of a width, or 0 when it is none of them.
int stepOf(int width, int designWidth);
// The steps whose window, at the host's scale and with the frame around the
// editor, fits inside the work area; the smallest step when none does.
std::vector<int> fittingSteps(int designWidth, int designHeight, float hostScale,
                              const juce::BorderSize<int>& frame, juce::Rectangle<int> workArea);
} // namespace zoommenu
