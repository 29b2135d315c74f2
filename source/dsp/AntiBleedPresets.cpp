/*
 * Keeps the preset table in one shared constant array and flattens a row's numbers, without its
 * name, into a plain array.
 */
#include "dsp/AntiBleedPresets.h"

namespace keq
{
std::array<float, 8> AntiBleedPreset::values() const
{
    // Filled by position: swapping two floats still compiles.
    return {detLo, detHi, zoneLo, zoneHi, thrDb, rangeDb, holdMs, relMs};
}

const std::array<AntiBleedPreset, numAntiBleedPresets>& antiBleedPresets()
{
    // Row order matters: snarePreset (1) and hiHatPreset (3) index into it.
    static const std::array<AntiBleedPreset, numAntiBleedPresets> rows{{
        {"Cassa", 40.0f, 100.0f, 150.0f, 20000.0f, -24.0f, -18.0f, 80.0f, 40.0f},
        {"Rullante", 170.0f, 350.0f, 3500.0f, 20000.0f, -22.0f, -15.0f, 150.0f, 60.0f},
        {"Tom", 60.0f, 160.0f, 20.0f, 20000.0f, -20.0f, -24.0f, 120.0f, 200.0f},
        {"Hi-hat", 7000.0f, 16000.0f, 100.0f, 5000.0f, -30.0f, -12.0f, 60.0f, 50.0f},
    }};
    return rows;
}
} // namespace keq
