#include "BellPair.h"

#include "Cascades.h"
#include "ChunkPath.h"
#include "Lanes.h"

#include <algorithm>

namespace keq
{
namespace detail
{
namespace
{
// What runBand does for a plain bell, short of the filters and the mixes:
// the design of every chunk, its sections' coefficients kept, and the fade
// and gain of every frame. A band that pairs stays on, so nothing retires it.
void planBell(const Engine& engine, Engine::BandState& st, const Band& band, const Settings& set, int n,
              double kFade, double kGain, std::atomic<float>& published, PairedBell& p)
{
    for (int c0 = 0, m = 0; c0 < n;)
    {
        int len = std::min(Engine::maxChunk, n - c0);
        engine.prepareBand(st, band, set, len, published);
        st.fade = ramp(st.fade, st.fadeTarget, kFade, p.fade + c0, len);
        st.gainM1 = ramp(st.gainM1, st.gainM1Target, kGain, p.gain + c0, len);
        // A settled band with its fade and gain at rest would design, fade
        // and gain every whole chunk left as this one: its designs would
        // leave it as it is.
        int chunks = 1;
        if (st.cache.settled && len == Engine::maxChunk && rampStays(st.fade, st.fadeTarget, kFade) &&
            rampStays(st.gainM1, st.gainM1Target, kGain))
        {
            chunks = (n - c0) / Engine::maxChunk;
            const int end = c0 + chunks * Engine::maxChunk;
            std::fill(p.fade + c0 + len, p.fade + end, st.fade);
            std::fill(p.gain + c0 + len, p.gain + end, st.gainM1);
            len = end - c0;
        }
        for (int last = m + chunks; m < last; ++m)
            for (int j = 0; j < 3; ++j)
            {
                p.k0[m][j] = st.k0[j];
                p.k1[m][j] = st.k1[j];
                p.k2[m][j] = st.k2[j];
            }
        c0 += len;
    }
    p.mem = st.mem.bp;
}

void bellLanes(PairedBell& p, double colour, double (*x)[2], int n)
{
    using T = Pair;
    alignas(16) double a[Engine::maxChunk][2];
    for (int c0 = 0, m = 0; c0 < n; c0 += Engine::maxChunk, ++m)
    {
        const int len = std::min(Engine::maxChunk, n - c0);
        if (colour != 0.0)
            runBPs<T, true>(p.k0[m], p.k1[m], p.k2[m], 3, colour, p.mem, x + c0, nullptr, a, len);
        else
            runBPs<T, false>(p.k0[m], p.k1[m], p.k2[m], 3, colour, p.mem, x + c0, nullptr, a, len);
        for (int i = 0; i < len; ++i)
        {
            const T v = load((T*) nullptr, x[c0 + i]);
            const T mixed = v + p.gain[c0 + i] * load((T*) nullptr, a[i]);
            store(x[c0 + i], v + (mixed - v) * p.fade[c0 + i]);
        }
    }
}
} // namespace

void runBellPairLanes(PairedBell& a, PairedBell& b, double colour, double (*x)[2], int n)
{
    bellLanes(a, colour, x, n);
    bellLanes(b, colour, x, n);
}
} // namespace detail

bool Engine::pairable(const BandState& st, const Band& band)
{
    // Such a band takes runBand's plain path at every chunk: its type, slope
    // and shape are those designed (no clearing design), it stays on (no
    // retirement), and without saturation its harmonic weights only decay.
    return band.on && st.active && !st.fresh && !band.dyn && !band.sat && band.type == bandType::bell &&
           band.shape <= 0 && st.lastType == band.type && st.lastSlope == band.slope &&
           st.lastShape == band.shape && st.bpCount == 3 && !(st.h[0] + st.h[1] + st.h[2] + st.h[3] > 1e-6);
}

bool Engine::processRunPair(BandState& stA, const Band& bandA, std::atomic<float>& publishedA, BandState& stB,
                            const Band& bandB, std::atomic<float>& publishedB, const Settings& set,
                            double (*frames)[2], int n, double kFade, double kGain, double colour) const
{
    if (!pairable(stA, bandA) || !pairable(stB, bandB) || &stA == &stB)
        return false;
    detail::PairedBell a, b;
    for (int start = 0; start < n; start += maxRun)
    {
        const int len = std::min(maxRun, n - start);
        detail::planBell(*this, stA, bandA, set, len, kFade, kGain, publishedA, a);
        detail::planBell(*this, stB, bandB, set, len, kFade, kGain, publishedB, b);
#if KESSO_WIDE_LANES
        if (wideLanes)
        {
            detail::runBellPairWide(a, b, colour, frames + start, len);
            continue;
        }
#endif
        detail::runBellPairLanes(a, b, colour, frames + start, len);
    }
    return true;
}
} // namespace keq
