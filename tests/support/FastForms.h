#pragma once

// The band engine's fast forms against its frame reference: which forms this
// processor runs, and how close each one has to come. Standard C++ and
// googletest only, for the engine tests and the audio path's alike.

#include "dsp/engine/Engine.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <vector>

namespace testsupport
{
struct FastForm
{
    keq::LaneChoice lanes;
    const char* name;
    // Bit for bit with the reference, or every sample within
    // fusedToleranceDb of the reference's RMS.
    bool exact;
};

// How far a fused form may stray: its steps round differently from the
// reference's by a few units in the last place, which stays far under this
// (-120 dB re the reference's RMS) on every engine test.
constexpr double fusedToleranceDb = -120.0;

// Every form this processor runs (in a build on plain lanes, those alone).
inline std::vector<FastForm> fastForms()
{
    const FastForm all[] = {
        {keq::LaneChoice::plain, "two lanes", true},
        {keq::LaneChoice::wide, "wide lanes", true},
        {keq::LaneChoice::fused, "fused lanes (AVX2)", false},
        {keq::LaneChoice::fused512, "fused lanes (AVX-512)", false},
    };
    std::vector<FastForm> forms;
    for (const auto& f : all)
        if (keq::Engine::runs(f.lanes))
            forms.push_back(f);
    return forms;
}

namespace fastformsdetail
{
inline void flatten(const std::vector<float>& v, std::vector<double>& out)
{
    out.assign(v.begin(), v.end());
}
inline void flatten(const std::vector<double>& v, std::vector<double>& out)
{
    out = v;
}
template <size_t N> void flatten(const std::vector<std::array<double, N>>& v, std::vector<double>& out)
{
    out.clear();
    for (const auto& f : v)
        out.insert(out.end(), f.begin(), f.end());
}
} // namespace fastformsdetail

// got against the reference as the form must match it: equal, or each sample
// within the tolerance of the reference's RMS (and non-finite exactly where
// the reference is).
template <class Samples>
::testing::AssertionResult matchesReference(const FastForm& form, const Samples& got,
                                            const Samples& reference)
{
    if (form.exact)
    {
        if (got == reference)
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << form.name << ": not bit for bit the reference";
    }
    std::vector<double> g, r;
    fastformsdetail::flatten(got, g);
    fastformsdetail::flatten(reference, r);
    if (g.size() != r.size())
        return ::testing::AssertionFailure()
               << form.name << ": " << g.size() << " samples, the reference " << r.size();
    double sum = 0.0;
    size_t finite = 0;
    for (double v : r)
        if (std::isfinite(v))
            sum += v * v, ++finite;
    const double rms = finite > 0 ? std::sqrt(sum / (double) finite) : 0.0;
    const double limit = std::pow(10.0, fusedToleranceDb / 20.0) * rms;
    double worst = 0.0;
    size_t worstAt = 0;
    for (size_t i = 0; i < r.size(); ++i)
    {
        if (!std::isfinite(r[i]) || !std::isfinite(g[i]))
        {
            if (std::isfinite(r[i]) != std::isfinite(g[i]))
                return ::testing::AssertionFailure()
                       << form.name << ": sample " << i << " is " << g[i] << ", the reference's " << r[i];
            continue;
        }
        const double d = std::abs(g[i] - r[i]);
        if (d > worst)
            worst = d, worstAt = i;
    }
    if (worst <= limit)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << form.name << ": sample " << worstAt << " off by " << worst << " ("
                                         << 20.0 * std::log10(worst / rms) << " dB re the reference's RMS "
                                         << rms << ", allowed " << fusedToleranceDb << " dB)";
}

// A value the form publishes (a dynamic offset in dB) against the reference's:
// equal, or within 1e-6 dB for a fused form, whose detector levels stray by
// rounding as its samples do.
inline ::testing::AssertionResult publishesAsReference(const FastForm& form, double got, double reference)
{
    if (form.exact ? got == reference : std::abs(got - reference) <= 1e-6)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << form.name << ": published " << got << ", the reference " << reference;
}
} // namespace testsupport
