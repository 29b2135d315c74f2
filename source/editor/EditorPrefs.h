#pragma once

#include <juce_core/juce_core.h>

// The editor's own per-user settings (the window zoom), kept in a small file
// in the user's configuration folder, apart from any session or sound.
namespace editorprefs
{
// The zoom steps offered, in percent of the design size.
constexpr int zoomSteps[] = {75, 100, 125, 150, 200};

// ~/.config/Kesso/Kesso-Morvane EQ.editor.settings on Linux (the framework's
// per-user application data folder elsewhere).
juce::File file();
// Tests point the settings at a scratch file; an empty file restores the default.
void useFile(const juce::File&);

// The remembered zoom; 100 when none was chosen or the file is unreadable or
// holds anything but one of the steps.
int zoomPercent();
// Remembers a zoom step; anything else is ignored. False when the file
// cannot be written.
bool setZoomPercent(int percent);
} // namespace editorprefs
