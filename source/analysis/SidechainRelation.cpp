/*
 * Learns the ratio that tells a track's own hits from bleed in its sidechain. The followers of the
 * anti-bleed's detector run over the whole signal first and leave a trace that is nonzero only
 * where a rise would restart the hold. Sidechain hits then read the trace's maximum in a short
 * window: with an own hit close by it can lower the quietest shared relation, with none near it
 * can raise the loudest bleed. The ratio is set from whichever of the two levels were found.
 */
#include "analysis/SidechainRelation.h"

#include "dsp/AntiBleed.h"

#include <algorithm>
#include <cmath>

namespace keq
{
namespace
{
// Below this the sidechain carries nothing to compare with.
constexpr double sidechainFloor = 1e-4;

double ms(double v, double fs)
{
    return v * 0.001 * fs;
}

double dbOf(double ratio)
{
    return 20.0 * std::log10(ratio);
}

double fromDb(double db)
{
    return std::pow(10.0, db / 20.0);
}

// The relation the detector sees at every sample where a rise would restart
// its hold (0 elsewhere), from the same followers the anti-bleed runs.
std::vector<float> relationTrace(const float* mono, const float* sidechain, std::size_t n, double fs,
                                 double detLo, double detHi)
{
    AntiBleed::Params p;
    p.detLo = (float) detLo;
    p.detHi = (float) detHi;
    double lo = 40.0, hi = 100.0;
    // The edges go through the clamping that process() applies, so a NaN or crossed pair gives the
    // band the section would really run with.
    AntiBleed::detectorEdges(p, lo, hi);
    AntiBleed::DetectorBand band;
    band.setEdges(lo, hi, fs);
    // The peak decays over one and a half periods of the lower edge, but no faster than 10 ms:
    // 37.5 ms at 40 Hz, 10 ms from 150 Hz up.
    const double peakDecay = std::exp(-1.0 / (fs * std::max(1.5 / std::max(lo, 20.0), 0.01)));
    const double scDecay = std::exp(-1.0 / (fs * 0.03));
    const double slowSpeed = 1.0 - std::exp(-1.0 / (fs * 0.04));

    std::vector<float> trace(n, 0.0f);
    double peak = 0.0, slow = 0.0, scPeak = 0.0;
    for (std::size_t i = 0; i < n; ++i)
    {
        // Non-finite samples count as silence; one NaN would otherwise stay in the followers'
        // feedback.
        const double x = std::isfinite(mono[i]) ? (double) mono[i] : 0.0;
        const double s = std::isfinite(sidechain[i]) ? (double) sidechain[i] : 0.0;
        scPeak = std::max(std::abs(s), scPeak * scDecay);
        peak = std::max(std::abs(band.filter(x)), peak * peakDecay);
        slow += (peak - slow) * slowSpeed;
        // The jump test of AntiBleed::detect(): the peak must stand about 4 dB (a factor of 1.6)
        // over its 40 ms average.
        if (peak > 1.6 * slow && scPeak > sidechainFloor)
            trace[i] = (float) (peak / scPeak);
    }
    return trace;
}

// A window reaching past either end of the trace is cut to it. A result of 0 means that no sample
// in it would restart the hold.
double largestOver(const std::vector<float>& trace, double from, double to)
{
    const auto a = (std::size_t) std::clamp(from, 0.0, (double) trace.size());
    const auto b = (std::size_t) std::clamp(to, 0.0, (double) trace.size());
    float best = 0.0f;
    for (std::size_t i = a; i < b; ++i)
        best = std::max(best, trace[i]);
    return best;
}
} // namespace

SidechainRelation learnSidechainRelation(const float* mono, const float* sidechain, std::size_t n,
                                         double sampleRate, double detLo, double detHi,
                                         const std::vector<Onset>& ownHits,
                                         const std::vector<Onset>& sidechainHits)
{
    SidechainRelation r;
    if (mono == nullptr || sidechain == nullptr || n == 0 || !std::isfinite(sampleRate) ||
        sampleRate < 1000.0 || sampleRate > 1.0e6 || sidechainHits.empty())
        return r;
    const double fs = sampleRate;
    const auto trace = relationTrace(mono, sidechain, n, fs, detLo, detHi);

    const auto ownNear = [&](double at, double before, double after) -> const Onset*
    {
        for (const auto& o : ownHits)
            if ((double) o.at >= at - before && (double) o.at <= at + after)
                return &o;
        return nullptr;
    };

    double bleed = 0.0, shared = 1.0e30;
    // A sidechain hit whose nearest own hit is more than 10 ms away, yet within 50 ms before or 30
    // ms after, joins neither group: its window could catch the own hit's rise.
    for (const auto& s : sidechainHits)
    {
        const double at = (double) s.at;
        if (const Onset* o = ownNear(at, ms(10.0, fs), ms(10.0, fs)))
        {
            // The own hit must restart the hold while it rises: its first 5 ms.
            const double from = std::min(at, (double) o->at);
            const double v = largestOver(trace, from, (double) o->at + ms(5.0, fs));
            if (v > 0.0)
            {
                shared = std::min(shared, v);
                ++r.sharedHits;
            }
        }
        else if (ownNear(at, ms(50.0, fs), ms(30.0, fs)) == nullptr)
        {
            // A bleed hit must never restart it, over all of its attack.
            const double v = largestOver(trace, at, at + ms(50.0, fs));
            bleed = std::max(bleed, v);
            ++r.bleedHits;
        }
    }

    double ratio = 0.5;
    if (r.sharedHits > 0)
        r.sharedDb = (float) dbOf(shared);
    if (r.bleedHits > 0 && bleed > 0.0)
        r.bleedDb = (float) dbOf(bleed);
    const bool haveBleed = r.bleedHits > 0 && bleed > 0.0;
    if (r.sharedHits > 0 && haveBleed)
    {
        // With shared at 2 and bleed at 0.5 the gap is 12 dB and the ratio their geometric mean,
        // 1. With both at 0.5 the gap is 0 dB and the ratio sits 3 dB under shared, at about 0.35.
        if (dbOf(shared) - dbOf(bleed) >= sidechainLeastGapDb)
            ratio = std::sqrt(shared * bleed);
        else
        {
            r.overlap = true;
            ratio = shared * fromDb(-sidechainOverlapMarginDb);
        }
    }
    else if (r.sharedHits > 0)
        ratio = shared * fromDb(-sidechainSharedMarginDb);
    else if (haveBleed)
        ratio = bleed * fromDb(sidechainBleedMarginDb);
    else
        return r;

    r.learned = true;
    r.ratio = (float) std::clamp(ratio, AntiBleed::minScRatio, AntiBleed::maxScRatio);
    return r;
}
} // namespace keq
