#pragma once

#include "Engine.h"

namespace keq::detail
{
// The dynamics detector: the mean square of the band signal over the
// channels, followed with the attack coefficient while rising and the release
// coefficient while falling. The frame reference and the chunk path share it.
template <int C> void followLevel(Engine::BandState& st, const double (*a)[2], int n)
{
    double level = st.level;
    const double att = st.attCoef, rel = st.relCoef;
    for (int i = 0; i < n; ++i)
    {
        double sum = 0.0;
        for (int ch = 0; ch < C; ++ch)
            sum += a[i][ch] * a[i][ch];
        const double mean = sum / C;
        const double coef = level < mean ? att : rel;
        level = coef * level + (1.0 - coef) * mean;
    }
    st.level = level;
}
} // namespace keq::detail
