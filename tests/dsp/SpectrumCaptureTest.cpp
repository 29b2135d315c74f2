/*
 * Checks the window, the power spectrum and the frame averaging of the capture code against
 * independent numbers. The expected values come from three sources: a slow transform written from
 * the definition, closed formulas for the Hann window, and signals whose surviving frames can be
 * counted by hand. The transform tests take window and energy from the PowerSpectrum object
 * itself, so reference and result share one scaling. The averaging test builds on this, since its
 * expected level is the single-frame level scaled by the square of the amplitude.
 */
#include "analysis/SpectrumCapture.h"
#include "dsp/Maths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <limits>
#include <random>
#include <vector>

namespace
{

using keq::pi;

// Straight from the definition, in long double, as the reference.
std::vector<double> directPowerSpectrum(const std::vector<float>& x, const std::vector<float>& w,
                                        double energy)
{
    const std::size_t n = x.size();
    std::vector<long double> c(n), sn(n);
    for (std::size_t m = 0; m < n; ++m)
    {
        // One turn is tabulated in n steps, so the double loop below needs no sine or cosine calls
        // of its own.
        const long double a = -2.0L * static_cast<long double>(pi) * m / n;
        c[m] = std::cos(a);
        sn[m] = std::sin(a);
    }
    // Real input has a mirrored spectrum, so bins 0 to n / 2 hold all of it: 8192 samples give
    // 4097 bins.
    std::vector<double> p(n / 2 + 1);
    for (std::size_t k = 0; k <= n / 2; ++k)
    {
        long double re = 0.0L, im = 0.0L;
        for (std::size_t i = 0; i < n; ++i)
        {
            // The phase repeats after n steps, so the index is reduced as an integer. This stays
            // exact where a large floating-point angle would lose digits.
            const std::size_t m = (k * i) % n;
            const long double v = static_cast<long double>(x[i]) * w[i];
            re += v * c[m];
            im += v * sn[m];
        }
        // The factor 2 applies to bin 0 and bin n / 2 as well, so a compared implementation must
        // not halve those two.
        p[k] = static_cast<double>(2.0L * (re * re + im * im) / (n * energy));
    }
    return p;
}

TEST(SpectrumCapture, HannWindowIsSymmetricWithZeroEnds)
{
    const std::vector<float> w = keq::makeHannWindow(keq::captureSize);
    ASSERT_EQ(w.size(), keq::captureSize);
    EXPECT_FLOAT_EQ(w.front(), 0.0f);
    EXPECT_NEAR(w.back(), 0.0f, 1e-7f);
    for (std::size_t i = 0; i < w.size() / 2; ++i)
        ASSERT_NEAR(w[i], w[w.size() - 1 - i], 1e-6f) << i;
    // With an even length the centre falls between two samples. The largest value is therefore
    // about 4e-8 below 1, well inside the tolerance.
    EXPECT_NEAR(*std::max_element(w.begin(), w.end()), 1.0f, 1e-6f);
    // Sum of squares of 0.5 - 0.5 cos over N - 1 periods: 3 (N - 1) / 8.
    EXPECT_NEAR(keq::windowEnergy(w), 3.0 * (keq::captureSize - 1) / 8.0, 1e-3);

    keq::PowerSpectrum ps;
    EXPECT_EQ(ps.window(), w);
    EXPECT_DOUBLE_EQ(ps.energy(), keq::windowEnergy(w));
}

TEST(SpectrumCapture, MatchesDirectTransform)
{
    // The fixed seed repeats the same noise on each run, so a failing bin can be reproduced.
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
    struct Case
    {
        const char* name;
        std::vector<float> x;
    };
    std::vector<Case> cases;
    std::vector<float> random(keq::captureSize);
    for (auto& v : random)
        v = noise(rng);
    cases.push_back({"noise", random});
    std::vector<float> impulse(keq::captureSize, 0.0f);
    // A single sample gives equal power in all bins while its phase turns from bin to bin. It has
    // to sit away from the ends, where the window is zero.
    impulse[1234] = 1.0f;
    cases.push_back({"impulse off centre", impulse});
    std::vector<float> mixed(keq::captureSize);
    // 123.37 cycles fall between two bins and leak widely, 3001 sits on a bin at a very low level,
    // and the alternating 0.01 lands in the last bin.
    for (std::size_t i = 0; i < mixed.size(); ++i)
        mixed[i] = static_cast<float>(0.3 + 0.5 * std::sin(2.0 * pi * 123.37 * i / 8192.0) +
                                      1e-4 * std::cos(2.0 * pi * 3001.0 * i / 8192.0) +
                                      ((i % 2 == 0) ? 0.01 : -0.01));
    cases.push_back({"dc, tones and nyquist", mixed});

    keq::PowerSpectrum ps;
    std::vector<float> fast(keq::captureBins);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        ps.compute(c.x.data(), fast.data());
        const std::vector<double> ref = directPowerSpectrum(c.x, ps.window(), ps.energy());
        const double peak = *std::max_element(ref.begin(), ref.end());
        // The relative part governs strong bins. The floor, tied to the peak, allows for float
        // rounding in bins that are nearly empty.
        for (std::size_t k = 0; k < keq::captureBins; ++k)
            ASSERT_NEAR(fast[k], ref[k], 1e-6 * std::abs(ref[k]) + 1e-10 * peak) << "bin " << k;
    }
}

