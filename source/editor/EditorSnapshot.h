#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_graphics/juce_graphics.h>

class EQEditor;
class EQProcessor;

// Offscreen rendering of the editor, for reviews and reference checks. Works
// without a display server: nothing goes on the desktop.
namespace editorsnapshot
{
// "id=value" in plain parameter units, or "target=n". Returns false for an
// unknown ID or a malformed setting.
bool applySetting(EQProcessor&, const juce::String& setting);

// Display-only state: "@hover=k", "@sel=k", "@range=dB", "@analyzer=m",
// "@status=text", "@progress=x", "@message=text", "@abview=1", "@listen=band:N|removed|detector",
// "@compare=1".
bool applyViewSetting(EQEditor&, const juce::String& setting);

// Runs the buffer through the processor in host-sized blocks, ticking the
// editor once per 33 ms of audio as its timer would.
// With a sidechain (its first channels, looped or cut to the audio's length)
// the processor's sidechain bus must be on.
void feed(EQProcessor&, EQEditor&, const juce::AudioBuffer<float>&, int blockSize = 512,
          const juce::AudioBuffer<float>* sidechain = nullptr);

// Ticks with no audio, e.g. to let the analyzer settle.
void idle(EQEditor&, int ticks);

// The editor at the given width (height follows the design's aspect).
juce::Image render(EQEditor&, int width);
} // namespace editorsnapshot
