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

void splitByShape(OnsetSplit& split, const float* mono, std::size_t n, double fs, double detLo, double detHi,
                  bool playedWithBleed)
{
    if (mono == nullptr || n == 0 || !rateOk(fs) || split.hits.size() < 4)
        return;
    const auto det = bandSignal(mono, n, fs, detLo, detHi);
    const auto bands = bandsOf(mono, n, fs);

    // Every rise in time order: each stroke is measured up to the next one.
    std::vector<Onset> all = split.hits;
    all.insert(all.end(), split.others.begin(), split.others.end());
    std::sort(all.begin(), all.end(), [](const Onset& a, const Onset& b) { return a.at < b.at; });
    const auto shapeOf = [&](std::size_t i)
    { return strokeShape(bands, det, all[i].at, i + 1 < all.size() ? all[i + 1].at : n, fs); };
    std::vector<StrokeShape> shapes;
    for (std::size_t i = 0; i < all.size(); ++i)
        shapes.push_back(shapeOf(i));

    // The drum's typical shape and level: those of its loudest hits, a
    // quarter of them (three to eight), which bleed as loud as the quietest
    // hits does not reach.
    std::vector<std::size_t> loud;
    for (std::size_t i = 0; i < all.size(); ++i)
        for (const auto& h : split.hits)
            if (h.at == all[i].at)
                loud.push_back(i);
    std::sort(loud.begin(), loud.end(),
              [&](std::size_t a, std::size_t b) { return all[a].peakDb > all[b].peakDb; });
    loud.resize(std::clamp<std::size_t>(loud.size() / 4, 3, 8));
    float typical[StrokeShape::bands];
    std::vector<float> levels;
    for (int k = 0; k < StrokeShape::bands; ++k)
    {
        std::vector<float> per;
        for (const auto i : loud)
            per.push_back(shapes[i].relDb[k]);
        typical[k] = median(per);
    }
    for (const auto i : loud)
        levels.push_back(all[i].peakDb);
    const float top = median(levels);
    // Strokes stand out of the band's usual level (the median of its 10 ms
    // peaks); rises out of a noise stand barely above it, all of one shape.
    std::vector<float> peaks;
    const auto span = std::max<std::size_t>(1, (std::size_t) std::lround(0.01 * fs));
    for (std::size_t at = 0; at + span <= n; at += span)
        peaks.push_back(peakDbOver(det.data(), n, at, at + span));
    if (top < median(peaks) + minStandOutDb)
        return;

    // Each rise's largest excess over the drum's shape, and the band it is in.
    std::vector<float> excess(all.size(), -100.0f);
    std::vector<int> where(all.size(), 0);
    for (std::size_t i = 0; i < all.size(); ++i)
        for (int k = 0; k < StrokeShape::bands; ++k)
            if (shapes[i].relDb[k] - typical[k] > excess[i])
            {
                excess[i] = shapes[i].relDb[k] - typical[k];
                where[i] = k;
            }
    // Another drum's bleed, heard alone, has its own typical excess in the
    // band it rules (a kick's in the lows): the median over the rises whose
    // excess lies there, most of them that drum alone. A stroke of this drum
    // played with it shows less there, its detector band holding more than
    // the bleed alone would give it: a ghost note on a kick or a hat.
    float bleedExcess[StrokeShape::bands];
    for (int k = 0; k < StrokeShape::bands; ++k)
    {
        std::vector<float> per;
        for (std::size_t i = 0; i < all.size(); ++i)
            if (where[i] == k && excess[i] > ghostShapeMarginDb && all[i].percussive)
                per.push_back(excess[i]);
        bleedExcess[k] = per.size() >= 3 ? median(per) : 1000.0f;
    }
    std::vector<Onset> strokes, rest;
    for (std::size_t i = 0; i < all.size(); ++i)
    {
        const bool shaped = excess[i] <= ghostShapeMarginDb ||
                            (playedWithBleed && excess[i] <= bleedExcess[where[i]] - withBleedMarginDb);
        const bool stroke = all[i].percussive && all[i].peakDb >= top - maxGhostDepthDb && shaped;
        (stroke ? strokes : rest).push_back(all[i]);
    }
    if (strokes.size() < 4)
        return;
    // The hits and the quieter strokes, by the widest gap in their levels.
    auto byLevel = splitHits(strokes);
    if (byLevel.hits.size() < 4)
    {
        byLevel.hits = strokes;
        byLevel.others.clear();
    }
    split.hits = byLevel.hits;
    split.ghosts = byLevel.others;
    split.others = rest;
}
} // namespace keq
