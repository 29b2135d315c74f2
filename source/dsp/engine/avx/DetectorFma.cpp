#include "dsp/engine/Detector.h"

// The dynamics detector and the gain ramp beside it with fused multiply-adds
// (AVX2 + FMA, compiled for them function by function): the fused lanes'
// form of followInputs and rampBesideLevel. Each step of either recursion is
// one fused step waiting on the last, where the plain form waits on a
// multiply and an add (the detector) or a subtraction, a multiply and an add
// (the ramp, here g·(1 - k) + t·k). They round differently from the
// reference by a unit in the last place per step; both recursions forget
// such a difference as they go.

#if KESSO_WIDE_LANES
#include <immintrin.h>

#include <cmath>

namespace keq::detail
{
namespace
{
__attribute__((target("avx2,fma"))) inline __m128d followFused(__m128d l, const LevelInputs& in, int i,
                                                               __m128d att, __m128d rel)
{
    const __m128d up = _mm_fmadd_sd(att, l, _mm_load_sd(in.attMean + i));
    const __m128d down = _mm_fmadd_sd(rel, l, _mm_load_sd(in.relMean + i));
    return _mm_blendv_pd(down, up, _mm_cmplt_sd(l, _mm_load_sd(in.mean + i)));
}
} // namespace

__attribute__((target("avx2,fma"))) double followInputsFused(double level, const LevelInputs& in, int n,
                                                             double att, double rel)
{
    __m128d l = _mm_set_sd(level);
    const __m128d a = _mm_set_sd(att), r = _mm_set_sd(rel);
    for (int i = 0; i < n; ++i)
        l = followFused(l, in, i, a, r);
    return _mm_cvtsd_f64(l);
}

__attribute__((target("avx2,fma"))) double rampBesideLevelFused(double v, double target, double k,
                                                                double* gain, int nRamp, double& level,
                                                                const LevelInputs& in, int nFollow,
                                                                double att, double rel)
{
    if (rampStays(v, target, k))
    {
        for (int i = 0; i < nRamp; ++i)
            gain[i] = v;
        level = followInputsFused(level, in, nFollow, att, rel);
        return v;
    }
    __m128d g = _mm_set_sd(v), l = _mm_set_sd(level);
    const __m128d keep = _mm_set_sd(1.0 - k), aim = _mm_set_sd(target * k);
    const __m128d a = _mm_set_sd(att), r = _mm_set_sd(rel);
    const int both = nRamp < nFollow ? nRamp : nFollow;
    int i = 0;
    for (; i < both; ++i)
    {
        g = _mm_fmadd_sd(g, keep, aim);
        _mm_store_sd(gain + i, g);
        l = followFused(l, in, i, a, r);
    }
    for (int j = i; j < nRamp; ++j)
    {
        g = _mm_fmadd_sd(g, keep, aim);
        _mm_store_sd(gain + j, g);
    }
    for (int j = i; j < nFollow; ++j)
        l = followFused(l, in, j, a, r);
    level = _mm_cvtsd_f64(l);
    return _mm_cvtsd_f64(g);
}

__attribute__((target("avx2,fma"))) double rampMixFused(double v, const double* targets, double k,
                                                        double fade, const double (*a)[2], double (*x)[2],
                                                        int n)
{
    // Within a chunk the target stays, and the glide from g0 is
    // t + (g0 - t)·(1 - k)^(i + 1) at its frame i: the frames of a chunk need
    // not wait for one another, only each chunk for the last frame of the one
    // before.
    alignas(16) double decay[Engine::maxChunk][2];
    double p = 1.0;
    for (int i = 0; i < Engine::maxChunk; ++i)
    {
        p *= 1.0 - k;
        decay[i][0] = decay[i][1] = p;
    }
    const __m128d f = _mm_set1_pd(fade);
    double g = v;
    for (int c0 = 0; c0 < n; c0 += Engine::maxChunk)
    {
        const double t = targets[c0 / Engine::maxChunk];
        const __m128d aim = _mm_set1_pd(t), from = _mm_set1_pd(g - t);
        const int len = c0 + Engine::maxChunk < n ? Engine::maxChunk : n - c0;
        for (int i = 0; i < len; ++i)
        {
            const __m128d gi = _mm_fmadd_pd(from, _mm_load_pd(decay[i]), aim);
            _mm_storeu_pd(x[c0 + i],
                          _mm_fmadd_pd(_mm_mul_pd(gi, f), _mm_loadu_pd(a[c0 + i]), _mm_loadu_pd(x[c0 + i])));
        }
        g = std::fma(g - t, decay[len - 1][0], t);
    }
    return g;
}
} // namespace keq::detail
#endif
