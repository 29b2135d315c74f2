/*
 * Turns a learned anti-bleed proposal into parameter writes and into the short texts that describe
 * it. applyLearnedAntiBleed() first rounds the proposal to its displayed values, writes the
 * section, lets applySecondSide() fill a free band, and switches the section on at the end. The
 * text functions use the same rounding helpers, so what is read and what is written agree.
 */
#include "processor/LearnedAntiBleed.h"

#include "analysis/DrumListen.h"
#include "dsp/AntiBleedPresets.h"
#include "processor/EQProcessor.h"
#include "processor/ParameterLayout.h"
#include "processor/Params.h"
#include "processor/SettingSnapshot.h"

#include <algorithm>
#include <cmath>

namespace
{
void write(EQProcessor& proc, const char* id, float value)
{
    Params::write(proc.apvts, id, value);
}

// "40", "150 Hz", "20 kHz": the unit after a range's second number only when
// both share it.
juce::String frequency(float hz, bool unit)
{
    if (hz >= 1000.0f)
    {
        const float k = hz / 1000.0f;
        // Within 0.05 of a whole number the decimal is dropped: 2960 Hz gives "3 kHz", 2400 Hz
        // gives "2.4 kHz".
        const bool whole = std::abs(k - std::round(k)) < 0.05f;
        return juce::String(k, whole ? 0 : 1) + (unit ? " kHz" : "");
    }
    return juce::String(juce::roundToInt(hz)) + (unit ? " Hz" : "");
}

// The frequency as frequency() shows it.
float shownFrequency(float hz)
{
    // Rounding to an integer has no meaning for NaN or infinity, so they pass through unchanged.
    if (!std::isfinite(hz))
        return hz;
    if (hz >= 1000.0f)
    {
        const float k = hz / 1000.0f;
        const bool whole = std::abs(k - std::round(k)) < 0.05f;
        // Must follow the same rule as frequency(): 2960 becomes 3000, and 2430 becomes 2400.
        return whole ? std::round(k) * 1000.0f : std::round(k * 10.0f) * 100.0f;
    }
    return (float) juce::roundToInt(hz);
}

juce::String range(float lo, float hi)
{
    const bool sameUnit = (lo >= 1000.0f) == (hi >= 1000.0f);
    return frequency(lo, !sameUnit) + "-" + frequency(hi, true);
}
} // namespace

keq::AntiBleedProposal learnedAntiBleedAsShown(const keq::AntiBleedProposal& proposal)
{
    auto p = proposal;
    p.detLo = shownFrequency(p.detLo);
    p.detHi = shownFrequency(p.detHi);
    p.zoneLo = shownFrequency(p.zoneLo);
    p.zoneHi = shownFrequency(p.zoneHi);
    if (std::isfinite(p.thrDb))
        p.thrDb = (float) juce::roundToInt(p.thrDb);
    return p;
}

int applyLearnedAntiBleed(EQProcessor& proc, const keq::AntiBleedProposal& proposal)
{
    if (!proposal.valid)
        return -1;
    const auto p = learnedAntiBleedAsShown(proposal);
    write(proc, "ab_detlo", p.detLo);
    write(proc, "ab_dethi", p.detHi);
    write(proc, "ab_zonelo", p.zoneLo);
    write(proc, "ab_zonehi", p.zoneHi);
    write(proc, "ab_thr", p.thrDb);
    write(proc, "ab_range", p.rangeDb);
    write(proc, "ab_hold", p.holdMs);
    write(proc, "ab_rel", p.relMs);
    write(proc, "ab_look", (float) p.lookIndex);
    // Any other proposal leaves the listen mode, sidechain threshold and ratio as they were.
    if (p.sidechain)
    {
        write(proc, "ab_scthr", p.scThrDb);
        write(proc, "ab_mode", 1.0f);
        setting::setScRatio(proc.apvts.state, p.scRatio);
    }
    // The instrument stays what the next listen should look for: the user's
    // row (or "personalizzato") as chosen, and, while none was ever picked,
    // the row this listen guessed, so that listening again keeps the detector
    // inside that instrument's range.
    if (!proc.apvts.state.hasProperty(setting::abInst) && p.instrument >= 0 &&
        p.instrument < keq::numAntiBleedPresets)
        proc.apvts.state.setProperty(setting::abInst, p.instrument, nullptr);
    // Written without an undo manager; EditHistory keeps this property and the instrument among
    // its own, so an action open around the call records both.
    proc.apvts.state.setProperty(setting::abSplit, (int) keq::AntiBleed::ZoneSplit::untouched, nullptr);
    const int band = applySecondSide(proc, p);
    write(proc, "ab_on", 1.0f);
    return band;
}

