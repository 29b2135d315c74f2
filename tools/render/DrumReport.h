#pragma once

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
                  EQProcessor& proc, keq::DrumListen& result, juce::String& error);

// --hits: the onset times and peak levels, and the loudest bleed.
void printHits(const keq::DrumListen&);
// --antibleed: the learned settings as a table.
void printAntiBleed(const keq::DrumListen&);
} // namespace render
