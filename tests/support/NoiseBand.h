#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>
#include <random>

namespace testsupport
{
// A band of noise with a known spectrum: a sine every `spacing` Hz from lo to
// hi, each of peak `amplitude` with a random phase (from the seed), so its
// power is amplitude^2 / (2 spacing) per Hz, flat across the band, and
// nothing outside it. Stereo, both channels alike.
inline juce::AudioBuffer<float> noiseBand(double lo, double hi, double amplitude, double fs, double seconds,
                                          unsigned seed, double spacing = 1.0)
{
    juce::AudioBuffer<float> audio(2, (int) (fs * seconds));
    audio.clear();
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> phase(0.0, 2.0 * juce::MathConstants<double>::pi);
    auto* out = audio.getWritePointer(0);
    for (double f = lo; f <= hi + 1e-9; f += spacing)
    {
        // A rotating phasor: one complex multiply a sample instead of a sine.
        const double w = 2.0 * juce::MathConstants<double>::pi * f / fs, p = phase(rng);
        const double cr = std::cos(w), ci = std::sin(w);
        double re = std::cos(p), im = std::sin(p);
        for (int i = 0; i < audio.getNumSamples(); ++i)
        {
            out[i] += (float) (amplitude * im);
            const double r = re * cr - im * ci;
            im = re * ci + im * cr;
            re = r;
        }
    }
    audio.copyFrom(1, 0, audio, 0, 0, audio.getNumSamples());
    return audio;
}

// Its level on the analyzer's scale at f: the power in one 4096-point bin
// (the power per Hz times the bin's width) with the scale's 4.5 dB per
// octave about 1 kHz.
inline double noiseBandLevel(double amplitude, double fs, double f, double spacing = 1.0)
{
    const double perBin = amplitude * amplitude / (2.0 * spacing) * fs / 4096.0;
    return 10.0 * std::log10(perBin) + 4.5 * std::log2(f / 1000.0);
}
} // namespace testsupport
