#pragma once

#include "dsp/Band.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>

namespace keq
{
// Value-to-text functions of the parameter set.
juce::String dbText(float x);
juce::String msText(float x);
juce::String pctText(float x);
juce::String plainText(float x);

// The frequency text of the parameters, the graph and the messages: whole Hz
// (ties to even) below 1000, kHz with two decimals below 10000 and one above.
// The kHz division runs in the caller's precision, so a float parameter value
// and a double graph frequency each keep the text they have always shown.
template <typename Real> juce::String hzText(Real x)
{
    if (x >= Real(1000))
        return juce::String(x / Real(1000), x < Real(10000) ? 2 : 1) + " kHz";
    return juce::String(juce::roundToInt(x)) + " Hz";
}

// Logarithmic range s..e with no interval snapping.
juce::NormalisableRange<float> logRange(float start, float end);

// Each band parameter, in creation order; the value indexes bandSuffixes.
enum class BandParam
{
    on,
    type,
    freq,
    gain,
    q,
    slope,
    shape,
    dyn,
    thr,
    range,
    att,
    rel,
    sat,
    drive,
    satType,
    isAuto,
    chan,
    trig
};
constexpr int numBandParams = 18;
// The band parameters from chan on came after the first release: the layout
// creates them after the globals, so that the host index of every older
// parameter stays where saved sessions and automation expect it.
constexpr int firstAppendedBandParam = (int) BandParam::chan;
extern const char* const bandSuffixes[numBandParams];

// "b<band + 1>_<suffix>", band counted from 0.
juce::String bandParamId(int band, BandParam p);
juce::String bandParamId(int band, const char* suffix);

// The global parameters, in creation order; the value indexes globalIds.
enum class GlobalParam
{
    out,
    autoAmt,
    air,
    bypass,
    abOn,
    abMode,
    abDetLo,
    abDetHi,
    abZoneLo,
    abZoneHi,
    abThr,
    abScThr,
    abRange,
    abHold,
    abRel,
    abLook
};
constexpr int numGlobalParams = 16;
extern const char* const globalIds[numGlobalParams];

inline const char* idOf(GlobalParam p)
{
    return globalIds[(int) p];
}

// The anti-bleed parameters are the globals from abOn to abLook.
constexpr int firstAntiBleedParam = (int) GlobalParam::abOn;
constexpr int numAntiBleedParams = numGlobalParams - firstAntiBleedParam;

// The parameter IDs an anti-bleed preset writes, in the order of
// AntiBleedPreset::values() (dsp/AntiBleedPresets.h).
const std::array<const char*, 8>& antiBleedPresetIds();

// The texts of the choice parameters, as the parameters carry them.
const juce::StringArray& typeChoices();
const juce::StringArray& slopeChoices();
const juce::StringArray& shapeChoices();
const juce::StringArray& satTypeChoices();
const juce::StringArray& chanChoices();
const juce::StringArray& trigChoices();

// Whether a parameter ID names one of the appended band parameters: a state
// saved before they existed gives them their defaults, the sound it had.
bool isAppendedBandParam(const juce::String& id);

// A band from its plain parameter values, indexed by BandParam: the one place
// that turns parameter values into the band record.
Band decodeBand(const std::array<float, numBandParams>& plain);
} // namespace keq

juce::AudioProcessorValueTreeState::ParameterLayout makeLayout();
