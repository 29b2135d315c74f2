#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <vector>

namespace render
{
// The averaged spectrum the listening phase of the editor would gather from a
// file: frames of the newest 8192 samples of the mono mix every 4096 samples,
// quiet frames skipped, until 8 s of sound (or the seconds asked for) are
// captured.
struct Capture
{
    std::vector<float> average; // captureBins values; zeros when nothing was captured
    int frames = 0;
    double capturedSec = 0.0;
    juce::int64 heard = 0; // samples listened to: up to the end of the frame that completed the 8 s
    bool readFailed = false;
};

constexpr double listenSeconds = 8.0;

// seconds: the sound to capture before stopping (the editor's 8 s).
Capture captureSpectrum(juce::AudioFormatReader& reader, double seconds = listenSeconds);

// The mono mix (the average of the first two channels) of samples [0, length)
// of a file; false when reading fails.
bool readMono(juce::AudioFormatReader& reader, juce::int64 length, std::vector<float>& mono);
} // namespace render
