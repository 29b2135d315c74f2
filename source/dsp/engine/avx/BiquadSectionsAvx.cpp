#include "dsp/engine/Cascades.h"

// Cascades of four to eight biquad sections in one skewed pass, two sections
// to a register (256-bit for both channels, 128-bit for one), compiled for AVX
// function by function as ColouredBellAvx.cpp is; runBQs calls them only where
// the engine's lane choice says the processor has them.
//
// So the states and the values handed from section to section of a whole
// steep bell fit the sixteen registers (the coefficients are memory
// operands), and the cascade takes one pass over its frames instead of one
// per four sections. On processors that split 256-bit operations in two
// halves the gain is that, not wider arithmetic.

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

// The start of a skewed pass of S sections, one frame apart, where not every
// section has a frame yet: first(i) runs section 0 on frame i, step(j, in,
// out) section j. A run too short to fill the pass is done here section after
// section, and false is returned; otherwise the register loop goes on from
// frame S - 1.
template <int S, class First, class Step>
inline bool startSkewed(int n, double (*io)[2], First&& first, Step&& step)
{
    constexpr int L = S - 1;
    if (n <= L)
    {
        for (int i = 0; i < n; ++i)
            first(i);
        for (int j = 1; j < S; ++j)
            for (int i = 0; i < n; ++i)
                step(j, io[i], io[i]);
        return false;
    }
    for (int t = 0; t < L; ++t)
    {
        first(t);
        for (int j = 1; j <= t; ++j)
            step(j, io[t - j], io[t - j]);
    }
    return true;
}

// The end of that pass: the later sections catch up with the last frames.
template <int S, class Step> inline void endSkewed(int n, double (*io)[2], Step&& step)
{
    for (int t = n; t < n + S - 1; ++t)
        for (int j = t - n + 1; j < S; ++j)
            step(j, io[t - j], io[t - j]);
}

