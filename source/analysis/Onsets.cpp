#include "analysis/Onsets.h"

#include "dsp/AntiBleed.h"

#include <algorithm>
#include <cmath>

namespace keq
{
namespace
{
float toDb(double v)
{
    return (float) (20.0 * std::log10(v + 1e-10));
}

bool usable(double fs)
{
    return std::isfinite(fs) && fs >= 1000.0 && fs <= 1.0e6;
}
} // namespace

std::vector<float> bandSignal(const float* x, std::size_t n, double fs, double lo, double hi)
{
    std::vector<float> out(x != nullptr && usable(fs) ? n : 0, 0.0f);
    if (out.empty())
        return out;
    lo = std::isfinite(lo) ? lo : 20.0;
    hi = std::max(1.05 * lo, std::isfinite(hi) ? hi : 20000.0);
    const bool useHp = lo > 20.0, useLp = hi < 0.45 * fs;
    // The anti-bleed's own sections, so that the levels found here are the
    // levels its threshold sees.
    using AB = AntiBleed;
    const AB::Section hp = AB::design(AB::Kind::highPass, lo, fs), lp = AB::design(AB::Kind::lowPass, hi, fs);
    AB::Memory m[4];
    for (std::size_t i = 0; i < n; ++i)
    {
        double v = std::isfinite(x[i]) ? (double) x[i] : 0.0;
        if (useHp)
            v = AB::run(hp, m[1], AB::run(hp, m[0], v));
        if (useLp)
            v = AB::run(lp, m[3], AB::run(lp, m[2], v));
        out[i] = (float) v;
    }
    return out;
}

float peakDbOver(const float* x, std::size_t n, std::size_t from, std::size_t to)
{
    double m = 0.0;
    for (std::size_t i = from; x != nullptr && i < std::min(to, n); ++i)
        m = std::max(m, (double) std::fabs(x[i]));
    return toDb(m);
}

std::vector<Onset> findRises(const float* band, std::size_t n, double fs, double lo)
{
    std::vector<Onset> rises;
    if (band == nullptr || !usable(fs))
        return rises;

    // The envelope is followed in blocks of about a millisecond.
    const std::size_t block = std::max<std::size_t>(1, (std::size_t) std::lround(fs / 1000.0));
    const std::size_t blocks = n / block;
    const double blockSec = (double) block / fs;
    std::vector<double> env(blocks), slow(blocks);
    const double holdSec = std::max(1.5 / std::max(std::isfinite(lo) ? lo : 20.0, 20.0), 0.01);
    const double fall = std::exp(-blockSec / holdSec);
    const double follow = 1.0 - std::exp(-blockSec / 0.04);
    double e = 0.0, s = 0.0;
    for (std::size_t b = 0; b < blocks; ++b)
    {
        double m = 0.0;
        for (std::size_t i = b * block; i < (b + 1) * block; ++i)
            m = std::max(m, (double) std::fabs(band[i]));
        e = std::max(m, e * fall);
        env[b] = e;
        slow[b] = s; // the level before this block's rise
        s += (e - s) * follow;
    }

    // A hit is judged against where the level was just before it, which
    // after an earlier hit is that hit's decay: a double, a flam or a roll
    // rises out of the tail of the stroke before it. It also counts when it
    // stands well above the level of the last 40 ms, as a hit out of quiet does.
    constexpr double riseRatio = 2.8183829312644537;     // 9 dB over the recent level
    constexpr double decayRise = 2.8183829312644537;     // 9 dB over the decay just before
    constexpr double startRatio = 1.1220184543019633;    // 1 dB
    constexpr double passedPeak = 0.7079457843841379;    // 3 dB under the last peak
    constexpr double floorLevel = 3.1622776601683794e-4; // -70 dBFS
    const std::size_t gap = (std::size_t) std::ceil(0.02 / blockSec);
    const std::size_t before = (std::size_t) std::ceil(0.015 / blockSec);
    const std::size_t sameStroke = (std::size_t) std::ceil(0.035 / blockSec);
    const std::size_t walkBack = (std::size_t) std::ceil(0.03 / blockSec);
    const std::size_t peakSpan = (std::size_t) std::ceil(0.05 / blockSec);
    const auto recentLow = [&](std::size_t b)
    {
        double low = env[b - 1];
        for (std::size_t k = b - 1; k > 0 && b - k < before; --k)
            low = std::min(low, env[k - 1]);
        return low;
    };
    std::vector<double> risenFrom; // each rise's level before it
    std::size_t last = 0;
    bool any = false;
    double sinceTop = 0.0; // the envelope's top since the last rise
    bool fell = true;      // the envelope has come down from that top
    for (std::size_t b = 1; b < blocks; ++b)
    {
        if (any)
        {
            sinceTop = std::max(sinceTop, env[b - 1]);
            fell = fell || env[b - 1] < passedPeak * sinceTop;
        }
        if (!(env[b] > floorLevel) || (any && (b < last + gap || !fell)))
            continue;
        const double low = recentLow(b);
        if (!(env[b] > riseRatio * slow[b] || env[b] > decayRise * low))
            continue;
        const double from = std::min(low, slow[b]);
        // Back to where the rise left the level it started from, or to the
        // bottom of the decay it rose out of.
        std::size_t start = b;
        while (start > 0 && b - start < walkBack && env[start - 1] > startRatio * from &&
               env[start - 1] < env[start])
            --start;
        Onset o;
        o.at = start * block;
        o.peakDb = peakDbOver(band, n, o.at, (start + peakSpan) * block);
        // A second rise this soon after the one before is the same stroke (a
        // beater's click and then the body) unless it is clearly the louder:
        // the main stroke after a flam's grace note.
        if (!rises.empty() && o.at < rises.back().at + sameStroke * block &&
            o.peakDb < peakDbOver(band, n, rises.back().at, o.at) + 3.0f)
            rises.back().peakDb = std::max(rises.back().peakDb, o.peakDb);
        else
        {
            rises.push_back(o);
            risenFrom.push_back(from);
        }
        last = b;
        any = true;
        sinceTop = env[b];
        fell = false;
    }

    // A peak is that of the hit alone, not of the next one's start.
    for (std::size_t r = 0; r + 1 < rises.size(); ++r)
        if (rises[r + 1].at < rises[r].at + peakSpan * block)
            rises[r].peakDb = peakDbOver(band, n, rises[r].at, rises[r + 1].at);

    // Percussive: 300 ms on, or just before the next rise if that comes
    // first, the envelope lies 6 dB or more under the peak. Too short a
    // stretch to tell counts as percussive, unless the signal ends there.
    const std::size_t decaySpan = (std::size_t) std::ceil(0.3 / blockSec);
    // The tail level is the envelope's top over a period of the band's
    // lowest frequency and a half, where its ripple has a crest.
    const std::size_t ripple = (std::size_t) std::ceil(holdSec / blockSec);
    // A loud stroke the next one cuts short (a double's first stroke on a
    // ringing drum, still within 6 dB of its peak when the second comes) is
    // percussive when that next one is and comes within 200 ms, and it rose
    // 20 dB or more out of what was before it: a held note's ring is not
    // followed that soon by a decaying stroke, and a noise's rises are
    // smaller. Judged from the last rise back, so the next one's verdict is
    // known.
    constexpr float cutShortDepthDb = 6.0f; // under the loudest rise
    constexpr float cutShortRiseDb = 20.0f;
    const auto cutShortSpan = (std::size_t) std::lround(0.2 * fs);
    float loudestDb = -200.0f;
    for (const auto& o : rises)
        loudestDb = std::max(loudestDb, o.peakDb);
    for (std::size_t r = rises.size(); r-- > 0;)
    {
        const std::size_t from = rises[r].at / block;
        std::size_t to = std::min(blocks, from + decaySpan);
        if (r + 1 < rises.size())
            to = std::min(to, rises[r + 1].at / block);
        const double peak = std::pow(10.0, rises[r].peakDb / 20.0);
        std::size_t peakAt = from;
        for (std::size_t b = from; b < std::min(to, from + peakSpan); ++b)
            if (env[b] > env[peakAt])
                peakAt = b;
        if (to <= peakAt + gap)
        {
            rises[r].percussive = to < blocks || r + 1 < rises.size();
            continue;
        }
        // Where the stretch ends, not its lowest point: a held note dips after
        // the overshoot of its start and comes back.
        double tail = 0.0;
        const std::size_t tailFrom = std::max(peakAt + 1, to > ripple ? to - ripple : 0);
        for (std::size_t b = tailFrom; b < to; ++b)
            tail = std::max(tail, env[b]);
        rises[r].percussive = tail <= 0.5 * peak;
        if (!rises[r].percussive && r + 1 < rises.size() && to < from + decaySpan &&
            rises[r + 1].percussive && rises[r + 1].at < rises[r].at + cutShortSpan &&
            rises[r].peakDb >= loudestDb - cutShortDepthDb)
            rises[r].percussive = rises[r].peakDb - toDb(risenFrom[r]) >= cutShortRiseDb;
    }
    return rises;
}

OnsetSplit splitHits(const std::vector<Onset>& rises)
{
    constexpr float maxHitDepthDb = 30.0f;
    OnsetSplit split;
    std::vector<float> levels;
    for (const auto& o : rises)
        if (o.percussive)
            levels.push_back(o.peakDb);
    std::sort(levels.begin(), levels.end(), [](float a, float b) { return a > b; });
    // Rises far under the loudest are never the track's own hits: the gaps
    // among them (a faint wash against the room's noise) say nothing.
    if (!levels.empty())
    {
        const float lowest = levels.front() - maxHitDepthDb;
        levels.erase(std::find_if(levels.begin(), levels.end(), [lowest](float l) { return l < lowest; }),
                     levels.end());
    }

    // Hits are everything at or above cut.
    float cut = levels.empty() ? 1.0e9f : levels.back();
    float widest = 6.0f;
    for (std::size_t i = 2; i + 1 < levels.size(); ++i)
    {
        const float g = levels[i] - levels[i + 1];
        if (g >= widest)
        {
            widest = g;
            cut = levels[i];
        }
    }
    if (!levels.empty())
        cut = std::max(cut, levels.back());
    for (const auto& o : rises)
        (o.percussive && o.peakDb >= cut ? split.hits : split.others).push_back(o);
    return split;
}
} // namespace keq

