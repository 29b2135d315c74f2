/*
 * Turns a captured power spectrum into a short list of EQ suggestions. The spectrum is cleaned and
 * resampled onto a semitone grid, where a Profile holds each point's level, octave-smoothed mean
 * and deviation from a tilted reference line. The detectors read that finished Profile and append
 * to one shared list: resonances first, because the broad zones give way to them, then the low and
 * high shelves. Scores decide which suggestions survive the caller's limit, and the survivors are
 * returned in frequency order.
 */
#include "analysis/Analyse.h"

#include "dsp/BandDesign.h"
#include "dsp/Maths.h"

#include <algorithm>
#include <cmath>

namespace keq
{
namespace
{

// Bin k of the spectrum lies at k * sampleRate / transformSize, about 5.86 Hz apart at 48 kHz,
// whatever the length of the array passed in.
constexpr double transformSize = 8192.0;
// Keeps the logarithm finite: zero power reads as -300 dB, the same value used below as the
// "nothing found" level.
constexpr double levelFloor = 1e-30;

// Two peaks closer than this (in octaves) are one resonance; a broad zone that
// close to a resonance is already covered by it.
constexpr double minSeparationOct = 1.0 / 3.0;

double toDb(double power)
{
    return 10.0 * std::log10(power + levelFloor);
}

// The distance is a ratio, so it means the same at any pitch: 1000 and 1250 Hz are 0.322 octaves
// apart and count as one, 1000 and 1300 Hz do not. Both frequencies must be above zero.
bool withinSeparation(double f, double c)
{
    return std::abs(std::log2(f / c)) < minSeparationOct;
}

// The window shrinks at the ends of the grid and the sum is divided by the points really used, so
// the edges are not pulled down. The centre must be a valid index.
double meanAround(const std::vector<double>& v, int centre, int half)
{
    const int n = static_cast<int>(v.size());
    const int first = std::max(centre - half, 0);
    const int last = std::min(centre + half, n - 1);
    double sum = 0.0;
    for (int j = first; j <= last; ++j)
        sum += v[static_cast<std::size_t>(j)];
    return sum / (last - first + 1);
}

// The capture can hand over garbage (a NaN from a blown-up input, rounding
// below zero); such bins simply carry no power.
std::vector<double> cleanSpectrum(const float* spectrum, std::size_t count)
{
    std::vector<double> s(count, 0.0);
    for (std::size_t k = 0; k < count; ++k)
    {
        const double v = spectrum[k];
        s[k] = (std::isfinite(v) && v > 0.0) ? v : 0.0;
    }
    return s;
}

// Power of the semitone-wide band around f. Where the band is narrower than
// the bin spacing, averaging would just pick one bin, so interpolate instead.
double bandPower(const std::vector<double>& s, double f, double binWidth)
{
    const double semitone = std::pow(2.0, 1.0 / 12.0);
    const double low = f / semitone / binWidth;
    const double high = f * semitone / binWidth;
    const std::size_t n = s.size();

    // The band spans about 0.116 * f / binWidth bins, so at 48 kHz this branch serves frequencies
    // below roughly 76 Hz. It needs at least two bins, since n - 2 is unsigned; analyse() refuses
    // fewer than 16.
    if (high - low < 1.5)
    {
        const double pos = f / binWidth;
        const std::size_t i0 = std::min(static_cast<std::size_t>(std::floor(pos)), n - 2);
        // Past the last pair of bins hold the last value rather than extrapolate.
        const double frac = std::clamp(pos - static_cast<double>(i0), 0.0, 1.0);
        return s[i0] + (s[i0 + 1] - s[i0]) * frac;
    }

    const double first = std::max(std::ceil(low), 0.0);
    const double last = std::min(std::trunc(high), static_cast<double>(n - 1));
    // A spectrum that ends below this band leaves no bins to average; the zero becomes -300 dB.
    if (last < first)
        return 0.0;
    double sum = 0.0;
    for (auto k = static_cast<std::size_t>(first); k <= static_cast<std::size_t>(last); ++k)
        sum += s[k];
    return sum / (last - first + 1.0);
}

// Expected fall of the spectrum in dB per octave. With 4.5, a balanced 4 kHz lies 9 dB under 1
// kHz; with 3.5 only 7 dB, so brighter material passes without a cut, and with 5.5 it is 11 dB.
double tiltFor(int target)
{
    switch (target)
    {
        case targetBrillante:
            return 3.5;
        case targetCaldo:
            return 5.5;
        default:
            return 4.5;
    }
}

// Squared magnitude of the bilinear band-pass biquad (unity gain at its
// centre) at the prototype frequency omega = tan(w / 2) / tan(pi fn), which the
// bilinear transform maps exactly onto the digital response at w.
double bandPassPower(double omega, double q)
{
    const double x = omega / q;
    const double d = 1.0 - omega * omega;
    return x * x / (d * d + x * x);
}

// Level the dynamic band will see: the spectrum through the two band-pass
// sections of the 24 dB/oct bell's detector, one dB under so the band engages.
float resonanceThreshold(const std::vector<double>& s, double freq, double q, double sampleRate)
{
    const double binWidth = sampleRate / transformSize;
    const double fn = normalisedFreq(freq, sampleRate);
    const double warped = std::tan(pi * fn);
    const double q1 = bandPassSectionQ(2, q, 0);
    const double q2 = bandPassSectionQ(2, q, 1);
    const std::size_t lastBin = std::min<std::size_t>(s.size() - 1, 4096);

    double energy = 0.0;
    // Starts at 1 to leave out DC and stops at half the transform size, the Nyquist bin. Bins more
    // than three octaves from the centre are skipped.
    for (std::size_t k = 1; k <= lastBin; ++k)
    {
        const double f = static_cast<double>(k) * binWidth;
        if (f < freq / 8.0 || f > freq * 8.0)
            continue;
        const double omega = std::tan(pi * static_cast<double>(k) / transformSize) / warped;
        energy += bandPassPower(omega, q1) * bandPassPower(omega, q2) * s[k];
    }
    // Bin powers are summed before the conversion to dB: an energy of 0.01 is -20 dB and gives a
    // threshold of -21.
    return static_cast<float>(std::clamp(toDb(energy) - 1.0, -60.0, 0.0));
}

// The vectors run in parallel, one entry per grid point. freq and level are filled first, mean is
// derived from level, and dev needs the median of the tilted means, so it comes last.
struct Profile
{
    std::vector<double> freq;  // grid, semitone steps from 20 Hz
    std::vector<double> level; // L: band level in dB
    std::vector<double> mean;  // M: level smoothed over an octave
    std::vector<double> dev;   // D: lightly smoothed level against the reference tilt
    // Loudest mean between 40 Hz and 16 kHz; the detectors measure their "too quiet to matter"
    // limits down from it.
    double maxMean = -300.0;

