/*
 * Checks the frequency response computed for a band, and the filter sections behind the steep
 * bells, without running audio. Most tests build a band with makeBand, ask keq::response for the
 * complex value at a frequency and compare it in dB with a known figure, or compare two calls that
 * must agree. The gain under test goes to keq::response as its own argument, so the bands here are
 * made with a gain of 0. The last two tests call keq::steepBell directly and look at the
 * coefficients it writes.
 */
#include "dsp/Response.h"
#include "dsp/BandDesign.h"
#include "dsp/Maths.h"

#include "support/DspBands.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <iterator>
#include <string>

namespace
{
using keq::pi;
using testsupport::makeBand;
double toDb(std::complex<double> h)
{
    // The 1e-12 keeps the logarithm finite at a perfect zero, which then reads 20·log10(1e-12) =
    // -240 dB. The "low cut at DC" row expects exactly that floor, so changing one means changing
    // the other.
    return 20.0 * std::log10(std::abs(h) + 1e-12);
}

struct Case
{
    const char* what;
    keq::Band band;
    // Handed to keq::response separately; the band's own gain stays 0.
    double gainDb;
    double freqHz;
    double expectedDb;
    double tolDb;
};

const double rates[] = {44100.0, 48000.0, 96000.0};

// Linear gain of +6 dB and the shelf Q (0.3 at q = 1): at its corner the
// bilinear low-pass is exactly −j·Q′, which fixes both shelves there.
const double a6 = std::pow(10.0, 6.0 / 20.0);
// A shelf is 1 + (a6 - 1)·LP. With LP = -0.3j and a6 = 1.995 that is 1 - 0.299j, about 0.37 dB.
const double lowShelfAtCorner = 20.0 * std::log10(std::abs(std::complex<double>(1.0, -0.3 * (a6 - 1.0))));
// The high shelf is a6 - (a6 - 1)·LP, here 1.995 + 0.299j, about 6.10 dB: at this Q the corner
// lies slightly above the shelf's 6 dB.
const double highShelfAtCorner = 20.0 * std::log10(std::abs(std::complex<double>(a6, 0.3 * (a6 - 1.0))));
const double halfPower = 20.0 * std::log10(std::sqrt(0.5));

// These bands must stay above the table that copies them: constants set up at run time in one file
// are initialised from top to bottom, and so are a6 and the corner values made from it.
const keq::Band air = makeBand(0, 1000.0f, 0.0f, 1.0f, 1, 0);
const keq::Band lowShelf = makeBand(1, 1000.0f, 0.0f, 1.0f, 1, 1);
const keq::Band highShelf = makeBand(2, 1000.0f, 0.0f, 1.0f, 1, 1);

// Each row must hold at all three rates with one expected value. Tolerances are tight at centres
// and corners, which the design frequency pins, and wider on the slopes, where the response shifts
// a little with the rate. The cuts follow Butterworth figures: slopes 0, 1 and 2 are orders 2, 4
// and 8, so an octave past the corner the first gives -10·log10(1 + 2^4) = -12.3 dB. The shape 0
// bell is not symmetrical between boost and cut: an octave from the centre +12 dB dips to -5,
// while -12 dB rises to +1.
const Case cases[] = {
    {"air boost centre", air, 12.0, 1000.0, 12.0, 1e-9},
    {"air boost lower dip", air, 12.0, 500.0, -5.0, 0.1},
    {"air boost upper dip", air, 12.0, 2000.0, -5.0, 0.1},
    {"air boost 700 Hz", air, 12.0, 700.0, 3.9, 0.1},
    {"air boost far low", air, 12.0, 20.0, 0.0, 0.01},
    {"air boost far high", air, 12.0, 20000.0, 0.0, 0.02},
    {"air cut centre", air, -12.0, 1000.0, -12.0, 1e-9},
    {"air cut lower side", air, -12.0, 500.0, 1.0, 0.1},
    {"air cut upper side", air, -12.0, 2000.0, 1.0, 0.1},
    {"high shelf low end", highShelf, 6.0, 20.0, 0.0, 0.06},
    {"high shelf corner", highShelf, 6.0, 1000.0, highShelfAtCorner, 1e-9},
    {"high shelf top", highShelf, 6.0, 20000.0, 6.0, 0.02},
    {"low shelf low end", lowShelf, 6.0, 20.0, 6.0, 0.02},
    {"low shelf corner", lowShelf, 6.0, 1000.0, lowShelfAtCorner, 1e-9},
    {"low shelf top", lowShelf, 6.0, 20000.0, 0.0, 0.02},
    {"low cut 12 corner", makeBand(3, 1000.0f, 0.0f, 1.0f, 0, 1), 0.0, 1000.0, halfPower, 1e-6},
    {"low cut 24 corner", makeBand(3, 1000.0f, 0.0f, 1.0f, 1, 1), 0.0, 1000.0, halfPower, 1e-6},
    {"low cut 48 corner", makeBand(3, 1000.0f, 0.0f, 1.0f, 2, 1), 0.0, 1000.0, halfPower, 1e-6},
    {"low cut 12 octave below", makeBand(3, 1000.0f, 0.0f, 1.0f, 0, 1), 0.0, 500.0, -12.3, 0.05},
    {"low cut 24 octave below", makeBand(3, 1000.0f, 0.0f, 1.0f, 1, 1), 0.0, 500.0, -24.1, 0.06},
    {"low cut 48 octave below", makeBand(3, 1000.0f, 0.0f, 1.0f, 2, 1), 0.0, 500.0, -48.2, 0.1},
    {"high cut 12 corner", makeBand(4, 1000.0f, 0.0f, 1.0f, 0, 1), 0.0, 1000.0, halfPower, 1e-6},
    {"high cut 48 corner", makeBand(4, 1000.0f, 0.0f, 1.0f, 2, 1), 0.0, 1000.0, halfPower, 1e-6},
    {"high cut 24 octave above", makeBand(4, 1000.0f, 0.0f, 1.0f, 1, 1), 0.0, 2000.0, -24.2, 0.1},
    // the cut's Q plays no part
    {"low cut ignores q", makeBand(3, 1000.0f, 0.0f, 8.0f, 0, 1), 0.0, 1000.0, halfPower, 1e-6},
    {"low cut at DC", makeBand(3, 1000.0f, 0.0f, 1.0f, 1, 1), 0.0, 0.0, -240.0, 1e-6},
    {"steep 12 centre", makeBand(0, 1000.0f, 0.0f, 1.0f, 1, 1), 12.0, 1000.0, 12.0, 1e-6},
    {"steep 24 centre", makeBand(0, 1000.0f, 0.0f, 1.0f, 1, 2), -9.0, 1000.0, -9.0, 1e-6},
    {"steep 48 centre", makeBand(0, 1000.0f, 0.0f, 2.0f, 1, 3), 18.0, 1000.0, 18.0, 1e-6},
    {"steep 48 far low", makeBand(0, 1000.0f, 0.0f, 1.0f, 1, 3), 18.0, 200.0, 0.0, 0.01},
    {"steep 12 far high", makeBand(0, 1000.0f, 0.0f, 1.0f, 1, 1), 12.0, 10000.0, 0.0, 0.05},
};

TEST(Response, MatchesKnownValuesAtEveryRate)
{
    for (double fs : rates)
        for (const auto& c : cases)
        {
            SCOPED_TRACE(std::string(c.what) + " at " + std::to_string(fs));
            EXPECT_NEAR(toDb(keq::response(c.band, c.gainDb, c.freqHz, fs)), c.expectedDb, c.tolDb);
        }
}

TEST(Response, SteepBellHasHalfTheGainAtBothEdges)
{
    for (double fs : rates)
        for (int shape = 1; shape <= 3; ++shape)
            for (double q : {0.3, 1.0, 4.0})
            {
                SCOPED_TRACE("shape " + std::to_string(shape) + " q " + std::to_string(q));
                const keq::Band b = makeBand(0, 2000.0f, 0.0f, (float) q, 1, shape);
                // The lower edge is the analogue one, f·(sqrt(1 + 1/(4q²)) - 1/(2q)), written with
                // asinh. For q = 1 it is 2000·0.618 = 1236 Hz.
                const double fn = 2000.0 / fs;
                const double fL = fn * std::exp(-std::asinh(1.0 / (2.0 * q)));
                // The upper edge mirrors the lower one about the centre in the tan-warped
                // frequency of the bilinear transform, not in Hz: tan(pi·fL)·tan(pi·fU) =
                // tan²(pi·fn). For q = 1 at 48 kHz that gives about 3218 Hz instead of the
                // analogue 3236, and the gap matters at a tolerance of 1e-5 dB.
                const double o = std::tan(pi * fL), m = std::tan(pi * fn);
                const double fU = std::atan(m * m / o) / pi;
                EXPECT_NEAR(toDb(keq::response(b, 10.0, fL * fs, fs)), 5.0, 1e-5);
                EXPECT_NEAR(toDb(keq::response(b, 10.0, fU * fs, fs)), 5.0, 1e-5);
            }
}

TEST(Response, SteeperShapesFallFasterOutsideTheBand)
{
    // one octave below the lower band edge of a q = 2 bell
    double previous = 1e9;
    for (int shape = 1; shape <= 3; ++shape)
    {
        const keq::Band b = makeBand(0, 1000.0f, 0.0f, 2.0f, 1, shape);
        // For q = 2 the lower edge is 1000·0.781 = 781 Hz, and 390 Hz is an octave below it.
        const double db = toDb(keq::response(b, 12.0, 390.0, 48000.0));
        EXPECT_LT(db, previous) << "shape " << shape;
        // A steep boost must not dip below 0 dB as the shape 0 bell does; the margin is for
        // rounding alone.
        EXPECT_GT(db, -1e-9);
        previous = db;
    }
}

TEST(Response, ZeroGainBellsAndShelvesAreExactlyFlat)
{
    for (double fs : rates)
        for (int type : {0, 1, 2})
            for (int shape : {0, 1, 2, 3})
                for (double f : {0.0, 20.0, 333.0, 1000.0, 12345.0, 20000.0, fs / 2})
                {
                    const keq::Band b = makeBand(type, 1000.0f, 0.0f, 0.7f, 1, shape);
                    const auto h = keq::response(b, 0.0, f, fs);
                    // Only the steep bells, which are made of several sections, get a rounding
                    // margin. Shape 0 bells and the shelves must return exactly 1, at DC and
                    // Nyquist too.
                    if (type == 0 && shape > 0)
                    {
                        EXPECT_NEAR(h.real(), 1.0, 1e-12);
                        EXPECT_NEAR(h.imag(), 0.0, 1e-12);
                    }
                    else
                        EXPECT_EQ(h, std::complex<double>(1.0, 0.0));
                }
}

TEST(Response, CutIgnoresGain)
{
    for (int type : {3, 4})
        for (int slope : {0, 1, 2})
            for (double f : {40.0, 1000.0, 9000.0})
            {
                const keq::Band b = makeBand(type, 1000.0f, 0.0f, 1.0f, slope, 1);
                // Compared exactly, over a 48 dB difference in gain: the gain must not enter the
                // calculation of a cut at all.
                EXPECT_EQ(keq::response(b, -24.0, f, 48000.0), keq::response(b, 24.0, f, 48000.0));
            }
}

TEST(Response, DesignFrequencyIsClampedToTheUsableRange)
{
    // 20 kHz at 32 kHz sampling is designed at 0.49·fs; a near-zero frequency at 1e-5·fs
    for (int type = 0; type <= 4; ++type)
        for (double f : {100.0, 5000.0, 15000.0})
        {
            // 20 kHz lies above the 16 kHz Nyquist limit of this rate, so the design has to fall
            // back to 0.49 · 32000 = 15680 Hz. The second band is a copy, so that only the
            // frequency differs.
            keq::Band high = makeBand(type, 20000.0f, 0.0f, 1.0f, 1, type == 0 ? 0 : 1);
            keq::Band atLimit = high;
            atLimit.freq = 0.49f * 32000.0f;
            EXPECT_EQ(keq::response(high, 6.0, f, 32000.0), keq::response(atLimit, 6.0, f, 32000.0));

            keq::Band low = high, lowLimit = high;
            low.freq = 0.0001f;
            lowLimit.freq = 0.32f; // 1e-5 · 32000
            EXPECT_NEAR(
                std::abs(keq::response(low, 6.0, f, 32000.0) - keq::response(lowLimit, 6.0, f, 32000.0)), 0.0,
                1e-9);
        }
}

TEST(Response, ManyPointsGiveExactlyTheSingleFrequencyValues)
{
    // Besides ordinary bands the list has one at 25 kHz, above Nyquist at the two lower rates, and
    // one of type 7, outside the types 0 to 4 used elsewhere here. Both ways of asking must agree
    // on these as well.
    const keq::Band bands[] = {
        makeBand(0, 1000.0f, 0.0f, 1.0f, 1, 0),  makeBand(0, 80.0f, 0.0f, 0.4f, 1, 1),
        makeBand(0, 3000.0f, 0.0f, 6.0f, 1, 2),  makeBand(0, 15000.0f, 0.0f, 2.0f, 1, 3),
        makeBand(1, 120.0f, 0.0f, 0.7f, 0, 1),   makeBand(2, 9000.0f, 0.0f, 3.0f, 2, 1),
        makeBand(3, 30.0f, 0.0f, 1.0f, 0, 1),    makeBand(3, 400.0f, 0.0f, 1.0f, 2, 1),
        makeBand(4, 18000.0f, 0.0f, 1.0f, 1, 1), makeBand(4, 25000.0f, 0.0f, 1.0f, 2, 1),
        makeBand(7, 1000.0f, 0.0f, 1.0f, 1, 1),
    };
    for (double fs : rates)
    {
        const double freqs[] = {0.0, 20.0, 57.3, 999.0, 1000.0, 4321.0, 19999.0, fs / 2};
        constexpr int n = (int) std::size(freqs);
        // A point depends on frequency and rate only, so one set serves all bands and gains at
        // this rate. It has to be made anew when the rate changes.
        keq::UnitPoint points[n];
        for (int i = 0; i < n; ++i)
            points[i] = keq::unitPoint(freqs[i], fs);
        for (const auto& b : bands)
            for (double gain : {-18.0, 0.0, 0.25, 12.0})
            {
                std::complex<double> out[n];
                keq::response(b, gain, fs, points, n, out);
                for (int i = 0; i < n; ++i)
                {
                    SCOPED_TRACE("type " + std::to_string(b.type) + " shape " + std::to_string(b.shape) +
                                 " gain " + std::to_string(gain) + " at " + std::to_string(freqs[i]));
                    // Exact equality: the array form may save work but may not change even the
                    // last bit of a result.
                    EXPECT_EQ(out[i], keq::response(b, gain, freqs[i], fs));
                }
            }
    }
}

TEST(SteepBell, SectionCountsAndUnityGainAtDc)
{
    // Indexed by shape + 1, since the loop starts at -1. Shapes outside 0 to 3 get the count of
    // the nearest one: -1 gives 2 and 4 gives 8, which is also the size of the caller's array.
    const int expected[] = {2, 2, 2, 4, 8, 8};
    for (int shape = -1; shape <= 4; ++shape)
    {
        keq::BQ s[8];
        const int n = keq::steepBell(1000.0 / 48000.0, 1.5, 9.0, shape, s);
        EXPECT_EQ(n, expected[shape + 1]);
        // At DC z is 1, so a section's gain is the sum of its b's over 1 + a1 + a2. Testing each
        // section, not just their product, rules out gains that merely cancel each other.
        for (int i = 0; i < n; ++i)
            EXPECT_NEAR((s[i].b0 + s[i].b1 + s[i].b2) / (1.0 + s[i].a1 + s[i].a2), 1.0, 1e-12);
    }
}

TEST(SteepBell, ZeroGainSectionsAreIdentities)
{
    for (int shape = 1; shape <= 3; ++shape)
        for (double q : {0.01, 0.5, 18.0})
        {
            keq::BQ s[8];
            const int n = keq::steepBell(0.02, q, 0.0, shape, s);
            for (int i = 0; i < n; ++i)
            {
                // The leading denominator coefficient is an implied 1, so these three equalities
                // make numerator and denominator the same and the section passes its input
                // unchanged, from a very wide q to a narrow one.
                EXPECT_EQ(s[i].b0, 1.0);
                EXPECT_EQ(s[i].b1, s[i].a1);
                EXPECT_EQ(s[i].b2, s[i].a2);
            }
        }
}
} // namespace
