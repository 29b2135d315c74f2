#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <vector>

// A close-mic fixture built at test time from the installed Debian drum kits:
// a kick microphone with snare bleed between the kick hits, and the snare's own
// microphone as a sidechain. The kit (ForzeeStereo, 48 kHz stereo, GPL-2) comes
// from the hydrogen-drumkits package; nothing of it is copied into the repo.
namespace drumfixture
{
inline juce::File kitFolder()
{
    return juce::File("/usr/share/hydrogen/data/drumkits/ForzeeStereo");
}

// Reads a WAV or FLAC file as stereo; false when missing or unreadable.
inline bool load(const juce::File& file, juce::AudioBuffer<float>& out, double& rate)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader(formats.createReaderFor(file));
    if (reader == nullptr || reader->lengthInSamples <= 0)
        return false;
    const int n = (int) reader->lengthInSamples;
    out.setSize(2, n);
    reader->read(&out, 0, n, 0, true, true);
    rate = reader->sampleRate;
    return true;
}

inline float peakOf(const juce::AudioBuffer<float>& b)
{
    return std::max(b.getMagnitude(0, 0, b.getNumSamples()), b.getMagnitude(1, 0, b.getNumSamples()));
}

struct CloseMic
{
    double rate = 48000.0;
    juce::AudioBuffer<float> track;     // the kick microphone
    juce::AudioBuffer<float> sidechain; // the snare microphone
    std::vector<int> kicks, snares;     // hit positions in samples
};

inline void mixIn(juce::AudioBuffer<float>& dest, const juce::AudioBuffer<float>& hit, int at, float gain)
{
    const int n = std::min(hit.getNumSamples(), dest.getNumSamples() - at);
    for (int c = 0; c < 2; ++c)
        if (n > 0)
            dest.addFrom(c, at, hit, c, 0, n, gain);
}

// Kicks on the beat, snares on the off-beat; the snare reaches the kick
// microphone bleedDb below the kick's peak. The first kick comes after a second
// of bleed only, so the zone starts closed.
inline bool makeKickMic(CloseMic& fx, float bleedDb = -17.0f, int beats = 8)
{
    juce::AudioBuffer<float> kick, snare;
    double kickRate = 0.0, snareRate = 0.0;
    if (!load(kitFolder().getChildFile("Kick-3.wav"), kick, kickRate) ||
        !load(kitFolder().getChildFile("Snare-3.wav"), snare, snareRate) || kickRate != snareRate)
        return false;

    fx.rate = kickRate;
    const int beat = (int) std::lround(0.5 * fx.rate);
    const int lead = (int) fx.rate;
    const int length = lead + beats * beat + (int) fx.rate;
    fx.track.setSize(2, length);
    fx.sidechain.setSize(2, length);
    fx.track.clear();
    fx.sidechain.clear();
    fx.kicks.clear();
    fx.snares.clear();

    const float kickPeak = peakOf(kick);
    const float snarePeak = peakOf(snare);
    const float kickGain = 0.9f / kickPeak;
    const float bleedGain = 0.9f * std::pow(10.0f, bleedDb / 20.0f) / snarePeak;
    const float snareGain = 0.9f / snarePeak;

    for (int at = beat / 2; at < length - beat; at += beat)
    {
        fx.snares.push_back(at);
        mixIn(fx.track, snare, at, bleedGain);
        mixIn(fx.sidechain, snare, at, snareGain);
    }
    for (int b = 0; b < beats; ++b)
    {
        const int at = lead + b * beat;
        fx.kicks.push_back(at);
        mixIn(fx.track, kick, at, kickGain);
    }
    return true;
}
// A snare microphone: the snare on every beat, the closed hi-hat bleeding in
// bleedDb below the snare's peak on every eighth between and under them. The
// first snare comes after a second of hi-hat only.
inline bool makeSnareMic(CloseMic& fx, float bleedDb = -18.0f, int beats = 8)
{
    juce::AudioBuffer<float> snare, hat;
    double snareRate = 0.0, hatRate = 0.0;
    if (!load(kitFolder().getChildFile("Snare-3.wav"), snare, snareRate) ||
        !load(kitFolder().getChildFile("HiHatClosed-2.wav"), hat, hatRate) || snareRate != hatRate)
        return false;

    fx.rate = snareRate;
    const int beat = (int) std::lround(0.5 * fx.rate);
    const int lead = (int) fx.rate;
    const int length = lead + beats * beat + (int) fx.rate;
    fx.track.setSize(2, length);
    fx.sidechain.setSize(2, 0);
    fx.track.clear();
    fx.kicks.clear();
    fx.snares.clear();

    const float hatGain = 0.9f * std::pow(10.0f, bleedDb / 20.0f) / peakOf(hat);
    for (int at = 0; at < length - beat / 4; at += beat / 4)
        mixIn(fx.track, hat, at, hatGain);
    for (int b = 0; b < beats; ++b)
    {
        const int at = lead + b * beat;
        fx.snares.push_back(at);
        mixIn(fx.track, snare, at, 0.9f / peakOf(snare));
    }
    return true;
}
} // namespace drumfixture
