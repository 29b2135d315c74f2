/*
 * Checks what the graph display shows for bands whose parameters are set by hand: node positions,
 * readout text, curve heights, the channel legend, selection and painted pixels. A test writes
 * parameters through the processor, reads a band back as a snapshot, and asks the display for a
 * place in component pixels, which dbForY and xForFreq tie to decibels and hertz. Curve tests call
 * makeFrame and then computeCurves, in that order, because the curves are worked out from the
 * frame. Paint tests render to an image and sample pixels at points derived from the same
 * geometry.
 */
#include "support/EditorTestSupport.h"

#include "editor/Look.h"

#include <cmath>

using namespace edtest;

namespace
{
// The members are built top to bottom and destroyed in reverse, and the display refers to both the
// processor and the parameters, so it has to stay last.
struct DisplayBands : ::testing::Test
{
    Fixture fx;
    Params params{fx.proc};
    EQDisplay display{fx.proc, params};
    // The size has to be set before a test asks for a position, because the plot area is laid out
    // from it.
    void SetUp() override { display.setSize(1016, 400); }

    // Writes the listed parameters and leaves the rest alone, so a channel, slope or dynamic
    // setting made earlier in a test survives a second call for the same band.
    void bell(int b, float freq, float gain, bool isAuto = false)
    {
        setBand(
            fx.proc, b,
            {{"type", 0}, {"freq", freq}, {"gain", gain}, {"q", 1}, {"auto", isAuto ? 1.f : 0.f}, {"on", 1}});
    }
};
} // namespace

TEST_F(DisplayBands, CutNodeSitsOnItsCurveAtMinusThreeDecibels)
{
    for (int type : {3, 4})
        for (int slope : {0, 1, 2})
        {
            // The gain of 12 is there to be ignored: a cut's node must stay at the half-power
            // point, 20 log10(1/sqrt 2) = -3.01 dB, whatever the gain parameter holds.
            setBand(
                fx.proc, 0,
                {{"type", (float) type}, {"slope", (float) slope}, {"freq", 300}, {"gain", 12}, {"on", 1}});
            const auto p = display.nodePos(0, params.band(0));
            EXPECT_NEAR(display.dbForY(p.y), -3.01, 0.05) << "type " << type << " slope " << slope;
            EXPECT_NEAR(p.x, display.xForFreq(300.0), 1e-3);
        }
}

TEST_F(DisplayBands, AutoBandIsDrawnWeightedByTheAutoAmount)
{
    // An automatic band's gain is scaled by the amount before it is drawn: 6 dB at 50 % puts the
    // node at 3 dB, and the readout must quote that same 3 dB rather than the stored 6.
    bell(2, 1000, 6, true);
    setParam(fx.proc, "autoamt", 50);
    const auto b = params.band(2);
    EXPECT_NEAR(display.dbForY(display.nodePos(2, b).y), 3.0, 1e-3);
    EXPECT_TRUE(display.readoutText(b).contains("+3.0 dB")) << display.readoutText(b);

    bell(3, 1000, 6, false); // a manual band ignores the amount
    EXPECT_NEAR(display.dbForY(display.nodePos(3, params.band(3)).y), 6.0, 1e-3);
}

TEST_F(DisplayBands, ReadoutTexts)
{
    // The last part of the text comes from shape for type 0 and from slope for the other types, so
    // {0, 3, 1} reads 48 dB/ott although its slope is 1. Types 3 and 4 show neither gain nor Q.
    // Gains that round to zero lose their sign: 0.02 and -0.04 both read 0.0. Rows without a
    // channel take the stereo default. One literal is split before its 6 because a hex escape
    // swallows every hex digit that follows it.
    const struct
    {
        int type, shape, slope;
        float freq, gain, q;
        const char* text;
        int chan = keq::channels::stereo;
    } cases[] = {
        {0, 0, 1, 440, 3.25f, 1.5f, "440 Hz \xc2\xb7 A4 +0   +3.3 dB   Q 1.50   Airwindows"},
        {0, 3, 1, 12500, -4, 0.7f,
         "12.5 kHz \xc2\xb7 G9 \xe2\x88\x92"
         "6   -4.0 dB   Q 0.70   48 dB/ott"},
        {1, 1, 0, 100, 0.02f, 0.71f, "100 Hz \xc2\xb7 G2 +35   0.0 dB   Q 0.71   12 dB/ott"},
        {2, 1, 2, 8000, -0.04f, 1, "8.00 kHz \xc2\xb7 B8 +21   0.0 dB   Q 1.00   48 dB/ott"},
        {3, 1, 1, 80, 9, 1, "80 Hz \xc2\xb7 D#2 +49   24 dB/ott"},
        {0, 1, 1, 300, 2, 1, "300 Hz \xc2\xb7 D4 +37   +2.0 dB   Q 1.00   12 dB/ott   Lati",
         keq::channels::side},
        {4, 1, 0, 9000, 0, 1, "9.00 kHz \xc2\xb7 C#9 +25   12 dB/ott   Destro", keq::channels::right},
    };
    for (auto c : cases)
    {
        keq::Band b;
        b.on = true;
        b.type = c.type;
        b.shape = c.shape;
        b.slope = c.slope;
        b.freq = c.freq;
        b.gain = c.gain;
        b.q = c.q;
        b.chan = c.chan;
        // The expected text holds multi-byte characters, so it has to be decoded as UTF-8 before
        // the comparison.
        EXPECT_EQ(display.readoutText(b), juce::String::fromUTF8(c.text));
    }
}

