/*
 * Checks keq::analyse by feeding it synthetic power spectra and examining the suggestions it
 * returns. SpectrumShape draws a balanced tilt plus chosen bumps and shelves, analyse judges it
 * for a sample rate, a target sound and a number of free bands, and withLabel picks out one kind
 * of suggestion for the detailed checks. The expected gains, caps and tolerances written here pin
 * down the analyser's rules, so a change to its tuning has to be matched in these numbers. The
 * random ripple has a fixed seed, so two builds of the same shape are identical and results of
 * separate calls can be compared directly. The last tests turn to silent, undersized and corrupt
 * input, where the result must be empty or at least finite and within range.
 */
#include "analysis/Analyse.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace
{

// Averaged power spectra drawn in dB: a straight tilt through 1 kHz plus
// log-frequency Gaussian bumps and smooth shelves, with a little fixed-seed
// per-bin ripple like a few seconds of averaged noise.
struct SpectrumShape
{
    struct Bump
    {
        // Centre in Hz, height in dB at the centre, and the Gaussian's standard deviation in
        // octaves. At one widthOct from the centre about 61 % of the dB height is left, so a 12 dB
        // bump still adds 7.3 dB there.
        double freq, db, widthOct;
    };

    // Must match the rate handed to analyse, otherwise each feature appears shifted by the ratio
    // of the two rates.
    double sampleRate = 48000.0;
    double levelAt1k = -40.0;
    // The default is the tilt the default reference expects: with -40 dB at 1 kHz, 500 Hz lies at
    // -35.5 dB and 2 kHz at -44.5 dB.
    double slopeDbPerOct = -4.5;
    std::vector<Bump> bumps;
    // Half of this is reached at lowCorner itself. With the corner at 90 Hz, 45 Hz gets 94 % of it
    // and 180 Hz only 6 %.
    double lowShelfDb = 0.0; // added well below lowCorner, fading out above
    double lowCorner = 90.0;
    double highShelfDb = 0.0; // added well above 8 kHz, fading out below
    // Relative spread of the power in each bin: 0.25 scales it by 0.75 to 1.25, about -1.2 to +1
    // dB. The analyser must not take this for a feature.
    double ripple = 0.25;

    std::vector<float> build(std::size_t bins = 4097) const
    {
        // Seeded anew on every call, so the ripple depends on the bin number alone and not on how
        // many spectra were built before.
        std::mt19937 rng(1234);
        std::uniform_real_distribution<double> jitter(1.0 - ripple, 1.0 + ripple);
        std::vector<float> s(bins);
        for (std::size_t k = 0; k < bins; ++k)
        {
            // The spacing is that of an 8192-point transform, 5.86 Hz at 48 kHz, whatever bins
            // says; 4097 bins reach exactly half the sample rate. Bin 0 is treated as half a bin,
            // because the logarithm of 0 Hz would be minus infinity.
            const double f = std::max(static_cast<double>(k), 0.5) * sampleRate / 8192.0;
            const double oct = std::log2(f / 1000.0);
            double db = levelAt1k + slopeDbPerOct * oct;
            for (const Bump& b : bumps)
            {
                const double x = std::log2(f / b.freq) / b.widthOct;
                db += b.db * std::exp(-0.5 * x * x);
            }
            db += lowShelfDb / (1.0 + std::pow(f / lowCorner, 4.0));
            db += highShelfDb / (1.0 + std::pow(8000.0 / f, 4.0));
            // The spectrum holds power, hence the division by 10 and not 20: -40 dB becomes 1e-4.
            s[k] = static_cast<float>(std::pow(10.0, db / 10.0) * jitter(rng));
        }
        return s;
    }
};

// Assigned whole rather than from a braced list, which g++ 12 at -O3 wrongly
// warns about (a null memmove source it cannot reach).
using Bumps = std::vector<SpectrumShape::Bump>;

using Suggestions = std::vector<keq::Suggestion>;

// Keeps the order of the input, so the result is still sorted by frequency and tests may compare
// it index by index.
Suggestions withLabel(const Suggestions& all, const std::string& label)
{
    Suggestions out;
    for (const auto& s : all)
        if (s.label == label)
            out.push_back(s);
    return out;
}

// Distance regardless of direction. The grid is in semitones, so a tolerance of 1/24 octave means
// half a grid step.
double octavesBetween(double a, double b)
{
    return std::abs(std::log2(a / b));
}

// Every suggestion must be writable into a band as it is.
void expectWritable(const Suggestions& all)
{
    // The complete vocabulary. In the tests below the first three come with type 0, "bassi" with
    // type 1, and "alti" and "aria" with type 2.
    static const std::set<std::string> labels{"risonanza", "fango", "asprezza", "bassi", "alti", "aria"};
    for (const auto& s : all)
    {
        SCOPED_TRACE(s.label + " at " + std::to_string(s.freq));
        EXPECT_TRUE(std::isfinite(s.freq) && std::isfinite(s.gain) && std::isfinite(s.q) &&
                    std::isfinite(s.thr) && std::isfinite(s.range) && std::isfinite(s.score));
        EXPECT_GE(s.freq, 20.0f);
        EXPECT_LE(s.freq, 20000.0f);
        EXPECT_GE(s.gain, -24.0f);
        EXPECT_LE(s.gain, 24.0f);
        EXPECT_GE(s.q, 0.1f);
        EXPECT_LE(s.q, 18.0f);
        EXPECT_GE(s.thr, -60.0f);
        EXPECT_LE(s.thr, 0.0f);
        EXPECT_GE(s.type, 0);
        EXPECT_LE(s.type, 2);
        EXPECT_TRUE(s.shape == 1 || s.shape == 2);
        EXPECT_EQ(labels.count(s.label), 1u);
    }
    // Tests that pair suggestions by index rely on this order; equal frequencies are allowed.
    EXPECT_TRUE(std::is_sorted(all.begin(), all.end(),
                               [](const keq::Suggestion& a, const keq::Suggestion& b)
                               { return a.freq < b.freq; }));
}

TEST(Analyse, BalancedSpectrumNeedsNoCorrection)
{
    // The reference sound's own tilt, without features, is already balanced;
    // out-of-range targets fall back to the balanced reference.
    SpectrumShape shape;
    for (int target : {0, -1, 3, 99})
    {
        SCOPED_TRACE(target);
        EXPECT_TRUE(keq::analyse(shape.build(), 48000.0, target, 8).empty());
    }
}

TEST(Analyse, NarrowPeakIsADynamicResonanceCut)
{
    // Peaks halfway between two semitone grid points, where the nearest grid
    // point alone would be 1/24 octave off; the parabolic refinement must get
    // well under that.
    for (int semitone : {30, 41, 50, 66, 82, 98, 106})
    {
        // Grid points lie at 20 * 2^(n/12) Hz, and the extra 0.5 puts the peak midway between two
        // of them. Semitone 30 gives 116.5 Hz, semitone 106 about 9390 Hz.
        const double peak = 20.0 * std::pow(2.0, (semitone + 0.5) / 12.0);
        SCOPED_TRACE(peak);
        SpectrumShape shape;
        // No narrower than a few bins, as a windowed transform would show it.
        shape.bumps = Bumps{{peak, 12.0, std::max(0.03, 12.0 / peak)}};
        const Suggestions all = keq::analyse(shape.build(), 48000.0, 0, 8);
        expectWritable(all);
        const Suggestions res = withLabel(all, "risonanza");
        // ASSERT and not EXPECT, since res[0] below would read past the end of an empty vector.
        ASSERT_EQ(res.size(), 1u);
        const auto& r = res[0];
        // Half of the 1/24 octave that choosing the nearest grid point would leave, so this fails
        // if the refinement between points is lost.
        EXPECT_LT(octavesBetween(r.freq, peak), 1.0 / 48.0);
        EXPECT_EQ(r.type, 0);
        EXPECT_EQ(r.shape, 2);
        EXPECT_TRUE(r.dyn);
        EXPECT_GE(r.score, 3.0);
        // The total cut is 1.3 times the score, at most 12 dB, and gain takes half of it. A score
        // of 3 gives -1.95 dB; from about 9.2 upwards the gain stays at -6 dB.
        EXPECT_NEAR(r.gain, -0.5 * std::min(1.3 * r.score, 12.0), 1e-4);
        // The other half of the total cut, so gain and range together never exceed 12 dB.
        EXPECT_FLOAT_EQ(r.range, r.gain);
        EXPECT_GE(r.q, 1.5f);
        EXPECT_LE(r.q, 10.0f);
    }
}

TEST(Analyse, ResonanceGainIsCappedAndSmallPeaksAreIgnored)
{
    struct Case
    {
        double heightDb;
        bool found;
        double gain; // NaN: proportional to the excess
    };
    const double proportional = std::numeric_limits<double>::quiet_NaN();
    // 1.5 dB is too little to report. An excess of the full 7 dB would give -0.5 * 1.3 * 7 = -4.55
    // dB, short of the cap, while 30 dB runs well into it and must give exactly -6 dB.
    for (const Case c : {Case{1.5, false, 0.0}, Case{7.0, true, proportional}, Case{30.0, true, -6.0}})
    {
        SCOPED_TRACE(c.heightDb);
        SpectrumShape shape;
        shape.bumps = Bumps{{1500.0, c.heightDb, 0.03}};
        const Suggestions res = withLabel(keq::analyse(shape.build(), 48000.0, 0, 8), "risonanza");
        ASSERT_EQ(res.size(), c.found ? 1u : 0u);
        // NaN marks the case without a fixed gain; it compares unequal even to itself, so it has
        // to be recognised with isnan.
        if (c.found && !std::isnan(c.gain))
        {
            EXPECT_FLOAT_EQ(res[0].gain, static_cast<float>(c.gain));
        }
        if (c.found && std::isnan(c.gain))
        {
            EXPECT_GT(res[0].gain, -6.0f);
        }
    }
}

TEST(Analyse, ResonanceQFollowsPeakWidth)
{
    auto qFor = [](double widthOct)
    {
        SpectrumShape shape;
        shape.bumps = Bumps{{2000.0, 15.0, widthOct}};
        const Suggestions res = withLabel(keq::analyse(shape.build(), 48000.0, 0, 8), "risonanza");
        // -1 stands for anything other than exactly one resonance. No real Q is negative, so the
        // comparisons below fail if one of the three peaks is missed or split.
        return res.size() == 1 ? res[0].q : -1.0f;
    };
    const float narrow = qFor(0.02);
    const float medium = qFor(0.08);
    const float wide = qFor(0.14);
    // Strictly greater, so two neighbouring widths must not both end up on the same limit of 1.5
    // or 10.
    EXPECT_GT(narrow, medium);
    EXPECT_GT(medium, wide);
    EXPECT_GE(wide, 1.5f);
    EXPECT_LE(narrow, 10.0f);
}

TEST(Analyse, ResonanceThresholdSitsOneDbUnderTheRingingLevel)
{
    // One loud bin over a floor 70 dB down: the band-pass around the found
    // resonance passes it at nearly unity, so the threshold is about its
    // power minus 1 dB.
    std::vector<float> s(4097, 1e-10f);
    const std::size_t bin = 213; // 1248 Hz at 48 kHz
    s[bin] = 1e-3f;
    const Suggestions res = withLabel(keq::analyse(s, 48000.0, 0, 8), "risonanza");
    ASSERT_EQ(res.size(), 1u);
    EXPECT_LT(octavesBetween(res[0].freq, bin * 48000.0 / 8192.0), 1.0 / 24.0);
    // A power of 1e-3 is -30 dB, less 1 dB makes -31. The whole floor adds up to only 4e-7, about
    // -64 dB, and does not move it; the tolerance leaves room for the loss when the found
    // frequency is slightly off the bin.
    EXPECT_NEAR(res[0].thr, -31.0f, 1.0f);
}

TEST(Analyse, ThresholdFollowsLevelWhileCorrectionsDoNot)
{
    SpectrumShape shape;
    shape.levelAt1k = -50.0;
    shape.bumps = Bumps{{800.0, 12.0, 0.03}, {3000.0, 5.0, 0.5}};
    shape.lowShelfDb = 8.0;
    const Suggestions quiet = keq::analyse(shape.build(), 48000.0, 0, 8);
    // The ripple repeats, so the second spectrum is the first with each bin ten times as strong,
    // and only what depends on absolute level may differ.
    shape.levelAt1k += 10.0;
    const Suggestions loud = keq::analyse(shape.build(), 48000.0, 0, 8);
    ASSERT_EQ(quiet.size(), loud.size());
    ASSERT_FALSE(quiet.empty());
    for (std::size_t i = 0; i < quiet.size(); ++i)
    {
        SCOPED_TRACE(quiet[i].label);
        EXPECT_EQ(quiet[i].label, loud[i].label);
        EXPECT_NEAR(quiet[i].freq, loud[i].freq, 1e-2f);
        EXPECT_NEAR(quiet[i].gain, loud[i].gain, 1e-3f);
        EXPECT_NEAR(quiet[i].q, loud[i].q, 1e-3f);
        // Dynamic suggestions carry a measured threshold that rises by the same 10 dB, the others
        // a fixed -24. The starting level must keep both thresholds inside -60 to 0 dB, because
        // one held at a limit would move by less.
        const float expectedThr = quiet[i].dyn ? quiet[i].thr + 10.0f : -24.0f;
        EXPECT_NEAR(loud[i].thr, expectedThr, 1e-2f);
    }
}

TEST(Analyse, PeaksCloserThanAThirdOfAnOctaveMerge)
{
    struct Case
    {
        double second;
        std::size_t expected;
    };
    // Distances from 1000 Hz are 0.20, 0.29, 0.49 and 1 octave, so the limit of a third of an
    // octave falls between the second and third case.
    for (const Case c : {Case{1150.0, 1u}, Case{1220.0, 1u}, Case{1400.0, 2u}, Case{2000.0, 2u}})
    {
        SCOPED_TRACE(c.second);
        SpectrumShape shape;
        shape.bumps = Bumps{{1000.0, 20.0, 0.03}, {c.second, 16.0, 0.03}};
        const Suggestions res = withLabel(keq::analyse(shape.build(), 48000.0, 0, 8), "risonanza");
        ASSERT_EQ(res.size(), c.expected);
        // The taller peak always survives.
        EXPECT_LT(octavesBetween(res[0].freq, 1000.0), 1.0 / 24.0);
    }
}

TEST(Analyse, AtMostFourResonancesTheTallestWin)
{
    SpectrumShape shape;
    const std::vector<double> freqs{150.0, 300.0, 600.0, 1200.0, 2400.0, 4800.0};
    const std::vector<double> heights{8.0, 16.0, 10.0, 18.0, 6.0, 14.0};
    for (std::size_t i = 0; i < freqs.size(); ++i)
        shape.bumps.push_back({freqs[i], heights[i], 0.03});
    const Suggestions res = withLabel(keq::analyse(shape.build(), 48000.0, 0, 8), "risonanza");
    ASSERT_EQ(res.size(), 4u);
    // Listed by frequency, as the results are, not by height. The 8 dB peak at 150 Hz and the 6 dB
    // one at 2400 Hz are the two left out.
    const std::vector<double> tallest{300.0, 600.0, 1200.0, 4800.0};
    for (std::size_t i = 0; i < res.size(); ++i)
        EXPECT_LT(octavesBetween(res[i].freq, tallest[i]), 1.0 / 24.0);
}

TEST(Analyse, BroadBumpsBecomeMudAndHarshness)
{
    struct Case
    {
        double freq;
        const char* label;
        float q;
    };
    // Each zone has a Q of its own that does not follow the bump's width, unlike that of a
    // resonance.
    for (const Case c : {Case{300.0, "fango", 0.9f}, Case{3000.0, "asprezza", 1.0f}})
    {
        SCOPED_TRACE(c.label);
        SpectrumShape shape;
        shape.bumps = Bumps{{c.freq, 6.0, 0.5}};
        const Suggestions all = keq::analyse(shape.build(), 48000.0, 0, 8);
        expectWritable(all);
        // At half an octave of standard deviation the bump is too broad to count as a resonance;
        // were it reported as both, the same excess would be cut twice.
        EXPECT_TRUE(withLabel(all, "risonanza").empty());
        const Suggestions zone = withLabel(all, c.label);
        ASSERT_EQ(zone.size(), 1u);
        const auto& z = zone[0];
        EXPECT_LT(octavesBetween(z.freq, c.freq), 1.0 / 6.0);
        EXPECT_EQ(z.type, 0);
        EXPECT_EQ(z.shape, 1);
        EXPECT_FALSE(z.dyn);
        EXPECT_FLOAT_EQ(z.q, c.q);
        EXPECT_FLOAT_EQ(z.thr, -24.0f);
        EXPECT_FLOAT_EQ(z.range, 0.0f);
        EXPECT_GT(z.score, 2.0);
        // Seven tenths of the score, at most 6 dB: a score of 5 gives -3.5 dB, and the limit takes
        // over from about 8.6.
        EXPECT_NEAR(z.gain, -std::min(0.7 * z.score, 6.0), 1e-4);
    }
}

TEST(Analyse, BroadBumpNextToAResonanceIsLeftToIt)
{
    SpectrumShape shape;
    // The broad bump alone is the "fango" case of the test above. The narrow peak lies only 0.05
    // octave from it and has to suppress that suggestion.
    shape.bumps = Bumps{{300.0, 6.0, 0.5}, {310.0, 15.0, 0.02}};
    const Suggestions all = keq::analyse(shape.build(), 48000.0, 0, 8);
    EXPECT_EQ(withLabel(all, "risonanza").size(), 1u);
    EXPECT_TRUE(withLabel(all, "fango").empty());
}

TEST(Analyse, LowsAreShelvedTowardsTheReference)
{
    struct Case
    {
        double shelfDb;
        bool cut;
    };
    // Both directions bear the same label, and the sign of the gain tells them apart. The larger
    // shelves press against the limits, which are uneven: up to 8 dB of cut but only 3 dB of
    // boost.
    for (const Case c : {Case{10.0, true}, Case{20.0, true}, Case{-10.0, false}, Case{-25.0, false}})
    {
        SCOPED_TRACE(c.shelfDb);
        SpectrumShape shape;
        shape.lowShelfDb = c.shelfDb;
        const Suggestions lows = withLabel(keq::analyse(shape.build(), 48000.0, 0, 8), "bassi");
        ASSERT_EQ(lows.size(), 1u);
        const auto& l = lows[0];
        EXPECT_EQ(l.type, 1);
        EXPECT_FLOAT_EQ(l.q, 1.0f);
        EXPECT_FALSE(l.dyn);
        EXPECT_GE(l.freq, 60.0f);
        EXPECT_LE(l.freq, 200.0f);
        if (c.cut)
        {
            EXPECT_LT(l.gain, 0.0f);
            EXPECT_GE(l.gain, -8.0f);
        }
        else
        {
            EXPECT_GT(l.gain, 0.0f);
            EXPECT_LE(l.gain, 3.0f);
        }
    }
}

TEST(Analyse, LowShelfCornerFollowsHowFarTheExcessReaches)
{
    auto cornerFor = [](double shelfCorner)
    {
        SpectrumShape shape;
        shape.lowShelfDb = 10.0;
        shape.lowCorner = shelfCorner;
        const Suggestions lows = withLabel(keq::analyse(shape.build(), 48000.0, 0, 8), "bassi");
        // -1 when there is no single low shelf, which the lower limit of 60 or the comparison of
        // the two corners then catches.
        return lows.size() == 1 ? lows[0].freq : -1.0f;
    };
    const float low = cornerFor(80.0);
    const float high = cornerFor(180.0);
    EXPECT_GE(low, 60.0f);
    // Strict, so the two corners must not both be held at the same end of the 60 to 200 Hz range.
    EXPECT_GT(high, low);
    EXPECT_LE(high, 200.0f);
}

TEST(Analyse, HighsOnlyWhenTheGridReachesThem)
{
    struct Case
    {
        double sampleRate;
        double shelfDb;
        const char* label; // nullptr: no high shelf
    };
    // The two low rates end at 15 and 15.56 kHz, so they still contain the 8 kHz corner; reaching
    // the corner alone is not enough for a high shelf to be suggested.
    for (const Case c :
         {Case{44100.0, -12.0, "aria"}, Case{48000.0, 10.0, "alti"}, Case{96000.0, -12.0, "aria"},
          Case{30000.0, -12.0, nullptr}, Case{31111.0, 10.0, nullptr}})
    {
        SCOPED_TRACE(c.sampleRate);
        SpectrumShape shape;
        shape.sampleRate = c.sampleRate;
        shape.highShelfDb = c.shelfDb;
        const Suggestions all = keq::analyse(shape.build(), c.sampleRate, 0, 8);
        expectWritable(all);
        Suggestions highs;
        // Selected by type because the label depends on the direction: "alti" for a cut, "aria"
        // for a boost. This also catches a shelf with the wrong label.
        for (const auto& s : all)
            if (s.type == 2)
                highs.push_back(s);
        if (c.label == nullptr)
        {
            EXPECT_TRUE(highs.empty());
            continue;
        }
        ASSERT_EQ(highs.size(), 1u);
        EXPECT_EQ(highs[0].label, c.label);
        EXPECT_FLOAT_EQ(highs[0].freq, 8000.0f);
        EXPECT_FLOAT_EQ(highs[0].q, 1.0f);
        if (c.shelfDb > 0)
        {
            EXPECT_LT(highs[0].gain, 0.0f);
            // The limits differ here too: at most 6 dB of cut and 4 dB of boost.
            EXPECT_GE(highs[0].gain, -6.0f);
        }
        else
        {
            EXPECT_GT(highs[0].gain, 0.0f);
            EXPECT_LE(highs[0].gain, 4.0f);
        }
    }
}

TEST(Analyse, ReferenceSoundDecidesLowsAndHighs)
{
    // One spectrum, balanced for the default reference: the brighter reference
    // finds it bass-heavy and dull, the warmer one thin and bright.
    struct Case
    {
        int target;
        int lowsSign;      // 0: none
        const char* highs; // nullptr: none
        int highsSign;
    };
    SpectrumShape shape;
    const std::vector<float> s = shape.build();
    for (const Case c : {Case{keq::targetBilanciato, 0, nullptr, 0},
                         Case{keq::targetBrillante, -1, "aria", 1}, Case{keq::targetCaldo, 1, "alti", -1}})
    {
        SCOPED_TRACE(c.target);
        const Suggestions all = keq::analyse(s, 48000.0, c.target, 8);
        expectWritable(all);
        const Suggestions lows = withLabel(all, "bassi");
        ASSERT_EQ(lows.size(), c.lowsSign == 0 ? 0u : 1u);
        if (c.lowsSign != 0)
        {
            EXPECT_EQ(lows[0].gain > 0 ? 1 : -1, c.lowsSign);
        }
        Suggestions highs;
        for (const auto& x : all)
            if (x.type == 2)
                highs.push_back(x);
        ASSERT_EQ(highs.size(), c.highs == nullptr ? 0u : 1u);
        if (c.highs != nullptr)
        {
            EXPECT_EQ(highs[0].label, c.highs);
            EXPECT_EQ(highs[0].gain > 0 ? 1 : -1, c.highsSign);
        }
    }
}

TEST(Analyse, FreeBandsKeepTheHighestScoresSortedByFrequency)
{
    SpectrumShape shape;
    shape.bumps = Bumps{{150.0, 9.0, 0.03}, {1200.0, 18.0, 0.03}, {6000.0, 12.0, 0.03}, {3000.0, 5.0, 0.5}};
    shape.lowShelfDb = 12.0;
    shape.highShelfDb = -12.0;
    const Suggestions all = keq::analyse(shape.build(), 48000.0, 0, 8);
    // Makes sure the loop below really has to drop something; eight free bands leave room for the
    // three peaks, the broad bump and both shelves.
    ASSERT_GE(all.size(), 5u);
    expectWritable(all);

    Suggestions byScore = all;
    std::stable_sort(byScore.begin(), byScore.end(),
                     [](const keq::Suggestion& a, const keq::Suggestion& b) { return a.score > b.score; });
    // Each smaller number of bands must be filled completely, and with the best scores, although
    // the result is still ordered by frequency.
    for (int nFree = 1; nFree <= static_cast<int>(all.size()); ++nFree)
    {
        SCOPED_TRACE(nFree);
        const Suggestions some = keq::analyse(shape.build(), 48000.0, 0, nFree);
        ASSERT_EQ(some.size(), static_cast<std::size_t>(nFree));
        expectWritable(some);
        // The lowest score that still earns a place. Comparing scores and not the suggestions
        // themselves lets either of two equal ones be kept.
        const double cutoff = byScore[static_cast<std::size_t>(nFree - 1)].score;
        for (const auto& s : some)
            EXPECT_GE(s.score, cutoff);
    }
    const Suggestions one = keq::analyse(shape.build(), 48000.0, 0, 1);
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0].label, byScore[0].label);
    EXPECT_FLOAT_EQ(one[0].freq, byScore[0].freq);
}

