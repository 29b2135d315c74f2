#pragma once

#include "Engine.h"

#include <cmath>

namespace keq::detail
{
// One-pole glide toward target over n frames. Once a step no longer moves the
// value it never will again, and the run is that value throughout.
[[gnu::always_inline]] inline double ramp(double v, double target, double k, double* out, int n)
{
    if (rampStays(v, target, k))
    {
        for (int i = 0; i < n; ++i)
            out[i] = v;
        return v;
    }
    for (int i = 0; i < n; ++i)
    {
        v += (target - v) * k;
        out[i] = v;
    }
    return v;
}

// One chunk of up to Engine::maxChunk frames of C channels (1 or 2) through a
// prepared band, in place, as the frame reference gives it (bit for bit on
// the plain and wide lanes).
// ahead[s]: when not null, slot s's cascade output for these frames, already
// computed (its memories have moved on with it). ramped: when not null, the
// gain of each frame, already ramped to st.gainM1, and the detector already
// moved past these frames. terms: when not null, the clean colour's opening
// terms of these frames, already measured (CleanColour.h).
constexpr int cleanColourSections = 3;
using ColourTerms = double[cleanColourSections][2]; // [section][channel] of one frame
template <int C>
void runChunk(LaneChoice lanes, Engine::BandState& st, bool dyn, double (*x)[2], int n, double kFade,
              double kGain, double colour, const double (*const ahead[2])[2] = nullptr,
              const double* ramped = nullptr, const ColourTerms* terms = nullptr);

extern template void runChunk<1>(LaneChoice, Engine::BandState&, bool, double (*)[2], int, double, double,
                                 double, const double (*const[2])[2], const double*, const ColourTerms*);
extern template void runChunk<2>(LaneChoice, Engine::BandState&, bool, double (*)[2], int, double, double,
                                 double, const double (*const[2])[2], const double*, const ColourTerms*);
} // namespace keq::detail
