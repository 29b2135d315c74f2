/*
 * Carries parameter edits to the host as normalised values inside change gestures. A single write
 * opens and closes its own gesture, while ParamDrag keeps one open across many values. Reads go
 * through the processor's current bands or the raw parameter value.
 */
#include "Params.h"

#include "EQProcessor.h"

#include <cmath>

keq::Band Params::band(int b) const
{
    return proc.currentBand(b);
}

void Params::set(int b, keq::BandParam param, float value) const
{
    write(proc.apvts, keq::bandParamId(b, param), value);
}

void Params::write(juce::AudioProcessorValueTreeState& apvts, const juce::String& id, float value)
{
    auto* p = apvts.getParameter(id);
    if (p == nullptr || !std::isfinite(value))
        return;
    p->beginChangeGesture();
    p->setValueNotifyingHost(p->convertTo0to1(value));
    p->endChangeGesture();
}

void Params::writeNormalised(juce::AudioProcessorParameter& p, float normalised)
{
    p.beginChangeGesture();
    p.setValueNotifyingHost(normalised);
    p.endChangeGesture();
}

void ParamDrag::begin(juce::RangedAudioParameter* p)
{
    // Closing an open gesture first keeps begin and end calls paired when a drag starts before the
    // last one ended.
    end();
    param = p;
    if (param != nullptr)
        param->beginChangeGesture();
}

void ParamDrag::set(float value) const
{
    if (param != nullptr && std::isfinite(value))
        param->setValueNotifyingHost(param->convertTo0to1(value));
}

void ParamDrag::end()
{
    if (param != nullptr)
        param->endChangeGesture();
    param = nullptr;
}

// The lowest band that is switched off, or -1 when all are on.
int Params::firstFree() const
{
    for (int b = 0; b < keq::numBands; ++b)
        if (!proc.currentBand(b).on)
            return b;
    return -1;
}

float Params::autoAmt() const
{
    // The parameter is in percent, 0 to 150, so 150 gives 1.5.
    if (auto* v = proc.apvts.getRawParameterValue(keq::idOf(keq::GlobalParam::autoAmt)))
        return v->load() / 100.0f;
    return 1.0f;
}
