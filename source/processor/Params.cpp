#include "Params.h"

#include "EQProcessor.h"

float Params::raw(int b, const char* suffix) const
{
    if (auto* v = proc.apvts.getRawParameterValue(EQProcessor::pid(b, suffix)))
        return v->load();
    return 0.0f;
}

keq::Band Params::band(int b) const
{
    keq::Band k;
    k.on = raw(b, "on") > 0.5f;
    k.type = (int) raw(b, "type");
    k.freq = raw(b, "freq");
    k.gain = raw(b, "gain");
    k.q = raw(b, "q");
    k.slope = (int) raw(b, "slope");
    k.shape = (int) raw(b, "shape");
    k.dyn = raw(b, "dyn") > 0.5f;
    k.thr = raw(b, "thr");
    k.range = raw(b, "range");
    k.sat = raw(b, "sat") > 0.5f;
    k.isAuto = raw(b, "auto") > 0.5f;
    return k;
}

void Params::set(int b, const char* suffix, float value) const
{
    auto* p = proc.apvts.getParameter(EQProcessor::pid(b, suffix));
    if (p == nullptr)
        return;
    p->beginChangeGesture();
    p->setValueNotifyingHost(p->convertTo0to1(value));
    p->endChangeGesture();
}

int Params::firstFree() const
{
    for (int b = 0; b < keq::numBands; ++b)
        if (!(raw(b, "on") > 0.5f))
            return b;
    return -1;
}

float Params::autoAmt() const
{
    if (auto* v = proc.apvts.getRawParameterValue("autoamt"))
        return v->load() / 100.0f;
    return 1.0f;
}
