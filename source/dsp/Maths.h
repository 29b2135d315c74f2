#pragma once

namespace keq
{
constexpr double pi = 3.14159265358979323846;

// v kept within [lo, hi]; a NaN v passes through unchanged.
inline double clampd(double v, double lo, double hi)
{
    return v < lo ? lo : (v > hi ? hi : v);
}
} // namespace keq
