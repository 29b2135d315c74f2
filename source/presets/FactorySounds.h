#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <vector>

namespace kessopresets
{
// One band of a factory sound, as plain parameter values. form is the bell's
// shape or the cut's slope, whichever the type uses.
struct FactoryBand
{
    int type = 0; // 0 bell, 1 low shelf, 2 high shelf, 3 low cut, 4 high cut
    float freq = 1000.0f, gain = 0.0f, q = 1.0f;
    int form = 1;
    // Dynamics: the gain moves by up to range while the zone is over thr.
    bool dyn = false;
    float thr = -24.0f, range = 0.0f, att = 10.0f, rel = 150.0f;
    bool sat = false;
    float drive = 35.0f;
    int satType = 0;
};

// A drum starting point shipped inside the plug-in: the bands, the colour
// and the anti-bleed's microphone row, switched on where a mixer would gate.
struct FactorySound
{
    const char* name;
    const char* use; // what it is for, in a few words
    int instrument;  // the anti-bleed's row (keq::antiBleedPresets), 4 = personalizzato
    bool antiBleed;
    std::vector<FactoryBand> bands;
    float air = 25.0f;
};

// The section and the prefix that names a factory sound where a user sound
// may share its name (kesso-render --sound fabbrica:NAME).
inline constexpr const char* factorySection = "Fabbrica";
inline constexpr const char* factoryPrefix = "fabbrica:";

const std::vector<FactorySound>& factorySounds();
juce::StringArray factoryNames();
// Index of the factory sound called name (exactly), -1 when there is none.
int findFactory(const juce::String& name);

// The state blob of factory sound index for this processor: every parameter
// at its default but those the sound sets, its microphone row, and the
// session's own fixed-latency choice kept. False for an index out of range.
bool factoryState(juce::AudioProcessor& p, int index, juce::MemoryBlock& out);

// Restores factory sound index the way load() restores a user's sound.
bool loadFactory(juce::AudioProcessor& p, int index);
} // namespace kessopresets
