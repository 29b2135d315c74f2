#pragma once

#include <juce_core/juce_core.h>

namespace kessopresets
{
// Moves a file to the user's trash so it can be restored. True only when the
// file has left its folder.
bool moveToTrash(const juce::File& file);

// The user's freedesktop trash: $XDG_DATA_HOME/Trash, else ~/.local/share/Trash.
juce::File homeTrash();

// Moves file into trash/files and records its origin in trash/info, creating
// both folders when missing and picking a free name on collision. A failed
// move leaves the file where it was and no record behind.
bool moveIntoTrash(const juce::File& file, const juce::File& trash, juce::Time deletedAt);

// The Path= value of a trash record: the absolute path with every byte other
// than unreserved characters and '/' percent-escaped.
juce::String trashInfoPath(const juce::File& file);
} // namespace kessopresets
