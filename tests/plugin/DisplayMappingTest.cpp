/*
 * Checks how the equaliser display turns frequencies and levels into pixels and back, and how it
 * words them. The fixture sizes a display to 1016 by 400, and its tests compare the mapping
 * functions with positions taken from the plot rectangle that this size yields. The text tests
 * need no display, since they call the formatting functions directly.
 */
#include "support/EditorTestSupport.h"

#include <cmath>

using namespace edtest;

namespace
{
struct DisplayMapping : ::testing::Test
{
    // Members are constructed in this order, and the display takes both the processor and the
    // parameters, so it has to come last.
    Fixture fx;
    Params params{fx.proc};
    EQDisplay display{fx.proc, params};
    void SetUp() override { display.setSize(1016, 400); }
};
} // namespace

TEST_F(DisplayMapping, PlotLeavesRoomForTheLabels)
{
    EXPECT_EQ(display.plot, juce::Rectangle<float>(6.0f, 6.0f, 974.0f, 374.0f));
    EXPECT_EQ(display.scaleArea, juce::Rectangle<float>(980.0f, 6.0f, 36.0f, 374.0f));
    // One value per pixel column plus the closing edge: 974 + 1. The empty plot below therefore
    // still keeps one.
    EXPECT_EQ(display.spectrumBefore.size(), 975u);
    EXPECT_EQ(display.spectrumAfter.size(), 975u);
    EXPECT_FLOAT_EQ(display.spectrumAfter.front(), -200.0f);

    display.setSize(30, 10); // smaller than the margins: an empty plot, not a negative one
    EXPECT_EQ(display.plot.getWidth(), 0.0f);
    EXPECT_EQ(display.plot.getHeight(), 0.0f);
    EXPECT_EQ(display.spectrumAfter.size(), 1u);
    auto img = paintDisplay(display); // must not crash on an empty plot
    EXPECT_TRUE(img.isValid());
}

TEST_F(DisplayMapping, FrequencyAxisIsLogarithmicOverThreeDecades)
{
    const auto& p = display.plot;
    EXPECT_NEAR(display.xForFreq(20.0), p.getX(), 1e-3);
    EXPECT_NEAR(display.xForFreq(20000.0), p.getRight(), 1e-3);
    EXPECT_NEAR(display.xForFreq(632.4555), p.getCentreX(), 1e-2); // geometric middle
    for (double f : {20.0, 47.0, 1000.0, 12345.0, 20000.0})
        EXPECT_NEAR(display.freqForX(display.xForFreq(f)), f, f * 1e-5);
}

TEST_F(DisplayMapping, LevelAxisPutsTheRangeFourPercentInside)
{
    const auto& p = display.plot;
    const struct
    {
        // The fraction is 0.5 - 0.46 * db / range, so -15 dB in a 30 dB range gives 0.5 + 0.23 =
        // 0.73.
        float range, db, fractionFromTop;
    } cases[] = {{18, 0, 0.5f}, {18, 18, 0.04f}, {18, -18, 0.96f}, {6, 6, 0.04f}, {30, -15, 0.73f}};
    for (auto c : cases)
    {
        display.dbRange = c.range;
        const float y = display.yForDb(c.db);
        EXPECT_NEAR(y, p.getY() + c.fractionFromTop * p.getHeight(), 1e-3) << c.range << " " << c.db;
        EXPECT_NEAR(display.dbForY(y), c.db, 1e-4);
    }
}

TEST_F(DisplayMapping, AnalyzerLevelsIgnoreTheRangeAndStayInThePlot)
{
    const auto& p = display.plot;
    for (float range : {6.0f, 30.0f})
    {
        display.dbRange = range;
        EXPECT_FLOAT_EQ(display.yForSpectrum(-96.0f), p.getBottom());
        EXPECT_FLOAT_EQ(display.yForSpectrum(-6.0f), p.getY());
        // -51 is halfway between the -96 and -6 dB ends; levels beyond those ends are clamped to
        // the plot's edges.
        EXPECT_NEAR(display.yForSpectrum(-51.0f), p.getCentreY(), 1e-3);
        EXPECT_FLOAT_EQ(display.yForSpectrum(-200.0f), p.getBottom());
        EXPECT_FLOAT_EQ(display.yForSpectrum(40.0f), p.getY());
    }
}

TEST(DisplayText, FrequencyText)
{
    const struct
    {
        double f;
        // The unit is chosen before rounding, so 999.7 stays in Hz and 9999 keeps two decimals as
        // 10.00 kHz.
        const char* text;
    } cases[] = {{440.4, "440 Hz"},    {999.7, "1000 Hz"},    {20.0, "20 Hz"},       {1000.0, "1.00 kHz"},
                 {1234.0, "1.23 kHz"}, {9999.0, "10.00 kHz"}, {10000.0, "10.0 kHz"}, {12500.0, "12.5 kHz"}};
    for (auto c : cases)
        EXPECT_EQ(keq::hzText(c.f), c.text) << c.f;
}

TEST(DisplayText, AxisLabels)
{
    const struct
    {
        float range;
        const char* labels;
    } cases[] = {
        {6, "-6 -4 -2 0 +2 +4 +6"}, {18, "-18 -12 -6 0 +6 +12 +18"}, {30, "-30 -20 -10 0 +10 +20 +30"}};
    for (auto c : cases)
    {
        juce::StringArray got;
        // Seven labels in steps of a third of the range: for 18, i = 1 gives -18 + 6 = -12.
        for (int i = 0; i < 7; ++i)
            got.add(EQDisplay::levelLabel(-c.range + (float) i * c.range / 3.0f));
        EXPECT_EQ(got.joinIntoString(" "), c.labels);
    }
    juce::StringArray freqs;
    for (int f : {50, 100, 200, 500, 1000, 2000, 5000, 10000})
        freqs.add(EQDisplay::freqLabel(f));
    EXPECT_EQ(freqs.joinIntoString(" "), "50 100 200 500 1k 2k 5k 10k");
}