TEST_F(DisplayBands, ReadoutBoxStaysInsideThePlot)
{
    const auto& plot = display.plot;
    // Places where a box opened beside the node would run out of the plot: near the right edge,
    // the left edge and the bottom, and exactly on the bottom right corner.
    const juce::Point<float> nodes[] = {{plot.getRight() - 2, plot.getCentreY()},
                                        {plot.getX() + 1, plot.getCentreY()},
                                        {plot.getCentreX(), plot.getBottom() - 5},
                                        {plot.getRight(), plot.getBottom()}};
    for (auto p : nodes)
    {
        const auto box = display.readoutBox(p, 240.0f);
        EXPECT_GE(box.getX(), plot.getX());
        EXPECT_LE(box.getRight(), plot.getRight() + 1e-3f);
        EXPECT_LE(box.getBottom(), plot.getBottom());
    }
    // Near the bottom the box opens above the node, else below it.
    EXPECT_LT(display.readoutBox({500, plot.getBottom() - 5}, 100).getBottom(), plot.getBottom() - 5);
    // A node at y = 100 gets a box whose top is at 116, so the gap is 16 pixels.
    EXPECT_FLOAT_EQ(display.readoutBox({500, 100}, 100).getY(), 116.0f);
}

TEST_F(DisplayBands, CurveHeightsAreHeldJustOutsideTheComponent)
{
    bell(0, 1000, 24);
    bell(1, 100, -24);
    setBand(fx.proc, 1, {{"q", 4}});
    // With a range of 6 dB, gains of 24 and -24 lie far outside the visible scale, which forces
    // the clamp at both ends.
    display.dbRange = 6.0f;
    auto fr = display.makeFrame();
    fr.highlight = 0;
    display.computeCurves(fr);
    // Both start beyond any height a curve can have, so the first sample replaces them. Pixel y
    // grows downwards, so lo is the highest point drawn and hi the lowest.
    float lo = 1e9f, hi = -1e9f;
    for (auto v : display.curveLive)
    {
        lo = std::min(lo, v);
        hi = std::max(hi, v);
    }
    EXPECT_FLOAT_EQ(lo, -10.0f);                              // +48 dB of peak is far above the top
    EXPECT_FLOAT_EQ(hi, (float) display.getHeight() + 10.0f); // -24 dB is far below the bottom
    for (auto v : display.curveHighlight)
        EXPECT_TRUE(v >= -10.0f && v <= display.getHeight() + 10.0f);
}

TEST_F(DisplayBands, StaticCurveFollowsTheSettingWhileTheLiveCurveMoves)
{
    bell(4, 1000, 6);
    setBand(fx.proc, 4, {{"dyn", 1}, {"range", -6}});
    // Stands in for the gain change the processor publishes while it runs. The setting is 6 dB and
    // the published change -4 dB, so the static curve must read 6 at the centre and the live one 6
    // - 4 = 2.
    fx.proc.publishedDyn[4].store(-4.0f);
    const auto fr = display.makeFrame();
    ASSERT_TRUE(fr.anyDynamic);
    EXPECT_FLOAT_EQ(fr.dynDb[4], -4.0f);
    display.computeCurves(fr);
    // The curves hold one height per pixel column counted from the plot's left edge, so that edge
    // is subtracted from the component x to get the index.
    const auto col = (size_t) std::lround(display.xForFreq(1000.0) - display.plot.getX());
    EXPECT_NEAR(display.dbForY(display.curveStatic[col]), 6.0, 0.1);
    EXPECT_NEAR(display.dbForY(display.curveLive[col]), 2.0, 0.1);

    setBand(fx.proc, 4, {{"dyn", 0}}); // not dynamic: the published value is not used
    EXPECT_FLOAT_EQ(display.makeFrame().dynDb[4], 0.0f);
}

