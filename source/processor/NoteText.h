#pragma once

#include "analysis/Notes.h"
#include "processor/ParameterLayout.h"

#include <juce_core/juce_core.h>

// "F#3 −29", or empty for a frequency without a note. The interface font
// lacks the true minus sign, so texts set in it (the messages) ask for a
// hyphen instead; the monospaced font of the readout and values has it.
inline juce::String noteOf(double f, bool hyphen = false)
{
    const auto text = juce::String::fromUTF8(keq::noteText(f).c_str());
    return hyphen ? text.replace(juce::String::fromUTF8("\xe2\x88\x92"), "-") : text;
}

// "185 Hz · F#3 +0": a band's or a suggestion's frequency with its note.
inline juce::String hzWithNote(double f, bool hyphen = false)
{
    const auto note = noteOf(f, hyphen);
    return note.isEmpty() ? keq::hzText(f) : keq::hzText(f) + juce::String::fromUTF8(" \xc2\xb7 ") + note;
}
