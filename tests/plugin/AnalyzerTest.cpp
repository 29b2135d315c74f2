#include "support/EditorTestSupport.h"

#include "dsp/Maths.h"
#include "editor/Analyzer.h"
#include "editor/ListeningRun.h"

#include <algorithm>
#include <cmath>
#include <limits>

using namespace edtest;

namespace
{
constexpr double twoPi = 2.0 * keq::pi;

void pushSine(EQProcessor::Tap& tap, double freq, double fs, int n, int start = 0)
{
    std::vector<float> x((size_t) n);
    for (int i = 0; i < n; ++i)
        x[(size_t) i] = (float) std::sin(twoPi * freq * (start + i) / fs);
    tap.push(x.data(), nullptr, n);
}

struct AnalyzerFixture : ::testing::Test
{
    Fixture fx{48000.0};
    Analyzer analyzer{fx.proc};
    std::vector<float> before = std::vector<float>(975, -200.0f), after = std::vector<float>(975, -200.0f);
    float width = 974.0f;

    void tick() { analyzer.tick(before, after, width); }
};
} // namespace

TEST_F(AnalyzerFixture, WindowEnergyAndSizes)
{
    EXPECT_EQ(analyzer.before.size(), 2049u);
    EXPECT_EQ(analyzer.ringBefore.size(), 8192u);
    EXPECT_EQ(analyzer.ringAfter.size(), 4096u);
    // Sum of the squared symmetric Hann window: 3/8 of N, less the end terms.
    EXPECT_NEAR(analyzer.energy4096, 0.375 * 4095, 1.0);
    EXPECT_NEAR(ListeningRun().frameWindowEnergy(), 0.375 * 8191, 1.0) << "a listening run's frames";
}

TEST_F(AnalyzerFixture, FullScaleSineAtBinCentrePeaksNearMinusFivePointEight)
{
    const double fs = 48000.0, bin = fs / 4096.0;
    const int k = 85; // about 996 Hz
    pushSine(fx.proc.preTap, k * bin, fs, 4096);
    tick();
    ASSERT_TRUE(analyzer.beforeReady);
    EXPECT_FALSE(analyzer.afterReady);
    // Hann: the peak bin holds about a third of the sine's power (0.5 · 2 / 3).
    EXPECT_NEAR(10.0 * std::log10(analyzer.before[(size_t) k]), -4.77, 0.1);
    EXPECT_LT(analyzer.before[(size_t) k + 5], analyzer.before[(size_t) k] * 1e-3);

    // A plot width that puts column 500 exactly on bin k, so the column reads
    // the peak itself rather than an interpolation towards its neighbours.
    width = (float) (500.0 * std::log(1000.0) / std::log(k * bin / 20.0));
    // A dozen ticks of the same signal bring the curve close to level plus tilt.
    for (int i = 0; i < 12; ++i)
    {
        pushSine(fx.proc.preTap, k * bin, fs, 1600, 4096 + 1600 * i);
        tick();
    }
    const auto peak = std::max_element(before.begin(), before.end());
    EXPECT_EQ(peak - before.begin(), 500);
    EXPECT_NEAR(*peak, -4.77 + 4.5 * std::log2(k * bin / 1000.0), 0.2);
}

TEST_F(AnalyzerFixture, NeedsFullWindowOfNewSamplesBeforeTheCurvesRise)
{
    pushSine(fx.proc.postTap, 1000.0, 48000.0, 4095);
    tick();
    EXPECT_FALSE(analyzer.afterReady);
    EXPECT_FLOAT_EQ(after[400], -200.0f);
    pushSine(fx.proc.postTap, 1000.0, 48000.0, 1);
    tick();
    EXPECT_TRUE(analyzer.afterReady);
    EXPECT_GT(after[400], -200.0f);
    tick(); // nothing new arrived: not ready again, the curve falls
    EXPECT_FALSE(analyzer.afterReady);
}

TEST_F(AnalyzerFixture, SilenceDecaysTowardsTheFloor)
{
    std::vector<float> curve(10, 0.0f);
    for (int n = 1; n <= 10; ++n)
    {
        Analyzer::updateCurve(curve, analyzer.before, false, 48000.0, 9.0f);
        EXPECT_NEAR(curve[3], -200.0 + 200.0 * std::pow(0.88, n), 1e-2) << n;
    }
    EXPECT_NEAR(curve[0], -144.3, 0.2);
    // From below the floor it rises quickly.
    std::vector<float> low(1, -300.0f);
    Analyzer::updateCurve(low, analyzer.before, false, 48000.0, 9.0f);
    EXPECT_NEAR(low[0], -245.0f, 1e-3);
}