TEST(Analyse, NothingToSuggest)
{
    SpectrumShape shape;
    shape.bumps = Bumps{{1000.0, 15.0, 0.03}};
    const std::vector<float> good = shape.build();
    // Shows that this spectrum does yield suggestions, so in the cases that reuse it the empty
    // result comes from the one thing changed.
    ASSERT_FALSE(keq::analyse(good, 48000.0, 0, 8).empty());

    struct Case
    {
        const char* name;
        std::vector<float> spectrum;
        double sampleRate;
        int nFree;
    };
    // Semitone steps from 20 Hz put the fortieth point at 20 * 2^(39/12) = 190 Hz, so at a rate of
    // 400 Hz the grid has to end before that. The level of 1e-17 is -170 dB, present but far below
    // the limit.
    const std::vector<Case> cases{
        {"silence", std::vector<float>(4097, 0.0f), 48000.0, 8},
        {"below -150 dB", std::vector<float>(4097, 1e-17f), 48000.0, 8},
        {"empty", {}, 48000.0, 8},
        {"15 bins", std::vector<float>(good.begin(), good.begin() + 15), 48000.0, 8},
        {"no free band", good, 48000.0, 0},
        {"negative free bands", good, 48000.0, -3},
        {"grid under 40 points", good, 400.0, 8},
        {"zero sample rate", good, 0.0, 8},
        {"negative sample rate", good, -48000.0, 8},
        {"NaN sample rate", good, std::numeric_limits<double>::quiet_NaN(), 8},
        {"infinite sample rate", good, std::numeric_limits<double>::infinity(), 8},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(keq::analyse(c.spectrum, c.sampleRate, 0, c.nFree).empty());
    }
}

