#pragma once

#include "Capture.h"
#include "analysis/DrumListen.h"

#include <juce_audio_formats/juce_audio_formats.h>

class EQProcessor;

namespace render
{
// The drum listen over the stretch the capture heard of a file (and of its
// sidechain, when given), in the detector band of the processor's anti-bleed.
// False with the reason when a file cannot be read or the sidechain does not
// match the input.
bool listenToFile(juce::AudioFormatReader& input, juce::int64 heard, juce::AudioFormatReader* sidechain,
                  EQProcessor& proc, keq::DrumListen& result, juce::String& error,
                  double capturedSec = listenSeconds);

// The capture the editor's listening run would make of a file: 8 s of
// sound, and for a slow groove on, a second at a time up to 20 s, until 8 of
// the track's own hits are heard (in the processor's anti-bleed band, or the
// instrument's the listen guesses).
Capture captureForListen(juce::AudioFormatReader& input, EQProcessor& proc);

// --hits: the onset times and peak levels, and the loudest bleed.
void printHits(const keq::DrumListen&);
// --antibleed: the learned settings as a table.
void printAntiBleed(const keq::DrumListen&);
} // namespace render