TEST_F(DisplayBands, ABandOnOneSignalHasItsOwnCurveThroughItsNodeAndALegend)
{
    bell(0, 200, 4);   // both channels
    bell(3, 3000, -6); // Lati only
    setBand(fx.proc, 3, {{"chan", (float) keq::channels::side}});
    bell(5, 8000, 5); // Destro only
    setBand(fx.proc, 5, {{"chan", (float) keq::channels::right}});
    const auto fr = display.makeFrame();
    display.computeCurves(fr);
    const auto col = [&](double f)
    { return (size_t) std::lround(display.xForFreq(f) - display.plot.getX()); };
    EXPECT_EQ(display.chanBand[keq::channels::side], 3);
    EXPECT_EQ(display.chanBand[keq::channels::right], 5);
    // No band is set to mid or left here, and -1 marks a signal without a band of its own.
    EXPECT_EQ(display.chanBand[keq::channels::mid], -1);
    EXPECT_EQ(display.chanBand[keq::channels::left], -1);
    for (int k : {3, 5})
    {
        const auto p = display.nodePos(k, params.band(k));
        const int ch = params.band(k).chan;
        // The node is on its signal's curve; the total of both channels is not moved there.
        EXPECT_NEAR(display.curveChan[ch][col(params.band(k).freq)], p.y, 1.0f) << k;
        EXPECT_NEAR(display.dbForY(display.curveLive[col(params.band(k).freq)]), 0.0, 0.3) << k;
        // The letter is beside the node, on the side its curve leaves free, and readable.
        const auto badge = display.chanBadgeBox(k, params.band(k));
        EXPECT_FALSE(badge.contains(p)) << k;
        // With y growing downwards, a band with negative gain needs its badge to start below the
        // node, and one with positive gain needs its badge to end above it.
        EXPECT_TRUE(params.band(k).gain < 0 ? badge.getY() > p.y : badge.getBottom() < p.y) << k;
        EXPECT_GE(badge.getHeight(), 14.0f);
    }
    // The bands on both channels shape every signal's curve too.
    EXPECT_NEAR(display.dbForY(display.curveChan[keq::channels::side][col(200)]), 4.0, 0.3);
    EXPECT_NEAR(display.dbForY(display.curveLive[col(200)]), 4.0, 0.3);

    auto paintFrame = display.makeFrame();
    const auto legend = display.chanLegendBox(paintFrame);
    ASSERT_FALSE(legend.isEmpty());
    EXPECT_TRUE(display.plot.contains(legend));
    // Channel 0 is stereo, so after these two writes no band is left on a single signal and the
    // legend has nothing to list.
    setBand(fx.proc, 3, {{"chan", 0}});
    setBand(fx.proc, 5, {{"chan", 0}});
    display.computeCurves(display.makeFrame());
    EXPECT_TRUE(display.chanLegendBox(display.makeFrame()).isEmpty()) << "no legend without such a band";
}

TEST_F(DisplayBands, SelectionOperations)
{
    bell(1, 100, 3);
    bell(4, 1000, 3);
    bell(6, 5000, 3);
    std::vector<int> told;
    display.onSelect = [&](int b) { told.push_back(b); };

    display.toggle(4);
    display.toggle(6);
    // Bit b of the mask stands for band b, so bands 4 and 6 give 0b1010000. The band toggled on
    // last becomes the primary.
    EXPECT_EQ(display.selMask, 0b1010000u);
    EXPECT_EQ(display.sel, 6);
    display.toggle(6); // removing the primary picks the lowest remaining band
    EXPECT_EQ(display.sel, 4);
    display.toggle(4);
    EXPECT_EQ(display.sel, -1);
    display.toggle(3); // off: ignored
    // The four effective toggles report the new primary once each; the ignored toggle of band 3
    // reports nothing.
    EXPECT_EQ(told, (std::vector<int>{4, 6, 4, -1}));

    display.selectAll();
    EXPECT_EQ(display.selMask, 0b1010010u);
    EXPECT_EQ(display.sel, 1);

    setBand(fx.proc, 1, {{"on", 0}});
    setBand(fx.proc, 6, {{"on", 0}});
    display.pruneSelection(); // sel stays even when its band is off
    // Band 6 is off and loses its bit, while band 1 is also off but keeps its bit because it is
    // the primary.
    EXPECT_EQ(display.selMask, 0b0010010u);
    EXPECT_EQ(display.sel, 1);

    // Band 1 is made automatic first to show that deleting clears that flag as well as the on
    // switch.
    setBand(fx.proc, 1, {{"on", 1}, {"auto", 1}});
    display.deleteSelected();
    EXPECT_FALSE(params.band(1).on);
    EXPECT_FALSE(params.band(1).isAuto);
    EXPECT_FALSE(params.band(4).on);
    EXPECT_EQ(display.sel, -1);
    EXPECT_EQ(display.selMask, 0u);
    EXPECT_EQ(told.back(), -1);
}

