#include "analysis/InstrumentGuess.h"

#include "analysis/GhostNotes.h"
#include "analysis/Onsets.h"
#include "dsp/AntiBleedPresets.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace keq
{
namespace
{
float median(std::vector<float> v)
{
    if (v.empty())
        return -200.0f;
    std::nth_element(v.begin(), v.begin() + (long) (v.size() / 2), v.end());
    return v[v.size() / 2];
}

// The upper quartile: the level of the loud strokes among the hits, which
// the quieter ones a split leaves among them (ghost notes) do not pull down.
float upperQuartile(std::vector<float> v)
{
    if (v.empty())
        return -200.0f;
    const auto k = (long) (3 * v.size() / 4);
    std::nth_element(v.begin(), v.begin() + k, v.end());
    return v[(std::size_t) k];
}
// Where a kick has died away and a tom still rings: the energy 150 to
// 200 ms after the stroke against its first 50 ms, in 40-160 Hz.
constexpr double tomRingDb = -16.0;

// The median of that ratio over the hits with 220 ms to themselves.
double ringDb(const float* mono, std::size_t n, double fs, const std::vector<std::size_t>& hits)
{
    const auto band = bandSignal(mono, n, fs, 40.0, 160.0);
    const auto ms = [fs](double v) { return (std::size_t) std::lround(v * 0.001 * fs); };
    std::vector<float> rings;
    for (std::size_t k = 0; k < hits.size(); ++k)
    {
        const std::size_t h = hits[k];
        if ((k + 1 < hits.size() && hits[k + 1] < h + ms(220)) || h + ms(200) > n)
            continue;
        double first = 0.0, later = 0.0;
        for (std::size_t i = h; i < h + ms(50); ++i)
            first += (double) band[i] * band[i];
        for (std::size_t i = h + ms(150); i < h + ms(200); ++i)
            later += (double) band[i] * band[i];
        rings.push_back((float) (10.0 * std::log10((later + 1e-20) / (first + 1e-20))));
    }
    return rings.empty() ? -100.0 : median(rings);
}
} // namespace

void instrumentRange(int row, double& lo, double& hi)
{
    if (row < 0 || row >= numAntiBleedPresets)
    {
        lo = 20.0;
        hi = 20000.0;
        return;
    }
    const auto& p = antiBleedPresets()[(std::size_t) row];
    lo = std::max(20.0, (double) p.detLo / std::sqrt(2.0));
    hi = std::min(20000.0, (double) p.detHi * std::sqrt(2.0));
}

int guessInstrument(const float* mono, std::size_t n, double fs)
{
    if (mono == nullptr || n == 0 || !(fs >= 1000.0 && fs <= 1.0e6))
        return -1;
    const auto ms = [fs](double v) { return (std::size_t) std::lround(v * 0.001 * fs); };
    // The microphone's own drum is the loudest thing on it: the hits each band
    // finds are judged by the whole signal's level at them, and where two
    // bands find the same hits (a tom's body reaches into the kick's band),
    // by how strong they are in the band itself.
    int best = -1;
    float bestScore = -1.0e9f;
    std::vector<std::size_t> lowHits; // the hits the kick's or the tom's band found
    for (int row = 0; row < numAntiBleedPresets; ++row)
    {
        const auto& p = antiBleedPresets()[(std::size_t) row];
        const auto band = bandSignal(mono, n, fs, p.detLo, p.detHi);
        auto split = splitHits(findRises(band.data(), n, fs, p.detLo));
        // A snare's band holds the other drums' bleed at every level: its
        // hits are the strokes of its own shape.
        if (row == snarePreset)
            splitByShape(split, mono, n, fs, p.detLo, p.detHi, false);
        const auto& hits = split.hits;
        if (hits.size() < 4)
            continue;
        std::vector<float> wide, inBand;
        for (const auto& h : hits)
        {
            wide.push_back(peakDbOver(mono, n, h.at, h.at + ms(50)));
            inBand.push_back(h.peakDb);
        }
        const float score = upperQuartile(wide) + 0.5f * upperQuartile(inBand);
        if (score > bestScore)
        {
            bestScore = score;
            best = row;
        }
        if ((row == 0 || row == 2) && lowHits.size() < hits.size())
        {
            lowHits.clear();
            for (const auto& h : hits)
                lowHits.push_back(h.at);
        }
    }
    // A kick and a tom reach into each other's band: a tom rings on, a kick
    // is gone 150 ms after the stroke.
    if ((best == 0 || best == 2) && !lowHits.empty())
        best = ringDb(mono, n, fs, lowHits) > tomRingDb ? 2 : 0;
    return best;
}
} // namespace keq