TEST(Analyse, GridEndingShortOfTheMidrangeIsNotJudged)
{
    // Around 440 Hz sampling the grid has 40 points but stops under 200 Hz,
    // so there is no midrange to take the reference level from.
    SpectrumShape shape;
    shape.sampleRate = 440.0;
    // Lies inside the short grid and is tall enough to be a resonance at a normal rate, so the
    // empty result is due to the absent midrange.
    shape.bumps = Bumps{{120.0, 15.0, 0.03}};
    EXPECT_TRUE(keq::analyse(shape.build(), 440.0, 0, 8).empty());
}

TEST(Analyse, CorruptSpectraGiveFiniteSuggestions)
{
    SpectrumShape shape;
    shape.bumps = Bumps{{1000.0, 15.0, 0.03}, {300.0, 6.0, 0.5}};
    shape.lowShelfDb = 10.0;
    const std::vector<float> good = shape.build();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();

    struct Case
    {
        const char* name;
        std::vector<float> spectrum;
    };
    std::vector<Case> cases;
    cases.push_back({"all NaN", std::vector<float>(4097, nan)});
    cases.push_back({"all negative", std::vector<float>(4097, -1.0f)});
    cases.push_back({"all infinite", std::vector<float>(4097, inf)});
    // Works on a copy and overwrites bin 0 and then each further bin at the given step, leaving
    // sound bins in between so that the analysis has something to go on.
    auto corrupt = [&good](float value, std::size_t every)
    {
        std::vector<float> s = good;
        for (std::size_t k = 0; k < s.size(); k += every)
            s[k] = value;
        return s;
    };
    cases.push_back({"sparse NaN", corrupt(nan, 7)});
    cases.push_back({"sparse negative", corrupt(-1e-3f, 5)});
    cases.push_back({"sparse +inf", corrupt(inf, 11)});
    cases.push_back({"sparse -inf", corrupt(-inf, 3)});
    // 3e38 is just under the largest float, so the value itself is finite but adding two of them
    // in float overflows to infinity.
    cases.push_back({"huge", corrupt(3e38f, 13)});
    cases.push_back({"odd size", std::vector<float>(good.begin(), good.begin() + 1001)});
    // One bin more than the length that the test above expects to be turned away.
    cases.push_back({"sixteen bins", std::vector<float>(good.begin(), good.begin() + 16)});
    cases.push_back({"longer than expected", std::vector<float>(9000, 1e-4f)});

    for (const auto& c : cases)
        for (double fs : {44100.0, 48000.0, 192000.0})
        {
            SCOPED_TRACE(std::string(c.name) + " @ " + std::to_string(fs));
            // Whether anything is suggested is left open: an empty result passes, but whatever is
            // returned must be finite, in range and sorted. The spectra were drawn for 48 kHz, so
            // the other rates merely move their features.
            expectWritable(keq::analyse(c.spectrum, fs, 0, 8));
        }
}

} // namespace
