#include "CleanColour.h"
#include "Engine.h"
#include "dsp/BandDesign.h"
#include "dsp/Maths.h"

#include <algorithm>
#include <cmath>
#include <limits>

// A band's state between chunks: the glides of frequency and Q, the designs
// they call for, the gain, dynamics and saturation targets, and the cache
// that lets a settled band skip all of it.

namespace keq
{
namespace
{
constexpr double harmonicWeights[3][4] = {
    {1.0, 0.25, 0.35, 0.0}, // Valvola
    {0.15, 1.0, 0.0, 0.3},  // Nastro
    {0.7, 0.6, 0.15, 0.1},  // Caldo
};

// Below this distance in the log domain a glide has arrived; the exponential
// approach would otherwise stall a few ulps short and keep costing a log and
// an exp per chunk for ever.
constexpr double glideArrived = 1e-9;

// Exponential glide in the log domain toward target; lnTarget = log(target).
double glide(double current, double target, double lnTarget, double k)
{
    if (current == target)
        return current;
    const double lc = std::log(current);
    const double next = lc + k * (lnTarget - lc);
    if (std::abs(lnTarget - next) < glideArrived)
        return target;
    return std::exp(next);
}

// The time constant of a frequency and Q glide: no faster than the band's
// filters can follow. A section near f with quality Q rings for about Q/(pi f),
// and a wide low band reaches down to its lower edge, whose slowest poles
// decay over about 1/f_low. Coefficients moved much faster than that leave
// the memories holding a state the new design amplifies.
double glideSeconds(int type, double f, double q)
{
    double lowEdge = f, sectionQ = q;
    if (type == bandType::bell)
    {
        // f·e^-asinh(x) with x = 1/(2Q), the bell's lower edge
        const double x = 0.5 / q;
        lowEdge = f * (std::sqrt(x * x + 1.0) - x);
    }
    else if (isShelf(type))
        sectionQ = shelfSectionQ(q);
    else
        sectionQ = 0.0; // a cut's sections ignore the band's Q
    return std::max({0.03, 1.0 / lowEdge, 2.0 * sectionQ / (pi * f)});
}

bool movedBeyond(double current, double designed)
{
    return std::abs(current - designed) > 1e-4 * designed;
}

void clearMemories(Engine::BandState& st)
{
    st.mem = Engine::BandState::Memory{};
    ++st.clears;
}

bool sameBand(const Band& a, const Band& b)
{
    return a.on == b.on && a.type == b.type && a.freq == b.freq && a.gain == b.gain && a.q == b.q &&
           a.slope == b.slope && a.shape == b.shape && a.dyn == b.dyn && a.thr == b.thr &&
           a.range == b.range && a.att == b.att && a.rel == b.rel && a.sat == b.sat && a.drive == b.drive &&
           a.satType == b.satType && a.isAuto == b.isAuto && a.harmonics == b.harmonics;
}

// The gain change in dB the detector asks for: nothing up to 3 dB under the
// threshold, then a soft knee into 0.6 dB per dB from 3 dB over it, never
// past the range R.
double kneeDb(double level, double thr, double R)
{
    const double E = 10.0 * std::log10(level + 1e-24) - thr;
    const double k = E > 3.0 ? E : (E > -3.0 ? (E + 3.0) * (E + 3.0) / 12.0 : 0.0);
    const double sign = R > 0.0 ? 1.0 : (R < 0.0 ? -1.0 : 0.0);
    return sign * std::min(std::abs(R), 0.6 * k);
}

// Where kneeDb's answer is known without the logarithm. At or under
// quietBelow, 10·log10 of the level is over 4e-6 dB under thr - 3; at or over
// fullAbove, over 4e-6 dB above where 0.6·E reaches |R| (and above thr + 3).
// Within the bounds on thr and R the logarithm, the product and the
// difference round by a few 1e-12 dB at most (the edges themselves by far
// less than the 1e-6 they are moved by), so E falls on the same side as the
// exact value: the knee gives exactly 0 (with the sign of R) or exactly R.
void refreshKnee(Engine::BandState::Knee& c, double thr, double R)
{
    if (c.thr == thr && c.range == R)
        return;
    c.thr = thr;
    c.range = R;
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    const bool bounded = std::abs(thr) <= 1000.0 && std::abs(R) <= 1000.0 && R != 0.0;
    c.quietBelow = bounded ? std::pow(10.0, (thr - 3.0) / 10.0) * (1.0 - 1e-6) : nan;
    c.fullAbove =
        bounded ? std::pow(10.0, (thr + std::max(3.0, std::abs(R) / 0.6)) / 10.0) * (1.0 + 1e-6) : nan;
}

// The gain change in dB of a dynamic band for its detector's level; R is its
// range times the auto amount.
double dynamicsDb(Engine::BandState& st, const Band& band, double R)
{
    if (band.trig == trigger::betweenHits)
        return R * clampd(st.level, 0.0, 1.0); // the level is the share of the range
    if (R == 0.0)
        return 0.0; // what the knee gives for either zero, whatever the level
    auto& c = st.knee;
    refreshKnee(c, band.thr, R);
    const double s = st.level + 1e-24;
    if (s <= c.quietBelow)
        return R > 0.0 ? 0.0 : -0.0;
    if (s >= c.fullAbove)
        return R;
    return kneeDb(st.level, band.thr, R);
}

// The gain target for a total gain of T dB; the power only when T moved.
void aimGain(Engine::BandState& st, double T)
{
    if (T != st.cache.totalDb)
    {
        st.cache.totalDb = T;
        st.gainM1Target = std::pow(10.0, T / 20.0) - 1.0;
    }
}

// A band's generator changed: the other one's memories mean nothing to it.
void switchHarmonics(Engine::BandState& st, int kind)
{
    auto& h = st.harm;
    if (h.kind == kind)
        return;
    if (h.kind != -1)
    {
        auto& m = st.mem;
        for (int c = 0; c < 2; ++c)
        {
            m.satEnv[c] = m.dcIn[c] = m.dcOut[c] = 0.0;
            m.satLast[0][c] = m.satLast[1][c] = m.satMeans[0][c] = m.satMeans[1][c] = m.satRest[c] = 0.0;
        }
        detail::restCleanColour(st);
    }
    h.kind = kind;
    // Where the clean generator fades harmonic k out, by cos(w) of its
    // signal: from k·f at 0.4·fs to 0.45·fs, as the band's frequency does
    // it. Linear in cos(w), which over these frequencies lies above the
    // same fade linear in f, so that for a tone at the band's frequency the
    // band's own fade is the lower one.
    for (int k = 2; k <= 5; ++k)
    {
        const double from = std::cos(2.0 * pi * 0.4 / k), to = std::cos(2.0 * pi * 0.45 / k);
        h.fadeEnd[k - 2] = to;
        h.fadeSlope[k - 2] = 1.0 / (from - to);
    }
}

void settle(Engine::BandState::Cache& c, const Band& band, const Settings& set)
{
    c.settled = true;
    c.band = band;
    c.autoAmt = set.autoAmt;
}

// Coefficients that depend only on the chunk length and the sample rate.
void refreshChunkCache(Engine::BandState::Cache& c, double fs, int n)
{
    if (c.fs == fs && c.n == n)
        return;
    if (c.fs != fs)
    {
        c.att = c.rel = -1.0;
        c.satFreq = -1.0;
        c.satRefFreq = -1.0;
    }
    c.fs = fs;
    c.n = n;
    c.kGlide = 1.0 - std::exp(-n / (0.03 * fs));
    c.kSteep = 1.0 - std::exp(-n / (fs * 0.003));
    c.kHarm = 1.0 - std::exp(-n / (fs * 0.02));
}
} // namespace

void Engine::resetState(BandState& st)
{
    st = BandState{};
}

void Engine::restartSettled(BandState& st, const Band& band, const Settings& set,
                            std::atomic<float>& published) const
{
    resetState(st);
    published.store(0.0f, std::memory_order_relaxed);
    if (!band.on)
        return;
    prepareBand(st, band, set, maxChunk, published);
    st.fade = st.fadeTarget;
    st.gainM1 = st.gainM1Target;
}

void Engine::prepareBand(BandState& st, const Band& band, const Settings& set, int n,
                         std::atomic<float>& published) const
{
    if (design(st, band, set, n, published) && onDesign)
        onDesign(st);
}

bool Engine::design(BandState& st, const Band& band, const Settings& set, int n,
                    std::atomic<float>& published) const
{
    st.fadeTarget = band.on ? 1.0 : 0.0;
    if (!st.active)
    {
        if (!band.on)
            return false;
        resetState(st);
        st.fadeTarget = 1.0;
        st.active = true;
    }

    // A settled band asked again with the same values: every step below would
    // leave the state as it is.
    auto& cache = st.cache;
    if (cache.settled && cache.fs == fs && cache.n == n && sameBand(band, cache.band) &&
        set.autoAmt == cache.autoAmt)
    {
        if (!band.dyn || isCut(st.lastType))
        {
            published.store(0.0f, std::memory_order_relaxed);
            return false;
        }
        // only the detector moves, and with it the gain
        const double a = band.isAuto ? (double) set.autoAmt : 1.0;
        const double D = dynamicsDb(st, band, a * band.range);
        published.store((float) D, std::memory_order_relaxed);
        aimGain(st, D + a * band.gain);
        return true;
    }
    cache.settled = false;

    if (band.type != st.lastType || band.slope != st.lastSlope || band.shape != st.lastShape)
    {
        if (st.lastType != -1)
            clearMemories(st);
        st.lastType = band.type;
        st.lastSlope = band.slope;
        st.lastShape = band.shape;
        st.fresh = true;
    }

    refreshChunkCache(cache, fs, n);

    const double targetFreq = designFreq(band.freq, fs);
    const double targetQ = designQ(band.q);

    // A fresh band is always designed: its sections may belong to another
    // type even when frequency and Q equal the last design.
    bool redesign = st.fresh;
    // A new design of a band that had one (a change of type, slope or shape)
    // takes its gain at once, as the steep bell's gain does: the smoothed
    // gain may be one of long ago, kept while the band was a cut.
    const bool snapGain = st.fresh && st.designedFreq > 0.0;
    if (st.fresh)
    {
        st.curFreq = targetFreq;
        st.curQ = targetQ;
    }
    else
    {
        if (cache.targetFreq != targetFreq)
        {
            cache.targetFreq = targetFreq;
            cache.lnTargetFreq = std::log(targetFreq);
        }
        if (cache.targetQ != targetQ)
        {
            cache.targetQ = targetQ;
            cache.lnTargetQ = std::log(targetQ);
        }
        double k = cache.kGlide;
        if (st.curFreq != targetFreq || st.curQ != targetQ)
        {
            // The slower of where the glide stands and where it goes is the
            // slowest of the whole way: along a log-domain glide the lower
            // edge is lowest and Q/f highest at one end or the other.
            const double tau = std::max(glideSeconds(st.lastType, st.curFreq, st.curQ),
                                        glideSeconds(st.lastType, targetFreq, targetQ));
            if (tau > 0.03)
                k = 1.0 - std::exp(-n / (tau * fs));
        }
        st.curFreq = glide(st.curFreq, targetFreq, cache.lnTargetFreq, k);
        st.curQ = glide(st.curQ, targetQ, cache.lnTargetQ, k);
        redesign = movedBeyond(st.curFreq, st.designedFreq) || movedBeyond(st.curQ, st.designedQ);
    }

    const int type = st.lastType;
    if (redesign)
    {
        const double fn = normalisedFreq(st.curFreq, fs);
        if (isCut(type))
            st.cutCount = designCut(type, st.lastSlope, fn, st.cut);
        else if (isShelf(type))
            st.shelf = designShelf(fn, st.curQ);
        else
            st.bpCount = designBandPasses(st.lastShape, fn, st.curQ, st.k0, st.k1, st.k2);
        st.designedFreq = st.curFreq;
        st.designedQ = st.curQ;
        ++st.designs[0];
    }

    if (isCut(type))
    {
        published.store(0.0f, std::memory_order_relaxed);
        st.fresh = false;
        if (st.curFreq == targetFreq && st.curQ == targetQ)
            settle(cache, band, set);
        return true;
    }

    // Dynamics and gain.
    const double a = band.isAuto ? (double) set.autoAmt : 1.0;
    double D = 0.0;
    if (band.dyn)
    {
        const double att = std::max((double) band.att, 0.1);
        const double rel = std::max((double) band.rel, 1.0);
        if (att != cache.att || rel != cache.rel)
        {
            cache.att = att;
            cache.rel = rel;
            st.attCoef = std::exp(-1.0 / (att * 0.001 * fs));
            st.relCoef = std::exp(-1.0 / (fs * rel * 0.001));
        }
        D = dynamicsDb(st, band, a * band.range);
    }
    published.store((float) D, std::memory_order_relaxed);
    const double T = D + a * band.gain;
    aimGain(st, T);
    if (snapGain)
        st.gainM1 = st.gainM1Target;

    const bool steep = type == bandType::bell && st.lastShape >= 1;
    if (steep)
    {
        st.steepGainDb = st.fresh ? T : st.steepGainDb + (T - st.steepGainDb) * cache.kSteep;
        if (redesign || std::abs(st.steepGainDb - st.steepDesignedGainDb) > 0.005)
        {
            st.steepCount =
                steepBell(normalisedFreq(st.curFreq, fs), st.curQ, st.steepGainDb, st.lastShape, st.steep);
            st.steepDesignedGainDb = st.steepGainDb;
            ++st.designs[1];
        }
    }

    if (st.curFreq != cache.satFreq)
    {
        cache.satFreq = st.curFreq;
        st.satEnvCoef = 1.0 - std::exp(-1.0 / (std::max(2.0 / st.curFreq, 0.003) * fs));
        st.dcPole = 1.0 - 94.24777960769379 / fs;
        // At or near DC the energy says nothing of the amplitude: under 10 Hz
        // it is taken as too small, never as too large, and the polynomials'
        // input rests at its limits as the folded one's does.
        const double w = 2.0 * pi * 10.0 / fs;
        st.harm.sin2Floor = w * w;
        // The clean colour's means follow the band's input over 3 ms, a group
        // of frames at a time.
        st.harm.colourKeep = std::exp(-detail::cleanColourGroup / (0.003 * fs));
        st.harm.colourGain = (1.0 - st.harm.colourKeep) / detail::cleanColourGroup;
    }

    // Saturation weights: each harmonic fades out as k times the band's
    // frequency nears 0.45·fs. The clean generator holds each one under the
    // same fade by the frequency of its signal, frame by frame (Engine.h),
    // from the weight without any fade.
    const double d = band.sat ? clampd(band.drive / 100.0, 0.0, 1.0) * 0.6 : 0.0;
    const double f = type == bandType::highShelf ? st.curFreq * 1.5 : st.curFreq;
    const int satType = std::clamp(band.satType, 0, 2);
    if (d != cache.satDrive || f != cache.satRefFreq || satType != cache.satType)
    {
        cache.satDrive = d;
        cache.satRefFreq = f;
        cache.satType = satType;
        for (int k = 2; k <= 5; ++k)
        {
            st.harm.fullTarget[k - 2] = d * harmonicWeights[satType][k - 2];
            cache.harmTarget[k - 2] =
                d * harmonicWeights[satType][k - 2] * clampd((0.45 * fs - k * f) / (0.05 * fs), 0.0, 1.0);
        }
    }
    const double kh = st.fresh ? 1.0 : cache.kHarm;
    for (int k = 0; k < 4; ++k)
        st.h[k] += (cache.harmTarget[k] - st.h[k]) * kh;
    switchHarmonics(st, band.harmonics == harmonics::clean ? harmonics::clean : harmonics::folded);
    const bool clean = st.harm.kind == harmonics::clean;
    if (clean)
    {
        for (int k = 0; k < 4; ++k)
            st.harm.full[k] += (st.harm.fullTarget[k] - st.harm.full[k]) * kh;
        // A generator at rest measures nothing: it starts again from silence,
        // not from a signal long gone.
        if (!saturating(st))
            for (int c = 0; c < 2; ++c)
                st.mem.satLast[0][c] = st.mem.satLast[1][c] = st.mem.satMeans[0][c] = st.mem.satMeans[1][c] =
                    st.mem.satRest[c] = 0.0;
    }

    st.fresh = false;

    // Settled when the glides have arrived and no smoothed value would move
    // at the next chunk but the gain the detector asks for (which a steep
    // bell's sections follow).
    bool still = !(band.dyn && steep) && st.curFreq == targetFreq && st.curQ == targetQ;
    for (int k = 0; k < 4 && still; ++k)
        still = rampStays(st.h[k], cache.harmTarget[k], cache.kHarm) &&
                (!clean || rampStays(st.harm.full[k], st.harm.fullTarget[k], cache.kHarm));
    if (still && steep)
        still = rampStays(st.steepGainDb, T, cache.kSteep);
    if (still)
        settle(cache, band, set);
    return true;
}

} // namespace keq
