#include "BellPair.h"

#include "Lanes.h"

// The two-band pass in four lanes, compiled for AVX function by function
// (target attributes), as CascadeAvx.cpp is.

#if KESSO_WIDE_LANES
#include <immintrin.h>

namespace keq::detail
{
namespace
{
__attribute__((target("avx"))) inline __m256d both(__m128d lo, __m128d hi)
{
    return _mm256_insertf128_pd(_mm256_castpd128_pd256(lo), hi, 1);
}

// Vector j's coefficients while band a is in chunk m and band b in m - 1.
__attribute__((target("avx"))) inline void coefficients(const PairedBell& a, const PairedBell& b, int j,
                                                        int m, __m256d* G, __m256d* C1, __m256d* NC2)
{
    G[j] = _mm256_setr_pd(a.k0[m][j], a.k0[m][j], b.k0[m - 1][j], b.k0[m - 1][j]);
    C1[j] = _mm256_setr_pd(a.k1[m][j], a.k1[m][j], b.k1[m - 1][j], b.k1[m - 1][j]);
    NC2[j] = _mm256_setr_pd(-a.k2[m][j], -a.k2[m][j], -b.k2[m - 1][j], -b.k2[m - 1][j]);
}

// Lanes [a left, a right, b left, b right]: vector j holds section j of both
// bands, band a at frame t - D·j and band b at frame t - L - D·j of step t.
// Band a's mix of a frame is done 2·D steps after it entered, well before
// band b reads it L steps after. Lane by lane the operations are exactly
// those of cascadeBP and of runBand's mix.
template <bool coloured>
__attribute__((target("avx"))) void bellPair(PairedBell& a, PairedBell& b, double colour, double (*x)[2],
                                             int n)
{
    constexpr int D = 4;                // frames between a band's consecutive sections
    constexpr int L = Engine::maxChunk; // frames band b runs behind band a
    constexpr int lag = L + 2 * D;      // steps from band a's first section to band b's last
    PairedBell* const band[2] = {&a, &b};
    Pair* const lane = nullptr;

    Pair s1[2][3], s2[2][3];
    for (int p = 0; p < 2; ++p)
        for (int j = 0; j < 3; ++j)
        {
            s1[p][j] = load(lane, band[p]->mem[j][0]);
            s2[p][j] = load(lane, band[p]->mem[j][1]);
        }
    // sections 0 and 1's outputs of the last eight steps, band a's lanes first
    alignas(32) double ring[2][8][4];
    const Pair one = splat(lane, 1.0), col = splat(lane, colour);

    // section j of band p at step t, two lanes
    auto step = [&](int p, int j, int t)
    {
        const PairedBell& q = *band[p];
        const int i = t - L * p - D * j, m = i / Engine::maxChunk;
        const Pair u = load(lane, j == 0 ? x[i] : ring[j - 1][(t - D) & 7] + 2 * p);
        const Pair g = splat(lane, q.k0[m][j]);
        Pair gu;
        if (coloured)
            gu = atMostOne(absOf((one + col * u / (absOf(u) + one)) * g)) * u;
        else
            gu = g * u;
        const Pair y = gu + s1[p][j];
        s1[p][j] = s2[p][j] - splat(lane, q.k1[m][j]) * y;
        s2[p][j] = splat(lane, -q.k2[m][j]) * y - gu;
        if (j < 2)
        {
            store(ring[j][t & 7] + 2 * p, y);
            return;
        }
        const Pair v = load(lane, x[i]);
        const Pair mixed = v + q.gain[i] * y;
        store(x[i], v + (mixed - v) * q.fade[i]);
    };
    auto partial = [&](int t)
    {
        for (int p = 0; p < 2; ++p)
            for (int j = 0; j < 3; ++j)
            {
                const int i = t - L * p - D * j;
                if (i >= 0 && i < n)
                    step(p, j, t);
            }
    };

    if (n <= lag)
    {
        for (int t = 0; t < n + lag; ++t)
            partial(t);
    }
    else
    {
        for (int t = 0; t < lag; ++t)
            partial(t);

        __m256d S1[3], S2[3], G[3], C1[3], NC2[3];
        for (int j = 0; j < 3; ++j)
        {
            S1[j] = both(s1[0][j].v, s1[1][j].v);
            S2[j] = both(s2[0][j].v, s2[1][j].v);
        }
        for (int j = 0; j < 3; ++j)
            coefficients(a, b, j, (lag - D * j) / Engine::maxChunk, G, C1, NC2);

        const __m256d one4 = _mm256_set1_pd(1.0), col4 = _mm256_set1_pd(colour), sign4 = _mm256_set1_pd(-0.0);
        for (int t = lag; t < n; ++t)
        {
            // a new chunk for one of the vectors: band a's frame t - D·j starts one
            if ((t & (D - 1)) == 0)
            {
                const int j = (t / D) & (Engine::maxChunk / D - 1);
                if (j < 3)
                    coefficients(a, b, j, (t - D * j) / Engine::maxChunk, G, C1, NC2);
            }
            __m256d u[3];
            u[0] = both(_mm_loadu_pd(x[t]), _mm_loadu_pd(x[t - L]));
            u[1] = _mm256_load_pd(ring[0][(t - D) & 7]);
            u[2] = _mm256_load_pd(ring[1][(t - D) & 7]);
            __m256d y[3];
            for (int j = 0; j < 3; ++j)
            {
                __m256d gu;
                if (coloured)
                {
                    const __m256d q = _mm256_div_pd(_mm256_mul_pd(col4, u[j]),
                                                    _mm256_add_pd(_mm256_andnot_pd(sign4, u[j]), one4));
                    const __m256d open = _mm256_andnot_pd(sign4, _mm256_mul_pd(_mm256_add_pd(one4, q), G[j]));
                    gu = _mm256_mul_pd(_mm256_min_pd(one4, open), u[j]);
                }
                else
                    gu = _mm256_mul_pd(G[j], u[j]);
                y[j] = _mm256_add_pd(gu, S1[j]);
                S1[j] = _mm256_sub_pd(S2[j], _mm256_mul_pd(C1[j], y[j]));
                S2[j] = _mm256_sub_pd(_mm256_mul_pd(NC2[j], y[j]), gu);
            }
            _mm256_store_pd(ring[0][t & 7], y[0]);
            _mm256_store_pd(ring[1][t & 7], y[1]);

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
            s1[0][j].v = _mm256_castpd256_pd128(S1[j]);
            s1[1][j].v = _mm256_extractf128_pd(S1[j], 1);
            s2[0][j].v = _mm256_castpd256_pd128(S2[j]);
            s2[1][j].v = _mm256_extractf128_pd(S2[j], 1);
        }
        for (int t = n; t < n + lag; ++t)
            partial(t);
    }

    for (int p = 0; p < 2; ++p)
        for (int j = 0; j < 3; ++j)
        {
            store(band[p]->mem[j][0], s1[p][j]);
            store(band[p]->mem[j][1], s2[p][j]);
        }
}
} // namespace

void runBellPairWide(PairedBell& a, PairedBell& b, double colour, double (*x)[2], int n)
{
    if (colour != 0.0)
        bellPair<true>(a, b, colour, x, n);
    else
        bellPair<false>(a, b, colour, x, n);
}
} // namespace keq::detail
#endif
