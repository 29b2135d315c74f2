/*
 * Runs a cascade of three second-order sections over two-channel frames in one pass, with sections
 * 0 and 1 in the two halves of a 256-bit register and section 2 in 128 bits beside them. io is the
 * pipeline as well as the result: section 0 reads src, and each later section reads what the one
 * before left in io and overwrites it. Both kernels load mem, run the first frames through a
 * scalar-style step, loop in registers, let the later sections catch up and store mem for the next
 * call. The functions at the end turn run-time choices into template arguments, so the loops do
 * not test them.
 */
#include "dsp/engine/Cascades.h"
#include "dsp/engine/CleanColour.h"

// The four-lane kernel, compiled for AVX function by function (target
// attributes) so the rest of the library runs on any x86-64; the engine
// calls it only where its lane choice says the processor has them.

#if KESSO_WIDE_LANES
#include <immintrin.h>
#endif

namespace keq::detail
{
#if KESSO_WIDE_LANES
namespace
{
__attribute__((target("avx"))) inline __m256d both(Pair lo, Pair hi)
{
    // The cast leaves the upper half undefined; the insert then fills it, so no lane stays unset.
    return _mm256_insertf128_pd(_mm256_castpd128_pd256(lo.v), hi.v, 1);
}

// Section 1 runs two frames behind section 0 in the upper lanes, the third
// section in two: two divisions per frame instead of three, which is what
// bounds this cascade. Lane by lane the operations are exactly those of
// cascadeBP.
template <bool clamped>
__attribute__((target("avx"))) void colouredBell3(const double* k0, const double* k1, const double* k2,
                                                  double colour, double (*mem)[2][2], const double (*src)[2],
                                                  double (*keep)[2], double (*io)[2], int n)
{
    // At step t section j works on frame t - 4j, so the input it takes from io was stored four
    // steps earlier, not by the step just finished.
    constexpr int D = 4; // frames between consecutive sections
    Pair* const lane = nullptr;
    Pair g[3], c1[3], nc2[3], s1[3], s2[3];
    for (int j = 0; j < 3; ++j)
    {
        g[j] = splat(lane, k0[j]);
        c1[j] = splat(lane, k1[j]);
        // Negated once here, so the second memory's update below needs one multiplication and one
        // subtraction.
        nc2[j] = splat(lane, -k2[j]);
        s1[j] = load(lane, mem[j][0]);
        s2[j] = load(lane, mem[j][1]);
    }
    const Pair one = splat(lane, 1.0), col = splat(lane, colour);
    // One section on one frame, in place in io. Section j - 1 must have run on frame i already,
    // and each section must see its frames in ascending order, because s1 and s2 carry over from
    // one to the next.
    auto step = [&](int j, int i)
    {
        const Pair u = load(lane, j == 0 ? src[i] : io[i]);
        if (j == 0 && keep != nullptr)
            store(keep[i], u);
        // The divisor is at least 1, so silence is no special case. With colour 0.5 and g 0.4, an
        // input of 1 gives (1 + 0.5 / 2) * 0.4 = 0.5, and an input of -1 gives 0.3.
        const Pair open = absOf((one + col * u / (absOf(u) + one)) * g[j]);
        const Pair gu = (clamped ? atMostOne(open) : open) * u;
        const Pair y = gu + s1[j];
        // s1 takes the old s2, so these two updates cannot change places.
        s1[j] = s2[j] - c1[j] * y;
        s2[j] = nc2[j] * y - gu;
        store(io[i], y);
    };

    // Up to eight frames, section 2 would never meet the register loop, so the sections run one
    // after another instead.
    if (n > 2 * D)
    {
        // Leaves section 0 done to frame 7 and section 1 to frame 3. Section 2 has not started;
        // its frame 0 falls to the loop's first step, t = 8.
        for (int t = 0; t < 2 * D; ++t)
            for (int j = 0; j < 3; ++j)
                if (D * j <= t)
                    step(j, t - D * j);

        const __m256d G = both(g[0], g[1]), C1 = both(c1[0], c1[1]), NC2 = both(nc2[0], nc2[1]);
        // -0.0 has only the sign bit set, so andnot with it gives the absolute value.
        const __m256d one4 = _mm256_set1_pd(1.0), col4 = _mm256_set1_pd(colour), sign4 = _mm256_set1_pd(-0.0);
        __m256d S1 = both(s1[0], s1[1]), S2 = both(s2[0], s2[1]);
        for (int t = 2 * D; t < n; ++t)
        {
            const __m128d u0 = _mm_loadu_pd(src[t]);
            if (keep != nullptr)
                _mm_storeu_pd(keep[t], u0);
            // Upper lanes: section 0's output of frame t - 4, which section 1's output replaces
            // further down.
            const __m256d u = _mm256_insertf128_pd(_mm256_castpd128_pd256(u0), _mm_loadu_pd(io[t - D]), 1);
            const __m256d q =
                _mm256_div_pd(_mm256_mul_pd(col4, u), _mm256_add_pd(_mm256_andnot_pd(sign4, u), one4));
            const __m256d open = _mm256_andnot_pd(sign4, _mm256_mul_pd(_mm256_add_pd(one4, q), G));
            // min returns its second operand when the comparison fails, so a NaN in open passes
            // through rather than turning into 1.
            const __m256d gu = _mm256_mul_pd(clamped ? _mm256_min_pd(one4, open) : open, u);
            const __m256d y = _mm256_add_pd(gu, S1);
            S1 = _mm256_sub_pd(S2, _mm256_mul_pd(C1, y));
            S2 = _mm256_sub_pd(_mm256_mul_pd(NC2, y), gu);
            _mm_storeu_pd(io[t], _mm256_castpd256_pd128(y));
            _mm_storeu_pd(io[t - D], _mm256_extractf128_pd(y, 1));
            step(2, t - 2 * D);
        }
        // The step lambda works on s1 and s2, so the register copies must return there before the
        // catch-up runs section 1.
        s1[0].v = _mm256_castpd256_pd128(S1);
        s1[1].v = _mm256_extractf128_pd(S1, 1);
        s2[0].v = _mm256_castpd256_pd128(S2);
        s2[1].v = _mm256_extractf128_pd(S2, 1);

        // With n = 20 the loop ends with section 1 at frame 15 and section 2 at frame 11; this
        // runs frames 16 to 19 and 12 to 19.
        for (int t = n; t < n + 2 * D; ++t)
            for (int j = 1; j < 3; ++j)
                if (t - D * j < n)
                    step(j, t - D * j);
    }
    else
        for (int j = 0; j < 3; ++j)
            for (int i = 0; i < n; ++i)
                step(j, i);

    for (int j = 0; j < 3; ++j)
    {
        store(mem[j][0], s1[j]);
        store(mem[j][1], s2[j]);
    }
}

// The clean colour's bell in the same lanes: each section opened by its
// frame's term instead of by a division of its own input, so its first two
// sections need nothing but the recursions. Lane by lane the operations are
// exactly those of cascadeCleanBP. measure: the terms are measured here,
// frame by frame beside the recursions (whose latency leaves room for
// them), exactly as cleanColourTerms measures them, into g.
template <bool clamped, bool measure, bool plain = false>
__attribute__((target("avx"))) void cleanBell3(const double* k0, const double* k1, const double* k2,
                                               Engine::BandState* st, double colour, ColourTerms* g,
                                               double (*mem)[2][2], const double (*src)[2], double (*keep)[2],
                                               double (*io)[2], int n)
{
    constexpr int D = 4; // frames between consecutive sections
    Pair* const lane = nullptr;
    Pair k[3], c1[3], nc2[3], s1[3], s2[3];
    for (int j = 0; j < 3; ++j)
    {
        k[j] = splat(lane, k0[j]);
        c1[j] = splat(lane, k1[j]);
        nc2[j] = splat(lane, -k2[j]);
        s1[j] = load(lane, mem[j][0]);
        s2[j] = load(lane, mem[j][1]);
    }
    const Pair one = splat(lane, 1.0);
    auto step = [&](int j, int i)
    {
        const Pair u = load(lane, j == 0 ? src[i] : io[i]);
        // When measuring, keep is handed to cleanColourTerms for the frames that step covers.
        if (j == 0 && keep != nullptr && !measure)
            store(keep[i], u);
        Pair gu;
        // The plain form takes the gain as it stands, without absolute value or limit, and never
        // touches g, which may then be null.
        if (plain)
            gu = k[j] * u;
        else
        {
            // Indexed by the frame, not by the time step, so a section running late still gets the
            // term of the frame it filters.
            const Pair open = absOf((one + load(lane, g[i][j])) * k[j]);
            gu = (clamped ? atMostOne(open) : open) * u;
        }
        const Pair y = gu + s1[j];
        s1[j] = s2[j] - c1[j] * y;
        s2[j] = nc2[j] * y - gu;
        store(io[i], y);
    };

    if (n > 2 * D)
    {
        // The steps below read g, so the terms of these eight frames have to exist first. The
        // measures are loaded only after this call, to go on from frame 8.
        if (measure)
            cleanColourTerms<Pair>(*st, colour, src, g, 2 * D, keep);
        for (int t = 0; t < 2 * D; ++t)
            for (int j = 0; j < 3; ++j)
                if (D * j <= t)
                    step(j, t - D * j);

        // the measures as cleanColourTerms keeps them (unused without measure)
        Engine::BandState::Memory::Colour unused;
        // Without a band state the reference needs something to bind to; m is read and written
        // only when measuring.
        auto& m = st != nullptr ? st->mem.colour : unused;
        Pair v1{}, v2{}, sum0{}, sum1{}, sum2{}, f[3]{};
        int phase = 0;
        const Pair lo = splat(lane, -colour), hi = splat(lane, colour);
        auto reload = [&]
        {
            for (int j = 0; j < 3; ++j)
                f[j] = load(lane, m.scale[j]);
        };
        if (measure)
        {
            v1 = load(lane, m.last[0]), v2 = load(lane, m.last[1]);
            sum0 = load(lane, m.sums[0]), sum1 = load(lane, m.sums[1]), sum2 = load(lane, m.sums[2]);
            phase = m.phase;
            reload();
        }

        const __m256d K = both(k[0], k[1]), C1 = both(c1[0], c1[1]), NC2 = both(nc2[0], nc2[1]);
        const __m256d one4 = _mm256_set1_pd(1.0), sign4 = _mm256_set1_pd(-0.0);
        __m256d S1 = both(s1[0], s1[1]), S2 = both(s2[0], s2[1]);
        for (int t = 2 * D; t < n; ++t)
        {
            const __m128d u0 = _mm_loadu_pd(src[t]);
            if (keep != nullptr)
                _mm_storeu_pd(keep[t], u0);
            Pair term0{};
            if (measure)
            {
                const Pair v{u0};
                // Each term is the scaled sample held within plus or minus colour: scale 2, sample
                // 0.4 and colour 0.5 give 0.8, limited to 0.5.
                term0 = maxOf(lo, minOf(hi, f[0] * v));
                store(g[t][0], term0);
                store(g[t][1], maxOf(lo, minOf(hi, f[1] * v)));
                store(g[t][2], maxOf(lo, minOf(hi, f[2] * v)));
                const Pair e = v1 * v1;
                // Sums over three neighbouring samples, v2 the oldest. For 1, 2, 3 they grow by 2
                // * (3 + 1) = 8, 4 and 4 - 3 = 1. On a steady sine the last is the same at every
                // frame.
                sum0 = sum0 + v1 * (v + v2);
                sum1 = sum1 + e;
                sum2 = sum2 + (e - v * v2);
                v2 = v1;
                v1 = v;
                // The group's sums must be in the band state before it is closed, and the scales
                // are read again afterwards. This frame's terms are already stored, so new scales
                // count from the next frame on.
                if (++phase == cleanColourGroup)
                {
                    store(m.sums[0], sum0);
                    store(m.sums[1], sum1);
                    store(m.sums[2], sum2);
                    endCleanColourGroup<Pair>(*st, colour);
                    sum0 = sum1 = sum2 = splat(lane, 0.0);
                    reload();
                    phase = 0;
                }
            }
            else if (!plain)
                term0 = load(lane, g[t][0]);
            const __m256d u = _mm256_insertf128_pd(_mm256_castpd128_pd256(u0), _mm_loadu_pd(io[t - D]), 1);
            __m256d gu;
            if (plain)
                gu = _mm256_mul_pd(K, u);
            else
            {
                // Section 1's term for frame t - 4, written four steps ago or by the call ahead of
                // the loop.
                const __m256d term =
                    _mm256_insertf128_pd(_mm256_castpd128_pd256(term0.v), _mm_loadu_pd(g[t - D][1]), 1);
                const __m256d open = _mm256_andnot_pd(sign4, _mm256_mul_pd(_mm256_add_pd(one4, term), K));
                gu = _mm256_mul_pd(clamped ? _mm256_min_pd(one4, open) : open, u);
            }
            const __m256d y = _mm256_add_pd(gu, S1);
            S1 = _mm256_sub_pd(S2, _mm256_mul_pd(C1, y));
            S2 = _mm256_sub_pd(_mm256_mul_pd(NC2, y), gu);
            _mm_storeu_pd(io[t], _mm256_castpd256_pd128(y));
            _mm_storeu_pd(io[t - D], _mm256_extractf128_pd(y, 1));
            // Reads io[t - 8], where section 1's output was stored four steps before; section 2
            // keeps its memories outside the 256-bit registers.
            step(2, t - 2 * D);
        }
        if (measure)
        {
            // A group may end partway through a call; the sums, phase and last two samples let the
            // next call continue it.
            store(m.last[0], v1);
            store(m.last[1], v2);
            store(m.sums[0], sum0);
            store(m.sums[1], sum1);
            store(m.sums[2], sum2);
            m.phase = phase;
        }
        s1[0].v = _mm256_castpd256_pd128(S1);
        s1[1].v = _mm256_extractf128_pd(S1, 1);
        s2[0].v = _mm256_castpd256_pd128(S2);
        s2[1].v = _mm256_extractf128_pd(S2, 1);

        // All terms are measured by now, so the catch-up only reads g.
        for (int t = n; t < n + 2 * D; ++t)
            for (int j = 1; j < 3; ++j)
                if (t - D * j < n)
                    step(j, t - D * j);
    }
    else
    {
        // A short run measures all its terms first, since section 0 needs them at once.
        if (measure)
            cleanColourTerms<Pair>(*st, colour, src, g, n, keep);
        for (int j = 0; j < 3; ++j)
            for (int i = 0; i < n; ++i)
                step(j, i);
    }

    for (int j = 0; j < 3; ++j)
    {
        store(mem[j][0], s1[j]);
        store(mem[j][1], s2[j]);
    }
}
} // namespace

// Applies terms worked out beforehand. The null band state and zero colour are never used, because
// measuring is off.
void cleanBell3Wide(const double* k0, const double* k1, const double* k2, bool clamped, const ColourTerms* g,
                    double (*mem)[2][2], const double (*src)[2], double (*keep)[2], double (*io)[2], int n)
{
    // the terms are only read here
    auto* terms = const_cast<ColourTerms*>(g);
    if (clamped)
        cleanBell3<true, false>(k0, k1, k2, nullptr, 0.0, terms, mem, src, keep, io, n);
    else
        cleanBell3<false, false>(k0, k1, k2, nullptr, 0.0, terms, mem, src, keep, io, n);
}

// The same recursions with fixed gains: no terms and no limit, so a negative k0 keeps its sign.
void plainBell3Wide(const double* k0, const double* k1, const double* k2, double (*mem)[2][2],
                    const double (*src)[2], double (*keep)[2], double (*io)[2], int n)
{
    cleanBell3<false, false, true>(k0, k1, k2, nullptr, 0.0, nullptr, mem, src, keep, io, n);
}

// Fills g for all n frames while filtering and advances the measures in st, so successive runs of
// a band must come in order.
void cleanBell3WideMeasuring(const double* k0, const double* k1, const double* k2, bool clamped,
                             Engine::BandState& st, double colour, ColourTerms* g, double (*mem)[2][2],
                             const double (*src)[2], double (*keep)[2], double (*io)[2], int n)
{
    if (clamped)
        cleanBell3<true, true>(k0, k1, k2, &st, colour, g, mem, src, keep, io, n);
    else
        cleanBell3<false, true>(k0, k1, k2, &st, colour, g, mem, src, keep, io, n);
}

// Needs no terms, as each section derives its gain from its own input. mem is updated in place,
// and keep may be null when the input need not be copied.
void colouredBell3Wide(const double* k0, const double* k1, const double* k2, double colour, bool clamped,
                       double (*mem)[2][2], const double (*src)[2], double (*keep)[2], double (*io)[2], int n)
{
    if (clamped)
        colouredBell3<true>(k0, k1, k2, colour, mem, src, keep, io, n);
    else
        colouredBell3<false>(k0, k1, k2, colour, mem, src, keep, io, n);
}
#endif
} // namespace keq::detail