namespace keq
{
void refineOnsets(std::vector<Onset>& onsets, const float* wide, std::size_t n, double fs)
{
    if (wide == nullptr || !usable(fs))
        return;
    // The detector band's envelope lags the stroke by its filters and its
    // hold, most of all where a hit rises out of the one before: the
    // stroke's own transient in the whole signal tells where it starts.
    const std::size_t block = std::max<std::size_t>(1, (std::size_t) std::lround(fs / 4000.0));
    const auto ms = [&](double v) { return (std::size_t) std::ceil(v * 0.001 * fs / (double) block); };
    const std::size_t early = ms(15.0), late = ms(3.0), look = ms(3.0), body = ms(30.0);
    const auto level = [&](std::size_t k)
    {
        double m = 0.0;
        for (std::size_t i = k * block; i < std::min(n, (k + 1) * block); ++i)
            m = std::max(m, (double) std::fabs(std::isfinite(wide[i]) ? wide[i] : 0.0f));
        return m;
    };
    std::size_t floor = 0;
    for (auto& o : onsets)
    {
        const std::size_t at = o.at / block;
        const std::size_t from = std::max({at > early ? at - early : 0, floor, look});
        double top = 0.0;
        for (std::size_t k = at; k < at + body && k * block < n; ++k)
            top = std::max(top, level(k));
        for (std::size_t k = from; k <= at + late && k * block < n; ++k)
        {
            const double v = level(k);
            if (v < 0.25 * top)
                continue;
            double before = 0.0;
            for (std::size_t j = k - look; j + look / 3 < k; ++j)
                before = std::max(before, level(j));
            if (v > 1.6 * before)
            {
                // and back to the foot of the jump
                std::size_t start = k;
                while (start > from && k - start < look && level(start - 1) < level(start) &&
                       level(start - 1) > 0.1 * v)
                    --start;
                o.at = start * block;
                break;
            }
        }
        // The next stroke's transient is its own, not the end of this one's
        // (a flam's main stroke 20 ms after its grace note).
        floor = o.at / block + ms(10.0);
    }
}
} // namespace keq