// S sections, section k in the low lanes of pair k and section k + H in its
// high lanes, each section one frame behind the one before. What a section
// hands the next stays in registers: pair k takes pair k - 1's last output
// whole, and pair 0 the frame from src beside the output of section H - 1.
// With an odd count the high lanes of the last pair run a section of zeros
// whose output nothing reads. Lane by lane the operations are those of
// cascadeBQ.
template <int S>
__attribute__((target("avx"))) void pairedSections(const BQ* q, double (*mem)[2][2], const double (*src)[2],
                                                   double (*keep)[2], double (*io)[2], int n)
{
    constexpr int H = (S + 1) / 2;
    constexpr int L = S - 1; // frames the last section lags behind the first
    static_assert(S >= 2 && S <= 8, "two to eight sections");

    // pair k's coefficients b0, b1, b2, a1, a2 and memories s1, s2, the
    // lanes of section k first, then those of section k + H
    alignas(32) double c[H][7][4];
    for (int j = 0; j < 2 * H; ++j)
    {
        double* const at = &c[j % H][0][0] + 2 * (j / H);
        const BQ none{0.0, 0.0, 0.0, 0.0, 0.0};
        const BQ& b = j < S ? q[j] : none;
        const double v[5] = {b.b0, b.b1, b.b2, b.a1, b.a2};
        for (int m = 0; m < 5; ++m)
            _mm_store_pd(at + 4 * m, _mm_set1_pd(v[m]));
        _mm_store_pd(at + 20, j < S ? _mm_loadu_pd(mem[j][0]) : _mm_setzero_pd());
        _mm_store_pd(at + 24, j < S ? _mm_loadu_pd(mem[j][1]) : _mm_setzero_pd());
    }

    // Section j on one frame, in the two lanes of that frame, its input and
    // output in memory: the start and end of a pass, where not every section
    // has a frame to run.
    auto step = [&](int j, const double* in, double* out)
    {
        double* const at = &c[j % H][0][0] + 2 * (j / H);
        const __m128d x = _mm_loadu_pd(in);
        const __m128d y = _mm_add_pd(_mm_mul_pd(_mm_load_pd(at), x), _mm_load_pd(at + 20));
        _mm_store_pd(at + 20, _mm_add_pd(_mm_sub_pd(_mm_mul_pd(_mm_load_pd(at + 4), x),
                                                    _mm_mul_pd(_mm_load_pd(at + 12), y)),
                                         _mm_load_pd(at + 24)));
        _mm_store_pd(at + 24,
                     _mm_sub_pd(_mm_mul_pd(_mm_load_pd(at + 8), x), _mm_mul_pd(_mm_load_pd(at + 16), y)));
        _mm_storeu_pd(out, y);
    };
    auto first = [&](int i)
    {
        if (keep != nullptr)
            _mm_storeu_pd(keep[i], _mm_loadu_pd(src[i]));
        step(0, src[i], io[i]);
    };

    if (startSkewed<S>(n, io, first, step))
    {
        const __m128d zero = _mm_setzero_pd();
        __m256d S1[H], S2[H], Y[H];
        for (int k = 0; k < H; ++k)
        {
            S1[k] = _mm256_load_pd(c[k][5]);
            S2[k] = _mm256_load_pd(c[k][6]);
            // the outputs of frame L - 1, which the prologue left in io
            Y[k] = both(k < L ? _mm_loadu_pd(io[L - 1 - k]) : zero,
                        k + H < L ? _mm_loadu_pd(io[L - 1 - k - H]) : zero);
        }

        for (int t = L; t < n; ++t)
        {
            const __m128d in = _mm_loadu_pd(src[t]);
            if (keep != nullptr)
                _mm_storeu_pd(keep[t], in);
            const __m256d x0 = both(in, _mm256_castpd256_pd128(Y[H - 1]));
            for (int k = H - 1; k >= 0; --k)
            {
                const __m256d x = k == 0 ? x0 : Y[k - 1];
                const __m256d y = _mm256_add_pd(_mm256_mul_pd(_mm256_load_pd(c[k][0]), x), S1[k]);
                S1[k] = _mm256_add_pd(_mm256_sub_pd(_mm256_mul_pd(_mm256_load_pd(c[k][1]), x),
                                                    _mm256_mul_pd(_mm256_load_pd(c[k][3]), y)),
                                      S2[k]);
                S2[k] = _mm256_sub_pd(_mm256_mul_pd(_mm256_load_pd(c[k][2]), x),
                                      _mm256_mul_pd(_mm256_load_pd(c[k][4]), y));
                Y[k] = y;
            }
            _mm_storeu_pd(io[t - L], _mm256_extractf128_pd(Y[L - H], 1));
        }

        for (int k = 0; k < H; ++k)
        {
            _mm256_store_pd(c[k][5], S1[k]);
            _mm256_store_pd(c[k][6], S2[k]);
            if (k < L)
                _mm_storeu_pd(io[n - 1 - k], _mm256_castpd256_pd128(Y[k]));
            if (k + H < L)
                _mm_storeu_pd(io[n - 1 - k - H], _mm256_extractf128_pd(Y[k], 1));
        }

        endSkewed<S>(n, io, step);
    }

    for (int j = 0; j < S; ++j)
    {
        const double* const at = &c[j % H][0][0] + 2 * (j / H);
        _mm_storeu_pd(mem[j][0], _mm_load_pd(at + 20));
        _mm_storeu_pd(mem[j][1], _mm_load_pd(at + 24));
    }
}

