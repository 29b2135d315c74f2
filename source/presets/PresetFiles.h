#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace kessopresets
{
inline constexpr const char* soundExtension = ".kessosuono";
inline constexpr const char* rootTag = "KESSOSUONO";
// Larger sound files are refused unread: a sound is a few kilobytes.
inline constexpr juce::int64 maxSoundFileBytes = 32 * 1024 * 1024;

// The per-user folder of the sounds; only computed, never created here.
juce::File folderFor(const juce::String& pluginName);

// The file of the listed sound name, or juce::File() when the name cannot be a
// file directly inside the folder (empty, separators, "..").
juce::File soundFile(const juce::String& pluginName, const juce::String& name);

// Writes the processor's state as the sound name; the file is named after the
// legal form of name. False when nothing could be written.
bool save(juce::AudioProcessor& p, const juce::String& pluginName, const juce::String& name);

// Restores the sound listed as name. False, with the processor untouched, for a
// missing, malformed or foreign file.
bool load(juce::AudioProcessor& p, const juce::String& pluginName, const juce::String& name);
// The same for a sound file anywhere.
bool loadFile(juce::AudioProcessor& p, const juce::File& file);

// Decodes the framework's memory-block text form, refusing anything the
// encoder could not have written (and so any byte count that does not match
// the payload) instead of allocating whatever the text claims.
bool decodeState(const juce::String& text, juce::MemoryBlock& out);

// The sound last saved or loaded for this processor in this process, and
// whether it came from the factory section: a factory sound and a user's
// sound may share a name, and the menu must never act on the wrong one.
// An EQProcessor's entry goes with the processor (through its onDestruction).
struct Current
{
    juce::String name;
    bool factory = false;
};
Current& current(juce::AudioProcessor& p);
// The name alone; a caller that sets it names a user's sound.
juce::String& currentName(juce::AudioProcessor& p);

// Drops the processor's entry; a processor later created at the same address
// must not inherit the name.
void forgetCurrentName(juce::AudioProcessor& p);

// Sound names in the folder (file names without extension), natural order.
juce::StringArray listSounds(const juce::String& pluginName);

// Moves the sound's file to the trash. True when the sound is gone (moved, or
// already missing); false when it is still there.
bool deleteSound(const juce::String& pluginName, const juce::String& name);
} // namespace kessopresets
