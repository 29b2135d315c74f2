#include "dsp/engine/BellPair.h"

#include "dsp/engine/Cascades.h"
#include "dsp/engine/Lanes.h"

// The two-band pass in four lanes, compiled for AVX function by function
// (target attributes), as ColouredBellAvx.cpp is.

#if KESSO_WIDE_LANES
#include <immintrin.h>

namespace keq::detail
{
namespace
{
// Lanes [a left, a right, b left, b right]: vector j holds section j of both
// bands, band a at frame t - D·j and band b at frame t - L - D·j of step t.
// Band a's mix of a frame is done 2·D steps after it entered, well before
// band b reads it L steps after. Lane by lane the operations are exactly
// those of cascadeBP and of runBand's mix.
constexpr int D = 4;                // frames between a band's consecutive sections
constexpr int L = Engine::maxChunk; // frames band b runs behind band a
constexpr int lag = L + 2 * D;      // steps from band a's first section to band b's last

// The pass between steps: each vector's memories and coefficients, and the
// outputs of sections 0 and 1 over the last eight steps.
struct Pass
{
    __m256d S1[3], S2[3], G[3], C1[3], NC2[3];
    __m256d colour;
    alignas(32) double ring[2][8][4];
};

__attribute__((target("avx"), always_inline)) inline __m256d both(__m128d lo, __m128d hi)
{
    return _mm256_insertf128_pd(_mm256_castpd128_pd256(lo), hi, 1);
}

// Vector j's coefficients while band a is in chunk m and band b in chunk mb.
__attribute__((target("avx"), always_inline)) inline void
coefficients(Pass& s, const PairedBell& a, const PairedBell& b, int j, int m, int mb)
{
    s.G[j] = _mm256_setr_pd(a.k0[m][j], a.k0[m][j], b.k0[mb][j], b.k0[mb][j]);
    s.C1[j] = _mm256_setr_pd(a.k1[m][j], a.k1[m][j], b.k1[mb][j], b.k1[mb][j]);
    s.NC2[j] = _mm256_setr_pd(-a.k2[m][j], -a.k2[m][j], -b.k2[mb][j], -b.k2[mb][j]);
}

// Section j over one frame in every lane, S1 and S2 moved on; its output.
template <bool coloured, bool clamped>
__attribute__((target("avx"), always_inline)) inline __m256d section(const Pass& s, int j, __m256d u,
                                                                     __m256d& S1, __m256d& S2)
{
    __m256d gu;
    if (coloured)
    {
        const __m256d one = _mm256_set1_pd(1.0), sign = _mm256_set1_pd(-0.0);
        const __m256d q =
            _mm256_div_pd(_mm256_mul_pd(s.colour, u), _mm256_add_pd(_mm256_andnot_pd(sign, u), one));
        const __m256d open = _mm256_andnot_pd(sign, _mm256_mul_pd(_mm256_add_pd(one, q), s.G[j]));
        gu = _mm256_mul_pd(clamped ? _mm256_min_pd(one, open) : open, u);
    }
    else
        gu = _mm256_mul_pd(s.G[j], u);
    const __m256d y = _mm256_add_pd(gu, S1);
    S1 = _mm256_sub_pd(S2, _mm256_mul_pd(s.C1[j], y));
    S2 = _mm256_sub_pd(_mm256_mul_pd(s.NC2[j], y), gu);
    return y;
}

// runBand's mix of one frame of one band: v + ((v + gain·a) − v)·fade.
__attribute__((target("avx"), always_inline)) inline void mixFrame(double* x, __m128d a, double gain,
                                                                   double fade)
{
    const __m128d v = _mm_loadu_pd(x);
    const __m128d mixed = _mm_add_pd(v, _mm_mul_pd(_mm_set1_pd(gain), a));
    _mm_storeu_pd(x, _mm_add_pd(v, _mm_mul_pd(_mm_sub_pd(mixed, v), _mm_set1_pd(fade))));
}

// A step where a band's lanes of some vectors have no frame (the pass
// filling up or draining): those lanes keep their memories.
template <bool coloured, bool clamped>
__attribute__((target("avx"))) void edgeStep(Pass& s, const PairedBell& a, const PairedBell& b,
                                             double (*x)[2], int n, int t)
{
    for (int j = 0; j < 3; ++j)
    {
        const int ia = t - D * j, ib = t - L - D * j;
        const bool va = ia >= 0 && ia < n, vb = ib >= 0 && ib < n;
        if (!va && !vb)
            continue;
        coefficients(s, a, b, j, va ? ia / Engine::maxChunk : 0, vb ? ib / Engine::maxChunk : 0);
        const __m256d u = j > 0 ? _mm256_load_pd(s.ring[j - 1][(t - D) & 7])
                                : both(va ? _mm_loadu_pd(x[ia]) : _mm_setzero_pd(),
                                       vb ? _mm_loadu_pd(x[ib]) : _mm_setzero_pd());
        __m256d S1 = s.S1[j], S2 = s.S2[j];
        const __m256d y = section<coloured, clamped>(s, j, u, S1, S2);
        if (va && vb)
        {
            s.S1[j] = S1;
            s.S2[j] = S2;
        }
        else if (va)
        {
            s.S1[j] = _mm256_blend_pd(s.S1[j], S1, 0x3);
            s.S2[j] = _mm256_blend_pd(s.S2[j], S2, 0x3);
        }
        else
        {
            s.S1[j] = _mm256_blend_pd(s.S1[j], S1, 0xC);
            s.S2[j] = _mm256_blend_pd(s.S2[j], S2, 0xC);
        }
        if (j < 2)
            _mm256_store_pd(s.ring[j][t & 7], y);
        else
        {
            if (va)
                mixFrame(x[ia], _mm256_castpd256_pd128(y), a.gain[ia], a.fade[ia]);
            if (vb)
                mixFrame(x[ib], _mm256_extractf128_pd(y, 1), b.gain[ib], b.fade[ib]);
        }
    }
}

// The steps from lag to n, where every lane has its frame.
template <bool coloured, bool clamped>
__attribute__((target("avx"), noinline)) void steadySteps(Pass& s, const PairedBell& a, const PairedBell& b,
                                                          double (*x)[2], int n)
{
    __m256d S1[3], S2[3], G[3], C1[3], NC2[3];
    for (int j = 0; j < 3; ++j)
    {
        coefficients(s, a, b, j, (lag - D * j) / Engine::maxChunk, (lag - L - D * j) / Engine::maxChunk);
        G[j] = s.G[j];
        C1[j] = s.C1[j];
        NC2[j] = s.NC2[j];
        S1[j] = s.S1[j];
        S2[j] = s.S2[j];
    }
    const __m256d one4 = _mm256_set1_pd(1.0), col4 = s.colour, sign4 = _mm256_set1_pd(-0.0);
    for (int t = lag; t < n; ++t)
    {
        // a new chunk for one of the vectors: band a's frame t - D·j starts one
        if ((t & (D - 1)) == 0)
        {
            const int j = (t / D) & (Engine::maxChunk / D - 1);
            if (j < 3)
            {
                const int m = (t - D * j) / Engine::maxChunk;
                coefficients(s, a, b, j, m, m - 1);
                G[j] = s.G[j];
                C1[j] = s.C1[j];
                NC2[j] = s.NC2[j];
            }
        }
        __m256d u[3];
        u[0] = both(_mm_loadu_pd(x[t]), _mm_loadu_pd(x[t - L]));
        u[1] = _mm256_load_pd(s.ring[0][(t - D) & 7]);
        u[2] = _mm256_load_pd(s.ring[1][(t - D) & 7]);
        __m256d y[3];
        for (int j = 0; j < 3; ++j)
        {
            __m256d gu;
            if (coloured)
            {
                const __m256d q = _mm256_div_pd(_mm256_mul_pd(col4, u[j]),
                                                _mm256_add_pd(_mm256_andnot_pd(sign4, u[j]), one4));
                const __m256d open = _mm256_andnot_pd(sign4, _mm256_mul_pd(_mm256_add_pd(one4, q), G[j]));
                gu = _mm256_mul_pd(clamped ? _mm256_min_pd(one4, open) : open, u[j]);
            }
            else
                gu = _mm256_mul_pd(G[j], u[j]);
            y[j] = _mm256_add_pd(gu, S1[j]);
            S1[j] = _mm256_sub_pd(S2[j], _mm256_mul_pd(C1[j], y[j]));
            S2[j] = _mm256_sub_pd(_mm256_mul_pd(NC2[j], y[j]), gu);
        }
        _mm256_store_pd(s.ring[0][t & 7], y[0]);
        _mm256_store_pd(s.ring[1][t & 7], y[1]);

        const int ia = t - 2 * D, ib = t - L - 2 * D;
        const __m256d v = both(_mm_loadu_pd(x[ia]), _mm_loadu_pd(x[ib]));
        const __m256d gain = both(_mm_loaddup_pd(a.gain + ia), _mm_loaddup_pd(b.gain + ib));
        const __m256d fade = both(_mm_loaddup_pd(a.fade + ia), _mm_loaddup_pd(b.fade + ib));
        const __m256d mixed = _mm256_add_pd(v, _mm256_mul_pd(gain, y[2]));
        const __m256d out = _mm256_add_pd(v, _mm256_mul_pd(_mm256_sub_pd(mixed, v), fade));
        _mm_storeu_pd(x[ia], _mm256_castpd256_pd128(out));
        _mm_storeu_pd(x[ib], _mm256_extractf128_pd(out, 1));
    }
    for (int j = 0; j < 3; ++j)
    {
        s.S1[j] = S1[j];
        s.S2[j] = S2[j];
    }
}

template <bool coloured, bool clamped>
__attribute__((target("avx"))) void bellPair(PairedBell& a, PairedBell& b, double colour, double (*x)[2],
                                             int n)
{
    Pass s;
    for (int j = 0; j < 3; ++j)
    {
        s.S1[j] = both(_mm_loadu_pd(a.mem[j][0]), _mm_loadu_pd(b.mem[j][0]));
        s.S2[j] = both(_mm_loadu_pd(a.mem[j][1]), _mm_loadu_pd(b.mem[j][1]));
    }
    s.colour = _mm256_set1_pd(colour);
    for (auto& r : s.ring)
        for (auto& f : r)
            _mm256_store_pd(f, _mm256_setzero_pd());

    if (n <= lag)
        for (int t = 0; t < n + lag; ++t)
            edgeStep<coloured, clamped>(s, a, b, x, n, t);
    else
    {
        for (int t = 0; t < lag; ++t)
            edgeStep<coloured, clamped>(s, a, b, x, n, t);
        steadySteps<coloured, clamped>(s, a, b, x, n);
        for (int t = n; t < n + lag; ++t)
            edgeStep<coloured, clamped>(s, a, b, x, n, t);
    }

    for (int j = 0; j < 3; ++j)
    {
        _mm_storeu_pd(a.mem[j][0], _mm256_castpd256_pd128(s.S1[j]));
        _mm_storeu_pd(b.mem[j][0], _mm256_extractf128_pd(s.S1[j], 1));
        _mm_storeu_pd(a.mem[j][1], _mm256_castpd256_pd128(s.S2[j]));
        _mm_storeu_pd(b.mem[j][1], _mm256_extractf128_pd(s.S2[j], 1));
    }
}
} // namespace

void runBellPairWide(PairedBell& a, PairedBell& b, double colour, double (*x)[2], int n)
{
    if (colour == 0.0)
        return bellPair<false, false>(a, b, colour, x, n);
    // the openings' limit only where a section of some chunk of either band can reach it
    bool reach = false;
    for (int m = 0; m * Engine::maxChunk < n; ++m)
        reach = reach || openingsReachOne(a.k0[m], 3, colour) || openingsReachOne(b.k0[m], 3, colour);
    if (reach)
        bellPair<true, true>(a, b, colour, x, n);
    else
        bellPair<true, false>(a, b, colour, x, n);
}
} // namespace keq::detail
#endif
