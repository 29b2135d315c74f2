#include "support/EditorTestSupport.h"

#include "editor/Look.h"

using namespace edtest;

// The texts and boxes drawn over the graph never hide a node and never meet each other.
namespace
{
struct DisplayOverlay : ::testing::Test
{
    Fixture fx;
    Params params{fx.proc};
    EQDisplay display{fx.proc, params};
    void SetUp() override { display.setSize(1016, 400); }

    void bell(int b, float freq, float gain)
    {
        setBand(fx.proc, b, {{"type", 0}, {"freq", freq}, {"gain", gain}, {"q", 1}, {"on", 1}});
    }

    bool hidesANode(const juce::Rectangle<float>& box, int except = -1) const
    {
        const auto fr = display.makeFrame();
        for (int k = 0; k < keq::numBands; ++k)
            if (k != except && fr.bands[k].on &&
                box.intersects(
                    juce::Rectangle<float>(19.0f, 19.0f).withCentre(display.nodePos(k, fr.bands[k]))))
                return true;
        return false;
    }
};
} // namespace

TEST_F(DisplayOverlay, HintDetectorAndZoneLabelNeverOverlap)
{
    setParam(fx.proc, "ab_on", 1);
    const struct
    {
        float detLo, detHi, zoneLo, zoneHi;
    } cases[] = {
        {40, 100, 150, 20000},    // the kick: detector on the left, under the messages
        {7000, 16000, 100, 5000}, // the hi-hat: detector on the right, under the selection hint
        {170, 350, 3500, 20000},  // the snare
        {20, 20000, 20, 20000},   // everything everywhere
    };
    // Nodes where the zone label would usually go, so it has to move.
    for (int b = 0; b < 6; ++b)
        bell(b, 160.0f * (float) (b + 1), 15.0f - 2.0f * (float) b);
    display.selMask = 0b111;
    for (const auto& c : cases)
    {
        setParam(fx.proc, "ab_detlo", c.detLo);
        setParam(fx.proc, "ab_dethi", c.detHi);
        setParam(fx.proc, "ab_zonelo", c.zoneLo);
        setParam(fx.proc, "ab_zonehi", c.zoneHi);
        const auto det = display.detectorArea();
        ASSERT_FALSE(det.isEmpty());
        const auto hintF = display.font(11.0f, false);
        const auto hint = display.hintTextBox(hintF.getStringWidthFloat(display.selectionHintText()), true);
        const auto message = display.messageBox(200.0f);
        const auto zone = display.zoneLabelBox(display.makeFrame(), 150.0f);
        const juce::String at = juce::String(c.detLo) + ".." + juce::String(c.detHi);
        EXPECT_FALSE(hint.intersects(det))
            << at << " hint " << hint.toString() << " detector " << det.toString();
        EXPECT_FALSE(message.intersects(det)) << at;
        EXPECT_FALSE(zone.intersects(det)) << at;
        EXPECT_FALSE(zone.intersects(hint)) << at;
        EXPECT_FALSE(zone.intersects(message)) << at;
        EXPECT_FALSE(hidesANode(zone)) << at << " zone label " << zone.toString();
        for (const auto& r : {hint, message, zone, det})
            EXPECT_TRUE(display.plot.contains(r)) << at << " " << r.toString();
    }
    // With the anti-bleed off there is no detector and the hint keeps its line.
    setParam(fx.proc, "ab_on", 0);
    EXPECT_TRUE(display.detectorArea().isEmpty());
}

TEST_F(DisplayOverlay, ReadoutMovesOffANeighbouringNode)
{
    bell(0, 1000.0f, 6.0f);
    bell(1, 1000.0f, 2.5f); // just under band 1, where its readout opens
    const auto fr = display.makeFrame();
    const auto p = display.nodePos(0, fr.bands[0]);
    const float w = 200.0f;
    ASSERT_TRUE(hidesANode(display.readoutBox(p, w), 0)) << "the usual place covers the neighbour";
    const auto box = display.readoutBoxClear(0, p, w, fr);
    EXPECT_FALSE(hidesANode(box, 0)) << box.toString();
    EXPECT_TRUE(display.plot.contains(box));

    // Alone, the box stays where it always was.
    setParam(fx.proc, "b2_on", 0);
    const auto alone = display.makeFrame();
    EXPECT_EQ(display.readoutBoxClear(0, p, w, alone), display.readoutBox(p, w));
}

TEST_F(DisplayOverlay, NodesBeyondTheRangeStayAtThePlotEdgeAndCanBeGrabbed)
{
    display.dbRange = 6.0f;
    bell(0, 500.0f, 24.0f);
    bell(1, 5000.0f, -24.0f);
    const auto& plot = display.plot;
    const auto up = display.nodePos(0, params.band(0));
    const auto down = display.nodePos(1, params.band(1));
    EXPECT_LT(display.nodeLevelY(params.band(0)), plot.getY()) << "its level is above the plot";
    EXPECT_FLOAT_EQ(up.y, plot.getY() + EQDisplay::edgeInset);
    EXPECT_FLOAT_EQ(down.y, plot.getBottom() - EQDisplay::edgeInset);
    EXPECT_EQ(display.hit(up), 0);
    EXPECT_EQ(display.hit(down), 1);
    // In range, a node is where its gain is.
    bell(2, 1000.0f, 3.0f);
    EXPECT_FLOAT_EQ(display.nodePos(2, params.band(2)).y, display.yForDb(3.0));
}

TEST_F(DisplayOverlay, ALongMessageAndTheSelectionHintTakeTwoLines)
{
    for (int b = 0; b < 3; ++b)
        bell(b, 200.0f * (float) (b + 1), 0.0f);
    const float longText = display.plot.getWidth() * 0.7f;
    display.selMask = 0b1; // no hint: the message keeps its line
    EXPECT_EQ(display.messageBox(longText), display.hintTextBox(longText, false));
    display.selMask = 0b111;
    const auto hint = display.hintTextBox(
        display.font(11.0f, false).getStringWidthFloat(display.selectionHintText()) + 2.0f, true);
    const auto message = display.messageBox(longText);
    EXPECT_FALSE(message.intersects(hint)) << message.toString() << " " << hint.toString();
    EXPECT_TRUE(display.plot.contains(message));
    // A short one stays on the line, left of the hint.
    EXPECT_EQ(display.messageBox(80.0f), display.hintTextBox(80.0f, false));
}
