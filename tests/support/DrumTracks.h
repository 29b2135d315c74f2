#pragma once

#include "support/DrumFixture.h"

#include <cmath>
#include <random>
#include <string>
#include <vector>

// Close-mic tracks built at test time from the ForzeeStereo kit: one
// instrument's microphone with the other drums bleeding into it, played as a
// bar of eight eighths over and over, with the true start of every hit kept.
namespace drumtracks
{
struct Part
{
    const char* file;       // one-shot in the kit folder
    std::vector<int> steps; // eighths of the bar it plays on
};

struct Track
{
    double rate = 48000.0;
    std::vector<float> mono;      // the microphone, channel average
    std::vector<float> sidechain; // the loudest bleeding instrument alone, at its own level
    std::vector<int> own;         // true starts of the own hits (samples)
    std::vector<int> bleed;       // true starts of the bleed hits not on an own hit
    std::string name;
};

// First sample of a one-shot within 40 dB of its peak: where it is heard to start.
inline int audibleStart(const juce::AudioBuffer<float>& b)
{
    const float peak = drumfixture::peakOf(b);
    for (int i = 0; i < b.getNumSamples(); ++i)
        if (std::fabs(b.getSample(0, i)) > 0.01f * peak || std::fabs(b.getSample(1, i)) > 0.01f * peak)
            return i;
    return 0;
}

// own at full level (random velocities from -3 to 0 dB); each bleeding part
// bleedDb below its own full level; sidechain = the first bleeding part.
inline bool make(Track& t, const std::string& name, const Part& own, const std::vector<Part>& bleeds,
                 double bpm, float bleedDb, double seconds = 12.0)
{
    t = Track();
    t.name = name;
    juce::AudioBuffer<float> ownHit;
    double rate = 0.0;
    if (!drumfixture::load(drumfixture::kitFolder().getChildFile(own.file), ownHit, rate))
        return false;
    t.rate = rate;
    std::vector<juce::AudioBuffer<float>> bleedHits(bleeds.size());
    for (std::size_t i = 0; i < bleeds.size(); ++i)
    {
        double r = 0.0;
        if (!drumfixture::load(drumfixture::kitFolder().getChildFile(bleeds[i].file), bleedHits[i], r) ||
            r != rate)
            return false;
    }

    const int length = (int) (seconds * rate);
    juce::AudioBuffer<float> mic(2, length), sc(2, length);
    mic.clear();
    sc.clear();
    const double eighth = 30.0 / bpm * rate;
    std::mt19937 random(7);
    std::uniform_real_distribution<float> velocity(-3.0f, 0.0f);
    const int lead = (int) (0.25 * rate);

    const float ownGain = 0.9f / drumfixture::peakOf(ownHit);
    const int ownStart = audibleStart(ownHit);
    std::vector<int> ownSteps;
    for (int step = 0;; ++step)
    {
        const int at = lead + (int) std::lround(step * eighth);
        if (at >= length - (int) (0.2 * rate))
            break;
        const int inBar = step % 8;
        for (int s : own.steps)
            if (s == inBar)
            {
                const float g = ownGain * std::pow(10.0f, velocity(random) / 20.0f);
                drumfixture::mixIn(mic, ownHit, at, g);
                t.own.push_back(at + ownStart);
                ownSteps.push_back(step);
            }
        for (std::size_t i = 0; i < bleeds.size(); ++i)
            for (int s : bleeds[i].steps)
                if (s == inBar)
                {
                    const float full = 0.9f / drumfixture::peakOf(bleedHits[i]);
                    const float v = std::pow(10.0f, velocity(random) / 20.0f);
                    drumfixture::mixIn(mic, bleedHits[i], at, full * v * std::pow(10.0f, bleedDb / 20.0f));
                    if (i == 0)
                        drumfixture::mixIn(sc, bleedHits[i], at, full * v);
                    const bool onOwn = !ownSteps.empty() && ownSteps.back() == step;
                    if (!onOwn && (t.bleed.empty() || t.bleed.back() != at + audibleStart(bleedHits[i])))
                        t.bleed.push_back(at + audibleStart(bleedHits[i]));
                }
    }
    std::sort(t.bleed.begin(), t.bleed.end());
    t.bleed.erase(std::unique(t.bleed.begin(), t.bleed.end()), t.bleed.end());

    t.mono.resize((std::size_t) length);
    t.sidechain.resize((std::size_t) length);
    for (int i = 0; i < length; ++i)
    {
        t.mono[(std::size_t) i] = 0.5f * (mic.getSample(0, i) + mic.getSample(1, i));
        t.sidechain[(std::size_t) i] = 0.5f * (sc.getSample(0, i) + sc.getSample(1, i));
    }
    return true;
}

// The three microphones of the tests.
inline bool kickMic(Track& t, double bpm, float bleedDb)
{
    return make(t, "kick", {"Kick-3.wav", {0, 3, 4}},
                {{"Snare-3.wav", {2, 6}}, {"HiHatClosed-3.wav", {0, 1, 2, 3, 4, 5, 6, 7}}}, bpm, bleedDb);
}
inline bool snareMic(Track& t, double bpm, float bleedDb)
{
    return make(t, "snare", {"Snare-3.wav", {2, 5, 6}},
                {{"Kick-3.wav", {0, 3, 4}}, {"HiHatClosed-3.wav", {0, 1, 2, 3, 4, 5, 6, 7}}}, bpm, bleedDb);
}
inline bool tomMic(Track& t, double bpm, float bleedDb)
{
    return make(t, "tom", {"TomLow-3.wav", {0, 3, 5}},
                {{"RideBow-2.wav", {0, 1, 2, 3, 4, 5, 6, 7}}, {"Crash18-2.wav", {4}}}, bpm, bleedDb);
}
} // namespace drumtracks
