#include "ChainFade.h"

#include "Maths.h"

#include <algorithm>
#include <cmath>

namespace keq
{
namespace
{
bool restructured(const Band& a, const Band& b)
{
    return a.on != b.on || a.type != b.type || a.slope != b.slope || a.shape != b.shape || a.chan != b.chan ||
           a.dyn != b.dyn || a.trig != b.trig;
}

bool octaveApart(float a, float b)
{
    return a > 0.0f && b > 0.0f && std::abs(std::log2((double) a / (double) b)) > 1.0;
}

bool jumps(const Band& a, const Band& b)
{
    return restructured(a, b) || std::abs(a.gain - b.gain) > 6.0f || octaveApart(a.freq, b.freq) ||
           octaveApart(a.q, b.q);
}

bool differs(const Band& a, const Band& b)
{
    return restructured(a, b) || a.freq != b.freq || a.gain != b.gain || a.q != b.q || a.thr != b.thr ||
           a.range != b.range || a.att != b.att || a.rel != b.rel || a.sat != b.sat || a.drive != b.drive ||
           a.satType != b.satType || a.isAuto != b.isAuto;
}

// A band that is off before and after sounds the same whatever its values.
bool heard(const Band& a, const Band& b)
{
    return a.on || b.on;
}
} // namespace

bool ChainFade::severalBandsJump(const Settings& before, const Settings& after)
{
    int moved = 0;
    bool jumped = false;
    for (int b = 0; b < numBands; ++b)
    {
        const auto &x = before.bands[b], &y = after.bands[b];
        if (!heard(x, y) || !differs(x, y))
            continue;
        ++moved;
        jumped = jumped || jumps(x, y);
    }
    return moved >= 2 && jumped;
}

bool ChainFade::anyBandDiffers(const Settings& before, const Settings& after)
{
    for (int b = 0; b < numBands; ++b)
        if (heard(before.bands[b], after.bands[b]) && differs(before.bands[b], after.bands[b]))
            return true;
    return before.autoAmt != after.autoAmt || before.air != after.air;
}

void ChainFade::start(const Engine& engine, Engine::BandState* live, BandRoute* liveRoutes,
                      std::atomic<float>* livePublished, const Settings& before, const Settings& after,
                      int channels)
{
    for (int b = 0; b < numBands; ++b)
    {
        states[b] = live[b];
        routes[b] = liveRoutes[b];
        published[b].store(livePublished[b].load(std::memory_order_relaxed), std::memory_order_relaxed);
        // A band the update leaves as it was goes on as it is in both chains:
        // started afresh, a narrow one would take longer than the fade to
        // sound as it did.
        if (!differs(before.bands[b], after.bands[b]))
            continue;
        engine.restartSettled(live[b], after.bands[b], after, livePublished[b]);
        liveRoutes[b].restart(after.bands[b], channels);
    }
    settings = before;
    length = std::max(1, (int) std::lround(0.02 * engine.fs));
    left = length;
}

void ChainFade::runOutgoing(const Engine& engine, const double (*in)[2], int n, int channels, double kFade,
                            double kGain, double colour, const KeyInput& key)
{
    n = std::min(n, Engine::maxRun);
    std::copy(&in[0][0], &in[0][0] + 2 * n, &old[0][0]);
    for (int b = 0; b < numBands; ++b)
    {
        auto& st = states[b];
        for (int done = 0; done < n;)
        {
            done += routes[b].run(engine, st, settings.bands[b], settings, old + done, n - done, channels,
                                  kFade, kGain, colour, published[b], key.at(done));
            if (st.active && st.fadeTarget < 0.5 && st.fade < 1e-4)
                st.active = false;
        }
    }
}

void ChainFade::mix(double (*live)[2], int n, int channels)
{
    n = std::min(n, Engine::maxRun);
    const int step = length - left;
    const int len = std::min(n, left);
    for (int i = 0; i < len; ++i)
    {
        // Raised cosine: the two weights sum to one and neither has a corner.
        const double w = 0.5 - 0.5 * std::cos(pi * (double) (step + i + 1) / (double) length);
        for (int c = 0; c < channels; ++c)
            live[i][c] = old[i][c] + (live[i][c] - old[i][c]) * w;
    }
    left -= len;
}
} // namespace keq
