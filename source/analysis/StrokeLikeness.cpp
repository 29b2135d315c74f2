/*
 * Compares the spectral balance of rises with that of the track's own hits. profiles() reduces
 * each position to the shares of added energy per octave band, strokeDistances() takes the hits'
 * median share in each band as the reference and averages the dB differences from it, and
 * strokeLikeness() maps such a distance to a weight from 0 to 1.
 */
#include "analysis/StrokeLikeness.h"

#include "analysis/Onsets.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace keq
{
namespace
{
constexpr std::size_t numBands = 9; // octaves around 63 Hz .. 16 kHz

double energyOver(const std::vector<float>& x, std::size_t from, std::size_t to)
{
    double e = 0.0;
    for (std::size_t i = from; i < std::min(to, x.size()); ++i)
        e += (double) x[i] * (double) x[i];
    return e;
}

using Profile = std::array<double, numBands>;

// Shares (linear, summing to 1) of what each stroke adds, per band.
std::vector<Profile> profiles(const float* mono, std::size_t n, double fs, const std::vector<std::size_t>& at)
{
    std::vector<Profile> out(at.size(), Profile{});
    const auto ms = [fs](double v) { return (std::size_t) std::lround(v * 0.001 * fs); };
    for (std::size_t b = 0; b < numBands; ++b)
    {
        const double centre = 62.5 * std::pow(2.0, (double) b);
        const double lo = centre / std::sqrt(2.0), hi = centre * std::sqrt(2.0);
        // Bands starting at or above this limit keep a share of 0: at 8 kHz the limit is 3600 Hz
        // and seven bands remain.
        if (lo >= 0.45 * fs)
            break;
        const auto band = bandSignal(mono, n, fs, b == 0 ? 20.0 : lo, hi);
        for (std::size_t k = 0; k < at.size(); ++k)
        {
            const std::size_t t = at[k];
            const double after = energyOver(band, t, t + ms(30));
            // The window before the stroke stops 5 ms short of it, so that a slightly late
            // position does not count the attack as earlier sound. Positions within the first 35
            // ms have nothing subtracted.
            const double before = t > ms(35) ? energyOver(band, t - ms(35), t - ms(5)) : 0.0;
            // A band that got quieter still keeps 1% of its energy, so no share turns negative.
            out[k][b] = std::max(after - before, 0.01 * after);
        }
    }
    for (auto& p : out)
    {
        double sum = 0.0;
        for (const double v : p)
            sum += v;
        for (auto& v : p)
            v = sum > 0.0 ? v / sum : 0.0;
    }
    return out;
}
} // namespace

std::vector<double> strokeDistances(const float* mono, std::size_t n, double fs,
                                    const std::vector<std::size_t>& hits,
                                    const std::vector<std::size_t>& rises)
{
    // Unusable input leaves 100 dB, which strokeLikeness() turns into 0.
    std::vector<double> d(rises.size(), 100.0);
    if (mono == nullptr || n == 0 || !(fs >= 1000.0 && fs <= 1.0e6) || hits.empty() || rises.empty())
        return d;
    const auto own = profiles(mono, n, fs, hits);
    Profile typical{};
    for (std::size_t b = 0; b < numBands; ++b)
    {
        std::vector<double> v;
        for (const auto& p : own)
            v.push_back(p[b]);
        // The median keeps a few odd hits from shifting the reference. With an even count it is
        // the upper of the middle two.
        std::nth_element(v.begin(), v.begin() + (long) (v.size() / 2), v.end());
        typical[b] = v[v.size() / 2];
    }
    const auto db = [](double v) { return 10.0 * std::log10(v + 1e-6); };
    const auto theirs = profiles(mono, n, fs, rises);
    for (std::size_t k = 0; k < rises.size(); ++k)
    {
        double sum = 0.0, weights = 0.0;
        for (std::size_t b = 0; b < numBands; ++b)
        {
            // A band counts if either side has energy there. All energy in one band against all in
            // another gives two differences of 60 dB, each capped at 20, so the distance is 20.
            const double w = std::max(typical[b], theirs[k][b]);
            sum += w * std::min(20.0, std::fabs(db(theirs[k][b]) - db(typical[b])));
            weights += w;
        }
        d[k] = weights > 0.0 ? sum / weights : 100.0;
    }
    return d;
}

double strokeLikeness(double distanceDb)
{
    if (!std::isfinite(distanceDb))
        return 0.0;
    // Linear between the two limits: 4.5 dB gives 0.5.
    return std::clamp((farStrokeDb - distanceDb) / (farStrokeDb - nearStrokeDb), 0.0, 1.0);
}
} // namespace keq
