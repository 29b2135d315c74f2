#include "analysis/HitGapSpectra.h"

#include "analysis/SpectrumCapture.h"

#include <algorithm>
#include <cmath>

namespace keq
{
namespace
{
// Is there a position of the sorted list p in [from, to]?
bool anyIn(const std::vector<std::size_t>& p, double from, double to)
{
    const auto it =
        std::lower_bound(p.begin(), p.end(), from, [](std::size_t v, double x) { return (double) v < x; });
    return it != p.end() && (double) *it <= to;
}

std::vector<float> mean(const std::vector<double>& sum, int count)
{
    std::vector<float> m(sum.size(), 0.0f);
    for (std::size_t k = 0; k < sum.size() && count > 0; ++k)
        m[k] = (float) (sum[k] / count);
    return m;
}
} // namespace

HitGapSpectra hitGapSpectra(const float* mono, std::size_t n, double fs,
                            const std::vector<std::size_t>& onsets, const std::vector<std::size_t>* gapMarks,
                            double maxSec)
{
    HitGapSpectra r;
    std::vector<double> whole(captureBins, 0.0), hit(captureBins, 0.0), between(captureBins, 0.0);
    std::vector<float> frame(captureBins);
    const bool rateOk = std::isfinite(fs) && fs >= 1000.0 && fs <= 1.0e6;
    if (mono != nullptr && rateOk)
    {
        PowerSpectrum spectrum;
        const double after = 0.15 * fs, half = 0.5 * (double) captureSize;
        r.heard = n;
        for (std::size_t start = 0; start + captureSize <= n; start += captureHop)
        {
            if (r.capturedSec >= maxSec)
                break;
            if (!(meanSquare(mono + start, captureSize) > captureGateMeanSquare))
                continue;
            spectrum.compute(mono + start, frame.data());
            const double s = (double) start;
            const bool isHit = anyIn(onsets, s - after, s + half);
            const bool clear = !anyIn(onsets, s - after, s + (double) captureSize);
            const bool marked = gapMarks == nullptr || anyIn(*gapMarks, s - after, s + half);
            for (std::size_t k = 0; k < captureBins; ++k)
            {
                whole[k] += frame[k];
                if (isHit)
                    hit[k] += frame[k];
                else if (clear && marked)
                    between[k] += frame[k];
            }
            ++r.frames;
            if (r.capturedSec + (double) captureHop / fs >= maxSec)
                r.heard = start + captureSize;
            r.hitFrames += isHit ? 1 : 0;
            r.betweenFrames += !isHit && clear && marked ? 1 : 0;
            r.capturedSec += (double) captureHop / fs;
        }
    }
    r.whole = mean(whole, r.frames);
    r.hit = mean(hit, r.hitFrames);
    r.between = mean(between, r.betweenFrames);
    return r;
}

std::vector<float> ownSpectrum(const HitGapSpectra& s, double fs, double detLo, double detHi, bool inHits)
{
    std::vector<float> own = s.whole;
    if (s.betweenFrames == 0 || s.hitFrames == 0 || s.frames == 0 || own.size() != s.between.size() ||
        own.size() != s.hit.size() || !(fs > 0.0))
        return own;
    const double decay = std::pow(
        10.0, (bandLevelDb(s.between, fs, detLo, detHi) - bandLevelDb(s.hit, fs, detLo, detHi)) / 10.0);
    const double spare = 4.0; // 6 dB
    const double share = (double) s.betweenFrames / (double) s.frames;
    const double bin = fs / (double) captureSize;
    const double sixth = std::pow(2.0, 1.0 / 12.0), third = sixth * sixth, halfOctave = std::sqrt(2.0);
    // In the other frames only bleed that stands far clear of the own decay
    // guessed (15 dB over it): a between frame a little louder than that may
    // be the instrument ringing on, or its ghost notes, and the own sound of
    // a clean track must stay as it is.
    const double clearOfDecay = 0.97;
    const double deepest = 1.0 / 16.0; // 12 dB
    // The hits' loudest third of an octave: what lies 60 dB under it is the
    // recording's noise, in the own sound as much as between the hits.
    double loudest = 0.0;
    for (double f = 40.0; inHits && f < 16000.0; f *= sixth)
        loudest = std::max(loudest, std::pow(10.0, bandLevelDb(s.hit, fs, f / third, f * third) / 10.0));
    for (std::size_t k = 1; k < own.size(); ++k)
    {
        const double f = (double) k * bin;
        const double b = std::pow(10.0, bandLevelDb(s.between, fs, f / sixth, f * sixth) / 10.0);
        const double h = std::pow(10.0, bandLevelDb(s.hit, fs, f / sixth, f * sixth) / 10.0);
        const double extra = b - spare * decay * h;
        if (!(extra > 0.0 && b > 0.0))
            continue;
        // The bin loses the between-hit frames' share of it in the same proportion.
        const double bleed = s.between[k] * (extra / b);
        const double afterBetween = std::max(0.0, own[k] - share * bleed);
        own[k] = (float) afterBetween;
        if (!inHits || extra < clearOfDecay * b || b < 1.0e-6 * loudest)
            continue;
        // The bleed taken as steady: the other frames hold as much of it as
        // the between frames. The floor is the octave around the bin, so
        // that where the bleed rings narrowly (a hat's resonance) no peak of
        // it is left behind.
        const double around = std::pow(10.0, bandLevelDb(s.whole, fs, f / halfOctave, f * halfOctave) / 10.0);
        own[k] =
            (float) std::max(afterBetween - (1.0 - share) * bleed, std::min(afterBetween, deepest * around));
    }
    return own;
}

double bandLevelDb(const std::vector<float>& s, double fs, double lo, double hi)
{
    if (s.size() < 2 || !(fs > 0.0))
        return -300.0;
    const double bin = fs / (double) captureSize;
    const auto last = (long) s.size() - 1;
    const long k0 = std::clamp((long) std::ceil(lo / bin), 0L, last);
    const long k1 = std::clamp((long) std::floor(hi / bin), 0L, last);
    double sum = 0.0;
    long count = 0;
    for (long k = k0; k <= k1; ++k, ++count)
        sum += std::max(0.0f, std::isfinite(s[(std::size_t) k]) ? s[(std::size_t) k] : 0.0f);
    if (count == 0)
    {
        const long k = std::clamp((long) std::lround(0.5 * (lo + hi) / bin), 0L, last);
        sum = std::max(0.0f, s[(std::size_t) k]);
        count = 1;
    }
    return 10.0 * std::log10(sum / (double) count + 1e-30);
}
} // namespace keq
