#pragma once

// A buffer written to a WAV file, for tests that hand files to a tool.

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

namespace testsupport
{
// 32 bits are stored as floats, so the samples come back exactly.
inline bool writeWav(const juce::File& f, const juce::AudioBuffer<float>& b, double rate, int bits = 32)
{
    f.deleteFile();
    juce::WavAudioFormat wav;
    auto stream = std::make_unique<juce::FileOutputStream>(f);
    std::unique_ptr<juce::AudioFormatWriter> w(
        wav.createWriterFor(stream.get(), rate, (unsigned) b.getNumChannels(), bits, {}, 0));
    if (w == nullptr)
        return false;
    stream.release();
    return w->writeFromAudioSampleBuffer(b, 0, b.getNumSamples());
}
} // namespace testsupport
