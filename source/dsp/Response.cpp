#include "Response.h"

#include "Engine.h"

#include <cmath>

namespace keq
{
namespace
{
using cplx = std::complex<double>;

constexpr double pi = 3.14159265358979323846;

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

// Second-order section with denominator 1 + 2(K² − 1)n z^-1 + (1 − x + K²)n z^-2.
BQ withPoles(double K, double x, double b0, double b1, double b2)
{
    const double n = 1.0 / (1.0 + x + K * K);
    return BQ{b0 * n, b1 * n, b2 * n, 2.0 * (K * K - 1.0) * n, (1.0 - x + K * K) * n};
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
    double fn = b.freq / sampleRate;
    if (fn < 0.00001)
        fn = 0.00001;
    if (fn > 0.49)
        fn = 0.49;
    const double K = std::tan(pi * fn);
    const double K2 = K * K;

    switch (b.type)
    {
        case bandType::bell:
        {
            if (b.shape >= 1)
            {
                d.kind = Design::cascade;
                d.count = steepBell(fn, b.q, gainDb, b.shape, d.sections);
                return d;
            }
            d.kind = Design::blend;
            d.A = std::pow(10.0, gainDb / 20.0);
            static constexpr double factors[3] = {1.9318516525781366, 1.4142135623730951, 0.5176380902050415};
            for (double f : factors)
            {
                const double x = K / (b.q / f);
                d.sections[d.count++] = withPoles(K, x, x, 0.0, -x);
            }
            return d;
        }
        case bandType::lowShelf:
        case bandType::highShelf:
        {
            d.kind = b.type == bandType::lowShelf ? Design::blend : Design::highBlend;
            d.A = std::pow(10.0, gainDb / 20.0);
            double qs = 0.3 * b.q;
            if (qs < 0.15)
                qs = 0.15;
            if (qs > 1.2)
                qs = 1.2;
            d.sections[d.count++] = withPoles(K, K / qs, K2, 2.0 * K2, K2);
            return d;
        }
        case bandType::lowCut:
        case bandType::highCut:
        {
            d.kind = Design::cascade;
            const double* qs = nullptr;
            const int count = butterQ(b.slope, qs);
            for (int i = 0; i < count; ++i)
            {
                const double x = K / qs[i];
                d.sections[d.count++] = b.type == bandType::lowCut ? withPoles(K, x, 1.0, -2.0, 1.0)
                                                                   : withPoles(K, x, K2, 2.0 * K2, K2);
            }
            return d;
        }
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
