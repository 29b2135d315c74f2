#pragma once

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_core/juce_core.h>

// The standalone app's own Italian texts: the framework's window, menus and
// audio settings say them instead of their English ones.
namespace standalonetexts
{
extern const char* const settingsTitle;
extern const char* const settingsItem;
extern const char* const muteToggle;
extern const char* const noDeviceMessage;
// Said once on the terminal, in place of the JACK library's own lines, when
// no JACK server is running.
extern const char* const jackAbsent;

// The translation table in the framework's format, for the texts it routes
// through its translation lookup (settings dialog, device choices, files).
juce::String table();
// The fixed English texts of the standalone window that bypass that lookup
// (options button, muted-input banner); anything else comes back unchanged.
juce::String translate(const juce::String& english);
// A choice the settings dialog builds from numbers and fixed English words
// ("256 samples (5.8 ms)"), in Italian; anything else comes back unchanged.
juce::String translateChoice(const juce::String& english);

// What to tell a user who asks to listen: no device, no input channel or a
// muted input, each with how to enable it; empty when the input works.
juce::String inputProblem(bool hasDevice, bool hasInputChannels, bool muted);

// Whether any device type offers at least one input or output device.
bool anyAudioDevice(juce::AudioDeviceManager&);
} // namespace standalonetexts
