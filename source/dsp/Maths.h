#pragma once

namespace keq
{
constexpr double pi = 3.14159265358979323846;

// v kept within [lo, hi]; a NaN v passes through unchanged.
inline double clampd(double v, double lo, double hi)
{
    return v < lo ? lo : (v > hi ? hi : v);
}

// Whether a coloured band-pass section's opening min(|(1 + q)·k0|, 1), with
// q = colour·u/(|u| + 1), stays at most 1 for every finite input u, so that
// dropping the min leaves the same bits. With c = |colour|, ε = 2^-53 and
// η = 2^-1075 (the absolute error of a result under the smallest normal),
// rounding being monotonic:
//   d = fl(|u| + 1) ≥ max(1, |u|), so |fl(colour·u)| ≤ fl(c·d) ≤ c·d(1 + ε) + η
//   and |q| ≤ (c(1 + ε) + η)(1 + ε) + η ≤ c(1 + ε)² + 3η;
//   |fl(1 + q)| ≤ fl(1 + |q|) ≤ (1 + |q|)(1 + ε);
//   the opening ≤ (1 + |q|)(1 + ε)²·|k0| + η ≤ (1 + c)·|k0|·(1 + ε)⁴ + 4η.
// The test computes t = fl(fl(1 + c)·|k0|) ≥ (1 + c)·|k0|·(1 − ε)², so t ≤ 1 − 1e-12
// gives an opening ≤ (1 − 1e-12)(1 + 7ε) + 4η < 1. A NaN or infinite colour or
// k0 fails the test. A non-finite u makes the opening NaN, which the min hands
// back unchanged (std::min(NaN, 1.0) and MINPD with 1 first both give the NaN).
inline bool openingBelowOne(double k0, double colour)
{
    const double c = colour < 0.0 ? -colour : colour;
    const double k = k0 < 0.0 ? -k0 : k0;
    return (1.0 + c) * k <= 1.0 - 1e-12;
}
} // namespace keq