TEST(SpectrumCapture, FullScaleSineOnABinCentre)
{
    // A centred sine puts (sum w)^2 / 4 into |X|^2 at its bin, that is a
    // third of the power with this scaling, and its whole mean square (0.5)
    // into the main lobe.
    const std::vector<float> w = keq::makeHannWindow(keq::captureSize);
    double windowSum = 0.0;
    for (float v : w)
        windowSum += v;
    keq::PowerSpectrum ps;
    std::vector<float> p(keq::captureBins);
    for (std::size_t bin : {std::size_t{17}, std::size_t{512}, std::size_t{3000}})
    {
        SCOPED_TRACE(bin);
        std::vector<float> x(keq::captureSize);
        for (std::size_t i = 0; i < x.size(); ++i)
            x[i] = static_cast<float>(std::sin(2.0 * pi * bin * i / 8192.0));
        ps.compute(x.data(), p.data());
        // The window sums to 4095.5 and its energy is 3071.625, which gives 0.33329, close enough
        // to the plain 1 / 3 tested next.
        const double expected = 2.0 * windowSum * windowSum / 4.0 / (8192.0 * ps.energy());
        EXPECT_NEAR(p[bin], expected, 1e-3 * expected);
        EXPECT_NEAR(p[bin], 1.0 / 3.0, 1e-3);
        // A Hann window puts half the centre's amplitude into both neighbours, so a quarter of its
        // power: 1 / 3 / 4 = 1 / 12.
        EXPECT_NEAR(p[bin - 1], 1.0 / 12.0, 1e-3);
        EXPECT_NEAR(p[bin + 1], 1.0 / 12.0, 1e-3);
        EXPECT_NEAR(p[bin - 1] + p[bin] + p[bin + 1], 0.5, 1e-3);
        EXPECT_LT(p[bin + 10], 1e-6f);
    }
}

TEST(SpectrumCapture, AverageSkipsQuietAndBrokenFrames)
{
    // Frames start every 4096 samples: 5 fit in 6 hops. A sine of 256 cycles
    // per hop makes every loud frame the same.
    const std::size_t total = keq::captureHop * 6;
    std::vector<float> x(total);
    for (std::size_t i = 0; i < total; ++i)
        x[i] = static_cast<float>(0.5 * std::sin(2.0 * pi * 512.0 * i / 8192.0));

    // Starts at a value no count can have, so the check also shows that the call wrote it.
    int frames = -1;
    const std::vector<float> loud = keq::averageSpectrum(x.data(), x.size(), &frames);
    EXPECT_EQ(frames, 5);
    EXPECT_NEAR(loud[512], 0.25 / 3.0, 1e-4);

    // Samples 8192 .. 20479 replaced: two frames lie wholly inside and two
    // overlap it by half. Quiet frames drop out, half-loud ones pass the gate;
    // any NaN sample drops its frame.
    struct Case
    {
        const char* name;
        float value;
        int frames;
    };
    // Frames start at 0, 4096, 8192, 12288 and 16384. The replaced span fills the third and fourth
    // and touches the second and fifth, so quiet leaves 5 - 2 = 3 and NaN leaves just the first.
    for (const Case c : {Case{"quiet", 1e-3f, 3}, Case{"NaN", std::numeric_limits<float>::quiet_NaN(), 1}})
    {
        SCOPED_TRACE(c.name);
        std::vector<float> y = x;
        std::fill(y.begin() + 8192, y.begin() + 20480, c.value);
        const std::vector<float> avg = keq::averageSpectrum(y.data(), y.size(), &frames);
        EXPECT_EQ(frames, c.frames);
        EXPECT_TRUE(
            std::all_of(avg.begin(), avg.end(), [](float v) { return std::isfinite(v) && v >= 0.0f; }));
        if (c.frames == 1)
        {
            // The one frame left is untouched and must match the loud average. The quiet case has
            // half-loud frames mixed in, so its level differs.
            EXPECT_NEAR(avg[512], loud[512], 1e-6);
        }
    }

    const std::vector<float> silent(total, 0.0f);
    // With no frame accepted the result keeps its full length and holds zeros, not the NaN of a
    // division by zero.
    const std::vector<float> none = keq::averageSpectrum(silent.data(), silent.size(), &frames);
    EXPECT_EQ(frames, 0);
    ASSERT_EQ(none.size(), keq::captureBins);
    EXPECT_TRUE(std::all_of(none.begin(), none.end(), [](float v) { return v == 0.0f; }));

    // One sample short of a single frame.
    keq::averageSpectrum(x.data(), keq::captureSize - 1, &frames);
    EXPECT_EQ(frames, 0);
    keq::averageSpectrum(nullptr, 100000, &frames);
    EXPECT_EQ(frames, 0);
}

} // namespace
