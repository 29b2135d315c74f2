#include "processor/LearnedAntiBleed.h"

#include "analysis/DrumListen.h"
#include "processor/EQProcessor.h"

#include <cmath>

namespace
{
void write(EQProcessor& proc, const char* id, float value)
{
    auto* p = proc.apvts.getParameter(id);
    if (p == nullptr || !std::isfinite(value))
        return;
    p->beginChangeGesture();
    p->setValueNotifyingHost(p->convertTo0to1(value));
    p->endChangeGesture();
}

// "40", "150 Hz", "20 kHz": the unit after a range's second number only when
// both share it.
juce::String frequency(float hz, bool unit)
{
    if (hz >= 1000.0f)
    {
        const float k = hz / 1000.0f;
        const bool whole = std::abs(k - std::round(k)) < 0.05f;
        return juce::String(k, whole ? 0 : 1) + (unit ? " kHz" : "");
    }
    return juce::String(juce::roundToInt(hz)) + (unit ? " Hz" : "");
}

juce::String range(float lo, float hi)
{
    const bool sameUnit = (lo >= 1000.0f) == (hi >= 1000.0f);
    return frequency(lo, !sameUnit) + "-" + frequency(hi, true);
}
} // namespace

void applyLearnedAntiBleed(EQProcessor& proc, const keq::AntiBleedProposal& p)
{
    if (!p.valid)
        return;
    write(proc, "ab_detlo", p.detLo);
    write(proc, "ab_dethi", p.detHi);
    write(proc, "ab_zonelo", p.zoneLo);
    write(proc, "ab_zonehi", p.zoneHi);
    write(proc, "ab_thr", p.thrDb);
    write(proc, "ab_range", p.rangeDb);
    write(proc, "ab_hold", p.holdMs);
    write(proc, "ab_rel", p.relMs);
    write(proc, "ab_look", (float) p.lookIndex);
    if (p.sidechain)
    {
        write(proc, "ab_scthr", p.scThrDb);
        write(proc, "ab_mode", 1.0f);
    }
    // Learned, not one of the instrument rows.
    proc.apvts.state.setProperty("ab_inst", 4, nullptr);
    write(proc, "ab_on", 1.0f);
}

int listenInstrument(const EQProcessor& proc)
{
    const auto* v = proc.apvts.state.getPropertyPointer("ab_inst");
    if (v == nullptr)
        return keq::unknownInstrument;
    const double d = (double) *v;
    return std::isfinite(d) ? juce::jlimit(0, keq::customInstrument, (int) d) : keq::customInstrument;
}

juce::String learnedAntiBleedText(const keq::AntiBleedProposal& p)
{
    return "strumento " + range(p.detLo, p.detHi) + ", zona " + range(p.zoneLo, p.zoneHi) + ", soglia " +
           juce::String(juce::roundToInt(p.thrDb)) + " dB";
}