TEST_F(DisplayBands, HitPrefersTheLowerBandOnATie)
{
    bell(2, 1000, 0);
    bell(5, 1000, 0);
    const auto p = display.nodePos(2, params.band(2));
    EXPECT_EQ(display.hit(p), 2);
    // The hit radius lies between these two probes, 12.9 and 13.1 pixels. Both bands sit on the
    // same point, so their distances are equal and the index decides.
    EXPECT_EQ(display.hit(p.translated(0, 12.9f)), 2);
    EXPECT_EQ(display.hit(p.translated(0, 13.1f)), -1);
}

// Reference renders: what is drawn where, read back from the pixels.
TEST_F(DisplayBands, NodesAreDrawnInTheirBandColourAtTheirPosition)
{
    // Neighbouring frequencies are at least an octave apart and the gains cycle through -4, 0 and
    // 4 dB, which keeps the discs from covering each other's sample point.
    const float freqs[] = {60, 120, 250, 500, 1000, 2000, 5000, 12000};
    for (int b = 0; b < 8; ++b)
        bell(b, freqs[b], (float) (b % 3) * 4 - 4);
    auto img = paintDisplay(display);
    save(img, "display_eight_bands");
    for (int b = 0; b < 8; ++b)
    {
        const auto p = display.nodePos(b, params.band(b));
        // Off the number's glyphs, inside the disc.
        const auto px = img.getPixelAt(juce::roundToInt(p.x - 5), juce::roundToInt(p.y));
        EXPECT_LT(colourDistance(px, juce::Colour(ui::col::band[b])), 30)
            << "band " << b << " " << px.toString();
    }
}

TEST_F(DisplayBands, BypassBadgeOnlyWhenBypassed)
{
    bell(0, 60, 0);
    // Inside the badge, just past its rounded corner.
    const int bx = juce::roundToInt(display.plot.getCentreX() - 40),
              by = juce::roundToInt(display.plot.getY() + 14);
    // JUCE gives hue from 0 to 1, so 0.05 to 0.12 is about 18 to 43 degrees. The saturation floor
    // keeps greys, whose hue means nothing, from passing.
    const auto orangeTint = [](juce::Colour c)
    { return c.getHue() > 0.05f && c.getHue() < 0.12f && c.getSaturation() > 0.2f; };

    auto plain = paintDisplay(display);
    EXPECT_FALSE(orangeTint(plain.getPixelAt(bx, by)));
    // Taken once and used for both images, so the saturation of the same pixel is compared before
    // and after the bypass.
    const auto p = display.nodePos(0, params.band(0));
    const auto discAt = [&](const juce::Image& img)
    { return img.getPixelAt(juce::roundToInt(p.x - 5), juce::roundToInt(p.y)); };
    EXPECT_GT(discAt(plain).getSaturation(), 0.4f);

    setParam(fx.proc, "bypass", 1);
    auto bypassed = paintDisplay(display);
    save(bypassed, "display_bypassed");
    EXPECT_TRUE(orangeTint(bypassed.getPixelAt(bx, by))) << bypassed.getPixelAt(bx, by).toString();
    EXPECT_LT(discAt(bypassed).getSaturation(), 0.25f); // greyed node
}

TEST_F(DisplayBands, EmptyHintOnlyWithNoBandOnAndNoStatus)
{
    // The hint is centred text in a strip at 30 % of the plot height.
    const auto strip =
        juce::Rectangle<int>((int) display.plot.getCentreX() - 200,
                             (int) (display.plot.getY() + 0.3f * display.plot.getHeight()), 400, 24);
    const auto inkIn = [&](const juce::Image& img)
    {
        int bright = 0;
        // Each comparison adds 0 or 1, so the sum is the number of bright pixels in the 400 by 24
        // strip.
        for (int y = strip.getY(); y < strip.getBottom(); ++y)
            for (int x = strip.getX(); x < strip.getRight(); ++x)
                bright += img.getPixelAt(x, y).getBrightness() > 0.35f;
        return bright;
    };
    EXPECT_GT(inkIn(paintDisplay(display)), 50);

    display.status = "Ascolto la traccia...";
    display.progress = 0.5f;
    auto withStatus = paintDisplay(display);
    save(withStatus, "display_status");
    EXPECT_EQ(inkIn(withStatus), 0);
    // The status has to go before the last check, otherwise it would hide the hint by itself and
    // the check would say nothing about the band.
    display.status = {};

    // A band at 60 Hz and 0 dB has its node well left of the strip, so its own disc adds no bright
    // pixels there.
    bell(0, 60, 0);
    EXPECT_EQ(inkIn(paintDisplay(display)), 0);
}
