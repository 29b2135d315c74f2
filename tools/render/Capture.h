#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <vector>

namespace render
{
// The averaged spectrum the listening phase of the editor would gather from a
// file: frames of the newest 8192 samples of the mono mix every 4096 samples,
// quiet frames skipped, until 8 s of sound are captured.
struct Capture
{
    std::vector<float> average; // captureBins values; zeros when nothing was captured
    int frames = 0;
    double capturedSec = 0.0;
    bool readFailed = false;
};

constexpr double listenSeconds = 8.0;

Capture captureSpectrum(juce::AudioFormatReader& reader);
} // namespace render