    int size() const { return static_cast<int>(freq.size()); }
};

Suggestion makeBroad(int type, double freq, double gain, double q, const char* label, double score)
{
    Suggestion s;
    s.type = type;
    s.freq = static_cast<float>(freq);
    s.gain = static_cast<float>(gain);
    s.q = static_cast<float>(q);
    s.shape = 1;
    s.dyn = false;
    s.thr = -24.0f;
    s.range = 0.0f;
    s.label = label;
    s.score = score;
    return s;
}

void findResonances(const Profile& p, const std::vector<double>& s, double sampleRate,
                    std::vector<Suggestion>& out)
{
    const int n = p.size();
    // Excess of each point over its octave mean, which makes narrow peaks stand out whatever the
    // overall tilt.
    std::vector<double> e(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i)
        e[static_cast<std::size_t>(i)] =
            p.level[static_cast<std::size_t>(i)] - p.mean[static_cast<std::size_t>(i)];
    auto ex = [&e](int i) { return e[static_cast<std::size_t>(i)]; };

    std::vector<int> candidates;
    // The end points are left out because the peak test and the parabola below read both
    // neighbours.
    for (int i = 1; i <= n - 2; ++i)
    {
        const double f = p.freq[static_cast<std::size_t>(i)];
        if (f < 80.0 || f > 12000.0)
            continue;
        // With >= on the left and > on the right, a flat top of equal points yields one candidate,
        // its last point.
        if (ex(i) >= 3.0 && p.level[static_cast<std::size_t>(i)] >= p.maxMean - 45.0 && ex(i) >= ex(i - 1) &&
            ex(i) > ex(i + 1))
            candidates.push_back(i);
    }
    // Strongest first, so when two peaks are too close the weaker one is dropped.
    std::stable_sort(candidates.begin(), candidates.end(), [&](int a, int b) { return ex(a) > ex(b); });

    std::vector<double> chosen;
    for (int i : candidates)
    {
        if (chosen.size() >= 4)
            break;
        const double f = p.freq[static_cast<std::size_t>(i)];
        if (std::any_of(chosen.begin(), chosen.end(), [f](double c) { return withinSeparation(f, c); }))
            continue;

        // Walk out both ways to where the excess falls to half the peak. If it never does, the
        // width runs to the end of the grid.
        const double r = ex(i);
        int left = 0;
        for (int j = i; j >= 1; --j)
            if (ex(j - 1) <= r / 2.0)
            {
                left = j;
                break;
            }
        int right = n - 1;
        for (int j = i + 1; j < n; ++j)
            if (ex(j) <= r / 2.0)
            {
                right = j - 1;
                break;
            }
        // Grid points are semitones: three points above half height make 0.25 octave, hence a Q of
        // 1.2 / 0.25 = 4.8.
        const double widthOct = (right - left + 1) / 12.0;

        // Vertex of the parabola through the peak and its neighbours, in semitones. Excesses of 4,
        // 6 and 5 give -1 / -6 = +0.17, a shift towards the stronger upper neighbour; the clamp
        // keeps it within half a step.
        const double denom = ex(i - 1) - 2.0 * ex(i) + ex(i + 1);
        const double offset =
            std::abs(denom) <= 1e-9 ? 0.0 : std::clamp((ex(i - 1) - ex(i + 1)) / (2.0 * denom), -0.5, 0.5);

        Suggestion sg;
        sg.type = 0;
        sg.freq = static_cast<float>(f * std::pow(2.0, offset / 12.0));
        // Half of the wanted cut goes here and range gets the same amount. An excess of 6 dB gives
        // -3.9 each; from about 9.2 dB up both stay at -6.
        sg.gain = static_cast<float>(-0.5 * std::min(1.3 * r, 12.0));
        sg.range = sg.gain;
        sg.q = static_cast<float>(std::clamp(1.2 / widthOct, 1.5, 10.0));
        sg.shape = 2;
        sg.dyn = true;
        // Must follow freq and q, as the detector is modelled with their final values.
        sg.thr = resonanceThreshold(s, sg.freq, sg.q, sampleRate);
        sg.label = "risonanza";
        sg.score = r;
        chosen.push_back(sg.freq);
        out.push_back(sg);
    }
}

// Suggests one broad cut at the point furthest above the reference in the given range, provided it
// exceeds 2 dB. Only that point is compared with the resonances: if one is near, the zone is
// dropped and no second-best point is tried.
void findZone(const Profile& p, double lowFreq, double highFreq, double q, const char* label,
              const std::vector<Suggestion>& resonances, std::vector<Suggestion>& out)
{
    double best = -1e9;
    int at = -1;
    for (int i = 0; i < p.size(); ++i)
    {
        const double f = p.freq[static_cast<std::size_t>(i)];
        if (f >= lowFreq && f <= highFreq && p.dev[static_cast<std::size_t>(i)] > best)
        {
            best = p.dev[static_cast<std::size_t>(i)];
            at = i;
        }
    }
    if (at < 0 || best <= 2.0)
        return;
    const double f = p.freq[static_cast<std::size_t>(at)];
    if (std::any_of(resonances.begin(), resonances.end(),
                    [f](const Suggestion& r) { return withinSeparation(f, r.freq); }))
        return;
    // An excess of 5 dB gives a cut of 3.5 dB. The score keeps the uncapped excess, so strong
    // zones still rank by size.
    out.push_back(makeBroad(0, f, -std::min(0.7 * best, 6.0), q, label, best));
}

// Means of M and D over [lowFreq, highFreq]; false when no grid point lies there.
bool regionMeans(const Profile& p, double lowFreq, double highFreq, double& meanM, double& meanD)
{
    // The outputs stay untouched when nothing is found; callers ignore the result and rely on the
    // -300 they set beforehand to fail their level test.
    double sumM = 0.0, sumD = 0.0;
    int count = 0;
    for (int i = 0; i < p.size(); ++i)
    {
        const double f = p.freq[static_cast<std::size_t>(i)];
        if (f >= lowFreq && f <= highFreq)
        {
            sumM += p.mean[static_cast<std::size_t>(i)];
            sumD += p.dev[static_cast<std::size_t>(i)];
            ++count;
        }
    }
    if (count == 0)
        return false;
    meanM = sumM / count;
    meanD = sumD / count;
    return true;
}

void findLows(const Profile& p, std::vector<Suggestion>& out)
{
    double lowM = -300.0, lowD = 0.0;
    regionMeans(p, 30.0, 100.0, lowM, lowD);
    // Lows more than 50 dB under the loudest mean count as absent, so they are not boosted.
    if (!(lowM > p.maxMean - 50.0))
        return;

    // The shelf corner follows the excess (or lack) as far up as it stays at
    // least half as strong.
    double corner = 60.0;
    for (int i = 0; i < p.size(); ++i)
    {
        const double f = p.freq[static_cast<std::size_t>(i)];
        if (f < 30.0)
            continue;
        if (f > 250.0)
            break;
        const double d = p.dev[static_cast<std::size_t>(i)];
        const bool sameSign = lowD > 0.0 ? d > 0.0 : d < 0.0;
        // The first failing point ends the walk, even if later ones qualify again. With a mean
        // excess of 6 dB the corner moves up while each point stays above 3 dB.
        if (!(sameSign && std::abs(d) > 0.5 * std::abs(lowD)))
            break;
        corner = f;
    }
    const double freq = std::clamp(corner, 60.0, 200.0);

    // Cutting starts at 2 dB of excess, lifting only at 3 dB of lack and more gently: +5 gives -4
    // dB, -4 gives +2 dB.
    if (lowD > 2.0)
        out.push_back(makeBroad(1, freq, -std::min(0.8 * lowD, 8.0), 1.0, "bassi", 0.8 * lowD));
    else if (lowD < -3.0)
        out.push_back(makeBroad(1, freq, std::min(-0.5 * lowD, 3.0), 1.0, "bassi", -0.6 * lowD));
}

void findHighs(const Profile& p, double sampleRate, std::vector<Suggestion>& out)
{
    // The grid stops at 0.45 of the sample rate, so below about 31.1 kHz it would not cover the
    // whole region averaged here.
    if (!(0.45 * sampleRate > 14000.0))
        return;
    double hiM = -300.0, hiD = 0.0;
    regionMeans(p, 7000.0, 14000.0, hiM, hiD);
    if (!(hiM > p.maxMean - 60.0))
        return;
    const char* label = hiD > 0.0 ? "alti" : "aria";
    if (hiD > 2.0)
        out.push_back(makeBroad(2, 8000.0, -std::min(0.6 * hiD, 6.0), 1.0, label, 0.8 * hiD));
    else if (hiD < -3.0)
        out.push_back(makeBroad(2, 8000.0, std::min(-0.5 * hiD, 4.0), 1.0, label, -0.6 * hiD));
}

} // namespace

std::vector<Suggestion> analyse(const float* spectrum, std::size_t count, double sampleRate, int target,
                                int nFree)
{
    if (nFree <= 0 || spectrum == nullptr || count < 16 || !std::isfinite(sampleRate) || sampleRate <= 0.0)
        return {};

    const std::vector<double> s = cleanSpectrum(spectrum, count);
    const double binWidth = sampleRate / transformSize;

    Profile p;
    for (int k = 0;; ++k)
    {
        const double f = 20.0 * std::pow(2.0, k / 12.0);
        if (f > 20000.0 || f > 0.45 * sampleRate)
            break;
        p.freq.push_back(f);
        p.level.push_back(toDb(bandPower(s, f, binWidth)));
    }
    const int n = p.size();
    if (n < 40)
        return {};

    p.mean.resize(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i)
        p.mean[static_cast<std::size_t>(i)] = meanAround(p.level, i, 6);

    const double tilt = tiltFor(target);
    std::vector<double> reference;
    for (int i = 0; i < n; ++i)
    {
        const double f = p.freq[static_cast<std::size_t>(i)];
        // Removing the tilt from the midrange means leaves values that would all be equal for a
        // balanced spectrum. Their median sets the reference height, so a few strong peaks hardly
        // move it.
        if (f >= 200.0 && f <= 5000.0)
            reference.push_back(std::log2(f / 1000.0) * tilt + p.mean[static_cast<std::size_t>(i)]);
        if (f >= 40.0 && f <= 16000.0)
            p.maxMean = std::max(p.maxMean, p.mean[static_cast<std::size_t>(i)]);
    }
    // At sample rates so low that the grid stops short of 200 Hz there is no
    // midrange to judge the balance against.
    if (reference.empty() || p.maxMean < -150.0)
        return {};
    const auto middle = reference.begin() + static_cast<std::ptrdiff_t>(reference.size() / 2);
    std::nth_element(reference.begin(), middle, reference.end());
    const double median = *middle;

    p.dev.resize(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i)
        p.dev[static_cast<std::size_t>(i)] = std::log2(p.freq[static_cast<std::size_t>(i)] / 1000.0) * tilt +
                                             meanAround(p.level, i, 2) - median;

    std::vector<Suggestion> out;
    findResonances(p, s, sampleRate, out);
    // A copy, because findZone appends to out while reading this list; it also means zones are
    // checked against resonances only, not against each other.
    const std::vector<Suggestion> resonances = out;
    findZone(p, 180.0, 500.0, 0.9, "fango", resonances, out);
    findZone(p, 2000.0, 5000.0, 1.0, "asprezza", resonances, out);
    findLows(p, out);
    findHighs(p, sampleRate, out);

    // Rank and cut to nFree before sorting by frequency; the other way round the limit would drop
    // the highest frequencies instead of the weakest suggestions.
    std::stable_sort(out.begin(), out.end(),
                     [](const Suggestion& a, const Suggestion& b) { return a.score > b.score; });
    if (out.size() > static_cast<std::size_t>(nFree))
        out.resize(static_cast<std::size_t>(nFree));
    std::stable_sort(out.begin(), out.end(),
                     [](const Suggestion& a, const Suggestion& b) { return a.freq < b.freq; });
    return out;
}

} // namespace keq
