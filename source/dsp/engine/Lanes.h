#pragma once

// The lane value types of the chunk and run paths: a Pair holds both channels
// of a frame, a double the one channel of mono. The same template code runs
// on either, so one source gives the stereo and the mono forms.

#include "dsp/Maths.h"

#include <algorithm>
#include <cmath>
#include <type_traits>

// KESSO_PLAIN_LANES builds the portable form on any target.
#if defined(__SSE2__) && !defined(KESSO_PLAIN_LANES)
#include "LanesSse2.h"
// Four-lane instructions, chosen at run time where the processor has them.
#if (defined(__GNUC__) || defined(__clang__)) && (defined(__x86_64__) || defined(__i386__))
#define KESSO_WIDE_LANES 1
#endif
#else
#include "LanesPlain.h"
#endif

namespace keq::detail
{
// A plain number taken as the same value in both lanes.
inline Pair operator+(double a, Pair b)
{
    return splat((Pair*) nullptr, a) + b;
}
inline Pair operator+(Pair a, double b)
{
    return a + splat((Pair*) nullptr, b);
}
inline Pair operator-(Pair a, double b)
{
    return a - splat((Pair*) nullptr, b);
}
inline Pair operator*(double a, Pair b)
{
    return splat((Pair*) nullptr, a) * b;
}
inline Pair operator*(Pair a, double b)
{
    return a * splat((Pair*) nullptr, b);
}

// The mono lane: the first channel only.
inline double sqrtOf(double a)
{
    return std::sqrt(a);
}
inline double clampOf(double v, double lo, double hi)
{
    return clampd(v, lo, hi);
}
inline double whereAbove(double a, double limit, double yes)
{
    return a > limit ? yes : 0.0;
}
inline double absOf(double a)
{
    return std::abs(a);
}
inline double atMostOne(double a)
{
    return std::min(a, 1.0);
}
inline double maxOf(double a, double b)
{
    return a > b ? a : b;
}
inline double minOf(double a, double b)
{
    return a < b ? a : b;
}
inline double splat(double*, double x)
{
    return x;
}
inline double load(double*, const double* p)
{
    return *p;
}
inline void store(double* p, double a)
{
    *p = a;
}

template <int C> using LaneOf = typename std::conditional<C == 2, Pair, double>::type;

template <class T> inline void copyFrames(double (*dst)[2], const double (*src)[2], int n)
{
    for (int i = 0; i < n; ++i)
        store(dst[i], load((T*) nullptr, src[i]));
}
} // namespace keq::detail
