#include "analysis/InstrumentGuess.h"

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
    for (int row = 0; row < numAntiBleedPresets; ++row)
    {
        const auto& p = antiBleedPresets()[(std::size_t) row];
        const auto band = bandSignal(mono, n, fs, p.detLo, p.detHi);
        const auto hits = splitHits(findRises(band.data(), n, fs, p.detLo)).hits;
        if (hits.size() < 4)
            continue;
        std::vector<float> wide, inBand;
        for (const auto& h : hits)
        {
            wide.push_back(peakDbOver(mono, n, h.at, h.at + ms(50)));
            inBand.push_back(h.peakDb);
        }
        const float score = median(wide) + 0.5f * median(inBand);
        if (score > bestScore)
        {
            bestScore = score;
            best = row;
        }
    }
    return best;
}
} // namespace keq
