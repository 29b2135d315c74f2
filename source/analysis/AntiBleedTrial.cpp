#include "analysis/AntiBleedTrial.h"

#include "dsp/AntiBleed.h"

#include <algorithm>
#include <cmath>

namespace keq
{
namespace
{
double peakOver(const std::vector<float>& x, std::size_t from, std::size_t to)
{
    double m = 0.0;
    for (std::size_t i = from; i < std::min(to, x.size()); ++i)
        m = std::max(m, (double) std::fabs(x[i]));
    return m;
}

double energyOver(const std::vector<float>& x, std::size_t from, std::size_t to)
{
    double e = 0.0;
    for (std::size_t i = from; i < std::min(to, x.size()); ++i)
        e += (double) x[i] * (double) x[i];
    return e;
}

// Where the rise to the peak of [from, to) starts: from the peak back, 1 ms
// at a time, while the level keeps falling, but not before lo.
std::size_t riseStart(const std::vector<float>& x, std::size_t lo, std::size_t from, std::size_t to,
                      std::size_t step)
{
    to = std::min(to, x.size());
    std::size_t at = from;
    for (std::size_t i = from; i < to; ++i)
        if (std::fabs(x[i]) > std::fabs(x[at]))
            at = i;
    double level = std::fabs(x[std::min(at, x.size() - 1)]);
    while (at >= lo + step && step > 0)
    {
        const double before = peakOver(x, at - step, at);
        if (!(before < level))
            break;
        level = before;
        at -= step;
    }
    return at;
}

// The first sample of [from, to) within 20 dB of that stretch's peak.
std::size_t strokeStart(const std::vector<float>& x, std::size_t from, std::size_t to)
{
    to = std::min(to, x.size());
    const double edge = 0.1 * peakOver(x, from, to);
    for (std::size_t i = from; i < to; ++i)
        if (std::fabs(x[i]) >= edge)
            return i;
    return from;
}

double ratioDb(double out, double ref, double floor)
{
    return 10.0 * std::log10((out + floor) / (ref + floor));
}
} // namespace

int lookSamplesOf(int lookIndex, double fs)
{
    static const int lookMs[] = {0, 2, 5, 10};
    return (int) std::lround(lookMs[std::clamp(lookIndex, 0, 3)] * 0.001 * fs);
}

TrialResult tryAntiBleed(const float* mono, std::size_t n, double fs, const float* sc,
                         const std::vector<std::size_t>& hits, std::size_t heard, const AntiBleedProposal& p,
                         const TrialStrokes* unfound)
{
    TrialResult r;
    if (mono == nullptr || n == 0 || !(fs >= 1000.0 && fs <= 1.0e6) || hits.empty())
        return r;
    AntiBleed::Params a;
    a.on = true;
    a.mode = p.sidechain && sc != nullptr ? 1 : 0;
    a.detLo = p.detLo;
    a.detHi = p.detHi;
    a.zoneLo = p.zoneLo;
    a.zoneHi = p.zoneHi;
    a.thrDb = p.thrDb;
    a.scThrDb = p.scThrDb;
    a.scRatio = p.scRatio;
    a.rangeDb = p.rangeDb;
    a.holdMs = p.holdMs;
    a.relMs = p.relMs;
    a.lookSamples = lookSamplesOf(p.lookIndex, fs);
    // Run on the all-pass split, whose outside parts never move, for what
    // the zone does between the hits: the untouched split the proposal is
    // applied with also lowers the track just outside the zone's edges at
    // moderate reductions, which the level between the hits would count as
    // bleed removed when it is the instrument's own ringing. The strokes are
    // judged as the untouched split gives them, g d + (1 - g) outside, which
    // is the all-pass output plus g (d - its reference): there the parts
    // outside the zone that it lowers are heard too.
    a.split = AntiBleed::ZoneSplit::allPass;

    std::vector<float> out(mono, mono + n), ref(n), closed(n), gain(n);
    AntiBleed ab;
    ab.prepare(fs);
    constexpr std::size_t block = 512;
    for (std::size_t at = 0; at < n; at += block)
    {
        const int len = (int) std::min(block, n - at);
        ab.process(out.data() + at, nullptr, len, a.mode == 1 ? sc + at : nullptr, nullptr, a,
                   ref.data() + at, nullptr, closed.data() + at, gain.data() + at);
    }
    const auto look = (std::size_t) a.lookSamples;
    std::vector<float> dry(n, 0.0f), kept(n);
    for (std::size_t i = look; i < n; ++i)
        dry[i] = mono[i - look];
    for (std::size_t i = 0; i < n; ++i)
        kept[i] = out[i] + gain[i] * (dry[i] - ref[i]);

    const auto ms = [fs](double v) { return (std::size_t) std::lround(v * 0.001 * fs); };
    const std::size_t early = ms(4);
    const std::size_t end = std::min(heard, n > look ? n - look : 0);
    // The hits' own stretch: from just before the onset to 80 ms on, or to
    // the next hit; the rest is between the hits.
    std::vector<char> own(end, 0);
    // A stroke's change over its first 5 and 30 ms. A found onset can sit a
    // few ms after the stroke's first sound: the windows start that much
    // earlier, so a zone that opens on the transient but after the stroke
    // began is seen as late. They reach 5 and 30 ms past where the stroke
    // comes within 20 dB of its peak: a found onset a few ms early then
    // still judges the stroke, not only the bleed ducked just before it.
    std::size_t rise = 0; // where the stroke last judged rises
    const auto change = [&](std::size_t h, double& c5, double& c30)
    {
        // A found onset a few ms late is judged from where its stroke rises.
        const std::size_t onset = h + look;
        rise = riseStart(dry, onset > ms(10) ? onset - ms(10) : 0, onset > early ? onset - early : 0,
                         onset + ms(12), ms(1));
        const std::size_t start = std::min(onset > early ? onset - early : 0, rise);
        const std::size_t from = std::max(h + look, strokeStart(dry, start, h + look + ms(12)));
        c5 = 20.0 * std::log10((peakOver(kept, start, from + ms(5)) + 1e-9) /
                               (peakOver(dry, start, from + ms(5)) + 1e-9));
        c30 = 20.0 * std::log10((peakOver(kept, start, from + ms(30)) + 1e-9) /
                                (peakOver(dry, start, from + ms(30)) + 1e-9));
    };
    const auto markOwn = [&](std::size_t h, std::size_t next)
    {
        const std::size_t stop = std::min({h + ms(80), next > ms(2) ? next - ms(2) : 0, end});
        for (std::size_t i = h > early ? h - early : 0; i < std::max(stop, h + ms(30)) && i < end; ++i)
            own[i] = 1;
        return stop;
    };
    double sum5 = 0.0, sum30 = 0.0, sumTail = 0.0, counted = 0.0;
    int tails = 0;
    for (std::size_t k = 0; k < hits.size(); ++k)
    {
        const std::size_t h = hits[k];
        if (h + ms(30) >= end)
            break;
        const std::size_t stop = markOwn(h, k + 1 < hits.size() ? hits[k + 1] : end);
        double c5 = 0.0, c30 = 0.0;
        change(h, c5, c30);
        sum5 += std::min(0.0, c5);
        sum30 += std::min(0.0, c30);
        r.worstHitDb = std::min({r.worstHitDb, c5, c30});
        r.lateHits += c5 < -1.0 ? 1 : 0;
        // How long before its stroke rises the zone is open (within 1 dB):
        // a hit that opens only just in time is one a softer stroke opens
        // late.
        std::size_t open = std::min(rise, n - 1);
        while (open > 0 && rise - open < ms(12) && gain[open - 1] >= 0.89f)
            --open;
        r.thinHits += gain[std::min(rise, n - 1)] < 0.89f || rise - open < ms(thinLeadMs) ? 1 : 0;
        counted += 1.0;
        if (stop > h + ms(40))
        {
            sumTail += std::min(0.0, ratioDb(energyOver(kept, h + look + ms(30), stop + look),
                                             energyOver(dry, h + look + ms(30), stop + look), 1e-12));
            ++tails;
        }
    }
    if (counted == 0.0)
        return r;
    // The strokes the listen did not find count as hits by their weight; the
    // likelier ones are kept out of the level between the hits, where
    // ducking them would pass for bleed removed.
    double lost = 0.0, strokes = 0.0;
    if (unfound != nullptr)
        for (std::size_t k = 0; k < unfound->at.size() && k < unfound->weight.size(); ++k)
        {
            const std::size_t h = unfound->at[k];
            const double w = std::clamp(unfound->weight[k], 0.0, 1.0);
            if (h + ms(30) >= end || !(w > 0.0))
                continue;
            double c5 = 0.0, c30 = 0.0;
            change(h, c5, c30);
            sum5 += w * std::min(0.0, c5);
            sum30 += w * std::min(0.0, c30);
            counted += w;
            lost += w * std::min(0.0, c5);
            strokes += w;
            if (w >= 0.5)
                markOwn(h, k + 1 < unfound->at.size() ? unfound->at[k + 1] : end);
        }
    r.strokesLostDb = strokes > 0.0 ? lost / strokes : 0.0;
    r.thinShare = (double) r.thinHits / counted;
    r.hit5Db = sum5 / counted;
    r.hit30Db = sum30 / counted;
    r.tailDb = tails > 0 ? sumTail / tails : 0.0;

    // Between the hits, frame by frame: the mean change in dB of the 10 ms
    // frames. Summed energy would be the instrument's own ringing on after
    // its hits, which is where the zone stays open; the bleed is in the
    // frames after it.
    const std::size_t frame = std::max<std::size_t>(1, ms(10));
    double sumDb = 0.0, weights = 0.0, levelOut = 0.0, levelRef = 0.0;
    for (std::size_t at = 0; at + frame <= end; at += frame)
    {
        double eOut = 0.0, eRef = 0.0;
        std::size_t count = 0;
        for (std::size_t i = at; i < at + frame; ++i)
            if (!own[i])
            {
                eOut += (double) out[i + look] * (double) out[i + look];
                eRef += (double) ref[i + look] * (double) ref[i + look];
                ++count;
            }
        levelOut += eOut;
        levelRef += eRef;
        if (2 * count < frame || eRef < 1e-10 * (double) count)
            continue;
        const double w = std::sqrt(eRef / (double) count);
        sumDb += w * std::max(-trialweights::maxBleedDb, ratioDb(eOut, eRef, 1e-20));
        weights += w;
    }
    r.betweenDb = weights > 0.0 ? sumDb / weights : 0.0;
    r.levelDb =
        levelRef > 0.0 ? std::max(-trialweights::maxBleedDb, ratioDb(levelOut, levelRef, 1e-20)) : 0.0;

    // Re-openings: the detector lets go of the zone between two hits,
    // away from the start of either. In sidechain mode the zone also opens
    // when the sidechain falls quiet: only openings while it still sounds
    // count.
    std::vector<char> scLoud;
    if (a.mode == 1)
    {
        scLoud.assign(n, 0);
        const double decay = std::exp(-1.0 / (fs * 0.03)), thr = std::pow(10.0, p.scThrDb / 20.0);
        double peak = 0.0;
        for (std::size_t i = 0; i < n; ++i)
        {
            peak = std::max((double) std::fabs(std::isfinite(sc[i]) ? sc[i] : 0.0f), peak * decay);
            scLoud[i] = peak > thr ? 1 : 0;
        }
    }
    int gaps = 0, reopened = 0;
    for (std::size_t k = 0; k + 1 < hits.size() && hits[k + 1] < end; ++k)
    {
        ++gaps;
        const std::size_t from = hits[k] + ms(10),
                          to = hits[k + 1] > look + ms(3) ? hits[k + 1] - look - ms(3) : 0;
        bool wasClosed = false, opened = false;
        for (std::size_t i = from; i < to && i < n; ++i)
        {
            const bool c = closed[i] > 0.5f;
            opened = opened || (wasClosed && !c && (scLoud.empty() || scLoud[i]));
            wasClosed = c;
        }
        reopened += opened ? 1 : 0;
    }
    r.reopenPerGap = gaps > 0 ? (double) reopened / gaps : 0.0;

    namespace w = trialweights;
    r.score = -r.betweenDb + w::hit5 * r.hit5Db + w::hit30 * r.hit30Db + w::tail * r.tailDb -
              w::worstBeyondOneDb * std::max(0.0, -r.worstHitDb - 1.0) - w::reopen * r.reopenPerGap -
              w::thinLead * r.thinShare;
    return r;
}
} // namespace keq
