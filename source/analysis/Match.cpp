#include "analysis/Match.h"

#include "dsp/Band.h"
#include "dsp/Response.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>

namespace keq
{
namespace
{
constexpr std::size_t bins = 4097;
constexpr double transform = 8192.0;

bool rateOk(double fs)
{
    return std::isfinite(fs) && fs >= 1000.0 && fs <= 1.0e6;
}

float powerAt(const std::vector<float>& s, std::size_t k)
{
    const float v = k < s.size() ? s[k] : 0.0f;
    return std::isfinite(v) && v > 0.0f ? v : 0.0f;
}

// One band the fit moves: its kind, and its frequency and width as logarithms
// so that every step is a ratio.
struct Fitted
{
    int type = bandType::bell;
    double logF = 0.0, gain = 0.0, logQ = 0.0;
    std::array<double, matchPoints> db{};
};

// A match is a broad correction: no bell narrower than a third of an octave
// or so, however jagged the difference of two recordings is.
constexpr double minQ = 0.3, maxBellQ = 4.0, maxShelfQ = 2.3;
// per dB squared of band gain, per grid point
constexpr double gainPrice = 0.004;

Band bandOf(const Fitted& f)
{
    Band b;
    b.on = true;
    b.type = f.type;
    b.freq = (float) std::exp(f.logF);
    b.gain = (float) f.gain;
    b.q = (float) std::exp(f.logQ);
    b.shape = 1;
    b.slope = 1;
    return b;
}

// What the fit may reach: grid points under 0.45 of the rate.
int usablePoints(double fs)
{
    int n = 0;
    while (n < matchPoints && matchFreq(n) <= 0.45 * fs)
        ++n;
    return n;
}

void respond(Fitted& f, double fs, int n)
{
    const auto b = bandOf(f);
    for (int k = 0; k < n; ++k)
        f.db[(size_t) k] = 20.0 * std::log10(std::max(std::abs(response(b, b.gain, matchFreq(k), fs)), 1e-9));
}

void clampFitted(Fitted& f, double fs)
{
    // A shelf stays at its own end of the spectrum: shelves crossing over
    // would only fight each other.
    const double top = std::log(std::min(f.type == bandType::lowShelf ? 2000.0 : 20000.0, 0.45 * fs));
    const double bottom = std::log(f.type == bandType::highShelf ? 1000.0 : 20.0);
    f.logF = std::clamp(f.logF, bottom, std::max(bottom, top));
    f.gain = std::clamp(f.gain, (double) -matchLimitDb, (double) matchLimitDb);
    const double maxQ = f.type == bandType::bell ? maxBellQ : maxShelfQ;
    f.logQ = std::clamp(f.logQ, std::log(minQ), std::log(maxQ));
}

struct Fit
{
    const std::vector<float>& target;
    std::vector<double> weight;
    double fs;
    int n;
    std::vector<Fitted> bands;

    // The residual's weighted squares, plus a small price on every band's
    // gain: of two fits that draw the curve alike, the one without bands
    // cancelling each other wins.
    double error(const Fitted* replaced = nullptr, std::size_t at = 0) const
    {
        double e = 0.0;
        for (std::size_t i = 0; i < bands.size(); ++i)
        {
            const double g = replaced != nullptr && i == at ? replaced->gain : bands[i].gain;
            e += gainPrice * (double) n * g * g;
        }
        for (int k = 0; k < n; ++k)
        {
            double sum = 0.0;
            for (std::size_t i = 0; i < bands.size(); ++i)
                sum += (replaced != nullptr && i == at ? replaced->db : bands[i].db)[(size_t) k];
            const double r = (double) target[(size_t) k] - sum;
            e += weight[(size_t) k] * r * r;
        }
        return e;
    }

    // Residual at every point without band skip (or with all bands).
    std::vector<double> residual(std::size_t skip = (std::size_t) -1) const
    {
        std::vector<double> r((size_t) n);
        for (int k = 0; k < n; ++k)
        {
            double sum = 0.0;
            for (std::size_t i = 0; i < bands.size(); ++i)
                if (i != skip)
                    sum += bands[i].db[(size_t) k];
            r[(size_t) k] = (double) target[(size_t) k] - sum;
        }
        return r;
    }

    // Two bells closer than this would pull against each other rather than
    // draw the curve.
    bool crowded(const Fitted& f, std::size_t self) const
    {
        if (f.type != bandType::bell)
            return false;
        for (std::size_t i = 0; i < bands.size(); ++i)
            if (i != self && bands[i].type == bandType::bell &&
                std::abs(bands[i].logF - f.logF) < std::log(2.0) / 3.0)
                return true;
        return false;
    }

