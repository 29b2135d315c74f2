#include "Params.h"

#include "EQProcessor.h"

keq::Band Params::band(int b) const
{
    std::array<float, keq::numBandParams> plain{};
    for (int k = 0; k < keq::numBandParams; ++k)
        if (auto* v = proc.apvts.getRawParameterValue(keq::bandParamId(b, (keq::BandParam) k)))
            plain[(size_t) k] = v->load();
    return keq::decodeBand(plain);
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
        if (auto* v = proc.apvts.getRawParameterValue(keq::bandParamId(b, keq::BandParam::on)))
            if (!(v->load() > 0.5f))
                return b;
    return -1;
}

float Params::autoAmt() const
{
    if (auto* v = proc.apvts.getRawParameterValue(keq::idOf(keq::GlobalParam::autoAmt)))
        return v->load() / 100.0f;
    return 1.0f;
}
