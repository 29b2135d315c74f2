#pragma once

// Both channels of a frame in one SSE2 register. Every operation is the IEEE
// one of each lane, so the results are those of the plain lanes.

#include "dsp/Maths.h"

#include <emmintrin.h>

namespace keq::detail
{
struct Pair
{
    __m128d v;
};
inline Pair operator+(Pair a, Pair b)
{
    return {_mm_add_pd(a.v, b.v)};
}
inline Pair operator-(Pair a, Pair b)
{
    return {_mm_sub_pd(a.v, b.v)};
}
inline Pair operator*(Pair a, Pair b)
{
    return {_mm_mul_pd(a.v, b.v)};
}
inline Pair operator/(Pair a, Pair b)
{
    return {_mm_div_pd(a.v, b.v)};
}
inline Pair absOf(Pair a)
{
    return {_mm_andnot_pd(_mm_set1_pd(-0.0), a.v)};
}
// std::min(a, 1.0) lane by lane: (1 < a) ? 1 : a, which is what MINPD computes
// with 1 as its first operand, NaN included.
inline Pair atMostOne(Pair a)
{
    return {_mm_min_pd(_mm_set1_pd(1.0), a.v)};
}
// a > b ? a : b lane by lane, which is what MAXPD computes, NaN included
inline Pair maxOf(Pair a, Pair b)
{
    return {_mm_max_pd(a.v, b.v)};
}
// a < b ? a : b lane by lane, which is what MINPD computes, NaN included
inline Pair minOf(Pair a, Pair b)
{
    return {_mm_min_pd(a.v, b.v)};
}
inline Pair splat(Pair*, double x)
{
    return {_mm_set1_pd(x)};
}
inline Pair sqrtOf(Pair a)
{
    return {_mm_sqrt_pd(a.v)};
}
// clampd lane by lane: v < lo ? lo : (v > hi ? hi : v)
inline Pair clampOf(Pair v, double lo, double hi)
{
    const __m128d l = _mm_set1_pd(lo), h = _mm_set1_pd(hi);
    const __m128d above = _mm_cmpgt_pd(v.v, h), below = _mm_cmplt_pd(v.v, l);
    const __m128d upper = _mm_or_pd(_mm_and_pd(above, h), _mm_andnot_pd(above, v.v));
    return {_mm_or_pd(_mm_and_pd(below, l), _mm_andnot_pd(below, upper))};
}
// a > limit ? yes : +0 lane by lane
inline Pair whereAbove(Pair a, double limit, Pair yes)
{
    return {_mm_and_pd(_mm_cmpgt_pd(a.v, _mm_set1_pd(limit)), yes.v)};
}
inline Pair load(Pair*, const double* p)
{
    return {_mm_loadu_pd(p)};
}
inline void store(double* p, Pair a)
{
    _mm_storeu_pd(p, a.v);
}

// One number in the low lane of a register: a chain of scalar steps on it
// needs no moves between them, and a choice between two values is a mask
// instead of a branch the signal makes unpredictable.
struct Low
{
    __m128d v;
};
inline Low low(double x)
{
    return {_mm_set_sd(x)};
}
inline double value(Low a)
{
    return _mm_cvtsd_f64(a.v);
}
inline Low loadLow(const double* p)
{
    return {_mm_load_sd(p)};
}
inline void store(double* p, Low a)
{
    _mm_store_sd(p, a.v);
}
inline Low operator+(Low a, Low b)
{
    return {_mm_add_sd(a.v, b.v)};
}
inline Low operator-(Low a, Low b)
{
    return {_mm_sub_sd(a.v, b.v)};
}
inline Low operator*(Low a, Low b)
{
    return {_mm_mul_sd(a.v, b.v)};
}
// a < b ? yes : no
inline Low whereLess(Low a, Low b, Low yes, Low no)
{
    const __m128d less = _mm_cmplt_sd(a.v, b.v);
    return {_mm_or_pd(_mm_and_pd(less, yes.v), _mm_andnot_pd(less, no.v))};
}
} // namespace keq::detail
