#pragma once

// The clean colour of an Airwindows bell (a band with the clean harmonic
// generator). The folded colour opens each section by colour·u/(|u| + 1) of
// its own input u, a curve that makes every harmonic of a tone, most of them
// past Nyquist for a high one. The clean one opens section j by
// 1 + clamp(s_j·v, -colour, colour), linear in the band's input v, so that a
// steady tone's products in a section reach one order past those of its
// input: harmonic 2 plus one for each coloured section before it. The factor
// s_j is colour·w_j / (1 + A): A the amplitude of v and w_j the fade by v's
// cos(w) of harmonic 4 - j (the first section fades as harmonic 4, the last
// as harmonic 2), both measured as the clean generator measures them
// (Engine.h). A section that colours thus has every product it can make
// below 0.45·fs, whichever sections before it colour too; the last one,
// whose products weigh most in the band's harmonic 2, is the one that
// colours alone at the highest tones; and a tone's peak opens each section
// as far as the folded curve does.
//
// The measures move on every frame; the factors are worked out anew after
// every group of cleanColourGroup frames of the band's own stream (not of a
// chunk or block, so the output does not depend on where those fall), and
// serve from the end of the group after it: that is where the square root
// and the divisions are, once a group, and nothing waits for them.
//
// Beside the clean colour the clean generator reads the band-pass without
// the colour (Memory::bpPlain): the colour's products in the band signal
// would make it a mixture whose peaks push the polynomials' input past
// their limits, where the clip folds back.

#include "Cascades.h"
#include "ChunkPath.h"
#include "Engine.h"
#include "Lanes.h"

#include <type_traits>

