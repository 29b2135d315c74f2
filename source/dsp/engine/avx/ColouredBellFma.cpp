#include "dsp/engine/Cascades.h"
#include "dsp/engine/CleanColour.h"
#include "dsp/engine/Detector.h"

// The coloured three-section bell with fused multiply-adds, in two forms:
// AVX2 (sections 0 and 1 in one 256-bit register, section 2 in a 128-bit one)
// and AVX-512 (all three sections, both channels, in one register). Compiled
// for those instructions function by function, as the AVX kernels are; the
// engine runs them only where the processor has them.
//
// Each section's recursion runs in its output form,
//   y(t) = gu(t) - gu(t-2) + nc2·y(t-2) - c1·y(t-1),
// which is the transposed direct form's with its memories eliminated: one
// fused step waits for y(t-1) instead of a multiply, a subtraction and an
// addition. The rounding differs from the reference's by a few units in the
// last place of each step; the engine tests hold the result to the reference
// within their stated tolerance. Sections start from and end in the
// reference's memories (s1, s2): before a section's first frame its history
// is y = 0 and gu(t-1) = -s2, gu(t-2) = -s1, which gives the reference's first
// two steps exactly.

#if KESSO_WIDE_LANES
// GCC 12's AVX-512 intrinsics pass an undefined register as the unused merge
// source of their masked forms, which -Wmaybe-uninitialized reports at every use.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>

#include <algorithm>
#include <cmath>