int applySecondSide(EQProcessor& proc, const keq::AntiBleedProposal& p)
{
    const auto& side = p.second;
    // The range has to be a real reduction, below 0 dB, or no band is used.
    if (!p.valid || !side.valid || !std::isfinite(side.lo) || !std::isfinite(side.hi) ||
        !std::isfinite(side.rangeDb) || side.rangeDb >= 0.0f)
        return -1;
    const int b = Params(proc).firstFree();
    if (b < 0)
        return -1;

    // Edges given in the wrong order are swapped, and the limits keep the root and the division
    // below on positive numbers.
    const float lo = juce::jlimit(20.0f, 20000.0f, std::min(side.lo, side.hi));
    const float hi = juce::jlimit(20.0f, 20000.0f, std::max(side.lo, side.hi));
    int type = keq::bandType::bell;
    // A bell sits at the geometric mean with Q as centre over width: 200 to 800 Hz gives 400 Hz
    // and 400 / 600, about 0.67. Equal edges count as 1 Hz wide, and Q then stops at 18.
    float freq = std::sqrt(lo * hi), q = juce::jlimit(0.1f, 18.0f, freq / std::max(hi - lo, 1.0f));
    // Tested first, so a range that reaches both ends becomes a high shelf. 6000 to 20000 Hz gives
    // one at 6000 Hz.
    if (hi >= 19000.0f)
    {
        type = keq::bandType::highShelf;
        freq = lo;
        q = 0.71f;
    }
    else if (lo <= 25.0f)
    {
        type = keq::bandType::lowShelf;
        freq = hi;
        q = 0.71f;
    }
    const Params params(proc);
    const auto put = [&](keq::BandParam what, float value) { params.set(b, what, value); };
    using P = keq::BandParam;
    put(P::type, (float) type);
    put(P::freq, freq);
    // No static gain: whatever the band takes away comes from its dynamic range.
    put(P::gain, 0.0f);
    put(P::q, q);
    put(P::shape, 2.0f);
    put(P::dyn, 1.0f);
    put(P::range, std::max(side.rangeDb, -24.0f));
    // Between the hits it falls as the section's zone does; at a hit it
    // opens as fast as a band's dynamics can.
    put(P::att, juce::jlimit(0.5f, 200.0f, p.relMs));
    put(P::rel, 10.0f);
    put(P::sat, 0.0f);
    put(P::isAuto, 0.0f);
    put(P::chan, (float) keq::channels::stereo);
    put(P::trig, (float) keq::trigger::betweenHits);
    // Last, so the band's other settings are in place when it starts to work.
    put(P::on, 1.0f);
    return b;
}

juce::String secondSideText(const keq::AntiBleedProposal& p, int band)
{
    if (!p.second.valid)
        return {};
    // Anything that does not start at or above the detector's upper edge is described as below.
    const bool above = p.second.lo >= p.detHi;
    const auto where = juce::String(above ? "sopra " : "sotto ") + range(p.second.lo, p.second.hi);
    if (band >= 0)
        return where + ": banda " + juce::String(band + 1) + " tra i colpi";
    return where + " resta: nessuna banda libera";
}

namespace
{
// "−21 dB", with a true minus sign.
juce::String levelText(double db)
{
    const int v = (int) std::lround(db);
    return (v < 0 ? juce::String(juce::CharPointer_UTF8("\xe2\x88\x92")) + juce::String(-v)
                  : juce::String(v)) +
           " dB";
}

juce::String gains(double betweenDb, double worstHitDb)
{
    // Less than half a decibel of reduction is reported as nothing.
    const auto between =
        betweenDb <= -0.5 ? levelText(betweenDb) + " tra i colpi" : juce::String("nulla tra i colpi");
    // A loss of up to 1 dB counts as intact. Beyond that at least 1.5 is shown, which rounds away
    // from zero: -1.2 reads as "−2 dB", so a damaged hit never appears as a mere 1 dB.
    const auto hits =
        worstHitDb >= -1.0 ? juce::String("colpi intatti") : "colpi " + levelText(std::min(worstHitDb, -1.5));
    return between + ", " + hits;
}
} // namespace

juce::String learnedGainText(const keq::AntiBleedProposal& p)
{
    // A refusal replaces the whole text; a note, further down, only goes in front of it.
    if (!p.refusal.empty())
        return juce::String::fromUTF8(p.refusal.c_str());
    auto text = gains(p.levelDb, p.worstHitDb);
    if (p.lateHits == 1)
        text << ", 1 colpo apre tardi";
    else if (p.lateHits > 1)
        text << ", " << p.lateHits << " colpi aprono tardi";
    if (!p.note.empty())
        text = juce::String::fromUTF8(p.note.c_str()) + ": " + text;
    return text;
}

juce::String learnedRowText(const keq::AntiBleedProposal& p)
{
    // A row score below -1.0e8 is treated as no row to compare with.
    if (p.instrument < 0 || p.instrument >= keq::numAntiBleedPresets || p.rowScore < -1.0e8)
        return {};
    const juce::String name = keq::antiBleedPresets()[(std::size_t) p.instrument].name;
    if (p.isRow)
        return "come la riga " + name;
    // The 0.0 is only a filler for the hits: the text is cut at the first comma, so -9 leaves "−9
    // dB tra i colpi" and says nothing about the row's hits.
    return "riga " + name + ": " + gains(p.rowLevelDb, 0.0).upToFirstOccurrenceOf(",", false, false);
}

int listenInstrument(const EQProcessor& proc)
{
    const auto* v = proc.apvts.state.getPropertyPointer("ab_inst");
    if (v == nullptr)
        return keq::unknownInstrument;
    const double d = (double) *v;
    // Finite values are held between 0 and customInstrument, so -3 becomes 0; NaN or infinity
    // counts as the custom choice.
    return std::isfinite(d) ? juce::jlimit(0, keq::customInstrument, (int) d) : keq::customInstrument;
}

juce::String learnedAntiBleedText(const keq::AntiBleedProposal& proposal)
{
    // Rounding again changes nothing, so a proposal that is already rounded gives the same text.
    const auto p = learnedAntiBleedAsShown(proposal);
    return "strumento " + range(p.detLo, p.detHi) + ", zona " + range(p.zoneLo, p.zoneHi) + ", soglia " +
           juce::String(juce::roundToInt(p.thrDb)) + " dB";
}
