/*
 * Turns a band's type, slope, shape, frequency, Q and gain into biquad coefficients. Cuts and the
 * shelf's low-pass are single-formula sections, while bells are either band-pass sections or
 * pole-zero pairs. Each designer prewarps with tan(pi * fn), so fn has to lie strictly between 0
 * and 0.5, the range normalisedFreq clamps to. No state is kept between calls: sections go into
 * arrays the caller owns, and the returned count says how many entries were written.
 */
#include "BandDesign.h"

#include "Maths.h"

#include <algorithm>
#include <cmath>
#include <complex>

namespace keq
{
namespace
{
// Pole-pair factors of a sixth-order Butterworth prototype: the three
// band-pass sections of the Airwindows bell.
constexpr double airFactors[3] = {1.9318516525781366, 1.4142135623730951, 0.5176380902050415};

// Band-pass sections of a steep bell and their spread against the band's Q.
int steepSections(int shape)
{
    return shape == 1 ? 1 : shape == 2 ? 2 : 4;
}

double steepSpread(int sections)
{
    return sections == 1 ? 1.41 : sections == 2 ? 0.67 : 0.33;
}

// 2·cos of the i-th pole angle of an order-2N Butterworth prototype.
double steepFactor(int sections, int i)
{
    return 2.0 * std::cos((2 * i + 1) * pi / (4.0 * sections));
}
} // namespace

double designFreq(double freqHz, double fs)
{
    // The argument order matters: std::min returns its first argument when the comparison fails,
    // so a NaN stays in f, fails the test below and becomes 10.
    const double f = std::min(freqHz, 0.49 * fs);
    return f >= 10.0 ? f : 10.0;
}

double designQ(double q)
{
    const double v = std::min(q, 30.0);
    return v >= 0.05 ? v : 0.05;
}

double normalisedFreq(double freqHz, double fs)
{
    return clampd(freqHz / fs, 1e-5, 0.49);
}

int butterQ(int slope, const double*& table)
{
    static const double q12[] = {0.70710678};
    static const double q24[] = {0.5411961, 1.30656296};
    static const double q48[] = {0.50979558, 0.60134489, 0.89997622, 2.56291545};
    if (slope <= 0)
    {
        table = q12;
        return 1;
    }
    if (slope == 1)
    {
        table = q24;
        return 2;
    }
    table = q48;
    return 4;
}

int designCut(int type, int slope, double fn, BQ* out)
{
    const double W = std::tan(pi * fn);
    const double F = W * W;
    const double* qs = nullptr;
    const int count = butterQ(slope, qs);
    for (int s = 0; s < count; ++s)
    {
        // At fn = 0.25 and 12 dB, W and F are 1, K is 1.414 and H is 0.293, so a high cut gets b =
        // 0.293, 0.586, 0.293 with a1 = 0 and a2 = 0.172, which is unity gain at DC.
        const double K = W / qs[s];
        const double H = 1.0 / (F + 1.0 + K);
        BQ& q = out[s];
        if (type == bandType::lowCut)
        {
            q.b0 = H;
            q.b1 = -2.0 * H;
            q.b2 = H;
        }
        else
        {
            q.b0 = H * F;
            q.b1 = 2.0 * H * F;
            q.b2 = H * F;
        }
        q.a1 = 2.0 * (F - 1.0) * H;
        q.a2 = (F + 1.0 - K) * H;
    }
    return count;
}

double shelfSectionQ(double q)
{
    return clampd(0.3 * q, 0.15, 1.2);
}

BQ designShelf(double fn, double q)
{
    const double W = std::tan(pi * fn);
    const double F = W * W;
    const double qs = shelfSectionQ(q);
    const double K = W / qs;
    const double I = 1.0 / (K + 1.0 + F);
    const double G = F * I;
    return BQ{G, 2.0 * G, G, 2.0 * (F - 1.0) * I, (F + 1.0 - K) * I};
}

int designBandPasses(int shape, double fn, double q, double* k0, double* k1, double* k2)
{
    const double W = std::tan(pi * fn);
    const double F = W * W;
    // H is W over the section's Q; using it as the numerator too puts the peak at exactly 1. Q is
    // a divisor below, so it must be above zero.
    auto store = [&](int s, double H)
    {
        const double a0 = 1.0 + H + F;
        k0[s] = H / a0;
        k1[s] = 2.0 * (F - 1.0) / a0;
        k2[s] = (F + 1.0 - H) / a0;
    };
    if (shape <= 0)
    {
        for (int s = 0; s < 3; ++s)
            store(s, W * airFactors[s] / q);
        return 3;
    }
    const int N = steepSections(shape);
    const double S = steepSpread(N);
    for (int i = 0; i < N; ++i)
        store(i, W * steepFactor(N, i) / (S * q));
    return N;
}

double bandPassSectionQ(int shape, double q, int section)
{
    if (shape <= 0)
        return q / airFactors[std::clamp(section, 0, 2)];
    const int N = steepSections(shape);
    // Inverts the H of designBandPasses: shape 1 at Q 1 gives 1.41 / 1.414, about 0.997.
    return steepSpread(N) * q / steepFactor(N, std::clamp(section, 0, N - 1));
}

int steepBell(double fn, double q, double gainDb, int shape, BQ* out)
{
    using cplx = std::complex<double>;
    const double G = std::pow(10.0, gainDb / 20.0);
    const int N = shape <= 1 ? 2 : shape == 2 ? 4 : 8;

    // Half the bandwidth as a log ratio: Q 1 gives 0.481, so the lower edge is 0.618 fn.
    const double l = std::asinh(1.0 / (2.0 * std::max(q, 0.05)));
    const double fL = clampd(fn * std::exp(-l), 1e-6, 0.49);
    const double o = std::tan(pi * fL);
    const double m = std::tan(pi * fn);
    const double B = m * m / o - o;

    // At the centre each of the N zero-pole radius ratios is G^(1/N), so together they give G; at
    // 0 dB poles and zeros coincide and the bell is flat.
    const double rp = std::pow(G, -1.0 / (2.0 * N));
    const double rz = std::pow(G, 1.0 / (2.0 * N));

    // Low-pass prototype root -> its two band-pass roots -> the z plane.
    auto transform = [&](cplx x, cplx(&r)[2])
    {
        const cplx root = std::sqrt(B * B * x * x - 4.0 * m * m);
        const cplx s[2] = {(B * x + root) / 2.0, (B * x - root) / 2.0};
        for (int k = 0; k < 2; ++k)
            r[k] = (1.0 + s[k]) / (1.0 - s[k]);
    };

    auto section = [](cplx pole, cplx zero)
    {
        const double a1 = -2.0 * pole.real();
        const double a2 = std::norm(pole);
        const double z1 = -2.0 * zero.real();
        const double z2 = std::norm(zero);
        // scaled so that the gain at DC is exactly 1
        const double g = (1.0 + a1 + a2) / (1.0 + z1 + z2);
        return BQ{g, g * z1, g * z2, a1, a2};
    };

    for (int v = 1; v <= N / 2; ++v)
    {
        // Only the upper-half-plane roots are visited; section supplies their conjugates, so N / 2
        // passes fill N biquads.
        const double w = (2 * v - 1) * pi / (2.0 * N) + pi / 2.0;
        const cplx e = std::polar(1.0, w);
        cplx P[2], Z[2];
        transform(rp * e, P);
        transform(rz * e, Z);
        // The square root's branch can order the pole and zero roots differently, so each pole
        // takes the zero that keeps the total distance smaller.
        const bool straight =
            std::abs(P[0] - Z[0]) + std::abs(P[1] - Z[1]) <= std::abs(P[0] - Z[1]) + std::abs(P[1] - Z[0]);
        out[2 * (v - 1)] = section(P[0], straight ? Z[0] : Z[1]);
        out[2 * (v - 1) + 1] = section(P[1], straight ? Z[1] : Z[0]);
    }
    return N;
}
} // namespace keq
