#include "analysis/GhostNotes.h"

#include <algorithm>
#include <cmath>

namespace keq
{
namespace
{
bool rateOk(double fs)
{
    return std::isfinite(fs) && fs >= 1000.0 && fs <= 1.0e6;
}

// What is new over the level before, from two peaks in dB: their powers'
// difference; a band that did not rise (by 1 dB) adds nothing worth a
// comparison, so it reads 20 dB down.
float newDb(float afterDb, float beforeDb)
{
    if (!(afterDb > beforeDb + 1.0f))
        return afterDb - 20.0f;
    const double a = std::pow(10.0, afterDb / 10.0), b = std::pow(10.0, beforeDb / 10.0);
    return (float) (10.0 * std::log10(a - b));
}

float median(std::vector<float> v)
{
    if (v.empty())
        return 0.0f;
    std::nth_element(v.begin(), v.begin() + (long) (v.size() / 2), v.end());
    return v[v.size() / 2];
}
} // namespace

std::vector<std::vector<float>> bandsOf(const float* mono, std::size_t n, double fs)
{
    constexpr double edges[StrokeShape::bands + 1] = {40, 100, 200, 400, 800, 1600, 3200, 6400, 12800};
    std::vector<std::vector<float>> out;
    for (int k = 0; k < StrokeShape::bands; ++k)
        out.push_back(bandSignal(mono, n, fs, edges[k], edges[k + 1]));
    return out;
}

StrokeShape strokeShape(const std::vector<std::vector<float>>& bands, const std::vector<float>& det,
                        std::size_t at, std::size_t until, double fs)
{
    StrokeShape s;
    const std::size_t n = det.size();
    const auto ms = [fs](double v) { return (std::size_t) std::lround(v * 0.001 * fs); };
    const std::size_t to = std::min(at + ms(30.0), std::max(until, at + ms(5.0)));
    const std::size_t beforeFrom = at > ms(20.0) ? at - ms(20.0) : 0,
                      beforeTo = at > ms(2.0) ? at - ms(2.0) : 0;
    const auto fresh = [&](const std::vector<float>& x)
    { return newDb(peakDbOver(x.data(), n, at, to), peakDbOver(x.data(), n, beforeFrom, beforeTo)); };
    s.ownDb = fresh(det);
    for (int k = 0; k < StrokeShape::bands && k < (int) bands.size(); ++k)
        s.relDb[k] = fresh(bands[(std::size_t) k]) - s.ownDb;
    return s;
}

std::vector<Onset> findGhostNotes(const float* mono, std::size_t n, double fs, double detLo, double detHi,
                                  const std::vector<Onset>& hits, const std::vector<Onset>& others)
{
    std::vector<Onset> ghosts;
    if (mono == nullptr || n == 0 || !rateOk(fs) || hits.size() < 4 || others.empty())
        return ghosts;
    const auto det = bandSignal(mono, n, fs, detLo, detHi);
    const auto bands = bandsOf(mono, n, fs);

    // Every rise in time order: each stroke is measured up to the next one.
    std::vector<std::size_t> all;
    for (const auto& o : hits)
        all.push_back(o.at);
    for (const auto& o : others)
        all.push_back(o.at);
    std::sort(all.begin(), all.end());
    const auto next = [&](std::size_t at)
    {
        const auto it = std::upper_bound(all.begin(), all.end(), at);
        return it == all.end() ? n : *it;
    };

    // The hits' typical shape.
    float typical[StrokeShape::bands];
    float quietest = 0.0f;
    {
        std::vector<float> per[StrokeShape::bands];
        for (const auto& h : hits)
        {
            const auto s = strokeShape(bands, det, h.at, next(h.at), fs);
            for (int k = 0; k < StrokeShape::bands; ++k)
                per[k].push_back(s.relDb[k]);
            quietest = std::min(quietest, h.peakDb);
        }
        for (int k = 0; k < StrokeShape::bands; ++k)
            typical[k] = median(per[k]);
    }

    for (const auto& o : others)
    {
        if (!o.percussive || o.peakDb < quietest - maxGhostDepthDb)
            continue;
        const auto s = strokeShape(bands, det, o.at, next(o.at), fs);
        float excess = -100.0f;
        for (int k = 0; k < StrokeShape::bands; ++k)
            excess = std::max(excess, s.relDb[k] - typical[k]);
        if (excess <= ghostShapeMarginDb)
            ghosts.push_back(o);
    }
    return ghosts;
}
} // namespace keq
