#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The window-size menu of the editor's background (right-click): a zoom of
// the whole design, independent of the host's own scale, which applies on top.
namespace zoommenu
{
// Items carry the percent as their ID; the step nearest the window's present
// width is ticked.
juce::PopupMenu build(int currentWidth, int designWidth);
// The step of a width, or 0 when it is none of them.
int stepOf(int width, int designWidth);
} // namespace zoommenu
