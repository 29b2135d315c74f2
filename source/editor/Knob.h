#pragma once

#include "editor/KnobSlider.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

// The rotary control of the editor and the panels. The owner styles it and
// makes the attachment; resetting `attachment` first releases the old binding
// before a new one grabs the parameter.
struct Knob
{
    KnobSlider slider;
    juce::String caption;
    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> attachment;
};
