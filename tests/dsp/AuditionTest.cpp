/*
 * Checks the filter that lets a band's own region be heard alone. The first two tests evaluate the
 * static response in dB, at points inside and outside the region and along its skirts. The third
 * feeds sines through the block-wise process call and holds the measured level against that same
 * static response, so the two must agree. The last one changes the band's frequency between
 * process calls on one region object, whose state carries over, and bounds the output's step from
 * sample to sample.
 */
#include "dsp/Audition.h"

#include "dsp/Maths.h"
#include "support/DspBands.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <complex>
#include <string>
#include <vector>

namespace
{
using keq::pi;
using testsupport::makeBand;

double regionDb(const keq::Band& b, double f, double fs)
{
    // The added 1e-12 keeps the logarithm finite when the response is zero; such a point reads
    // -240 dB.
    return 20.0 * std::log10(std::abs(keq::AuditionRegion::response(b, f, fs)) + 1e-12);
}

struct Case
{
    const char* name;
    keq::Band band;
    double pass;    // where the band acts most: heard at unity
    double stop[2]; // well outside the band's region
};

// The gain is 0 dB in every row, so the region has to come from type, frequency, Q, slope and
// shape. A cut is heard where it removes: the 100 Hz low cuts pass 25 Hz and stop 1 kHz.
std::vector<Case> cases(double fs)
{
    using namespace keq::bandType;
    // Scales with the rate to stay below Nyquist: 19845 Hz at 44.1 kHz, 43200 Hz at 96 kHz.
    const double top = 0.45 * fs;
    return {
        {"bell Airwindows", makeBand(bell, 1000, 0.0f, 2, 1, 0), 1000, {125, 8000}},
        {"bell 12 dB", makeBand(bell, 1000, 0.0f, 2, 1, 1), 1000, {125, 8000}},
        {"bell 24 dB", makeBand(bell, 1000, 0.0f, 2, 1, 2), 1000, {125, 8000}},
        {"bell 48 dB", makeBand(bell, 1000, 0.0f, 2, 1, 3), 1000, {125, 8000}},
        {"wide bell", makeBand(bell, 300, 0.0f, 0.4, 1, 1), 300, {20, 12000}},
        {"low shelf", makeBand(lowShelf, 200, 0.0f, 1, 1, 1), 20, {3200, 8000}},
        {"high shelf", makeBand(highShelf, 4000, 0.0f, 1, 1, 1), top, {250, 60}},
        {"low cut 12", makeBand(lowCut, 100, 0.0f, 1, 0, 1), 25, {1000, 4000}},
        {"low cut 24", makeBand(lowCut, 100, 0.0f, 1, 1, 1), 25, {1000, 4000}},
        {"low cut 48", makeBand(lowCut, 100, 0.0f, 1, 2, 1), 25, {1000, 4000}},
        {"high cut 12", makeBand(highCut, 8000, 0.0f, 1, 0, 1), top, {1000, 100}},
        {"high cut 48", makeBand(highCut, 8000, 0.0f, 1, 2, 1), top, {1000, 100}},
    };
}

TEST(AuditionRegion, UnityWhereTheBandActsMostAndFarDownOutside)
{
    for (double fs : {44100.0, 48000.0, 96000.0})
        for (const auto& c : cases(fs))
        {
            SCOPED_TRACE(std::string(c.name) + " at " + std::to_string((int) fs));
            EXPECT_NEAR(regionDb(c.band, c.pass, fs), 0.0, 0.2);
            for (double f : c.stop)
                EXPECT_LT(regionDb(c.band, f, fs), -15.0) << f << " Hz";
        }
}

TEST(AuditionRegion, EdgesAndSkirtsFollowTheBand)
{
    const double fs = 48000.0;
    // A steep bell's region is -3 dB at the edges where the bell has half its
    // gain, and its skirts fall 12, 24 or 48 dB per octave as the bell's do.
    const double l = std::asinh(1.0 / 4.0);
    for (int shape = 1; shape <= 3; ++shape)
    {
        SCOPED_TRACE(shape);
        const auto b = makeBand(keq::bandType::bell, 1000, 0.0f, 2, 1, shape);
        // With Q 2 the half-width is asinh(1 / (2 * 2)) = 0.2475 in natural-log frequency, which
        // puts the lower edge at about 781 Hz.
        EXPECT_NEAR(regionDb(b, 1000 * std::exp(-l), fs), -3.01, 0.1);
        const double perOctave = 12.0 * (1 << (shape - 1));
        // One octave, three to four octaves below the centre, where the skirt has nearly reached
        // its final slope.
        EXPECT_NEAR(regionDb(b, 125, fs) - regionDb(b, 62.5, fs), perOctave, 0.15 * perOctave);
    }
    // A cut's region is the part it takes away: the mirror filter at the corner.
    for (int slope = 0; slope <= 2; ++slope)
    {
        SCOPED_TRACE(slope);
        EXPECT_NEAR(regionDb(makeBand(keq::bandType::lowCut, 100, 0.0f, 1, slope, 1), 100, fs), -3.01, 0.02);
        const double perOctave = 12.0 * (1 << slope);
        EXPECT_NEAR(regionDb(makeBand(keq::bandType::lowCut, 100, 0.0f, 1, slope, 1), 800, fs) -
                        regionDb(makeBand(keq::bandType::lowCut, 100, 0.0f, 1, slope, 1), 1600, fs),
                    perOctave, 0.5);
    }
    // A narrower bell hears a narrower region.
    EXPECT_LT(regionDb(makeBand(keq::bandType::bell, 1000, 0.0f, 8, 1, 0), 1400, fs),
              regionDb(makeBand(keq::bandType::bell, 1000, 0.0f, 1, 1, 0), 1400, fs) - 6.0);
}

// Steady-state level of a sine run through process, mono or stereo.
double processedDb(const keq::Band& b, double f, double fs, int channels, double* otherChannelDb = nullptr)
{
    keq::AuditionRegion region;
    region.reset();
    const int n = (int) fs;
    std::vector<std::array<double, 2>> x((size_t) n);
    for (int i = 0; i < n; ++i)
    {
        x[(size_t) i][0] = std::sin(2 * pi * f * i / fs);
        // Stereo carries the same sine at half level; mono fills the lane with a constant that a
        // stray write would change.
        x[(size_t) i][1] = channels > 1 ? 0.5 * x[(size_t) i][0] : 7.0;
    }
    auto* frames = reinterpret_cast<double(*)[2]>(x.data());
    for (int at = 0; at < n; at += 100)
        region.process(b, fs, frames + at, std::min(100, n - at), channels);
    // amplitude from the mean square of whole periods at the end
    const int m = (int) std::lround(std::floor(f * 0.3) / f * fs);
    // The window m is a whole number of periods, or the mean square would depend on phase. At 25
    // Hz, 0.3 s holds 7.5 periods, so 7 are used: 0.28 s, or 13440 frames at 48 kHz. Below about
    // 3.3 Hz m would be 0.
    double p[2] = {};
    for (int i = n - m; i < n; ++i)
        for (int c = 0; c < 2; ++c)
            p[c] += x[(size_t) i][c] * x[(size_t) i][c];
    // A sine of amplitude A has mean square A * A / 2, hence the factor 2.
    auto amp = [&](int c) { return std::sqrt(2.0 * p[c] / m); };
    // In stereo the factor 2 undoes the half-level input, making both channels comparable. In mono
    // the raw last sample is returned instead of a level, for an exact comparison.
    if (otherChannelDb != nullptr)
        *otherChannelDb = channels > 1 ? 20.0 * std::log10(2.0 * amp(1) + 1e-12) : x[(size_t) n - 1][1];
    return 20.0 * std::log10(amp(0) + 1e-12);
}

TEST(AuditionRegion, ProcessingGivesTheResponseInBothChannelCounts)
{
    const double fs = 48000.0;
    for (const auto& c : cases(fs))
        for (double f : {c.pass > 20000 ? 15000.0 : c.pass, 500.0, 1500.0, 4000.0})
        {
            SCOPED_TRACE(std::string(c.name) + " " + std::to_string((int) f));
            // Results below -60 dB get 1 dB more tolerance, as little of the sine is left there to
            // measure.
            const double want = regionDb(c.band, f, fs);
            double right = 0.0;
            EXPECT_NEAR(processedDb(c.band, f, fs, 2, &right), want, 0.05 + (want < -60 ? 1.0 : 0.0));
            EXPECT_NEAR(right, want, 0.05 + (want < -60 ? 1.0 : 0.0));
            double untouched = 0.0;
            EXPECT_NEAR(processedDb(c.band, f, fs, 1, &untouched), want, 0.05 + (want < -60 ? 1.0 : 0.0));
            EXPECT_EQ(untouched, 7.0); // mono leaves the second lane alone
        }
}

TEST(AuditionRegion, GlidesToANewFrequencyWithoutAStep)
{
    const double fs = 48000.0;
    keq::AuditionRegion region;
    region.reset();
    auto b = makeBand(keq::bandType::bell, 500, 0.0f, 2, 1, 2);
    const int n = (int) fs;
    std::vector<std::array<double, 2>> x((size_t) n);
    for (int i = 0; i < n; ++i)
        x[(size_t) i][0] = x[(size_t) i][1] = std::sin(2 * pi * 2000.0 * i / fs);
    auto* frames = reinterpret_cast<double(*)[2]>(x.data());
    region.process(b, fs, frames, n / 4, 2);
    b.freq = 2000; // jump the band two octaves while a 2 kHz sine plays
    for (int at = n / 4; at < n; at += 64)
        region.process(b, fs, frames + at, std::min(64, n - at), 2);
    // Starts at the first frame after the jump and compares it with the frame before, so a click
    // at the switch itself counts.
    double maxStep = 0.0, lastPeak = 0.0;
    for (int i = n / 4; i < n; ++i)
        maxStep = std::max(maxStep, std::abs(x[(size_t) i][0] - x[(size_t) i - 1][0]));
    // The last 50 ms, 100 periods of the sine, by when the region must sit on 2 kHz and pass it at
    // unity.
    for (int i = n - 2400; i < n; ++i)
        lastPeak = std::max(lastPeak, std::abs(x[(size_t) i][0]));
    // no sample moves further than the sine itself can in one step
    EXPECT_LT(maxStep, 2 * pi * 2000.0 / fs * 1.05);
    EXPECT_NEAR(20.0 * std::log10(lastPeak), 0.0, 0.05);
}
} // namespace