TEST_F(AnalyzerFixture, LowColumnsInterpolateAndHighColumnsAverage)
{
    // A spectrum rising by one per bin: interpolation gives fractional bin
    // positions, averaging gives the middle of the covered bins.
    std::vector<float> ramp(2049);
    for (size_t k = 0; k < ramp.size(); ++k)
        ramp[k] = (float) k + 1.0f;
    const double fs = 44100.0, bin = fs / 4096.0;
    std::vector<float> curve(975, -200.0f);
    // One rising update moves 0.55 of the way; undo that to read the target.
    Analyzer::updateCurve(curve, ramp, true, fs, width);
    const auto level = [&](size_t x)
    {
        const double f = 20.0 * std::pow(1000.0, x / (double) width);
        const double y = (curve[x] + 200.0) / 0.55 - 200.0;
        return std::pow(10.0, (y - 4.5 * std::log2(f / 1000.0)) / 10.0);
    };
    // Column 0 sits at 20 Hz: bin position 1.857, between bins 1 and 2.
    EXPECT_NEAR(level(0), 20.0 / bin + 1.0, 0.01);
    // The top column spans about 21.3 bins around 20 kHz.
    const double lo = 20.0 * std::pow(1000.0, (974 - 0.5) / 974.0) / bin;
    const double hi = 20.0 * std::pow(1000.0, (974 + 0.5) / 974.0) / bin;
    ASSERT_GT(hi - lo, 10.0);
    const int k0 = (int) std::ceil(lo), k1 = (int) hi;
    EXPECT_NEAR(level(974), (k0 + k1) / 2.0 + 1.0, 0.05);
}

TEST_F(AnalyzerFixture, NonFiniteSamplesDoNotPoisonTheSpectrum)
{
    std::vector<float> x(4096);
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = 0.5f * (float) std::sin(twoPi * 1000.0 * (double) i / 48000.0);
    x[100] = std::numeric_limits<float>::quiet_NaN();
    x[200] = std::numeric_limits<float>::infinity();
    x[300] = -std::numeric_limits<float>::infinity();
    fx.proc.preTap.push(x.data(), nullptr, (int) x.size());
    tick();
    for (auto v : analyzer.before)
        ASSERT_TRUE(std::isfinite(v));
    for (auto v : before)
        ASSERT_TRUE(std::isfinite(v));
}

TEST(AnalyzerTaps, EnabledOnlyWhileTheEditorExists)
{
    Fixture fx;
    EXPECT_FALSE(fx.proc.tapEnabled.load());
    {
        EQEditor editor(fx.proc);
        EXPECT_TRUE(fx.proc.tapEnabled.load());
    }
    EXPECT_FALSE(fx.proc.tapEnabled.load());
}

// A second without sound and the curves rest where they are: no spectra, no
// repaint asked for; sound brings them back at once. Zeros from a running
// device count as no sound.
TEST_F(AnalyzerFixture, CurvesRestAfterASecondWithoutSound)
{
    pushSine(fx.proc.preTap, 1000.0, 48000.0, 4096);
    pushSine(fx.proc.postTap, 1000.0, 48000.0, 4096);
    EXPECT_TRUE(analyzer.tick(before, after, width));
    const std::vector<float> zeros(1600, 0.0f);
    int moving = 0;
    for (int t = 0; t < Analyzer::restTicks + 5; ++t)
    {
        fx.proc.preTap.push(zeros.data(), nullptr, (int) zeros.size());
        if (analyzer.tick(before, after, width))
            ++moving;
    }
    EXPECT_EQ(moving, Analyzer::restTicks); // falling towards silence until the rest
    const auto restingBefore = before, restingAfter = after;
    for (int t = 0; t < 10; ++t)
        EXPECT_FALSE(analyzer.tick(before, after, width));
    EXPECT_EQ(before, restingBefore);
    EXPECT_EQ(after, restingAfter);

    pushSine(fx.proc.preTap, 1000.0, 48000.0, 1600);
    EXPECT_TRUE(analyzer.tick(before, after, width));
    EXPECT_TRUE(analyzer.beforeReady);
}
