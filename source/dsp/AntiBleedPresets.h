#pragma once

#include <array>

namespace keq
{
// A ready-made anti-bleed setting for one kind of drum microphone.
// Frequencies in Hz, levels in dB, times in ms.
struct AntiBleedPreset
{
    const char* name;
    float detLo, detHi;
    float zoneLo, zoneHi;
    float thrDb, rangeDb;
    float holdMs, relMs;

    // The eight values in the order of antiBleedPresetIds() (processor/ParameterLayout.h).
    std::array<float, 8> values() const;
};

constexpr int numAntiBleedPresets = 4;

// Rows: kick, snare, tom, hi-hat. Row 0 equals the parameter defaults.
const std::array<AntiBleedPreset, numAntiBleedPresets>& antiBleedPresets();

// The hi-hat cannot be told from the cymbal bleed on its own track, so its
// row also switches detection to the sidechain.
constexpr int hiHatPreset = 3;
constexpr int snarePreset = 1;
} // namespace keq
