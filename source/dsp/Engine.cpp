#include "Engine.h"

namespace keq
{
int butterQ(int slope, const double*& table)
{
    static const double q12[] = {0.70710678};
    static const double q24[] = {0.5411961, 1.30656296};
    static const double q48[] = {0.50979558, 0.60134489, 0.89997622, 2.56291545};
    if (slope <= 0) { table = q12; return 1; }
    if (slope == 1) { table = q24; return 2; }
    table = q48;
    return 4;
}

int steepBell(double, double, double, int shape, BQ* out)
{
    const int n = shape <= 1 ? 2 : shape == 2 ? 4 : 8;
    for (int i = 0; i < n; ++i)
        out[i] = BQ{};
    return n;
}

void Engine::resetState(BandState& st)
{
    st = BandState{};
}

void Engine::prepareBand(BandState& st, const Band& band, const Settings&, int, std::atomic<float>& published) const
{
    st.fadeTarget = band.on ? 1.0 : 0.0;
    if (!st.active && !band.on)
        return;
    st.active = true;
    published.store(0.0f);
}

void Engine::processBand(BandState& st, const Band&, double*, int, double kFade, double, double) const
{
    st.fade += (st.fadeTarget - st.fade) * kFade;
}
} // namespace keq