namespace keq::detail
{
namespace
{
constexpr int D = 8;         // frames between consecutive sections
constexpr int followLag = 8; // frames the detector follows behind the last section

// One section on one frame, both channels, in the reference's form: the
// start and end of a pass, where not every section has a frame.
template <bool clamped>
inline void sectionStep(double g, double c1, double nc2, double colour, double (&s)[2][2], const double* in,
                        double* out)
{
    for (int c = 0; c < 2; ++c)
    {
        const double u = in[c];
        const double open = std::abs((1.0 + colour * u / (std::abs(u) + 1.0)) * g);
        const double gu = (clamped ? (1.0 < open ? 1.0 : open) : open) * u;
        const double y = gu + s[0][c];
        s[0][c] = s[1][c] - c1 * y;
        s[1][c] = nc2 * y - gu;
        out[c] = y;
    }
}

// The pass shared by both forms: the ends section by section in plain
// doubles, the middle in Body, which takes the memories at frame 2·D and
// leaves them at frame n.
template <bool clamped, class Body>
inline void skewedPass(const double* k0, const double* k1, const double* k2, double colour,
                       double (*mem)[2][2], const double (*src)[2], double (*keep)[2], double (*io)[2], int n,
                       Body&& body)
{
    double s[3][2][2];
    for (int j = 0; j < 3; ++j)
        for (int a = 0; a < 2; ++a)
            for (int c = 0; c < 2; ++c)
                s[j][a][c] = mem[j][a][c];
    const double nc2[3] = {-k2[0], -k2[1], -k2[2]};
    auto step = [&](int j, int i)
    {
        if (j == 0 && keep != nullptr)
        {
            keep[i][0] = src[i][0];
            keep[i][1] = src[i][1];
        }
        sectionStep<clamped>(k0[j], k1[j], nc2[j], colour, s[j], j == 0 ? src[i] : io[i], io[i]);
    };
    if (n <= 2 * D + 2)
        for (int j = 0; j < 3; ++j)
            for (int i = 0; i < n; ++i)
                step(j, i);
    else
    {
        for (int t = 0; t < 2 * D; ++t)
            for (int j = 0; j < 3; ++j)
                if (D * j <= t)
                    step(j, t - D * j);
        body(s, nc2);
        for (int t = n; t < n + 2 * D; ++t)
            for (int j = 1; j < 3; ++j)
                if (t - D * j < n)
                    step(j, t - D * j);
    }
    for (int j = 0; j < 3; ++j)
        for (int a = 0; a < 2; ++a)
            for (int c = 0; c < 2; ++c)
                mem[j][a][c] = s[j][a][c];
}

// ---- AVX2 + FMA: sections 0 and 1 in a (256-bit), section 2 in b (128-bit)

template <bool clamped>
__attribute__((target("avx2,fma"))) void
fusedMiddle(const double* k0, const double* k1, double colour, double (&s)[3][2][2], const double* nc2,
            const double (*src)[2], double (*keep)[2], double (*io)[2], int n)
{
    const __m256d gA = _mm256_setr_pd(k0[0], k0[0], k0[1], k0[1]);
    const __m256d c1A = _mm256_setr_pd(k1[0], k1[0], k1[1], k1[1]);
    const __m256d nc2A = _mm256_setr_pd(nc2[0], nc2[0], nc2[1], nc2[1]);
    const __m128d gB = _mm_set1_pd(k0[2]), c1B = _mm_set1_pd(k1[2]), nc2B = _mm_set1_pd(nc2[2]);
    const __m256d one = _mm256_set1_pd(1.0), col = _mm256_set1_pd(colour), sign = _mm256_set1_pd(-0.0);
    const __m128d oneB = _mm_set1_pd(1.0), colB = _mm_set1_pd(colour), signB = _mm_set1_pd(-0.0);

    __m256d y1A = _mm256_setzero_pd(), y2A = y1A;
    __m256d g1A = _mm256_setr_pd(-s[0][1][0], -s[0][1][1], -s[1][1][0], -s[1][1][1]);
    __m256d g2A = _mm256_setr_pd(-s[0][0][0], -s[0][0][1], -s[1][0][0], -s[1][0][1]);
    __m128d y1B = _mm_setzero_pd(), y2B = y1B;
    __m128d g1B = _mm_setr_pd(-s[2][1][0], -s[2][1][1]);
    __m128d g2B = _mm_setr_pd(-s[2][0][0], -s[2][0][1]);

    for (int t = 2 * D; t < n; ++t)
    {
        const __m128d u0 = _mm_loadu_pd(src[t]);
        if (keep != nullptr)
            _mm_storeu_pd(keep[t], u0);
        const __m256d u = _mm256_insertf128_pd(_mm256_castpd128_pd256(u0), _mm_loadu_pd(io[t - D]), 1);
        const __m128d uB = _mm_loadu_pd(io[t - 2 * D]);

        const __m256d q = _mm256_div_pd(_mm256_mul_pd(col, u), _mm256_add_pd(_mm256_andnot_pd(sign, u), one));
        __m256d open = _mm256_andnot_pd(sign, _mm256_mul_pd(_mm256_add_pd(one, q), gA));
        const __m128d qB = _mm_div_pd(_mm_mul_pd(colB, uB), _mm_add_pd(_mm_andnot_pd(signB, uB), oneB));
        __m128d openB = _mm_andnot_pd(signB, _mm_mul_pd(_mm_add_pd(oneB, qB), gB));
        if (clamped)
        {
            open = _mm256_min_pd(one, open);
            openB = _mm_min_pd(oneB, openB);
        }
        const __m256d gu = _mm256_mul_pd(open, u);
        const __m128d guB = _mm_mul_pd(openB, uB);

        const __m256d y = _mm256_fnmadd_pd(c1A, y1A, _mm256_fmadd_pd(nc2A, y2A, _mm256_sub_pd(gu, g2A)));
        const __m128d yB = _mm_fnmadd_pd(c1B, y1B, _mm_fmadd_pd(nc2B, y2B, _mm_sub_pd(guB, g2B)));
        y2A = y1A, y1A = y, g2A = g1A, g1A = gu;
        y2B = y1B, y1B = yB, g2B = g1B, g1B = guB;

        _mm_storeu_pd(io[t], _mm256_castpd256_pd128(y));
        _mm_storeu_pd(io[t - D], _mm256_extractf128_pd(y, 1));
        _mm_storeu_pd(io[t - 2 * D], yB);
    }

    // back to the memories: s1 = nc2·y(t-2) - gu(t-2) - c1·y(t-1), s2 = nc2·y(t-1) - gu(t-1)
    alignas(32) double s1[6], s2[6];
    _mm256_store_pd(s1, _mm256_fnmadd_pd(c1A, y1A, _mm256_fmsub_pd(nc2A, y2A, g2A)));
    _mm256_store_pd(s2, _mm256_fmsub_pd(nc2A, y1A, g1A));
    _mm_store_pd(s1 + 4, _mm_fnmadd_pd(c1B, y1B, _mm_fmsub_pd(nc2B, y2B, g2B)));
    _mm_store_pd(s2 + 4, _mm_fmsub_pd(nc2B, y1B, g1B));
    for (int j = 0; j < 3; ++j)
        for (int c = 0; c < 2; ++c)
        {
            s[j][0][c] = s1[2 * j + c];
            s[j][1][c] = s2[2 * j + c];
        }
}

// ---- AVX-512: all three sections in one register (lanes 6 and 7 idle)

// One frame of the detector, both channels of the band signal in out: the
// mean square, then the attack or release step, each a fused multiply-add.
__attribute__((target("avx2,fma"))) inline __m128d
levelStepFused(__m128d level, __m128d out, __m128d att, __m128d rel, __m128d keepAtt, __m128d keepRel)
{
    const __m128d sq = _mm_mul_pd(out, out);
    const __m128d mean = _mm_mul_sd(_mm_add_sd(sq, _mm_unpackhi_pd(sq, sq)), _mm_set_sd(0.5));
    const __m128d up = _mm_fmadd_sd(att, level, _mm_mul_sd(keepAtt, mean));
    const __m128d down = _mm_fmadd_sd(rel, level, _mm_mul_sd(keepRel, mean));
    return _mm_blendv_pd(down, up, _mm_cmplt_sd(level, mean));
}

// The detector over frames [from, to) of a, two frames to a step: the
// level two frames on is one of four fused steps from the level now (attack
// or release at each frame), and which one is told by comparing the level
// now with three bounds worked out ahead (the second frame's mean square
// brought back through either first step), so the chain waits on one fused
// multiply-add and two choices per two frames instead of two of each. The
// level after every second frame (from + 1, from + 3, ...) is kept.
__attribute__((target("avx2,fma"))) void followFrames(FollowAlong& f, const double (*a)[2], int from, int to)
{
    const double att = f.att, rel = f.rel, invAtt = 1.0 / att, invRel = 1.0 / rel;
    const __m128d aa = _mm_set_sd(att * att), ar = _mm_set_sd(rel * att), ra = _mm_set_sd(att * rel),
                  rr = _mm_set_sd(rel * rel);
    const __m128d attV = _mm_set_sd(att), relV = _mm_set_sd(rel), keepAtt = _mm_set_sd(1.0 - att),
                  keepRel = _mm_set_sd(1.0 - rel);
    __m128d level = _mm_set_sd(f.level);
    int i = from;
    for (; i + 1 < to; i += 2)
    {
        const __m128d s1 = _mm_mul_pd(_mm_loadu_pd(a[i]), _mm_loadu_pd(a[i]));
        const __m128d s2 = _mm_mul_pd(_mm_loadu_pd(a[i + 1]), _mm_loadu_pd(a[i + 1]));
        const __m128d m1 = _mm_mul_sd(_mm_add_sd(s1, _mm_unpackhi_pd(s1, s1)), _mm_set_sd(0.5));
        const __m128d m2 = _mm_mul_sd(_mm_add_sd(s2, _mm_unpackhi_pd(s2, s2)), _mm_set_sd(0.5));
        const __m128d am1 = _mm_mul_sd(keepAtt, m1), rm1 = _mm_mul_sd(keepRel, m1);
        const __m128d am2 = _mm_mul_sd(keepAtt, m2), rm2 = _mm_mul_sd(keepRel, m2);
        // where the second frame attacks: the first step's result under m2
        const __m128d boundA = _mm_mul_sd(_mm_sub_sd(m2, am1), _mm_set_sd(invAtt));
        const __m128d boundR = _mm_mul_sd(_mm_sub_sd(m2, rm1), _mm_set_sd(invRel));
        const __m128d toAA = _mm_fmadd_sd(attV, am1, am2), toAR = _mm_fmadd_sd(relV, am1, rm2);
        const __m128d toRA = _mm_fmadd_sd(attV, rm1, am2), toRR = _mm_fmadd_sd(relV, rm1, rm2);
        const __m128d afterA = _mm_blendv_pd(_mm_fmadd_sd(ar, level, toAR), _mm_fmadd_sd(aa, level, toAA),
                                             _mm_cmplt_sd(level, boundA));
        const __m128d afterR = _mm_blendv_pd(_mm_fmadd_sd(rr, level, toRR), _mm_fmadd_sd(ra, level, toRA),
                                             _mm_cmplt_sd(level, boundR));
        level = _mm_blendv_pd(afterR, afterA, _mm_cmplt_sd(level, m1));
        _mm_store_sd(f.levels + i + 1, level);
    }
    if (i < to)
    {
        const __m128d s = _mm_mul_pd(_mm_loadu_pd(a[i]), _mm_loadu_pd(a[i]));
        const __m128d m = _mm_mul_sd(_mm_add_sd(s, _mm_unpackhi_pd(s, s)), _mm_set_sd(0.5));
        level = _mm_blendv_pd(_mm_fmadd_sd(relV, level, _mm_mul_sd(keepRel, m)),
                              _mm_fmadd_sd(attV, level, _mm_mul_sd(keepAtt, m)), _mm_cmplt_sd(level, m));
        _mm_store_sd(f.levels + i, level);
    }
    f.level = _mm_cvtsd_f64(level);
}

// One step of the AVX-512 pass: section 0 on frame t, section 1 on t - D,
// section 2 on t - 2·D; masked, only the sections that have such a frame.
template <bool clamped, bool masked>
__attribute__((target("avx512f,avx512dq,fma"), always_inline)) inline void
step512(int t, int n, const double (*src)[2], double (*keep)[2], double (*io)[2], __m512d g, __m512d c1,
        __m512d nc, __m512d one, __m512d col, __m512d& y1, __m512d& y2, __m512d& g1, __m512d& g2,
        double (*mixInto)[2], __m128d mixGain)
{
    const bool first = !masked || t < n, second = !masked || (t >= D && t - D < n),
               third = !masked || (t >= 2 * D && t - 2 * D < n);
    const __m128d zero = _mm_setzero_pd();
    const __m128d u0 = first ? _mm_loadu_pd(src[t]) : zero;
    if (first && keep != nullptr)
        _mm_storeu_pd(keep[t], u0);
    __m512d u = _mm512_insertf64x2(_mm512_castpd128_pd512(u0), second ? _mm_loadu_pd(io[t - D]) : zero, 1);
    u = _mm512_insertf64x2(u, third ? _mm_loadu_pd(io[t - 2 * D]) : zero, 2);
    const __m512d q = _mm512_div_pd(_mm512_mul_pd(col, u), _mm512_add_pd(_mm512_abs_pd(u), one));
    __m512d open = _mm512_abs_pd(_mm512_mul_pd(_mm512_add_pd(one, q), g));
    if (clamped)
        open = _mm512_min_pd(one, open);
    const __m512d gu = _mm512_mul_pd(open, u);
    const __m512d y = _mm512_fnmadd_pd(c1, y1, _mm512_fmadd_pd(nc, y2, _mm512_sub_pd(gu, g2)));
    if (!masked)
    {
        y2 = y1, y1 = y, g2 = g1, g1 = gu;
    }
    else
    {
        const __mmask8 on = (__mmask8) ((first ? 0x3 : 0) | (second ? 0xC : 0) | (third ? 0x30 : 0));
        y2 = _mm512_mask_mov_pd(y2, on, y1);
        y1 = _mm512_mask_mov_pd(y1, on, y);
        g2 = _mm512_mask_mov_pd(g2, on, g1);
        g1 = _mm512_mask_mov_pd(g1, on, gu);
    }
    if (first)
        _mm_storeu_pd(io[t], _mm512_castpd512_pd128(y));
    if (second)
        _mm_storeu_pd(io[t - D], _mm512_extractf64x2_pd(y, 1));
    if (third)
    {
        const __m128d out = _mm512_extractf64x2_pd(y, 2);
        _mm_storeu_pd(io[t - 2 * D], out);
        // the band's mix, its gain and fade at rest: the input of this frame
        // was read 2·D steps ago
        if (mixInto != nullptr)
            _mm_storeu_pd(mixInto[t - 2 * D], _mm_fmadd_pd(mixGain, out, _mm_loadu_pd(mixInto[t - 2 * D])));
    }
}

// The whole pass in one register, the ends too: a section without a frame
// at a step (before its first, after its last) is masked out of the history
// and its lanes are not stored, so a short run costs its length plus 2·D
// steps of the same work.
template <bool clamped>
__attribute__((target("avx512f,avx512dq,fma"))) void
fused512Pass(const double* k0, const double* k1, const double* k2, double colour, double (*mem)[2][2],
             const double (*src)[2], double (*keep)[2], double (*io)[2], int n, FollowAlong* follow,
             double (*mixInto)[2] = nullptr, double mixGain = 0.0)
{
    const __m128d mg = _mm_set1_pd(mixGain);
    const __m512d g = _mm512_setr_pd(k0[0], k0[0], k0[1], k0[1], k0[2], k0[2], 0.0, 0.0);
    const __m512d c1 = _mm512_setr_pd(k1[0], k1[0], k1[1], k1[1], k1[2], k1[2], 0.0, 0.0);
    const __m512d nc = _mm512_setr_pd(-k2[0], -k2[0], -k2[1], -k2[1], -k2[2], -k2[2], 0.0, 0.0);
    const __m512d one = _mm512_set1_pd(1.0), col = _mm512_set1_pd(colour);

    __m512d y1 = _mm512_setzero_pd(), y2 = y1;
    __m512d g1 = _mm512_setr_pd(-mem[0][1][0], -mem[0][1][1], -mem[1][1][0], -mem[1][1][1], -mem[2][1][0],
                                -mem[2][1][1], 0.0, 0.0);
    __m512d g2 = _mm512_setr_pd(-mem[0][0][0], -mem[0][0][1], -mem[1][0][0], -mem[1][0][1], -mem[2][0][0],
                                -mem[2][0][1], 0.0, 0.0);

    // the detector a few frames behind the last section, on what the pass
    // stored, so that its chain waits on nothing of the pass's
    __m128d level = _mm_set_sd(follow != nullptr ? follow->level : 0.0);
    const __m128d att = _mm_set_sd(follow != nullptr ? follow->att : 0.0);
    const __m128d rel = _mm_set_sd(follow != nullptr ? follow->rel : 0.0);
    const __m128d keepAtt = _mm_set_sd(follow != nullptr ? 1.0 - follow->att : 0.0);
    const __m128d keepRel = _mm_set_sd(follow != nullptr ? 1.0 - follow->rel : 0.0);

    // every section has a frame at the steps from 2·D to n; before and
    // after, the masked steps
    const int fullFrom = std::min(2 * D, n + 2 * D), fullTo = std::max(fullFrom, n);
    for (int t = 0; t < fullFrom; ++t)
        step512<clamped, true>(t, n, src, keep, io, g, c1, nc, one, col, y1, y2, g1, g2, mixInto, mg);
    for (int t = fullFrom; t < fullTo; ++t)
    {
        step512<clamped, false>(t, n, src, keep, io, g, c1, nc, one, col, y1, y2, g1, g2, mixInto, mg);
        if (follow != nullptr && t >= 2 * D + followLag)
        {
            const int i = t - 2 * D - followLag;
            level = levelStepFused(level, _mm_loadu_pd(io[i]), att, rel, keepAtt, keepRel);
            _mm_store_sd(follow->levels + i, level);
        }
    }
    for (int t = fullTo; t < n + 2 * D; ++t)
        step512<clamped, true>(t, n, src, keep, io, g, c1, nc, one, col, y1, y2, g1, g2, mixInto, mg);
    // the detector's frames up to where the last step left it
    if (follow != nullptr)
        for (int i = std::max(0, fullTo - 2 * D - followLag); i < n - followLag; ++i)
        {
            level = levelStepFused(level, _mm_loadu_pd(io[i]), att, rel, keepAtt, keepRel);
            _mm_store_sd(follow->levels + i, level);
        }
    if (follow != nullptr)
        follow->level = _mm_cvtsd_f64(level);

    // back to the memories: s1 = nc2·y(t-2) - gu(t-2) - c1·y(t-1), s2 = nc2·y(t-1) - gu(t-1)
    alignas(64) double s1[8], s2[8];
    _mm512_store_pd(s1, _mm512_fnmadd_pd(c1, y1, _mm512_fmsub_pd(nc, y2, g2)));
    _mm512_store_pd(s2, _mm512_fmsub_pd(nc, y1, g1));
    for (int j = 0; j < 3; ++j)
        for (int c = 0; c < 2; ++c)
        {
            mem[j][0][c] = s1[2 * j + c];
            mem[j][1][c] = s2[2 * j + c];
        }
}

// ---- AVX-512, the clean colour: each section opened by its frame's term
// (section 0 on frame t, 1 on t - D, 2 on t - 2·D), the same output-form
// recursions in the same lanes as fused512Pass.

template <bool clamped, bool masked>
__attribute__((target("avx512f,avx512dq,fma"), always_inline)) inline void
cleanStep512(int t, int n, const ColourTerms* terms, const double (*src)[2], double (*keep)[2],
             double (*io)[2], __m512d k, __m512d c1, __m512d nc, __m512d one, __m512d& y1, __m512d& y2,
             __m512d& g1, __m512d& g2, double (*mixInto)[2], __m128d mixGain)
{
    const bool first = !masked || t < n, second = !masked || (t >= D && t - D < n),
               third = !masked || (t >= 2 * D && t - 2 * D < n);
    const __m128d zero = _mm_setzero_pd();
    const __m128d u0 = first ? _mm_loadu_pd(src[t]) : zero;
    if (first && keep != nullptr)
        _mm_storeu_pd(keep[t], u0);
    __m512d u = _mm512_insertf64x2(_mm512_castpd128_pd512(u0), second ? _mm_loadu_pd(io[t - D]) : zero, 1);
    u = _mm512_insertf64x2(u, third ? _mm_loadu_pd(io[t - 2 * D]) : zero, 2);
    __m512d term = _mm512_castpd128_pd512(first ? _mm_loadu_pd(terms[t][0]) : zero);
    term = _mm512_insertf64x2(term, second ? _mm_loadu_pd(terms[t - D][1]) : zero, 1);
    term = _mm512_insertf64x2(term, third ? _mm_loadu_pd(terms[t - 2 * D][2]) : zero, 2);
    __m512d open = _mm512_abs_pd(_mm512_mul_pd(_mm512_add_pd(one, term), k));
    if (clamped)
        open = _mm512_min_pd(one, open);
    const __m512d gu = _mm512_mul_pd(open, u);
    const __m512d y = _mm512_fnmadd_pd(c1, y1, _mm512_fmadd_pd(nc, y2, _mm512_sub_pd(gu, g2)));
    if (!masked)
    {
        y2 = y1, y1 = y, g2 = g1, g1 = gu;
    }
    else
    {
        const __mmask8 on = (__mmask8) ((first ? 0x3 : 0) | (second ? 0xC : 0) | (third ? 0x30 : 0));
        y2 = _mm512_mask_mov_pd(y2, on, y1);
        y1 = _mm512_mask_mov_pd(y1, on, y);
        g2 = _mm512_mask_mov_pd(g2, on, g1);
        g1 = _mm512_mask_mov_pd(g1, on, gu);
    }
    if (first)
        _mm_storeu_pd(io[t], _mm512_castpd512_pd128(y));
    if (second)
        _mm_storeu_pd(io[t - D], _mm512_extractf64x2_pd(y, 1));
    if (third)
    {
        const __m128d out = _mm512_extractf64x2_pd(y, 2);
        _mm_storeu_pd(io[t - 2 * D], out);
        // the band's mix, its gain and fade at rest, as fused512Pass's
        if (mixInto != nullptr)
            _mm_storeu_pd(mixInto[t - 2 * D], _mm_fmadd_pd(mixGain, out, _mm_loadu_pd(mixInto[t - 2 * D])));
    }
}

// measure: the terms of src's frames are measured into g on the way, frame by
// frame beside the recursions, exactly as cleanColourTerms measures them.
template <bool clamped, bool measure>
__attribute__((target("avx512f,avx512dq,fma"))) void
cleanFused512Pass(const double* k0, const double* k1, const double* k2, Engine::BandState* st, double colour,
                  ColourTerms* g, double (*mem)[2][2], const double (*src)[2], double (*keep)[2],
                  double (*io)[2], int n, FollowAlong* follow = nullptr, double (*mixInto)[2] = nullptr,
                  double mixGain = 0.0)
{
    const __m128d mg = _mm_set1_pd(mixGain);
    __m128d level = _mm_set_sd(follow != nullptr ? follow->level : 0.0);
    const __m128d att = _mm_set_sd(follow != nullptr ? follow->att : 0.0);
    const __m128d rel = _mm_set_sd(follow != nullptr ? follow->rel : 0.0);
    const __m128d keepAtt = _mm_set_sd(follow != nullptr ? 1.0 - follow->att : 0.0);
    const __m128d keepRel = _mm_set_sd(follow != nullptr ? 1.0 - follow->rel : 0.0);
    const __m512d k = _mm512_setr_pd(k0[0], k0[0], k0[1], k0[1], k0[2], k0[2], 0.0, 0.0);
    const __m512d c1 = _mm512_setr_pd(k1[0], k1[0], k1[1], k1[1], k1[2], k1[2], 0.0, 0.0);
    const __m512d nc = _mm512_setr_pd(-k2[0], -k2[0], -k2[1], -k2[1], -k2[2], -k2[2], 0.0, 0.0);
    const __m512d one = _mm512_set1_pd(1.0);

    __m512d y1 = _mm512_setzero_pd(), y2 = y1;
    __m512d g1 = _mm512_setr_pd(-mem[0][1][0], -mem[0][1][1], -mem[1][1][0], -mem[1][1][1], -mem[2][1][0],
                                -mem[2][1][1], 0.0, 0.0);
    __m512d g2 = _mm512_setr_pd(-mem[0][0][0], -mem[0][0][1], -mem[1][0][0], -mem[1][0][1], -mem[2][0][0],
                                -mem[2][0][1], 0.0, 0.0);

    const int fullFrom = std::min(2 * D, n + 2 * D), fullTo = std::max(fullFrom, n);
    // the frames before the full steps measured ahead, those of the full steps
    // one by one
    if (measure)
        cleanColourTerms<Pair>(*st, colour, src, g, std::min(n, fullFrom), keep);
    for (int t = 0; t < fullFrom; ++t)
        cleanStep512<clamped, true>(t, n, g, src, keep, io, k, c1, nc, one, y1, y2, g1, g2, mixInto, mg);

    Engine::BandState::Memory::Colour unused;
    auto& m = measure ? st->mem.colour : unused;
    Pair* const lane = nullptr;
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
    for (int t = fullFrom; t < fullTo; ++t)
    {
        if (measure)
        {
            const Pair v = load(lane, src[t]);
            store(g[t][0], maxOf(lo, minOf(hi, f[0] * v)));
            store(g[t][1], maxOf(lo, minOf(hi, f[1] * v)));
            store(g[t][2], maxOf(lo, minOf(hi, f[2] * v)));
            const Pair e = v1 * v1;
            sum0 = sum0 + v1 * (v + v2);
            sum1 = sum1 + e;
            sum2 = sum2 + (e - v * v2);
            v2 = v1;
            v1 = v;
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
        cleanStep512<clamped, false>(t, n, g, src, keep, io, k, c1, nc, one, y1, y2, g1, g2, mixInto, mg);
        if (follow != nullptr && t >= 2 * D + followLag)
        {
            const int i = t - 2 * D - followLag;
            level = levelStepFused(level, _mm_loadu_pd(io[i]), att, rel, keepAtt, keepRel);
            _mm_store_sd(follow->levels + i, level);
        }
    }
    if (measure && fullTo > fullFrom)
    {
        store(m.last[0], v1);
        store(m.last[1], v2);
        store(m.sums[0], sum0);
        store(m.sums[1], sum1);
        store(m.sums[2], sum2);
        m.phase = phase;
    }
    for (int t = fullTo; t < n + 2 * D; ++t)
        cleanStep512<clamped, true>(t, n, g, src, keep, io, k, c1, nc, one, y1, y2, g1, g2, mixInto, mg);
    if (follow != nullptr)
    {
        for (int i = std::max(0, fullTo - 2 * D - followLag); i < n - followLag; ++i)
        {
            level = levelStepFused(level, _mm_loadu_pd(io[i]), att, rel, keepAtt, keepRel);
            _mm_store_sd(follow->levels + i, level);
        }
        follow->level = _mm_cvtsd_f64(level);
    }

    alignas(64) double s1[8], s2[8];
    _mm512_store_pd(s1, _mm512_fnmadd_pd(c1, y1, _mm512_fmsub_pd(nc, y2, g2)));
    _mm512_store_pd(s2, _mm512_fmsub_pd(nc, y1, g1));
    for (int j = 0; j < 3; ++j)
        for (int c = 0; c < 2; ++c)
        {
            mem[j][0][c] = s1[2 * j + c];
            mem[j][1][c] = s2[2 * j + c];
        }
}

template <bool clamped>
void fusedBell3(const double* k0, const double* k1, const double* k2, double colour, double (*mem)[2][2],
                const double (*src)[2], double (*keep)[2], double (*io)[2], int n)
{
    skewedPass<clamped>(k0, k1, k2, colour, mem, src, keep, io, n,
                        [&](double(&s)[3][2][2], const double* nc2)
                        { fusedMiddle<clamped>(k0, k1, colour, s, nc2, src, keep, io, n); });
}
} // namespace

void colouredBell3Fused(const double* k0, const double* k1, const double* k2, double colour, bool clamped,
                        bool wide512, double (*mem)[2][2], const double (*src)[2], double (*keep)[2],
                        double (*io)[2], int n)
{
    if (wide512)
        return clamped ? fused512Pass<true>(k0, k1, k2, colour, mem, src, keep, io, n, nullptr)
                       : fused512Pass<false>(k0, k1, k2, colour, mem, src, keep, io, n, nullptr);
    return clamped ? fusedBell3<true>(k0, k1, k2, colour, mem, src, keep, io, n)
                   : fusedBell3<false>(k0, k1, k2, colour, mem, src, keep, io, n);
}

void cleanBell3Fused512(const double* k0, const double* k1, const double* k2, bool clamped,
                        const ColourTerms* g, double (*mem)[2][2], const double (*src)[2], double (*keep)[2],
                        double (*io)[2], int n)
{
    // the terms are only read here
    auto* terms = const_cast<ColourTerms*>(g);
    if (clamped)
        cleanFused512Pass<true, false>(k0, k1, k2, nullptr, 0.0, terms, mem, src, keep, io, n);
    else
        cleanFused512Pass<false, false>(k0, k1, k2, nullptr, 0.0, terms, mem, src, keep, io, n);
}

void cleanBell3Fused512Measuring(const double* k0, const double* k1, const double* k2, bool clamped,
                                 Engine::BandState& st, double colour, ColourTerms* g, double (*mem)[2][2],
                                 const double (*src)[2], double (*keep)[2], double (*io)[2], int n)
{
    if (clamped)
        cleanFused512Pass<true, true>(k0, k1, k2, &st, colour, g, mem, src, keep, io, n);
    else
        cleanFused512Pass<false, true>(k0, k1, k2, &st, colour, g, mem, src, keep, io, n);
}

void cleanBell3Mixing(const double* k0, const double* k1, const double* k2, bool clamped,
                      Engine::BandState& st, double colour, ColourTerms* g, double (*mem)[2][2],
                      double (*x)[2], double (*io)[2], int n, double gain)
{
    if (clamped)
        cleanFused512Pass<true, true>(k0, k1, k2, &st, colour, g, mem, x, nullptr, io, n, nullptr, x, gain);
    else
        cleanFused512Pass<false, true>(k0, k1, k2, &st, colour, g, mem, x, nullptr, io, n, nullptr, x, gain);
}

void cleanBell3Following(const double* k0, const double* k1, const double* k2, bool clamped,
                         Engine::BandState& st, double colour, ColourTerms* g, double (*mem)[2][2],
                         const double (*src)[2], double (*io)[2], int n, FollowAlong& follow)
{
    if (clamped)
        cleanFused512Pass<true, true>(k0, k1, k2, &st, colour, g, mem, src, nullptr, io, n, &follow);
    else
        cleanFused512Pass<false, true>(k0, k1, k2, &st, colour, g, mem, src, nullptr, io, n, &follow);
    followFrames(follow, io, std::max(0, n - followLag), n);
}

void colouredBell3Mixing(const double* k0, const double* k1, const double* k2, double colour, bool clamped,
                         double (*mem)[2][2], double (*x)[2], double (*io)[2], int n, double gain)
{
    if (clamped)
        fused512Pass<true>(k0, k1, k2, colour, mem, x, nullptr, io, n, nullptr, x, gain);
    else
        fused512Pass<false>(k0, k1, k2, colour, mem, x, nullptr, io, n, nullptr, x, gain);
}

void colouredBell3Following(const double* k0, const double* k1, const double* k2, double colour, bool clamped,
                            double (*mem)[2][2], const double (*src)[2], double (*io)[2], int n,
                            FollowAlong& follow)
{
    if (clamped)
        fused512Pass<true>(k0, k1, k2, colour, mem, src, nullptr, io, n, &follow);
    else
        fused512Pass<false>(k0, k1, k2, colour, mem, src, nullptr, io, n, &follow);
    // the last frames, which the pass ended before following
    followFrames(follow, io, std::max(0, n - followLag), n);
}
} // namespace keq::detail
#endif
