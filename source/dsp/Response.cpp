#include "Response.h"

#include "BandDesign.h"
#include "Maths.h"

#include <cmath>

namespace keq
{
namespace
{
using cplx = std::complex<double>;

cplx evalSection(const BQ& q, const UnitPoint& p)
{
    const cplx num = q.b0 + q.b1 * p.z1 + q.b2 * p.z2;
    const cplx den = 1.0 + q.a1 * p.z1 + q.a2 * p.z2;
    // A stable section's denominator on the unit circle is neither tiny nor huge,
    // so the textbook quotient needs none of the library division's rescaling.
    const double k = 1.0 / std::norm(den);
    return {(num.real() * den.real() + num.imag() * den.imag()) * k,
            (num.imag() * den.real() - num.real() * den.imag()) * k};
}

// Everything of a response that the frequency does not change; the design of
// a steep bell costs far more than evaluating it, so it is done once per band.
struct Design
{
    enum Kind
    {
        flat,
        cascade,   // product of the sections
        blend,     // 1 + (A − 1)·product
        highBlend, // 1 + (A − 1)·(1 − section), the high shelf's mirror of the low one
    };
    Kind kind = flat;
    BQ sections[8];
    int count = 0;
    double A = 1.0;
};

Design design(const Band& b, double gainDb, double sampleRate)
{
    Design d;
    const double fn = normalisedFreq(designFreq(b.freq, sampleRate), sampleRate);
    const double q = designQ(b.q);
    switch (b.type)
    {
        case bandType::bell:
        {
            if (b.shape >= 1)
            {
                d.kind = Design::cascade;
                d.count = steepBell(fn, q, gainDb, b.shape, d.sections);
                return d;
            }
            d.kind = Design::blend;
            d.A = std::pow(10.0, gainDb / 20.0);
            double k0[8], k1[8], k2[8];
            d.count = designBandPasses(b.shape, fn, q, k0, k1, k2);
            for (int i = 0; i < d.count; ++i)
                d.sections[i] = bandPassSection(k0[i], k1[i], k2[i]);
            return d;
        }
        case bandType::lowShelf:
        case bandType::highShelf:
            d.kind = b.type == bandType::lowShelf ? Design::blend : Design::highBlend;
            d.A = std::pow(10.0, gainDb / 20.0);
            d.sections[d.count++] = designShelf(fn, q);
            return d;
        case bandType::lowCut:
        case bandType::highCut:
            d.kind = Design::cascade;
            d.count = designCut(b.type, b.slope, fn, d.sections);
            return d;
        default:
            return d;
    }
}

cplx evaluate(const Design& d, const UnitPoint& p)
{
    cplx h(1.0, 0.0);
    for (int i = 0; i < d.count; ++i)
        h *= evalSection(d.sections[i], p);
    switch (d.kind)
    {
        case Design::blend:
            return 1.0 + (d.A - 1.0) * h;
        case Design::highBlend:
            return {1.0 + (d.A - 1.0) * (1.0 - h.real()), -(d.A - 1.0) * h.imag()};
        case Design::flat:
        case Design::cascade:
            break;
    }
    return h;
}
} // namespace

UnitPoint unitPoint(double freqHz, double sampleRate)
{
    const double w = 2.0 * pi * freqHz / sampleRate;
    const double c = std::cos(w), s = std::sin(w);
    return {cplx(c, -s), cplx(c * c - s * s, -2.0 * s * c)};
}

std::complex<double> response(const Band& b, double gainDb, double freqHz, double sampleRate)
{
    return evaluate(design(b, gainDb, sampleRate), unitPoint(freqHz, sampleRate));
}

void response(const Band& b, double gainDb, double sampleRate, const UnitPoint* points, int count,
              std::complex<double>* out)
{
    const Design d = design(b, gainDb, sampleRate);
    for (int i = 0; i < count; ++i)
        out[i] = evaluate(d, points[i]);
}
} // namespace keq
