#pragma once

#include "Engine.h"
#include "Lanes.h"

#include <algorithm>
#include <cmath>

namespace keq::detail
{
// One frame of the dynamics detector: the mean square of the band signal
// over the channels, followed with the attack coefficient while rising and
// the release coefficient while falling.
template <int C> inline double levelStep(double level, const double (&frame)[2], double att, double rel)
{
    double sum = 0.0;
    for (int ch = 0; ch < C; ++ch)
        sum += frame[ch] * frame[ch];
    const double mean = sum / C;
    const double coef = level < mean ? att : rel;
    return coef * level + (1.0 - coef) * mean;
}

// The dynamics detector over n frames, a levelStep per frame: the frame
// reference's form.
template <int C> void followLevel(Engine::BandState& st, const double (*a)[2], int n)
{
    double level = st.level;
    const double att = st.attCoef, rel = st.relCoef;
    for (int i = 0; i < n; ++i)
        level = levelStep<C>(level, a[i], att, rel);
    st.level = level;
}

// What each frame of a chunk gives levelStep whichever way it goes: the mean
// square and its shares (1 - att)·mean and (1 - rel)·mean. None of them waits
// for the level, so they are worked out ahead of the recursion.
struct LevelInputs
{
    alignas(16) double mean[Engine::maxChunk];
    alignas(16) double attMean[Engine::maxChunk];
    alignas(16) double relMean[Engine::maxChunk];
};

// The inputs of n frames of band signal a; with from, of from - a instead
// (a high shelf's band signal is its input less the low-pass).
template <int C>
void levelInputs(const double (*a)[2], const double (*from)[2], int n, double att, double rel,
                 LevelInputs& in)
{
    const double keepAtt = 1.0 - att, keepRel = 1.0 - rel;
    for (int i = 0; i < n; ++i)
    {
        double sum = 0.0;
        for (int ch = 0; ch < C; ++ch)
        {
            const double s = from != nullptr ? from[i][ch] - a[i][ch] : a[i][ch];
            // levelStep's sum starts from 0, and 0 + s·s is s·s for every s
            // (a square is never -0)
            sum = ch == 0 ? s * s : sum + s * s;
        }
        const double mean = sum / C;
        in.mean[i] = mean;
        in.attMean[i] = keepAtt * mean;
        in.relMean[i] = keepRel * mean;
    }
}

// levelStep over n frames from their inputs. Both ways of a step are worked
// out and the comparison picks one, so only a multiply and an add wait for
// the level before the next step, and the signal never steers a branch.
inline Low followStep(Low level, const LevelInputs& in, int i, Low att, Low rel)
{
    return whereLess(level, loadLow(in.mean + i), att * level + loadLow(in.attMean + i),
                     rel * level + loadLow(in.relMean + i));
}

inline double followInputs(double level, const LevelInputs& in, int n, double att, double rel)
{
    Low l = low(level);
    const Low a = low(att), r = low(rel);
    for (int i = 0; i < n; ++i)
        l = followStep(l, in, i, a, r);
    return value(l);
}

// The band's gain ramp (exactly ChunkPath.h's ramp) over nRamp frames beside
// the detector over nFollow frames of whatever chunk in inputs: the two
// recursions are independent, and side by side each waits less for its own
// previous step. Returns the last gain; level moves on.
inline double rampBesideLevel(double v, double target, double k, double* gain, int nRamp, double& level,
                              const LevelInputs& in, int nFollow, double att, double rel)
{
    if (rampStays(v, target, k))
    {
        for (int i = 0; i < nRamp; ++i)
            gain[i] = v;
        level = followInputs(level, in, nFollow, att, rel);
        return v;
    }
    Low g = low(v), l = low(level);
    const Low t = low(target), kk = low(k), a = low(att), r = low(rel);
    const int both = std::min(nRamp, nFollow);
    int i = 0;
    for (; i < both; ++i)
    {
        g = g + (t - g) * kk;
        store(gain + i, g);
        l = followStep(l, in, i, a, r);
    }
    for (int j = i; j < nRamp; ++j)
    {
        g = g + (t - g) * kk;
        store(gain + j, g);
    }
    for (int j = i; j < nFollow; ++j)
        l = followStep(l, in, j, a, r);
    level = value(l);
    return value(g);
}

#if KESSO_WIDE_LANES
// followInputs and rampBesideLevel with fused multiply-adds, for the fused
// lanes: within a unit in the last place per step (avx/DetectorFma.cpp).
double followInputsFused(double level, const LevelInputs& in, int n, double att, double rel);
double rampBesideLevelFused(double v, double target, double k, double* gain, int nRamp, double& level,
                            const LevelInputs& in, int nFollow, double att, double rel);
// The gain ramp over n frames from v, toward targets[c] over chunk c, mixed
// straight into x through a fade at rest: x += gain·fade·a. Returns the last gain.
double rampMixFused(double v, const double* targets, double k, double fade, const double (*a)[2],
                    double (*x)[2], int n);
#endif

// The gain ramp and the detector over the same n frames. Returns the last gain.
template <int C>
[[gnu::noinline]] double rampFollowingLevel(Engine::BandState& st, double k, double* gain,
                                            const double (*a)[2], int n)
{
    LevelInputs in;
    levelInputs<C>(a, nullptr, n, st.attCoef, st.relCoef, in);
    double level = st.level;
    const double v =
        rampBesideLevel(st.gainM1, st.gainM1Target, k, gain, n, level, in, n, st.attCoef, st.relCoef);
    st.level = level;
    return v;
}

// A steep bell shapes the sound with its own sections; its band-pass cascade
// only feeds the detector and the saturation, so it runs only while one of
// them reads it. Called with the band's state after its design for the chunk.
inline bool bandSignalRead(const Engine::BandState& st, bool dyn)
{
    return dyn || Engine::saturating(st);
}

// Before a steep bell's chunk: a cascade read again after a rest starts from
// cleared memories, not from what it held when it stopped (which the signal
// has long left behind); the detector and the harmonic weights glide from
// there as they do after any change.
inline void wakeBandPass(Engine::BandState& st, bool read)
{
    if (!read)
        st.bandPassResting = true;
    else if (st.bandPassResting)
    {
        for (auto& section : st.mem.bp)
            for (auto& s : section)
                s[0] = s[1] = 0.0;
        st.bandPassResting = false;
    }
}
} // namespace keq::detail
