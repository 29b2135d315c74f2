#pragma once

// Section cascades over runs of frames, for the chunk and run paths: S
// sections in one skewed pass (each section a few frames behind the one
// before, so their recursions overlap), on any lane type of Lanes.h.

#include "Engine.h"
#include "Lanes.h"

#include <algorithm>
#include <type_traits>

namespace keq::detail
{
// Runs S cascaded sections over n frames with section j lagging D·j frames
// behind section 0, so the S recursions (each a long chain of dependent
// operations) proceed side by side instead of one after another. step(j, i)
// runs section j on frame i; every section still sees its frames in order and
// each frame only after the section before it.
template <int S, int D = 1, class Step> [[gnu::always_inline]] inline void skewed(int n, Step&& step)
{
    constexpr int lag = D * (S - 1);
    if (n <= lag)
    {
        for (int j = 0; j < S; ++j)
            for (int i = 0; i < n; ++i)
                step(j, i);
        return;
    }
    for (int t = 0; t < lag; ++t)
        for (int j = 0; j < S; ++j)
            if (D * j <= t)
                step(j, t - D * j);
    for (int t = lag; t < n; ++t)
        for (int j = 0; j < S; ++j)
            step(j, t - D * j);
    for (int t = n; t < n + lag; ++t)
        for (int j = 0; j < S; ++j)
            if (t - D * j < n)
                step(j, t - D * j);
}

// S transposed direct form II sections in cascade, in place.
// The first section reads src (which may be io itself) and, when keep is not
// null, leaves a copy of what it read there; every section writes io.
template <class T, int S>
void cascadeBQ(const BQ* q, double (*mem)[2][2], const double (*src)[2], double (*keep)[2], double (*io)[2],
               int n)
{
    T b0[S], b1[S], b2[S], a1[S], a2[S], s1[S], s2[S];
    for (int j = 0; j < S; ++j)
    {
        b0[j] = splat((T*) nullptr, q[j].b0);
        b1[j] = splat((T*) nullptr, q[j].b1);
        b2[j] = splat((T*) nullptr, q[j].b2);
        a1[j] = splat((T*) nullptr, q[j].a1);
        a2[j] = splat((T*) nullptr, q[j].a2);
        s1[j] = load((T*) nullptr, mem[j][0]);
        s2[j] = load((T*) nullptr, mem[j][1]);
    }
    skewed<S>(
        n, [&](int j, int i) __attribute__((always_inline)) {
            const T x = load((T*) nullptr, j == 0 ? src[i] : io[i]);
            if (j == 0 && keep != nullptr)
                store(keep[i], x);
            const T y = b0[j] * x + s1[j];
            s1[j] = b1[j] * x - a1[j] * y + s2[j];
            s2[j] = b2[j] * x - a2[j] * y;
            store(io[i], y);
        });
    for (int j = 0; j < S; ++j)
    {
        store(mem[j][0], s1[j]);
        store(mem[j][1], s2[j]);
    }
}

// S unity-peak band-pass sections in cascade, in place; coloured, each
// section's input coefficient follows its input. Unclamped, the opening's
// limit of 1 is left out, which gives the same bits where openingBelowOne
// holds for every section (its absolute value stays, so a non-finite input's
// NaN keeps the sign the limited form gives it).
template <class T, int S, bool coloured, bool clamped = true>
void cascadeBP(const double* k0, const double* k1, const double* k2, double colour, double (*mem)[2][2],
               const double (*src)[2], double (*keep)[2], double (*io)[2], int n)
{
    T g[S], c1[S], nc2[S], s1[S], s2[S];
    for (int j = 0; j < S; ++j)
    {
        g[j] = splat((T*) nullptr, k0[j]);
        c1[j] = splat((T*) nullptr, k1[j]);
        nc2[j] = splat((T*) nullptr, -k2[j]);
        s1[j] = load((T*) nullptr, mem[j][0]);
        s2[j] = load((T*) nullptr, mem[j][1]);
    }
    const T one = splat((T*) nullptr, 1.0);
    const T col = splat((T*) nullptr, colour);
    skewed<S, 2>(
        n, [&](int j, int i) __attribute__((always_inline)) {
            const T u = load((T*) nullptr, j == 0 ? src[i] : io[i]);
            if (j == 0 && keep != nullptr)
                store(keep[i], u);
            T gu;
            if (coloured && clamped)
                gu = atMostOne(absOf((one + col * u / (absOf(u) + one)) * g[j])) * u;
            else if (coloured)
                gu = absOf((one + col * u / (absOf(u) + one)) * g[j]) * u;
            else
                gu = g[j] * u;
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
// Four to eight sections in one pass on four lanes: exactly what cascadeBQ
// gives, over any number of frames (BiquadSectionsAvx.cpp). Only on wide
// lanes or better.
void sectionsWide(const BQ* q, double (*mem)[2][2], int count, const double (*src)[2], double (*keep)[2],
                  double (*io)[2], int n);
// The same for the first channel alone, two sections to a 128-bit register.
void sectionsWideMono(const BQ* q, double (*mem)[2][2], int count, const double (*src)[2], double (*keep)[2],
                      double (*io)[2], int n);
#endif

// Up to four sections share one skewed pass; longer cascades take several.
template <class T>
void runBQs(LaneChoice lanes, const BQ* q, double (*mem)[2][2], int count, const double (*src)[2],
            double (*keep)[2], double (*io)[2], int n)
{
#if KESSO_WIDE_LANES
    // The wide pass gains from four sections on, over runs long enough that
    // its ends (where sections start and stop one by one, in two lanes) and
    // its setup are a small part of it: not over a single chunk.
    if (count >= 4 && count <= 8 && n >= 6 * count && lanes != LaneChoice::plain)
        return std::is_same<T, Pair>::value ? sectionsWide(q, mem, count, src, keep, io, n)
                                            : sectionsWideMono(q, mem, count, src, keep, io, n);
#else
    (void) lanes;
#endif
    for (int first = 0; first < count; first += 4)
    {
        const double(*from)[2] = first == 0 ? src : io;
        double(*copy)[2] = first == 0 ? keep : nullptr;
        switch (std::min(4, count - first))
        {
            case 1:
                cascadeBQ<T, 1>(q + first, mem + first, from, copy, io, n);
                break;
            case 2:
                cascadeBQ<T, 2>(q + first, mem + first, from, copy, io, n);
                break;
            case 3:
                cascadeBQ<T, 3>(q + first, mem + first, from, copy, io, n);
                break;
            default:
                cascadeBQ<T, 4>(q + first, mem + first, from, copy, io, n);
                break;
        }
    }
}

#if KESSO_WIDE_LANES
// The uncoloured three-section bell with its first two sections in four
// lanes: exactly what cascadeBP<Pair, 3, false> gives (ColouredBellAvx.cpp).
void plainBell3Wide(const double* k0, const double* k1, const double* k2, double (*mem)[2][2],
                    const double (*src)[2], double (*keep)[2], double (*io)[2], int n);
// The coloured three-section bell with its first two sections in four lanes:
// exactly what cascadeBP<Pair, 3, true, clamped> gives, faster (ColouredBellAvx.cpp).
void colouredBell3Wide(const double* k0, const double* k1, const double* k2, double colour, bool clamped,
                       double (*mem)[2][2], const double (*src)[2], double (*keep)[2], double (*io)[2],
                       int n);
// The same with fused multiply-adds, on AVX2 or (wide512) AVX-512, within a
// few units in the last place of each step (ColouredBellFma.cpp).
void colouredBell3Fused(const double* k0, const double* k1, const double* k2, double colour, bool clamped,
                        bool wide512, double (*mem)[2][2], const double (*src)[2], double (*keep)[2],
                        double (*io)[2], int n);

// The AVX-512 fused bell over n frames of x, its output mixed straight back
// into x: x += gain·output (a band whose gain and fade are at rest; gain is
// the band's linear gain less one times its fade). io: the sections' room.
void colouredBell3Mixing(const double* k0, const double* k1, const double* k2, double colour, bool clamped,
                         double (*mem)[2][2], double (*x)[2], double (*io)[2], int n, double gain);

// The band's own detector, followed over a pass of the bell: its level (in
// and out), coefficients, and the level after every second frame of the
// pass (frames 1, 3, 5, ...: every chunk's last).
struct FollowAlong
{
    double level = 0.0, att = 0.0, rel = 0.0;
    double* levels = nullptr;
};
// The AVX-512 fused bell over n frames (an even number, at least 16) with the
// detector following its output a few frames behind.
void colouredBell3Following(const double* k0, const double* k1, const double* k2, double colour, bool clamped,
                            double (*mem)[2][2], const double (*src)[2], double (*io)[2], int n,
                            FollowAlong& follow);
#endif

// count sections in cascade, in passes of up to four.
template <class T, bool coloured, bool clamped>
void runBPsAs(LaneChoice lanes, const double* k0, const double* k1, const double* k2, int count,
              double colour, double (*mem)[2][2], const double (*src)[2], double (*keep)[2], double (*io)[2],
              int n)
{
#if KESSO_WIDE_LANES
    if (std::is_same<T, Pair>::value && coloured && count == 3 && lanes != LaneChoice::plain)
    {
        // The fused passes start and end over 16 frames each (section by
        // section on AVX2, masked on AVX-512): over a short run the wide
        // one's shorter ends cost less.
        if (lanes == LaneChoice::wide || (lanes == LaneChoice::fused && n < 128) || n < 48)
            return colouredBell3Wide(k0, k1, k2, colour, clamped, mem, src, keep, io, n);
        return colouredBell3Fused(k0, k1, k2, colour, clamped, lanes == LaneChoice::fused512, mem, src, keep,
                                  io, n);
    }
    if (std::is_same<T, Pair>::value && !coloured && count == 3 && lanes != LaneChoice::plain && n >= 16)
        return plainBell3Wide(k0, k1, k2, mem, src, keep, io, n);
#else
    (void) lanes;
#endif
    for (int first = 0; first < count; first += 4)
    {
        const double *c0 = k0 + first, *c1 = k1 + first, *c2 = k2 + first;
        const double(*from)[2] = first == 0 ? src : io;
        double(*copy)[2] = first == 0 ? keep : nullptr;
        switch (std::min(4, count - first))
        {
            case 1:
                cascadeBP<T, 1, coloured, clamped>(c0, c1, c2, colour, mem + first, from, copy, io, n);
                break;
            case 2:
                cascadeBP<T, 2, coloured, clamped>(c0, c1, c2, colour, mem + first, from, copy, io, n);
                break;
            case 3:
                cascadeBP<T, 3, coloured, clamped>(c0, c1, c2, colour, mem + first, from, copy, io, n);
                break;
            default:
                cascadeBP<T, 4, coloured, clamped>(c0, c1, c2, colour, mem + first, from, copy, io, n);
                break;
        }
    }
}

// Whether the opening of some of the count sections can reach its limit of 1.
inline bool openingsReachOne(const double* k0, int count, double colour)
{
    bool reach = false;
    for (int j = 0; j < count; ++j)
        reach = reach || !openingBelowOne(k0[j], colour);
    return reach;
}

// The sections in cascade; coloured ones without the opening's limit where
// none of them can reach it (the limit is a min on each section's path from
// its input to its output, which bounds the cascade's speed).
template <class T, bool coloured>
void runBPs(LaneChoice lanes, const double* k0, const double* k1, const double* k2, int count, double colour,
            double (*mem)[2][2], const double (*src)[2], double (*keep)[2], double (*io)[2], int n)
{
    if (coloured && !openingsReachOne(k0, count, colour))
        runBPsAs<T, coloured, false>(lanes, k0, k1, k2, count, colour, mem, src, keep, io, n);
    else
        runBPsAs<T, coloured, true>(lanes, k0, k1, k2, count, colour, mem, src, keep, io, n);
}
} // namespace keq::detail
