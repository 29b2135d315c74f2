#include "analysis/AntiBleedProposal.h"

#include "analysis/HitGapSpectra.h"

#include <algorithm>
#include <cmath>

namespace keq
{
float roundFrequency(double hz)
{
    if (!std::isfinite(hz) || hz <= 0.0)
        return 20.0f;
    const double scale = std::pow(10.0, std::floor(std::log10(hz)) - 1.0);
    return (float) std::clamp(std::round(hz / scale) * scale, 20.0, 20000.0);
}

void proposeDetector(const HitGapSpectra& s, double fs, double lo, double hi, float& outLo, float& outHi,
                     double rangeLo, double rangeHi)
{
    outLo = (float) lo;
    outHi = (float) hi;
    if (s.hitFrames == 0 || s.betweenFrames == 0 || !(fs > 0.0))
        return;
    const double width = std::pow(2.0, 1.25);
    const double top = std::min(18000.0, 0.45 * fs);
    struct Candidate
    {
        double lo, hit, ratio;
    };
    std::vector<Candidate> list;
    double strongest = -300.0;
    for (int k = 0;; ++k)
    {
        const double f = 30.0 * std::pow(2.0, k / 6.0);
        if (f * width > top)
            break;
        if (f < 0.99 * rangeLo || f * width > 1.01 * rangeHi)
            continue;
        const double h = bandLevelDb(s.hit, fs, f, f * width);
        const double b = bandLevelDb(s.between, fs, f, f * width);
        list.push_back({f, h, h - b});
        strongest = std::max(strongest, h);
    }
    const Candidate* best = nullptr;
    for (const auto& c : list)
        if (c.hit >= strongest - 20.0 && (best == nullptr || c.ratio > best->ratio))
            best = &c;
    if (best == nullptr)
        return;
    outLo = roundFrequency(best->lo);
    outHi = roundFrequency(best->lo * width);
}

namespace
{
// A third of an octave of the spectra: how much further the between-hit
// energy stands above the hits there than in the detector band, less 6 dB.
struct Third
{
    double lo, hi, excess;
    bool loud;
};

std::vector<Third> excessThirds(const HitGapSpectra& s, double fs, double detLo, double detHi)
{
    const double detRatio = bandLevelDb(s.between, fs, detLo, detHi) - bandLevelDb(s.hit, fs, detLo, detHi);
    const double third = std::pow(2.0, 1.0 / 6.0); // half a third of an octave
    const double top = std::min(20000.0, 0.45 * fs);
    std::vector<Third> bands;
    double loudest = -300.0;
    for (int k = 0;; ++k)
    {
        const double centre = 20.0 * std::pow(2.0, k / 3.0) * third;
        const double lo = centre / third, hi = std::min(centre * third, top);
        if (lo >= top)
            break;
        const double b = bandLevelDb(s.between, fs, lo, hi);
        bands.push_back({lo, hi, b - bandLevelDb(s.hit, fs, lo, hi) - detRatio - 6.0, b > -300.0});
        loudest = std::max(loudest, b);
    }
    // Bands with next to no bleed in them say nothing about where it is.
    // The zone stays off the detector band: ducking it would cut the hits'
    // own body between them.
    for (auto& b : bands)
        b.loud = bandLevelDb(s.between, fs, b.lo, b.hi) > loudest - 60.0 && (b.hi <= detLo || b.lo >= detHi);
    return bands;
}

// The run of marked bands (within `allowed`) with the most excess in it; one
// band short of the mark inside a run does not break it. False when none.
template <typename Allowed>
bool bestRun(const std::vector<Third>& bands, Allowed allowed, double leastSum, double& lo, double& hi)
{
    double bestSum = 0.0, sum = 0.0;
    int bestFrom = -1, bestTo = -1, from = -1, misses = 0;
    for (int i = 0; i < (int) bands.size(); ++i)
    {
        const auto& b = bands[(std::size_t) i];
        const bool mark = b.loud && b.excess >= 0.0 && allowed(b);
        if (mark)
        {
            if (from < 0)
                from = i, sum = 0.0;
            sum += b.excess;
            misses = 0;
            if (sum > bestSum)
                bestSum = sum, bestFrom = from, bestTo = i;
        }
        else if (from >= 0 && ++misses > 1)
            from = -1, misses = 0;
    }
    if (bestFrom < 0 || bestSum < leastSum)
        return false;
    lo = bands[(std::size_t) bestFrom].lo;
    hi = bands[(std::size_t) bestTo].hi;
    return true;
}

// Next to the ends of the range, a zone might as well reach them.
bool zoneEdges(double lo, double hi, float& outLo, float& outHi)
{
    outLo = lo < 28.0 ? 20.0f : roundFrequency(lo);
    outHi = hi > 12000.0 ? 20000.0f : roundFrequency(hi);
    return outHi > outLo * 1.05f;
}
} // namespace

bool proposeZone(const HitGapSpectra& s, double fs, double detLo, double detHi, float& outLo, float& outHi)
{
    if (s.hitFrames == 0 || s.betweenFrames == 0 || !(fs > 0.0))
        return false;
    double lo = 0.0, hi = 0.0;
    if (!bestRun(
            excessThirds(s, fs, detLo, detHi), [](const Third&) { return true; }, 0.0, lo, hi))
        return false;
    return zoneEdges(lo, hi, outLo, outHi);
}

bool proposeSecondSide(const HitGapSpectra& s, double fs, double detLo, double detHi, double zoneLo,
                       double zoneHi, float& outLo, float& outHi)
{
    if (s.hitFrames == 0 || s.betweenFrames == 0 || !(fs > 0.0) || !(zoneLo > 0.0) || !(zoneHi > zoneLo))
        return false;
    const bool zoneAbove = zoneLo >= 0.9 * detHi, zoneBelow = zoneHi <= 1.1 * detLo;
    if (zoneAbove == zoneBelow) // the zone takes in the instrument's band, or the band is upside down
        return false;
    // Only on the far side of the instrument, clear of the zone.
    const auto farSide = [&](const Third& b)
    { return zoneAbove ? b.hi <= std::min(detLo, zoneLo) : b.lo >= std::max(detHi, zoneHi); };
    double lo = 0.0, hi = 0.0;
    if (!bestRun(excessThirds(s, fs, detLo, detHi), farSide, minSecondSideExcessDb, lo, hi))
        return false;
    return zoneEdges(lo, hi, outLo, outHi);
}
} // namespace keq