// The mono form of pairedSections: pair k holds section k in its low lane and
// section k + H in its high lane, in one 128-bit register, so that the eight
// sections of a steep bell run side by side instead of in two passes. Only
// the first channel of each frame and of each memory is read or written.
template <int S>
__attribute__((target("avx"))) void pairedSectionsMono(const BQ* q, double (*mem)[2][2],
                                                       const double (*src)[2], double (*keep)[2],
                                                       double (*io)[2], int n)
{
    constexpr int H = (S + 1) / 2;
    constexpr int L = S - 1;
    static_assert(S >= 2 && S <= 8, "two to eight sections");

    // pair k's b0, b1, b2, a1, a2, s1, s2: section k's lane, then section k + H's
    alignas(16) double c[H][7][2];
    for (int j = 0; j < 2 * H; ++j)
    {
        const BQ none{0.0, 0.0, 0.0, 0.0, 0.0};
        const BQ& b = j < S ? q[j] : none;
        const double v[7] = {
            b.b0, b.b1, b.b2, b.a1, b.a2, j < S ? mem[j][0][0] : 0.0, j < S ? mem[j][1][0] : 0.0};
        for (int m = 0; m < 7; ++m)
            c[j % H][m][j / H] = v[m];
    }

    auto step = [&](int j, const double* in, double* out)
    {
        double(&p)[7][2] = c[j % H];
        const int l = j / H;
        const double x = *in;
        const double y = p[0][l] * x + p[5][l];
        p[5][l] = p[1][l] * x - p[3][l] * y + p[6][l];
        p[6][l] = p[2][l] * x - p[4][l] * y;
        *out = y;
    };
    auto first = [&](int i)
    {
        if (keep != nullptr)
            keep[i][0] = src[i][0];
        step(0, src[i], io[i]);
    };

    if (startSkewed<S>(n, io, first, step))
    {
        __m128d S1[H], S2[H], Y[H];
        for (int k = 0; k < H; ++k)
        {
            S1[k] = _mm_load_pd(c[k][5]);
            S2[k] = _mm_load_pd(c[k][6]);
            Y[k] = _mm_set_pd(k + H < L ? io[L - 1 - k - H][0] : 0.0, k < L ? io[L - 1 - k][0] : 0.0);
        }

        for (int t = L; t < n; ++t)
        {
            const __m128d in = _mm_load_sd(src[t]);
            if (keep != nullptr)
                _mm_store_sd(keep[t], in);
            const __m128d x0 = _mm_unpacklo_pd(in, Y[H - 1]);
            for (int k = H - 1; k >= 0; --k)
            {
                const __m128d x = k == 0 ? x0 : Y[k - 1];
                const __m128d y = _mm_add_pd(_mm_mul_pd(_mm_load_pd(c[k][0]), x), S1[k]);
                S1[k] = _mm_add_pd(
                    _mm_sub_pd(_mm_mul_pd(_mm_load_pd(c[k][1]), x), _mm_mul_pd(_mm_load_pd(c[k][3]), y)),
                    S2[k]);
                S2[k] = _mm_sub_pd(_mm_mul_pd(_mm_load_pd(c[k][2]), x), _mm_mul_pd(_mm_load_pd(c[k][4]), y));
                Y[k] = y;
            }
            _mm_storeh_pd(io[t - L], Y[L - H]);
        }

        for (int k = 0; k < H; ++k)
        {
            _mm_store_pd(c[k][5], S1[k]);
            _mm_store_pd(c[k][6], S2[k]);
            if (k < L)
                _mm_storel_pd(io[n - 1 - k], Y[k]);
            if (k + H < L)
                _mm_storeh_pd(io[n - 1 - k - H], Y[k]);
        }

        endSkewed<S>(n, io, step);
    }

    for (int j = 0; j < S; ++j)
    {
        mem[j][0][0] = c[j % H][5][j / H];
        mem[j][1][0] = c[j % H][6][j / H];
    }
}
} // namespace

__attribute__((target("avx"))) void sectionsWide(const BQ* q, double (*mem)[2][2], int count,
                                                 const double (*src)[2], double (*keep)[2], double (*io)[2],
                                                 int n)
{
    switch (count)
    {
        case 4:
            return pairedSections<4>(q, mem, src, keep, io, n);
        case 5:
            return pairedSections<5>(q, mem, src, keep, io, n);
        case 6:
            return pairedSections<6>(q, mem, src, keep, io, n);
        case 7:
            return pairedSections<7>(q, mem, src, keep, io, n);
        default:
            return pairedSections<8>(q, mem, src, keep, io, n);
    }
}

__attribute__((target("avx"))) void sectionsWideMono(const BQ* q, double (*mem)[2][2], int count,
                                                     const double (*src)[2], double (*keep)[2],
                                                     double (*io)[2], int n)
{
    switch (count)
    {
        case 4:
            return pairedSectionsMono<4>(q, mem, src, keep, io, n);
        case 5:
            return pairedSectionsMono<5>(q, mem, src, keep, io, n);
        case 6:
            return pairedSectionsMono<6>(q, mem, src, keep, io, n);
        case 7:
            return pairedSectionsMono<7>(q, mem, src, keep, io, n);
        default:
            return pairedSectionsMono<8>(q, mem, src, keep, io, n);
    }
}
} // namespace keq::detail
#endif
