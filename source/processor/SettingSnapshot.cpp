/*
 * Copies the equaliser's whole state into a SettingSnapshot and writes one back. capture and apply
 * share the processor's parameter order, so position i in values is parameter i in both. The tree
 * properties pass through helpers that repair bad values on reading and avoid needless writes.
 */
#include "SettingSnapshot.h"

#include "Params.h"

#include "EQProcessor.h"
#include "MatchReference.h"
#include "dsp/AntiBleed.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace setting
{
SettingSnapshot capture(juce::AudioProcessorValueTreeState& apvts)
{
    SettingSnapshot s;
    const auto& params = apvts.processor.getParameters();
    s.values.reserve((size_t) params.size());
    for (auto* p : params)
        s.values.push_back(p->getValue());
    s.abInst = property(apvts.state, abInst, 4);
    s.target = property(apvts.state, target, matchref::targetIndex);
    s.abSplit = property(apvts.state, abSplit, 1);
    s.abScRatio = scRatio(apvts.state);
    // With any other processor the harmonics keep their zeros.
    if (auto* eq = dynamic_cast<EQProcessor*>(&apvts.processor))
        for (int b = 0; b < keq::numBands; ++b)
            s.harmonics[(size_t) b] = eq->harmonics.of(b);
    return s;
}

double scRatio(const juce::ValueTree& state)
{
    const auto v = state.getProperty(abScRatio);
    // An absent property is a void var, which would convert to 0, so it is caught first. A stored
    // value out of range falls back to 0.5, whereas setScRatio clamps to the nearest bound.
    const double d = v.isVoid() ? 0.5 : (double) v;
    return std::isfinite(d) && d >= keq::AntiBleed::minScRatio && d <= keq::AntiBleed::maxScRatio ? d : 0.5;
}

void setScRatio(juce::ValueTree& state, double ratio)
{
    if (!std::isfinite(ratio))
        return;
    ratio = std::clamp(ratio, keq::AntiBleed::minScRatio, keq::AntiBleed::maxScRatio);
    if (scRatio(state) != ratio)
        state.setProperty(abScRatio, ratio, nullptr);
}

int property(const juce::ValueTree& state, const juce::Identifier& id, int hi)
{
    const auto v = state.getProperty(id, 0);
    const double d = (double) v;
    // Tested before the cast, since converting a NaN to int is undefined. Fractions are cut off:
    // 2.9 reads as 2.
    if (!std::isfinite(d))
        return 0;
    return juce::jlimit(0, hi, (int) d);
}

void setProperty(juce::ValueTree& state, const juce::Identifier& id, int value)
{
    if (!state.hasProperty(id) && value == 0)
        return;
    if (!state.hasProperty(id) || (int) state.getProperty(id) != value)
        state.setProperty(id, value, nullptr);
}

void apply(juce::AudioProcessorValueTreeState& apvts, const SettingSnapshot& s, const std::vector<int>& skip)
{
    // The audio path takes the whole setting in one block and cross-fades to it.
    std::optional<EQProcessor::WholeChange> change;
    if (auto* eq = dynamic_cast<EQProcessor*>(&apvts.processor))
        change.emplace(*eq);
    const auto& params = apvts.processor.getParameters();
    // A snapshot with fewer values than there are parameters leaves the remaining ones untouched.
    const int n = std::min(params.size(), (int) s.values.size());
    for (int i = 0; i < n; ++i)
    {
        if (std::find(skip.begin(), skip.end(), i) != skip.end())
            continue;
        // Unchanged parameters are passed over, so the host sees no empty gestures.
        if (params[i]->getValue() != s.values[(size_t) i])
            Params::writeNormalised(*params[i], s.values[(size_t) i]);
    }
    setProperty(apvts.state, abInst, s.abInst);
    setProperty(apvts.state, target, s.target);
    setProperty(apvts.state, abSplit, s.abSplit);
    setScRatio(apvts.state, s.abScRatio);
    if (auto* eq = dynamic_cast<EQProcessor*>(&apvts.processor))
        for (int b = 0; b < keq::numBands; ++b)
            eq->harmonics.set(b, s.harmonics[(size_t) b]);
}
} // namespace setting
