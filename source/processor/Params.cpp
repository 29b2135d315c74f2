#include "Params.h"

#include "EQProcessor.h"

keq::Band Params::band(int b) const
{
    return proc.currentBand(b);
}

void Params::set(int b, keq::BandParam param, float value) const
{
    auto* p = proc.apvts.getParameter(keq::bandParamId(b, param));
    if (p == nullptr)
        return;
    p->beginChangeGesture();
    p->setValueNotifyingHost(p->convertTo0to1(value));
    p->endChangeGesture();
}

int Params::firstFree() const
{
    for (int b = 0; b < keq::numBands; ++b)
        if (!proc.currentBand(b).on)
            return b;
    return -1;
}

float Params::autoAmt() const
{
    if (auto* v = proc.apvts.getRawParameterValue(keq::idOf(keq::GlobalParam::autoAmt)))
        return v->load() / 100.0f;
    return 1.0f;
}
