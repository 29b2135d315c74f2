#include "Audition.h"

#include "BandDesign.h"
#include "Maths.h"

#include <algorithm>
#include <cmath>

namespace keq
{
namespace
{
using cplx = std::complex<double>;
// The chunk over which the region's glide advances, as the band's does.
constexpr int glideChunk = 16;

cplx evalSection(const BQ& s, cplx z1)
{
    const cplx z2 = z1 * z1;
    return (s.b0 + s.b1 * z1 + s.b2 * z2) / (1.0 + s.a1 * z1 + s.a2 * z2);
}

// A Butterworth band-pass of prototype order N (N sections, skirts of 6N dB per
// octave) between the same edges as the steep bell of this Q, unity at fn.
int steepBandPass(double fn, double q, int N, BQ* out)
{
    const double l = std::asinh(1.0 / (2.0 * std::max(q, 0.05)));
    const double fL = std::clamp(fn * std::exp(-l), 1e-6, 0.49);
    const double o = std::tan(pi * fL);
    const double m = std::tan(pi * fn);
    const double B = m * m / o - o;
    const cplx centre = std::polar(1.0, -2.0 * std::atan(m));

    int count = 0;
    for (int v = 1; v <= N / 2; ++v)
    {
        const cplx p = std::polar(1.0, (2 * v - 1) * pi / (2.0 * N) + pi / 2.0);
        const cplx root = std::sqrt(B * B * p * p - 4.0 * m * m);
        for (const cplx s : {(B * p + root) / 2.0, (B * p - root) / 2.0})
        {
            const cplx z = (1.0 + s) / (1.0 - s);
            BQ sec{1.0, 0.0, -1.0, -2.0 * z.real(), std::norm(z)};
            const double g = 1.0 / std::abs(evalSection(sec, centre));
            sec.b0 = g;
            sec.b2 = -g;
            out[count++] = sec;
        }
    }
    return count;
}
} // namespace

int AuditionRegion::design(int type, int slope, int shape, double fn, double q, BQ* out)
{
    fn = std::clamp(fn, 1e-5, 0.49);
    q = designQ(q);
    switch (type)
    {
        // below a low shelf's corner, above a high shelf's, at 12 dB per octave
        case bandType::lowShelf:
            return designCut(bandType::highCut, 0, fn, out);
        case bandType::highShelf:
            return designCut(bandType::lowCut, 0, fn, out);
        // what a cut takes away: the mirror cut at its corner, as steep
        case bandType::lowCut:
            return designCut(bandType::highCut, slope, fn, out);
        case bandType::highCut:
            return designCut(bandType::lowCut, slope, fn, out);
        default:
            break;
    }
    if (shape >= 1)
        return steepBandPass(fn, q, shape == 1 ? 2 : shape == 2 ? 4 : 8, out);

    // The Airwindows bell moves exactly the signal of its unity-peak
    // band-passes, so those are its region.
    double k0[8], k1[8], k2[8];
    const int n = designBandPasses(0, fn, q, k0, k1, k2);
    for (int i = 0; i < n; ++i)
        out[i] = bandPassSection(k0[i], k1[i], k2[i]);
    return n;
}

std::complex<double> AuditionRegion::response(const Band& band, double freqHz, double sampleRate)
{
    BQ s[maxSections];
    const double fn = designFreq(band.freq, sampleRate) / sampleRate;
    const int n = design(band.type, band.slope, band.shape, fn, band.q, s);
    const cplx z1 = std::polar(1.0, -2.0 * pi * freqHz / sampleRate);
    cplx h(1.0, 0.0);
    for (int i = 0; i < n; ++i)
        h *= evalSection(s[i], z1);
    return h;
}

void AuditionRegion::reset()
{
    fresh = true;
    type = slope = shape = -1;
    designedFreq = designedQ = -1.0;
    count = 0;
    for (auto& m : mem)
        for (auto& s : m)
            s[0] = s[1] = 0.0;
}

void AuditionRegion::redesign(double sampleRate)
{
    count = design(type, slope, shape, curFreq / sampleRate, curQ, sections);
    designedFreq = curFreq;
    designedQ = curQ;
}

void AuditionRegion::process(const Band& band, double sampleRate, double (*frames)[2], int n, int channels)
{
    const double targetFreq = designFreq(band.freq, sampleRate);
    const double targetQ = designQ(band.q);
    if (band.type != type || band.slope != slope || band.shape != shape)
    {
        // another kind of filter: its memories mean nothing to the new one
        if (type >= 0)
            for (auto& m : mem)
                for (auto& s : m)
                    s[0] = s[1] = 0.0;
        type = band.type;
        slope = band.slope;
        shape = band.shape;
        fresh = true;
    }
    const int ch = std::clamp(channels, 1, 2);
    const double k = 1.0 - std::exp(-glideChunk / (0.03 * sampleRate));

    for (int start = 0; start < n;)
    {
        int end = n; // a settled region filters the whole run in one pass
        if (fresh || curFreq != targetFreq || curQ != targetQ)
        {
            if (fresh)
            {
                curFreq = targetFreq;
                curQ = targetQ;
            }
            else
            {
                curFreq = std::exp(std::log(curFreq) + k * (std::log(targetFreq) - std::log(curFreq)));
                curQ = std::exp(std::log(curQ) + k * (std::log(targetQ) - std::log(curQ)));
                // the glide is asymptotic: close enough is there
                if (std::abs(curFreq - targetFreq) <= 1e-9 * targetFreq)
                    curFreq = targetFreq;
                if (std::abs(curQ - targetQ) <= 1e-9 * targetQ)
                    curQ = targetQ;
            }
            if (fresh || std::abs(curFreq - designedFreq) > 1e-4 * designedFreq ||
                std::abs(curQ - designedQ) > 1e-4 * designedQ)
                redesign(sampleRate);
            fresh = false;
            end = std::min(n, start + glideChunk);
        }
        filter(frames, start, end, ch);
        start = end;
    }
}

void AuditionRegion::filter(double (*frames)[2], int start, int end, int channels)
{
    for (int s = 0; s < count; ++s)
    {
        const BQ& q = sections[s];
        auto& m = mem[s];
        if (channels > 1)
        {
            // both channels in one pass: their recursions overlap
            double l1 = m[0][0], l2 = m[1][0], r1 = m[0][1], r2 = m[1][1];
            for (int i = start; i < end; ++i)
            {
                const double xl = frames[i][0], xr = frames[i][1];
                const double yl = q.b0 * xl + l1, yr = q.b0 * xr + r1;
                l1 = q.b1 * xl - q.a1 * yl + l2;
                r1 = q.b1 * xr - q.a1 * yr + r2;
                l2 = q.b2 * xl - q.a2 * yl;
                r2 = q.b2 * xr - q.a2 * yr;
                frames[i][0] = yl;
                frames[i][1] = yr;
            }
            m[0][0] = l1;
            m[1][0] = l2;
            m[0][1] = r1;
            m[1][1] = r2;
        }
        else
        {
            double s1 = m[0][0], s2 = m[1][0];
            for (int i = start; i < end; ++i)
            {
                const double x = frames[i][0];
                const double y = q.b0 * x + s1;
                s1 = q.b1 * x - q.a1 * y + s2;
                s2 = q.b2 * x - q.a2 * y;
                frames[i][0] = y;
            }
            m[0][0] = s1;
            m[1][0] = s2;
        }
    }
}
} // namespace keq
