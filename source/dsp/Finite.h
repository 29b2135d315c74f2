#pragma once

#include <cstdint>
#include <cstring>

// Block forms of "a non-finite sample counts as silence" that the compiler
// turns into vector code: std::isfinite per sample keeps loops scalar. A float
// is infinite or NaN exactly when all its exponent bits are set.
namespace keq
{
inline std::uint32_t bitsOf(float v)
{
    std::uint32_t u;
    std::memcpy(&u, &v, sizeof u);
    return u;
}

// The value if finite, else 0, without a branch.
inline float finiteOrZero(float v)
{
    const std::uint32_t u = bitsOf(v);
    const std::uint32_t keep = (u & 0x7f800000u) == 0x7f800000u ? 0u : ~0u;
    const std::uint32_t r = u & keep;
    float out;
    std::memcpy(&out, &r, sizeof out);
    return out;
}

// Bit 31 of the result is set when v is infinite or NaN; OR these over a block
// and test once.
inline std::uint32_t nonFiniteFlag(float v)
{
    return (bitsOf(v) & 0x7f800000u) + 0x00800000u;
}

inline bool anyNonFinite(std::uint32_t orOfFlags)
{
    return (orOfFlags & 0x80000000u) != 0;
}

inline void copyFinite(const float* src, float* dst, int n)
{
    for (int i = 0; i < n; ++i)
        dst[i] = finiteOrZero(src[i]);
}

inline void copyFinite(const float* src, double* dst, int n)
{
    for (int i = 0; i < n; ++i)
        dst[i] = (double) finiteOrZero(src[i]);
}
} // namespace keq
