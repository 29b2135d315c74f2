#pragma once

#include "presets/PresetFiles.h"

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
inline constexpr int firstFactory = 50; // up to 50 factory sounds, below the user's
inline constexpr int firstSound = 100;
} // namespace menuId

// The SUONI menu for the current sound cur, the user's listed names and the
// factory sounds' names.
juce::PopupMenu buildMenu(const Current& cur, const juce::StringArray& names,
                          const juce::StringArray& factory);
} // namespace kessopresets
