/*
 * Keeps each band's generator choice in atomics and ties it to the band's saturation parameter.
 * parameterChanged() compares each new value with satOn and, on a change from off to on, selects
 * the clean generator through set(), which bumps the shared counter when the choice really moves.
 * The tree is involved only in writeTo() and readFrom().
 */
#include "HarmonicsChoice.h"

#include "ParameterLayout.h"

HarmonicsChoice::HarmonicsChoice(juce::AudioProcessorValueTreeState& state, std::atomic<unsigned>& changes)
    : apvts(state), changeCount(changes)
{
    for (int b = 0; b < keq::numBands; ++b)
    {
        satIds[(size_t) b] = keq::bandParamId(b, keq::BandParam::sat);
        kinds[(size_t) b].store(keq::harmonics::clean);
        const auto* raw = apvts.getRawParameterValue(satIds[(size_t) b]);
        // Starts from the parameter's present state, so a first callback that merely repeats "on"
        // does not count as switching on.
        satOn[(size_t) b].store(raw != nullptr && raw->load() > 0.5f);
        apvts.addParameterListener(satIds[(size_t) b], this);
    }
}

HarmonicsChoice::~HarmonicsChoice()
{
    for (int b = 0; b < keq::numBands; ++b)
        apvts.removeParameterListener(satIds[(size_t) b], this);
}

juce::Identifier HarmonicsChoice::propertyOf(int band)
{
    return keq::bandParamId(band, "satgen");
}

int HarmonicsChoice::kindOf(const juce::var& stored)
{
    // compared as a number: no stored value, however large, goes through an int
    const double v = stored.isVoid() ? (double) keq::harmonics::folded : (double) stored;
    return v == (double) keq::harmonics::clean ? keq::harmonics::clean : keq::harmonics::folded;
}

int HarmonicsChoice::of(int b) const
{
    return b >= 0 && b < keq::numBands ? kinds[(size_t) b].load(std::memory_order_relaxed)
                                       : keq::harmonics::folded;
}

void HarmonicsChoice::set(int b, int kind)
{
    if (b < 0 || b >= keq::numBands)
        return;
    kind = kind == keq::harmonics::clean ? keq::harmonics::clean : keq::harmonics::folded;
    // exchange() returns the old kind, so setting the same one again causes no new decoding.
    if (kinds[(size_t) b].exchange(kind) != kind)
        changeCount.fetch_add(1);
}

void HarmonicsChoice::writeTo(juce::ValueTree& state) const
{
    for (int b = 0; b < keq::numBands; ++b)
        state.setProperty(propertyOf(b), of(b), nullptr);
}

// Belongs after the parameters are restored: a saturation switched on afterwards would replace the
// restored choice with clean.
void HarmonicsChoice::readFrom(const juce::ValueTree& state)
{
    for (int b = 0; b < keq::numBands; ++b)
    {
        set(b, kindOf(state.getProperty(propertyOf(b))));
        const auto* raw = apvts.getRawParameterValue(satIds[(size_t) b]);
        satOn[(size_t) b].store(raw != nullptr && raw->load() > 0.5f);
    }
}

void HarmonicsChoice::parameterChanged(const juce::String& id, float value)
{
    for (int b = 0; b < keq::numBands; ++b)
        if (id == satIds[(size_t) b])
        {
            const bool on = value > 0.5f;
            // Only off to on picks clean. Automation that sends 1.0 twice finds satOn already true
            // the second time and leaves a folded choice alone.
            if (on && !satOn[(size_t) b].exchange(on))
                set(b, keq::harmonics::clean);
            else
                satOn[(size_t) b].store(on);
            return;
        }
}
