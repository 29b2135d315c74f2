/*
 * Gives the template code its two-channel and single-number arithmetic, one lane after the other,
 * under the same names and signatures as LanesSse2.h. Either header can therefore stand behind
 * Lanes.h without changes to the callers.
 */
#pragma once

// Both channels of a frame as two plain numbers, for targets without SSE2
// (or any target built with KESSO_PLAIN_LANES).

#include "dsp/Maths.h"

#include <algorithm>
#include <cmath>

namespace keq::detail
{
struct Pair
{
    double l, r;
};
inline Pair operator+(Pair a, Pair b)
{
    return {a.l + b.l, a.r + b.r};
}
inline Pair operator-(Pair a, Pair b)
{
    return {a.l - b.l, a.r - b.r};
}
inline Pair operator*(Pair a, Pair b)
{
    return {a.l * b.l, a.r * b.r};
}
inline Pair operator/(Pair a, Pair b)
{
    return {a.l / b.l, a.r / b.r};
}
inline Pair absOf(Pair a)
{
    return {std::abs(a.l), std::abs(a.r)};
}
inline Pair atMostOne(Pair a)
{
    // A NaN lane stays NaN, since std::min returns its first argument when the comparison fails.
    return {std::min(a.l, 1.0), std::min(a.r, 1.0)};
}
// The second operand wins on a tie or a NaN, so swapping the arguments can change the result.
inline Pair maxOf(Pair a, Pair b)
{
    return {a.l > b.l ? a.l : b.l, a.r > b.r ? a.r : b.r};
}
inline Pair minOf(Pair a, Pair b)
{
    return {a.l < b.l ? a.l : b.l, a.r < b.r ? a.r : b.r};
}
// The pointer is not read: its type alone picks this overload over the mono one.
inline Pair splat(Pair*, double x)
{
    return {x, x};
}
inline Pair sqrtOf(Pair a)
{
    return {std::sqrt(a.l), std::sqrt(a.r)};
}
inline Pair clampOf(Pair v, double lo, double hi)
{
    return {clampd(v.l, lo, hi), clampd(v.r, lo, hi)};
}
inline Pair whereAbove(Pair a, double limit, Pair yes)
{
    return {a.l > limit ? yes.l : 0.0, a.r > limit ? yes.r : 0.0};
}
inline Pair load(Pair*, const double* p)
{
    return {p[0], p[1]};
}
inline void store(double* p, Pair a)
{
    p[0] = a.l;
    p[1] = a.r;
}

// One number, as LanesSse2.h keeps it in the low lane of a register.
struct Low
{
    double v;
};
inline Low low(double x)
{
    return {x};
}
inline double value(Low a)
{
    return a.v;
}
inline Low loadLow(const double* p)
{
    return {*p};
}
inline void store(double* p, Low a)
{
    *p = a.v;
}
inline Low operator+(Low a, Low b)
{
    return {a.v + b.v};
}
inline Low operator-(Low a, Low b)
{
    return {a.v - b.v};
}
inline Low operator*(Low a, Low b)
{
    return {a.v * b.v};
}
// Both values are already computed by the caller; a NaN on either side of the comparison selects
// no.
inline Low whereLess(Low a, Low b, Low yes, Low no)
{
    return a.v < b.v ? yes : no;
}
} // namespace keq::detail
