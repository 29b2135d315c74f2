/*
 * Applies one band to frames in place, cut into chunks of at most Engine::maxChunk. Within a chunk
 * the fade ramp moves first; a cut then crossfades between the input and its cascade and is done.
 * Other types form a band signal and a gain ramp, from which the output before the fade is built,
 * or take that output from the steep cascade; saturation adds harmonics to it and the fade mix
 * ends the pass. Filter memories, ramps and envelopes live in BandState, so chunks must come in
 * order of time. x has to keep the dry input until the closing mix, because the stages before it
 * read it.
 */
#include "ChunkPath.h"

#include "Cascades.h"
#include "CleanColour.h"
#include "Detector.h"
#include "Lanes.h"
#include "dsp/BandDesign.h"

#include <algorithm>

// The chunk path: a band's stages over a chunk of frames at once, on the lane
// types of Lanes.h, each stage a pass of its own so that the recursions of
// different sections overlap.

namespace keq
{
namespace detail
{
// A null ahead, ramped or terms makes the stage work out its own values. ahead[0] stands for the
// cut output or band signal, ahead[1] for the steep output, and the filter they replace is not run
// here, so its memories stay put. n may not exceed Engine::maxChunk, the size of the local arrays.
template <int C>
void runChunk(LaneChoice lanes, Engine::BandState& st, bool dyn, double (*x)[2], int n, double kFade,
              double kGain, double colour, const double (*const ahead[2])[2], const double* ramped,
              const ColourTerms* terms)
{
    using T = LaneOf<C>;
    // Null on purpose: its type alone picks the lane type for load and splat.
    T* const lane = nullptr;
    alignas(16) double fade[Engine::maxChunk];
    // Moved before any branch, so that a cut without sections still advances its fade although it
    // returns early.
    st.fade = ramp(st.fade, st.fadeTarget, kFade, fade, n);
    const double(*ahead0)[2] = ahead != nullptr ? ahead[0] : nullptr;
    const double(*ahead1)[2] = ahead != nullptr ? ahead[1] : nullptr;

    const int type = st.lastType;
    if (isCut(type))
    {
        if (st.cutCount == 0)
            return;
        alignas(16) double own[Engine::maxChunk][2];
        const double(*c)[2] = ahead0;
        if (c == nullptr)
        {
            runBQs<T>(lanes, st.cut, st.mem.cut, st.cutCount, x, nullptr, own, n);
            c = own;
        }
        // A fade of 0 leaves the input and 1 gives the cut: input 0.5, cut 0.1 and fade 0.25 make
        // 0.5 - 0.4 * 0.25 = 0.4.
        for (int i = 0; i < n; ++i)
        {
            const T v = load(lane, x[i]);
            store(x[i], v + (load(lane, c[i]) - v) * fade[i]);
        }
        return;
    }

    alignas(16) double ownGain[Engine::maxChunk];
    // Linear gain less one, so 0 adds nothing and 1 doubles the band signal. With ramped given,
    // st.gainM1 is left untouched here.
    const double* const gm1 = ramped != nullptr ? ramped : ownGain;
    alignas(16) double own[Engine::maxChunk][2];            // band signal, when computed here
    alignas(16) double b[Engine::maxChunk][2];              // band output before the fade
    const double(*a)[2] = ahead0 != nullptr ? ahead0 : own; // band signal

    const double h2 = st.h[0], h3 = st.h[1], h4 = st.h[2], h5 = st.h[3];
    const bool saturate = Engine::saturating(st);
    const bool steep = !isShelf(type) && st.lastShape > 0;

    // The band signal first, so that with dynamics the gain ramp and the
    // detector (two independent recursions) can run side by side.
    if (isShelf(type))
    {
        if (ahead0 == nullptr)
            runBQs<T>(lanes, &st.shelf, &st.mem.shelf, 1, x, nullptr, own, n);
        if (type == bandType::highShelf)
        {
            // The high shelf's band signal is what its filter takes away from the input. The
            // result goes to own because ahead's frames are const; where a is own already, each
            // frame is read before it is overwritten.
            for (int i = 0; i < n; ++i)
                store(own[i], load(lane, x[i]) - load(lane, a[i]));
            a = own;
        }
    }
    else if (!steep)
    {
        if (cleanColourResting(st, colour))
            restCleanColour(st);
        if (ahead0 != nullptr)
            ;
        else if (cleanColoured(st, colour))
        {
            alignas(16) ColourTerms measured[Engine::maxChunk];
            if (terms != nullptr)
                runCleanBPs<T>(lanes, st.k0, st.k1, st.k2, st.bpCount, colour, terms, st.mem.bp, x, nullptr,
                               own, n);
            else
                runCleanBPsMeasuring<T>(lanes, st, colour, measured, x, nullptr, own, n);
        }
        else if (colour != 0.0)
            runBPs<T, true>(lanes, st.k0, st.k1, st.k2, st.bpCount, colour, st.mem.bp, x, nullptr, own, n);
        else
            runBPs<T, false>(lanes, st.k0, st.k1, st.k2, st.bpCount, colour, st.mem.bp, x, nullptr, own, n);
    }
    else
    {
        // A steep band's output comes from its own cascade, so the band-pass runs only if
        // something reads it. Otherwise own stays unwritten: the answer must be true whenever the
        // level follower or the harmonics will use a.
        const bool read = bandSignalRead(st, dyn);
        wakeBandPass(st, read);
        if (ahead0 == nullptr && read)
            runBPs<T, false>(lanes, st.k0, st.k1, st.k2, st.bpCount, 0.0, st.mem.bp, x, nullptr, own, n);
    }
    if (ramped != nullptr)
        ;
    else if (dyn)
        st.gainM1 = rampFollowingLevel<C>(st, kGain, ownGain, a, n);
    else
        st.gainM1 = ramp(st.gainM1, st.gainM1Target, kGain, ownGain, n);

    // Without saturation the band output goes straight into the fade.
    auto mixBandSignal = [&]
    {
        // Gain first, then fade: input 1, band signal 0.5, gm1 1 and fade 0.5 give out = 1.5 and a
        // stored 1.25.
        for (int i = 0; i < n; ++i)
        {
            const T v = load(lane, x[i]);
            const T out = v + gm1[i] * load(lane, a[i]);
            store(x[i], v + (out - v) * fade[i]);
        }
    };

    // The clean generator beside the clean colour reads the band-pass
    // without it (CleanColour.h).
    alignas(16) double plain[Engine::maxChunk][2];
    const double(*satIn)[2] = a;
    if (saturationReadsPlain(st, colour, saturate))
    {
        // Runs on memories of its own, bpPlain, so the coloured recursion in bp is not disturbed,
        // and before any mix, while x is still the input.
        runBPs<T, false>(lanes, st.k0, st.k1, st.k2, st.bpCount, 0.0, st.mem.bpPlain, x, nullptr, plain, n);
        st.mem.bpPlainRests = false;
        satIn = plain;
    }
    else if (cleanAirwindows(st))
        restPlainBandPass(st);

    if (!steep)
    {
        if (!saturate)
            return mixBandSignal();
        for (int i = 0; i < n; ++i)
            store(b[i], load(lane, x[i]) + gm1[i] * load(lane, a[i]));
    }
    else
    {
        // This is the whole output, not a part to be scaled by gm1. With no steep sections it
        // equals the input, so the closing mix changes nothing but for added harmonics.
        if (ahead1 != nullptr)
            copyFrames<T>(b, ahead1, n);
        else if (st.steepCount > 0)
            runBQs<T>(lanes, st.steep, st.mem.steep, st.steepCount, x, nullptr, b, n);
        else
            copyFrames<T>(b, x, n);
    }

    if (saturate)
    {
        const double envCoef = st.satEnvCoef;
        const double pole = st.dcPole;
        auto& m = st.mem;
        // Three passes: the envelope recursion, the harmonics of every frame
        // (independent of each other, so their square roots and divisions
        // overlap), then the DC blocker's recursion.
        alignas(16) double sig[Engine::maxChunk][2], envs[Engine::maxChunk][2], harms[Engine::maxChunk][2];
        T env = load(lane, m.satEnv), dcIn = load(lane, m.dcIn), dcOut = load(lane, m.dcOut);
        if (st.harm.kind == harmonics::clean)
        {
            // the recursions first (the means and the energy of the last
            // three inputs, Engine.h), with each frame's squared amplitude
            // and cos(w); then the weights and harmonics of every frame
            const auto& hs = st.harm;
            const double floor = hs.sin2Floor;
            alignas(16) double cosWs[Engine::maxChunk][2], rests[Engine::maxChunk][2];
            T rest = load(lane, m.satRest);
            T s1 = load(lane, m.satLast[0]), s2 = load(lane, m.satLast[1]);
            T num = load(lane, m.satMeans[0]), den = load(lane, m.satMeans[1]);
            for (int i = 0; i < n; ++i)
            {
                const T s = (gm1[i] + 1.0) * load(lane, satIn[i]);
                // For a sine of amplitude A and step w, s + s2 is 2cos(w)·s1, so num / (2·den)
                // tends to cos(w), while energy is A²sin²(w) at every frame. With A = 1 and cos(w)
                // = 0.5: den 0.5, num 0.5, energy 0.75.
                num = num + (s1 * (s + s2) - num) * envCoef;
                den = den + (s1 * s1 - den) * envCoef;
                const T energy = s1 * s1 - s * s2;
                env = env + (energy - env) * envCoef;
                store(sig[i], s);
                const T q = 4.0 * den * den;
                // Divides the sine factor out to leave A²: in the example q = 1 and 0.75 / (1 -
                // 0.25) = 1. The floor bounds the magnification where sin(w) nears 0, and 1e-300
                // keeps silence from dividing 0 by 0.
                store(envs[i], whereAbove(env, 0.0, env) * q / maxOf(q - num * num, floor * q + 1e-300));
                const T cosW = num / (2.0 * den + 1e-300);
                // Zero for a pure sine at w; what remains measures how far the signal is from one,
                // and its root later enlarges r.
                const T e = s - 2.0 * cosW * s1 + s2;
                rest = rest + (e * e - rest) * envCoef;
                store(cosWs[i], cosW);
                store(rests[i], rest);
                // s2 must take the old s1 before s1 is replaced.
                s2 = s1;
                s1 = s;
            }
            store(m.satLast[0], s1);
            store(m.satLast[1], s2);
            store(m.satMeans[0], num);
            store(m.satMeans[1], den);
            store(m.satRest, rest);
            const T h[4] = {splat(lane, h2), splat(lane, h3), splat(lane, h4), splat(lane, h5)};
            for (int i = 0; i < n; ++i)
            {
                const T s = load(lane, sig[i]);
                const T r = sqrtOf(load(lane, envs[i])) + sqrtOf(load(lane, rests[i]));
                // The clamp keeps c within the range where the polynomials stay between -1 and 1;
                // the threshold avoids dividing by a vanishing r.
                const T c = whereAbove(r, 1e-9, clampOf(s / r, -1.0, 1.0));
                const T cosW = load(lane, cosWs[i]);
                T w[4];
                // Each harmonic's weight follows cos(w): nothing at fadeEnd[k], full[k] once the
                // product reaches 1, and never above h[k].
                for (int k = 0; k < 4; ++k)
                    w[k] =
                        minOf(h[k], hs.full[k] * clampOf((cosW - hs.fadeEnd[k]) * hs.fadeSlope[k], 0.0, 1.0));
                const T c2 = c * c;
                const T harm = r * (w[0] * (2.0 * c2 - 1.0) + w[1] * (4.0 * c2 - 3.0) * c +
                                    w[2] * (8.0 * c2 * c2 - 8.0 * c2 + 1.0) +
                                    w[3] * ((16.0 * c2 - 20.0) * c2 + 5.0) * c);
                store(harms[i], harm);
            }
        }
        else
        {
            for (int i = 0; i < n; ++i)
            {
                const T s = (gm1[i] + 1.0) * load(lane, a[i]);
                // Here env is the mean square, not the energy of the clean branch, though both are
                // kept in satEnv. A sine of amplitude 0.5 gives 0.125, and sqrt(2 * 0.125)
                // restores 0.5.
                env = env + (s * s - env) * envCoef;
                store(sig[i], s);
                store(envs[i], env);
            }
            for (int i = 0; i < n; ++i)
            {
                const T s = load(lane, sig[i]);
                const T r = sqrtOf(2.0 * load(lane, envs[i]));
                const T c = whereAbove(r, 1e-9, clampOf(s / r, -1.0, 1.0));
                const T c2 = c * c;
                // Chebyshev T2..T5: a sine of amplitude r gives its k-th harmonic with weight h_k.
                const T harm =
                    r * (h2 * (2.0 * c2 - 1.0) + h3 * (4.0 * c2 - 3.0) * c +
                         h4 * (8.0 * c2 * c2 - 8.0 * c2 + 1.0) + h5 * ((16.0 * c2 - 20.0) * c2 + 5.0) * c);
                store(harms[i], harm);
            }
        }
        for (int i = 0; i < n; ++i)
        {
            const T harm = load(lane, harms[i]);
            // The even harmonics carry a constant part (T2 is -1 at c = 0), which this removes:
            // with a pole of 0.5, a step from 0 to a steady 1 comes out as 1, 0.5, 0.25.
            const T y = (harm - dcIn) + pole * dcOut;
            dcIn = harm;
            dcOut = y;
            // Added before the fade, so the harmonics fade with the band.
            store(b[i], load(lane, b[i]) + y);
        }
        store(m.satEnv, env);
        store(m.dcIn, dcIn);
        store(m.dcOut, dcOut);
    }

    for (int i = 0; i < n; ++i)
    {
        const T v = load(lane, x[i]);
        store(x[i], v + (load(lane, b[i]) - v) * fade[i]);
    }
}

// The template's body is in this source file, so callers elsewhere link to these two instances.
template void runChunk<1>(LaneChoice, Engine::BandState&, bool, double (*)[2], int, double, double, double,
                          const double (*const[2])[2], const double*, const ColourTerms*);
template void runChunk<2>(LaneChoice, Engine::BandState&, bool, double (*)[2], int, double, double, double,
                          const double (*const[2])[2], const double*, const ColourTerms*);
} // namespace detail

// Passes nothing computed ahead, so every stage runs here. The last chunk may be shorter, and n of
// 0 leaves frames and state alone. Any channel count above 1 takes the two-channel lanes.
void Engine::processChunk(BandState& st, const Band& band, double (*frames)[2], int n, int channels,
                          double kFade, double kGain, double colour) const
{
    for (int start = 0; start < n; start += maxChunk)
    {
        const int len = std::min(maxChunk, n - start);
        if (channels > 1)
            detail::runChunk<2>(laneChoice, st, band.dyn, frames + start, len, kFade, kGain, colour);
        else
            detail::runChunk<1>(laneChoice, st, band.dyn, frames + start, len, kFade, kGain, colour);
    }
}
} // namespace keq