    // Coordinate descent over every band's frequency, gain and width, the
    // steps halving whenever no move helps.
    void refine(int rounds)
    {
        double stepF = std::log(2.0) / 6.0, stepG = 1.0, stepQ = 0.25;
        double best = error();
        for (int round = 0; round < rounds && stepG > 0.01; ++round)
        {
            bool moved = false;
            for (std::size_t i = 0; i < bands.size(); ++i)
                for (int param = 0; param < 3; ++param)
                    for (double sign : {1.0, -1.0})
                    {
                        Fitted t = bands[i];
                        (param == 0   ? t.logF
                         : param == 1 ? t.gain
                                      : t.logQ) += sign * (param == 0   ? stepF
                                                           : param == 1 ? stepG
                                                                        : stepQ);
                        clampFitted(t, fs);
                        if (crowded(t, i))
                            continue;
                        respond(t, fs, n);
                        const double e = error(&t, i);
                        if (e < best - 1e-9)
                        {
                            best = e;
                            bands[i] = t;
                            moved = true;
                            break;
                        }
                    }
            if (!moved)
            {
                stepF *= 0.5;
                stepG *= 0.5;
                stepQ *= 0.5;
            }
        }
    }

    // The candidates for one more band where the residual is largest: a bell
    // there, and the shelf of the end it lies nearer to.
    // A bell on the miss at peak, as wide as the run where the miss keeps
    // over half of it; and the shelf of the end the peak lies nearer to.
    Fitted bellAt(const std::vector<double>& r, int peak, bool shelf) const
    {
        const double g = r[(size_t) peak];
        int lo = peak, hi = peak;
        while (lo > 0 && r[(size_t) lo - 1] * g > 0.5 * g * g)
            --lo;
        while (hi + 1 < n && r[(size_t) hi + 1] * g > 0.5 * g * g)
            ++hi;
        Fitted f;
        if (!shelf)
        {
            f.type = bandType::bell;
            f.logF = std::log(matchFreq(peak));
            f.gain = g;
            f.logQ = std::log(1.4 / (std::max(1.0, (double) (hi - lo + 1)) / 12.0));
        }
        else
        {
            const bool low = peak < n / 2;
            f.type = low ? bandType::lowShelf : bandType::highShelf;
            f.logF = std::log(matchFreq(low ? std::min(hi + 1, n - 1) : std::max(lo - 1, 0)));
            double mean = 0.0;
            int count = 0;
            for (int k = low ? 0 : lo; k <= (low ? hi : n - 1); ++k, ++count)
                mean += r[(size_t) k];
            f.gain = count > 0 ? mean / count : g;
            f.logQ = 0.0;
        }
        clampFitted(f, fs);
        respond(f, fs, n);
        return f;
    }

    // The candidates for one more band: bells on the three largest misses
    // no bell sits on yet (that one moves instead), and a shelf for the
    // largest, one at each end at most.
    std::vector<Fitted> candidates() const
    {
        const auto r = residual();
        std::vector<int> peaks;
        for (int k = 0; k < n; ++k)
        {
            const double m = weight[(size_t) k] * std::abs(r[(size_t) k]);
            const bool extreme = (k == 0 || m >= weight[(size_t) k - 1] * std::abs(r[(size_t) k - 1])) &&
                                 (k + 1 == n || m >= weight[(size_t) k + 1] * std::abs(r[(size_t) k + 1]));
            Fitted probe;
            probe.logF = std::log(matchFreq(k));
            if (extreme && m > 0.0 && !crowded(probe, (std::size_t) -1))
                peaks.push_back(k);
        }
        std::sort(peaks.begin(), peaks.end(),
                  [&](int a, int b) {
                      return weight[(size_t) a] * std::abs(r[(size_t) a]) >
                             weight[(size_t) b] * std::abs(r[(size_t) b]);
                  });
        if (peaks.size() > 3)
            peaks.resize(3);
        std::vector<Fitted> out;
        for (int p : peaks)
            out.push_back(bellAt(r, p, false));
        if (!peaks.empty())
        {
            auto shelf = bellAt(r, peaks[0], true);
            if (std::none_of(bands.begin(), bands.end(),
                             [&](const Fitted& f) { return f.type == shelf.type; }))
                out.push_back(shelf);
        }
        return out;
    }