namespace keq::detail
{
constexpr int cleanColourGroup = 16;

// The opening factors are measured for the first cleanColourSections
// sections (ChunkPath.h), the three of an Airwindows bell.

// A band whose bell takes the clean colour at this colour amount.
inline bool cleanColoured(const Engine::BandState& st, double colour)
{
    return colour != 0.0 && st.harm.kind == harmonics::clean && st.lastType == bandType::bell &&
           st.lastShape <= 0;
}

// A band with the clean generator whose bell would take the colour but runs
// without it: its measures start again from silence once it comes back.
inline bool cleanColourResting(const Engine::BandState& st, double colour)
{
    return colour == 0.0 && st.harm.kind == harmonics::clean && st.lastType == bandType::bell &&
           st.lastShape <= 0;
}

// An Airwindows bell with the clean generator, whatever the colour.
inline bool cleanAirwindows(const Engine::BandState& st)
{
    return st.harm.kind == harmonics::clean && st.lastType == bandType::bell && st.lastShape <= 0;
}

// Whether the clean generator reads the band-pass without the colour: a
// saturating bell with the clean colour, whose band signal carries the
// colour's products (a mixture of the tone's harmonics, whose peaks would
// push the polynomials' input past its limits, where the clip folds back).
inline bool saturationReadsPlain(const Engine::BandState& st, double colour, bool saturate)
{
    return saturate && cleanColoured(st, colour);
}

// The plain cascade unread: cleared, so that it starts again from silence.
inline void restPlainBandPass(Engine::BandState& st)
{
    auto& m = st.mem;
    if (m.bpPlainRests)
        return;
    for (auto& section : m.bpPlain)
        for (auto& s : section)
            s[0] = s[1] = 0.0;
    m.bpPlainRests = true;
}

inline void restCleanColour(Engine::BandState& st)
{
    st.mem.colour = Engine::BandState::Memory::Colour{};
}

// The end of a group: the group's sums into the means, and from them each
// section's factor for the group after the next one, while the next one
// takes the factors worked out a group ago (so that nothing in the frames
// waits for the square root and the divisions). The means start from
// silence, so they carry the share of their full weight the groups so far
// make up (weight), which the squared amplitude is divided by.
template <class T> inline void endCleanColourGroup(Engine::BandState& st, double colour)
{
    T* const lane = nullptr;
    auto& m = st.mem.colour;
    const auto& h = st.harm;
    const double keep = h.colourKeep, gain = h.colourGain, floor = h.sin2Floor;
    m.weight = m.weight * keep + (1.0 - keep);
    const T num = load(lane, m.means[0]) * keep + load(lane, m.sums[0]) * gain;
    const T den = load(lane, m.means[1]) * keep + load(lane, m.sums[1]) * gain;
    const T env = load(lane, m.means[2]) * keep + load(lane, m.sums[2]) * gain;
    store(m.means[0], num);
    store(m.means[1], den);
    store(m.means[2], env);
    for (auto& sum : m.sums)
        store(sum, splat(lane, 0.0));
    // the squared amplitude: the energy over sin²(w) = 1 - (num / 2den)²
    const T q = 4.0 * den * den;
    const T a2 = whereAbove(env, 0.0, env) * q / (maxOf(q - num * num, floor * q + 1e-300) * m.weight);
    const T cosW = num / (2.0 * den + 1e-300);
    const T b = splat(lane, colour) / (sqrtOf(a2) + 1.0);
    for (int j = 0; j < cleanColourSections; ++j)
    {
        // section j fades as harmonic 4 - j does (fadeEnd[0] is harmonic 2's)
        const int k = cleanColourSections - 1 - j;
        store(m.scale[j], load(lane, m.next[j]));
        store(m.next[j], b * clampOf((cosW - h.fadeEnd[k]) * h.fadeSlope[k], 0.0, 1.0));
    }
}

// The opening terms of n frames of the band's input x, on the lanes T (a
// Pair for both channels, a double for the first alone); the measures move on.
// keep, when not null, receives a copy of x.
template <class T>
void cleanColourTerms(Engine::BandState& st, double colour, const double (*x)[2], ColourTerms* g, int n,
                      double (*keep)[2] = nullptr)
{
    T* const lane = nullptr;
    auto& m = st.mem;
    T v1 = load(lane, m.colour.last[0]), v2 = load(lane, m.colour.last[1]);
    T sum0 = load(lane, m.colour.sums[0]), sum1 = load(lane, m.colour.sums[1]),
      sum2 = load(lane, m.colour.sums[2]);
    T s[cleanColourSections];
    for (int j = 0; j < cleanColourSections; ++j)
        s[j] = load(lane, m.colour.scale[j]);
    int phase = m.colour.phase;
    // clampd(t, -colour, colour) as one min and one max, the NaN included
    // (minOf and maxOf hand back their second operand then)
    const T lo = splat(lane, -colour), hi = splat(lane, colour);
    for (int i = 0; i < n; ++i)
    {
        const T v = load(lane, x[i]);
        if (keep != nullptr)
            store(keep[i], v);
        for (int j = 0; j < cleanColourSections; ++j)
            store(g[i][j], maxOf(lo, minOf(hi, s[j] * v)));
        const T e = v1 * v1;
        sum0 = sum0 + v1 * (v + v2);
        sum1 = sum1 + e;
        sum2 = sum2 + (e - v * v2);
        v2 = v1;
        v1 = v;
        if (++phase == cleanColourGroup)
        {
            store(m.colour.sums[0], sum0);
            store(m.colour.sums[1], sum1);
            store(m.colour.sums[2], sum2);
            endCleanColourGroup<T>(st, colour);
            sum0 = sum1 = sum2 = splat(lane, 0.0);
            for (int j = 0; j < cleanColourSections; ++j)
                s[j] = load(lane, m.colour.scale[j]);
            phase = 0;
        }
    }
    store(m.colour.last[0], v1);
    store(m.colour.last[1], v2);
    store(m.colour.sums[0], sum0);
    store(m.colour.sums[1], sum1);
    store(m.colour.sums[2], sum2);
    m.colour.phase = phase;
}

// S unity-peak band-pass sections in cascade, in place, each opened by its
// frame's term (section j of S starting at `first` takes the term of section
// min(first + j, 2)); unclamped, without the opening's limit of 1 (the
// same bits where openingBelowOne holds: the terms never pass ±colour).
template <class T, int S, bool clamped>
void cascadeCleanBP(const double* k0, const double* k1, const double* k2, int first, const ColourTerms* g,
                    double (*mem)[2][2], const double (*src)[2], double (*keep)[2], double (*io)[2], int n)
{
    T* const lane = nullptr;
    T k[S], c1[S], nc2[S], s1[S], s2[S];
    int term[S];
    for (int j = 0; j < S; ++j)
    {
        k[j] = splat(lane, k0[j]);
        c1[j] = splat(lane, k1[j]);
        nc2[j] = splat(lane, -k2[j]);
        s1[j] = load(lane, mem[j][0]);
        s2[j] = load(lane, mem[j][1]);
        term[j] = std::min(first + j, cleanColourSections - 1);
    }
    const T one = splat(lane, 1.0);
    skewed<S, 2>(
        n, [&](int j, int i) __attribute__((always_inline)) {
            const T u = load(lane, j == 0 ? src[i] : io[i]);
            if (j == 0 && keep != nullptr)
                store(keep[i], u);
            const T open = absOf((one + load(lane, g[i][term[j]])) * k[j]);
            const T gu = (clamped ? atMostOne(open) : open) * u;
            const T y = gu + s1[j];
            s1[j] = s2[j] - c1[j] * y;
            s2[j] = nc2[j] * y - gu;
            store(io[i], y);
        });
    for (int j = 0; j < S; ++j)
    {
        store(mem[j][0], s1[j]);
        store(mem[j][1], s2[j]);
    }
}

#if KESSO_WIDE_LANES
// The three-section bell of the clean colour with its first two sections in
// four lanes: exactly what cascadeCleanBP<Pair, 3, clamped> gives, faster
// (CascadeAvx.cpp).
void cleanBell3Wide(const double* k0, const double* k1, const double* k2, bool clamped, const ColourTerms* g,
                    double (*mem)[2][2], const double (*src)[2], double (*keep)[2], double (*io)[2], int n);
// The same, measuring the terms of src's frames into g on the way, exactly
// as cleanColourTerms<Pair> does (keep, when not null, a copy of src).
void cleanBell3WideMeasuring(const double* k0, const double* k1, const double* k2, bool clamped,
                             Engine::BandState& st, double colour, ColourTerms* g, double (*mem)[2][2],
                             const double (*src)[2], double (*keep)[2], double (*io)[2], int n);
// The same two with fused multiply-adds on AVX-512, each section's recursion
// in its output form as the folded colour's fused bell (ColouredBellFma.cpp):
// within a few units in the last place of each step; the terms measured
// exactly.
void cleanBell3Fused512(const double* k0, const double* k1, const double* k2, bool clamped,
                        const ColourTerms* g, double (*mem)[2][2], const double (*src)[2], double (*keep)[2],
                        double (*io)[2], int n);
void cleanBell3Fused512Measuring(const double* k0, const double* k1, const double* k2, bool clamped,
                                 Engine::BandState& st, double colour, ColourTerms* g, double (*mem)[2][2],
                                 const double (*src)[2], double (*keep)[2], double (*io)[2], int n);
// The measuring AVX-512 pass as the folded colour's whole-run forms take it
// (Cascades.h): its output mixed straight back into x (x += gain·output), or
// with the band's detector following it.
void cleanBell3Mixing(const double* k0, const double* k1, const double* k2, bool clamped,
                      Engine::BandState& st, double colour, ColourTerms* g, double (*mem)[2][2],
                      double (*x)[2], double (*io)[2], int n, double gain);
void cleanBell3Following(const double* k0, const double* k1, const double* k2, bool clamped,
                         Engine::BandState& st, double colour, ColourTerms* g, double (*mem)[2][2],
                         const double (*src)[2], double (*io)[2], int n, FollowAlong& follow);
#endif

// The clean colour's kernels give the reference's bits on the plain and wide
// lane choices; on AVX-512 with fused multiply-adds a run long enough for the
// fused pass's masked ends (16 frames each) takes it.
template <class T, bool clamped>
void runCleanBPsAs([[maybe_unused]] LaneChoice lanes, const double* k0, const double* k1, const double* k2,
                   int count, const ColourTerms* g, double (*mem)[2][2], const double (*src)[2],
                   double (*keep)[2], double (*io)[2], int n)
{
#if KESSO_WIDE_LANES
    if (std::is_same<T, Pair>::value && count == 3 && lanes == LaneChoice::fused512 && n >= 48)
        return cleanBell3Fused512(k0, k1, k2, clamped, g, mem, src, keep, io, n);
    if (std::is_same<T, Pair>::value && count == 3 && lanes != LaneChoice::plain)
        return cleanBell3Wide(k0, k1, k2, clamped, g, mem, src, keep, io, n);
#endif
    for (int first = 0; first < count; first += 4)
    {
        const double *c0 = k0 + first, *c1 = k1 + first, *c2 = k2 + first;
        const double(*from)[2] = first == 0 ? src : io;
        double(*copy)[2] = first == 0 ? keep : nullptr;
        switch (std::min(4, count - first))
        {
            case 1:
                cascadeCleanBP<T, 1, clamped>(c0, c1, c2, first, g, mem + first, from, copy, io, n);
                break;
            case 2:
                cascadeCleanBP<T, 2, clamped>(c0, c1, c2, first, g, mem + first, from, copy, io, n);
                break;
            case 3:
                cascadeCleanBP<T, 3, clamped>(c0, c1, c2, first, g, mem + first, from, copy, io, n);
                break;
            default:
                cascadeCleanBP<T, 4, clamped>(c0, c1, c2, first, g, mem + first, from, copy, io, n);
                break;
        }
    }
}

// The sections in cascade with the terms g of their frames; without the
// opening's limit where none of them can reach it.
template <class T>
void runCleanBPs(LaneChoice lanes, const double* k0, const double* k1, const double* k2, int count,
                 double colour, const ColourTerms* g, double (*mem)[2][2], const double (*src)[2],
                 double (*keep)[2], double (*io)[2], int n)
{
    if (!openingsReachOne(k0, count, colour))
        runCleanBPsAs<T, false>(lanes, k0, k1, k2, count, g, mem, src, keep, io, n);
    else
        runCleanBPsAs<T, true>(lanes, k0, k1, k2, count, g, mem, src, keep, io, n);
}

// The band's bell cascade (st's sections and memories) over n frames of its
// input src, measuring their terms into g first: in one pass where the wide
// lanes are there. keep, when not null, receives a copy of src.
template <class T>
void runCleanBPsMeasuring([[maybe_unused]] LaneChoice lanes, Engine::BandState& st, double colour,
                          ColourTerms* g, const double (*src)[2], double (*keep)[2], double (*io)[2], int n)
{
#if KESSO_WIDE_LANES
    if (std::is_same<T, Pair>::value && st.bpCount == 3 && lanes == LaneChoice::fused512 && n >= 48)
        return cleanBell3Fused512Measuring(st.k0, st.k1, st.k2, openingsReachOne(st.k0, 3, colour), st,
                                           colour, g, st.mem.bp, src, keep, io, n);
    if (std::is_same<T, Pair>::value && st.bpCount == 3 && lanes != LaneChoice::plain)
        return cleanBell3WideMeasuring(st.k0, st.k1, st.k2, openingsReachOne(st.k0, 3, colour), st, colour, g,
                                       st.mem.bp, src, keep, io, n);
#endif
    cleanColourTerms<T>(st, colour, src, g, n, keep);
    runCleanBPs<T>(lanes, st.k0, st.k1, st.k2, st.bpCount, colour, g, st.mem.bp, src, nullptr, io, n);
}
} // namespace keq::detail
