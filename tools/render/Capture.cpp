/*
 * Turns a sound file into an averaged power spectrum of its louder frames, or into plain mono
 * samples. Both paths read the file piecewise and average its first two channels. The spectrum
 * pass also notes how far it listened, which a caller can use as the length for the mono read, so
 * both cover the same stretch.
 */
#include "Capture.h"

#include "analysis/SpectrumCapture.h"

namespace render
{
Capture captureSpectrum(juce::AudioFormatReader& reader, double seconds)
{
    Capture c;
    const int channels = (int) std::min<unsigned>(reader.numChannels, 2);
    const auto size = (int) keq::captureSize;
    juce::AudioBuffer<float> buffer((int) reader.numChannels, size);
    std::vector<float> mono((size_t) size), power(keq::captureBins);
    std::vector<double> accum(keq::captureBins, 0.0);
    keq::PowerSpectrum spectrum;

    // Only whole frames are read, so a file shorter than one frame yields none.
    for (juce::int64 start = 0; start + size <= reader.lengthInSamples && c.capturedSec < seconds;
         start += (juce::int64) keq::captureHop)
    {
        if (!reader.read(buffer.getArrayOfWritePointers(), (int) reader.numChannels, start, size))
        {
            c.readFailed = true;
            break;
        }
        // The editor's tap keeps the average of the two channels.
        const float* l = buffer.getReadPointer(0);
        const float* r = channels > 1 ? buffer.getReadPointer(1) : nullptr;
        for (int i = 0; i < size; ++i)
            mono[(size_t) i] = r != nullptr ? (l[i] + r[i]) * 0.5f : l[i];

        // The negated comparison also skips a frame whose mean square is NaN.
        if (!(keq::meanSquare(mono.data(), mono.size()) > keq::captureGateMeanSquare))
            continue;
        spectrum.compute(mono.data(), power.data());
        for (size_t k = 0; k < accum.size(); ++k)
            accum[k] += power[k];
        ++c.frames;
        // Overlapping frames count one hop each: 4096 samples at 48 kHz add 0.0853 s, so 8 s takes
        // 94 frames.
        c.capturedSec += (double) keq::captureHop / reader.sampleRate;
        c.heard = start + size;
    }
    // The file ended, or a read failed, before enough sound was found.
    if (c.capturedSec < seconds)
        c.heard = reader.lengthInSamples;

    c.average.assign(keq::captureBins, 0.0f);
    // Without frames the zeros stay and nothing is divided by zero.
    for (size_t k = 0; k < accum.size() && c.frames > 0; ++k)
        c.average[k] = (float) (accum[k] / c.frames);
    return c;
}
bool readMono(juce::AudioFormatReader& reader, juce::int64 length, std::vector<float>& mono)
{
    length = std::clamp<juce::int64>(length, 0, reader.lengthInSamples);
    mono.assign((size_t) length, 0.0f);
    const int channels = (int) std::min<unsigned>(reader.numChannels, 2);
    const int chunk = 65536;
    juce::AudioBuffer<float> buffer((int) reader.numChannels, chunk);
    for (juce::int64 start = 0; start < length; start += chunk)
    {
        const int n = (int) std::min<juce::int64>(chunk, length - start);
        if (!reader.read(buffer.getArrayOfWritePointers(), (int) reader.numChannels, start, n))
            return false;
        const float* l = buffer.getReadPointer(0);
        const float* r = channels > 1 ? buffer.getReadPointer(1) : nullptr;
        for (int i = 0; i < n; ++i)
            mono[(size_t) (start + i)] = r != nullptr ? (l[i] + r[i]) * 0.5f : l[i];
    }
    return true;
}
} // namespace render
