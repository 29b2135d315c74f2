#pragma once

#include "Engine.h"

#include <cmath>

namespace keq::detail
{
// One frame of the dynamics detector: the mean square of the band signal
// over the channels, followed with the attack coefficient while rising and
// the release coefficient while falling.
template <int C> inline double levelStep(double level, const double (&frame)[2], double att, double rel)
{
    double sum = 0.0;
    for (int ch = 0; ch < C; ++ch)
        sum += frame[ch] * frame[ch];
    const double mean = sum / C;
    const double coef = level < mean ? att : rel;
    return coef * level + (1.0 - coef) * mean;
}

// The dynamics detector over n frames; the frame reference and the chunk
// path share it.
template <int C> void followLevel(Engine::BandState& st, const double (*a)[2], int n)
{
    double level = st.level;
    const double att = st.attCoef, rel = st.relCoef;
    for (int i = 0; i < n; ++i)
        level = levelStep<C>(level, a[i], att, rel);
    st.level = level;
}

// The band's gain ramp (exactly ChunkPath.h's ramp) and the detector over
// the same frames in one pass: the two recursions are independent, and side
// by side each waits less for its own previous step. Returns the last gain.
template <int C>
double rampFollowingLevel(Engine::BandState& st, double k, double* gain, const double (*a)[2], int n)
{
    double v = st.gainM1;
    const double target = st.gainM1Target;
    const double next = v + (target - v) * k;
    if (next == v && std::signbit(next) == std::signbit(v)) // -0 steps to +0
    {
        for (int i = 0; i < n; ++i)
            gain[i] = v;
        followLevel<C>(st, a, n);
        return v;
    }
    double level = st.level;
    const double att = st.attCoef, rel = st.relCoef;
    for (int i = 0; i < n; ++i)
    {
        v += (target - v) * k;
        gain[i] = v;
        level = levelStep<C>(level, a[i], att, rel);
    }
    st.level = level;
    return v;
}

// A steep bell shapes the sound with its own sections; its band-pass cascade
// only feeds the detector and the saturation, so it runs only while one of
// them reads it. Called with the band's state after its design for the chunk.
inline bool bandSignalRead(const Engine::BandState& st, bool dyn)
{
    return dyn || st.h[0] + st.h[1] + st.h[2] + st.h[3] > 1e-6;
}

// Before a steep bell's chunk: a cascade read again after a rest starts from
// cleared memories, not from what it held when it stopped (which the signal
// has long left behind); the detector and the harmonic weights glide from
// there as they do after any change.
inline void wakeBandPass(Engine::BandState& st, bool read)
{
    if (!read)
        st.bandPassResting = true;
    else if (st.bandPassResting)
    {
        for (auto& section : st.mem.bp)
            for (auto& s : section)
                s[0] = s[1] = 0.0;
        st.bandPassResting = false;
    }
}
} // namespace keq::detail