    double worstMiss() const
    {
        const auto r = residual();
        double worst = 0.0;
        for (int k = 0; k < n; ++k)
            if (weight[(size_t) k] >= 1.0)
                worst = std::max(worst, std::abs(r[(size_t) k]));
        return worst;
    }
};

// Under this the correction is not worth a band: two listens of one track,
// framed a little differently, differ by that much.
constexpr double audibleDb = 1.0;
} // namespace

double matchFreq(int k)
{
    return 20.0 * std::pow(2.0, k / 12.0);
}

std::vector<float> matchCurve(const std::vector<float>& spectrum, double fs)
{
    std::vector<float> curve((size_t) matchPoints, matchAbsent);
    if (!rateOk(fs) || spectrum.empty())
        return curve;
    const double width = fs / transform;
    const std::size_t last = std::min(spectrum.size(), bins) - 1;
    for (int k = 0; k < matchPoints; ++k)
    {
        const double f = matchFreq(k);
        if (f > 0.45 * fs)
            break;
        const double lo = f * std::pow(2.0, -1.0 / 12.0) / width, hi = f * std::pow(2.0, 1.0 / 12.0) / width;
        double power = 0.0;
        if (hi - lo < 2.0)
        {
            const double at = f / width;
            const auto i = std::min((std::size_t) at, last > 0 ? last - 1 : 0);
            const double t = std::clamp(at - (double) i, 0.0, 1.0);
            power = (1.0 - t) * powerAt(spectrum, i) + t * powerAt(spectrum, i + 1);
        }
        else
        {
            const auto from = (std::size_t) std::ceil(lo), to = std::min((std::size_t) hi, last);
            int count = 0;
            for (std::size_t i = from; i <= to; ++i, ++count)
                power += powerAt(spectrum, i);
            power = count > 0 ? power / count : 0.0;
        }
        curve[(size_t) k] = (float) (10.0 * std::log10(power + 1e-30));
    }
    return curve;
}

bool matchUsable(const std::vector<float>& curve)
{
    if ((int) curve.size() != matchPoints)
        return false;
    return std::any_of(curve.begin(), curve.end(), [](float v) { return std::isfinite(v) && v > -150.0f; });
}

std::vector<float> matchTarget(const std::vector<float>& track, const std::vector<float>& reference)
{
    std::vector<float> target((size_t) matchPoints, 0.0f);
    if (!matchUsable(track) || !matchUsable(reference))
        return target;
    // "Under its peak" is judged on the energy of each sixth of an octave,
    // not on the power per bin, which falls with frequency for any drum: the
    // curve plus 3 dB per octave.
    const auto energy = [](const std::vector<float>& c, int k)
    { return (double) c[(size_t) k] + 10.0 * std::log10(matchFreq(k) / 1000.0); };
    const auto peakOf = [&energy](const std::vector<float>& c)
    {
        double p = -1e9;
        for (int k = 0; k < matchPoints; ++k)
            if (matchPresent(c[(size_t) k]) && std::isfinite(c[(size_t) k]))
                p = std::max(p, energy(c, k));
        return p;
    };
    const double trackPeak = peakOf(track), refPeak = peakOf(reference);
    std::vector<bool> held((size_t) matchPoints, false);
    double offset = 0.0;
    int count = 0;
    for (int k = 0; k < matchPoints; ++k)
    {
        const float t = track[(size_t) k], r = reference[(size_t) k];
        const bool ok = matchPresent(t) && matchPresent(r) && std::isfinite(t) && std::isfinite(r) &&
                        energy(track, k) >= trackPeak - matchFloorDb &&
                        energy(reference, k) >= refPeak - matchFloorDb;
        held[(size_t) k] = ok;
        if (ok)
        {
            offset += (double) r - t;
            ++count;
        }
    }
    if (count == 0)
        return target;
    offset /= count;
    for (int k = 0; k < matchPoints; ++k)
        if (held[(size_t) k])
            target[(size_t) k] =
                (float) std::clamp((double) reference[(size_t) k] - track[(size_t) k] - offset,
                                   (double) -matchLimitDb, (double) matchLimitDb);
    return target;
}

std::vector<Suggestion> fitTarget(const std::vector<float>& target, double fs, int nFree)
{
    std::vector<Suggestion> out;
    if (nFree <= 0 || (int) target.size() != matchPoints || !rateOk(fs))
        return out;
    const int n = usablePoints(fs);
    if (n < 12)
        return out;
    for (int k = 0; k < n; ++k)
        if (!std::isfinite(target[(size_t) k]))
            return out;

    Fit fit{target, std::vector<double>((size_t) n, 1.0), fs, n, {}};
    // Where the target is 0 because nothing could be measured the bands may
    // run on: those points pull far less than the measured ones, enough
    // only to keep a band from starting there.
    for (int k = 0; k < n; ++k)
        if (target[(size_t) k] == 0.0f)
            fit.weight[(size_t) k] = 0.1;

    while ((int) fit.bands.size() < std::min(nFree, numBands) && fit.worstMiss() > audibleDb)
    {
        const double before = fit.error();
        Fitted chosen;
        double chosenError = before;
        for (const auto& c : fit.candidates())
        {
            if (fit.crowded(c, (std::size_t) -1))
                continue;
            Fit trial = fit;
            trial.bands.push_back(c);
            trial.refine(40);
            const double e = trial.error();
            if (e < chosenError)
            {
                chosenError = e;
                chosen = trial.bands.back();
            }
        }
        if (chosenError >= before * 0.98)
            break;
        fit.bands.push_back(chosen);
        fit.refine(60);
    }

    // Bands the others made redundant go.
    fit.bands.erase(std::remove_if(fit.bands.begin(), fit.bands.end(),
                                   [](const Fitted& f) { return std::abs(f.gain) < 0.25; }),
                    fit.bands.end());
    for (const auto& f : fit.bands)
    {
        Suggestion s;
        s.type = f.type;
        s.freq = (float) std::exp(f.logF);
        s.gain = (float) f.gain;
        s.q = (float) std::exp(f.logQ);
        s.shape = 1;
        s.dyn = false;
        s.thr = -24.0f;
        s.range = 0.0f;
        s.label = "abbina";
        s.score = std::abs(f.gain);
        out.push_back(s);
    }
    std::sort(out.begin(), out.end(),
              [](const Suggestion& a, const Suggestion& b) { return a.freq < b.freq; });
    return out;
}

ReferenceListen listenToReference(const float* mono, std::size_t n, double fs, double detLo, double detHi)
{
    ReferenceListen r;
    if (mono == nullptr || n == 0 || !rateOk(fs))
        return r;
    std::vector<float> clean(mono, mono + n);
    for (auto& v : clean)
        v = std::isfinite(v) ? v : 0.0f;
    // Only the sound is wanted: the anti-bleed a listen would learn is not.
    auto drums = listenToDrums(clean.data(), n, fs, nullptr, detLo, detHi, 8.0, customInstrument, false);
    // A single hit is heard as a track of that hit every half second, the
    // way a drum plays in a song: a lone hit's average would be mostly its
    // decay into silence.
    const bool single = drums.hits.size() == 1;
    if (single)
    {
        const std::size_t from =
            drums.hits[0].at > (std::size_t)(0.005 * fs) ? drums.hits[0].at - (std::size_t)(0.005 * fs) : 0;
        const auto period = (std::size_t)(0.5 * fs), lead = (std::size_t)(0.1 * fs);
        std::vector<float> loop((std::size_t)(9.0 * fs), 0.0f);
        for (std::size_t start = lead; start < loop.size(); start += period)
            for (std::size_t i = from; i < n && start + i - from < loop.size(); ++i)
                loop[start + i - from] += clean[i];
        drums =
            listenToDrums(loop.data(), loop.size(), fs, nullptr, detLo, detHi, 8.0, customInstrument, false);
    }
    r.frames = drums.spectra.frames;
    r.hits = single ? 1 : (int) drums.hits.size();
    r.clearHits = drums.clearHits;
    if (r.frames == 0)
        return r;
    if (r.hits == 0)
    {
        r.outcome = ReferenceListen::noHits;
        return r;
    }
    r.curve = matchCurve(drums.matchSpectrum(), fs);
    r.outcome = matchUsable(r.curve) ? ReferenceListen::ok : ReferenceListen::silent;
    return r;
}

std::vector<float> suggestionsCurve(const std::vector<Suggestion>& list, double fs)
{
    std::vector<float> curve((size_t) matchPoints, 0.0f);
    if (!rateOk(fs))
        return curve;
    for (const auto& s : list)
    {
        Band b;
        b.on = true;
        b.type = s.type;
        b.freq = s.freq;
        b.gain = s.gain;
        b.q = s.q;
        b.shape = s.shape;
        for (int k = 0; k < matchPoints && matchFreq(k) <= 0.45 * fs; ++k)
            curve[(size_t) k] +=
                (float) (20.0 * std::log10(std::max(std::abs(response(b, b.gain, matchFreq(k), fs)), 1e-9)));
    }
    return curve;
}
} // namespace keq
