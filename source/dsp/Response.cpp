#include "Response.h"

#include "Engine.h"

#include <cmath>

namespace keq
{
namespace
{
using cplx = std::complex<double>;

constexpr double pi = 3.14159265358979323846;

struct Point
{
    cplx z1, z2; // z^-1 and z^-2 on the unit circle
};

cplx evalSection(const BQ& q, const Point& p)
{
    const cplx num = q.b0 + q.b1 * p.z1 + q.b2 * p.z2;
    const cplx den = 1.0 + q.a1 * p.z1 + q.a2 * p.z2;
    return num / den;
}

// Second-order section with denominator 1 + 2(K² − 1)n z^-1 + (1 − x + K²)n z^-2.
BQ withPoles(double K, double x, double b0, double b1, double b2)
{
    const double n = 1.0 / (1.0 + x + K * K);
    return BQ{b0 * n, b1 * n, b2 * n, 2.0 * (K * K - 1.0) * n, (1.0 - x + K * K) * n};
}
} // namespace

std::complex<double> response(const Band& b, double gainDb, double freqHz, double sampleRate)
{
    const double w = 2.0 * pi * freqHz / sampleRate;
    const double c = std::cos(w), s = std::sin(w);
    const Point p{cplx(c, -s), cplx(c * c - s * s, -2.0 * s * c)};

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
                BQ sections[8];
                const int count = steepBell(fn, b.q, gainDb, b.shape, sections);
                cplx h(1.0, 0.0);
                for (int i = 0; i < count; ++i)
                    h *= evalSection(sections[i], p);
                return h;
            }
            const double A = std::pow(10.0, gainDb / 20.0);
            static constexpr double factors[3] = {1.9318516525781366, 1.4142135623730951, 0.5176380902050415};
            cplx bp(1.0, 0.0);
            for (double f : factors)
            {
                const double x = K / (b.q / f);
                bp *= evalSection(withPoles(K, x, x, 0.0, -x), p);
            }
            return 1.0 + (A - 1.0) * bp;
        }
        case bandType::lowShelf:
        case bandType::highShelf:
        {
            const double A = std::pow(10.0, gainDb / 20.0);
            double qs = 0.3 * b.q;
            if (qs < 0.15)
                qs = 0.15;
            if (qs > 1.2)
                qs = 1.2;
            const cplx lp = evalSection(withPoles(K, K / qs, K2, 2.0 * K2, K2), p);
            if (b.type == bandType::lowShelf)
                return 1.0 + (A - 1.0) * lp;
            return {1.0 + (A - 1.0) * (1.0 - lp.real()), -(A - 1.0) * lp.imag()};
        }
        case bandType::lowCut:
        case bandType::highCut:
        {
            const double* qs = nullptr;
            const int count = butterQ(b.slope, qs);
            cplx h(1.0, 0.0);
            for (int i = 0; i < count; ++i)
            {
                const double x = K / qs[i];
                const BQ q = b.type == bandType::lowCut ? withPoles(K, x, 1.0, -2.0, 1.0)
                                                        : withPoles(K, x, K2, 2.0 * K2, K2);
                h *= evalSection(q, p);
            }
            return h;
        }
        default:
            return {1.0, 0.0};
    }
}
} // namespace keq
