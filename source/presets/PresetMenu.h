#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace kessopresets
{
namespace menuId
{
inline constexpr int none = -1;
inline constexpr int saveNew = 1;
inline constexpr int overwrite = 2;
inline constexpr int remove = 3;
inline constexpr int openFolder = 4;
inline constexpr int firstSound = 100;
} // namespace menuId

// The SUONI menu for the current sound cur and the listed names.
juce::PopupMenu buildMenu(const juce::String& cur, const juce::StringArray& names);
} // namespace kessopresets
