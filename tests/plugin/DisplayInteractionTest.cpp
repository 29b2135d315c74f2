/*
 * Drives the graph display with made-up mouse, wheel and key events and checks the parameters, the
 * selection and the gestures that result. Events go straight to the component's handlers, in the
 * order the framework would send them, and positions come from the display's own frequency and
 * level mapping. Parameter effects are read back through the processor, selection changes through
 * the onSelect callback, and host notifications through a recording listener. Menus are caught by
 * replacing presentMenu, so a test can read the items or answer with an item number. The last
 * tests run the same display inside a whole editor, where panel and message are shared.
 */
#include "support/EditorTestSupport.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

using namespace edtest;

namespace
{
// Every parameter write and gesture the processor tells its host about, in order.
struct Recorder : juce::AudioProcessorListener
{
    // Listens from construction to destruction, so it must go before the processor does. Tests
    // create it after their setup writes, which keeps those out of the log.
    explicit Recorder(EQProcessor& p) : proc(p) { proc.addListener(this); }
    ~Recorder() override { proc.removeListener(this); }

    // Turns the host's parameter index into the text ID the expectations are written in; a
    // parameter that carries no ID is logged as a question mark.
    std::string id(int index) const
    {
        auto* p = dynamic_cast<juce::AudioProcessorParameterWithID*>(proc.getParameters()[index]);
        return p != nullptr ? p->paramID.toStdString() : "?";
    }
    // The new value is left out: the log proves which parameters were written and in what order,
    // and the tests read the values from the parameters.
    void audioProcessorParameterChanged(juce::AudioProcessor*, int index, float) override
    {
        log.push_back("set " + id(index));
    }
    void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin(juce::AudioProcessor*, int index) override
    {
        log.push_back("begin " + id(index));
    }
    void audioProcessorParameterChangeGestureEnd(juce::AudioProcessor*, int index) override
    {
        log.push_back("end " + id(index));
    }

    EQProcessor& proc;
    std::vector<std::string> log;
};

// The popup modifier is the right button flag, which JUCE treats as a request for a context menu.
// The empty one carries no button flag at all.
const juce::ModifierKeys none, shift(juce::ModifierKeys::shiftModifier),
    command(juce::ModifierKeys::commandModifier), alt(juce::ModifierKeys::altModifier),
    popup(juce::ModifierKeys::rightButtonModifier);

// The down point is where the press happened, separate from the current point, so a drag event can
// report how far it has come. Positions are local to c, which is both the event's component and
// its originator.
juce::MouseEvent mouseEvent(juce::Component& c, juce::Point<float> p, juce::ModifierKeys mods,
                            juce::Point<float> down, int clicks = 1)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), p, mods,
                            juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c, now,
                            down, now, clicks, false);
}

// The framework's order: two clicks, the double-click after the second release.
void doubleClickOn(juce::Component& c, juce::Point<float> p)
{
    // The first press acts as an ordinary click, so selection changes from it come before whatever
    // the double-click does. Tests therefore look at the last onSelect call and not at the first.
    c.mouseDown(mouseEvent(c, p, {}, p));
    c.mouseUp(mouseEvent(c, p, {}, p));
    c.mouseDown(mouseEvent(c, p, {}, p, 2));
    c.mouseUp(mouseEvent(c, p, {}, p, 2));
    c.mouseDoubleClick(mouseEvent(c, p, {}, p, 2));
}

struct Interaction : ::testing::Test
{
    Fixture fx;
    Params params{fx.proc};
    // Held by pointer so that a test can destroy the display early. After owned.reset() the
    // reference below dangles, and so do the helpers that use it, so positions needed later must
    // be taken first.
    std::unique_ptr<EQDisplay> owned = std::make_unique<EQDisplay>(fx.proc, params);
    EQDisplay& display = *owned;
    std::vector<int> selected; // every onSelect call

    void SetUp() override
    {
        display.setSize(1016, 400);
        display.onSelect = [this](int b) { selected.push_back(b); };
        // The wheel accumulator is static and outlives a display, so motion left over from one
        // test would otherwise count towards the next one's first step.
        EQDisplay::wheelAcc = 0.0f;
    }

    void bell(int b, float freq, float gain, float type = 0)
    {
        setBand(fx.proc, b, {{"type", type}, {"freq", freq}, {"gain", gain}, {"q", 1}, {"on", 1}});
    }
    // Writes no gain or Q, which a cut does not use in these tests.
    void cut(int b, float freq, float type = 3, float slope = 1)
    {
        setBand(fx.proc, b, {{"type", type}, {"freq", freq}, {"slope", slope}, {"on", 1}});
    }
    // Computed from the parameters as they are now. A test that compares against the start of a
    // drag has to store this point before dragging.
    juce::Point<float> node(int b) const { return display.nodePos(b, params.band(b)); }
    juce::Point<float> at(double freq, double db) const
    {
        return {display.xForFreq(freq), display.yForDb(db)};
    }

    juce::MouseEvent event(juce::Point<float> p, juce::ModifierKeys mods, juce::Point<float> down,
                           int clicks = 1)
    {
        return mouseEvent(display, p, mods, down, clicks);
    }
    void press(juce::Point<float> p, juce::ModifierKeys mods = none) { display.mouseDown(event(p, mods, p)); }
    void moveTo(juce::Point<float> p, juce::Point<float> down, juce::ModifierKeys mods = none)
    {
        display.mouseDrag(event(p, mods, down));
    }
    void release(juce::Point<float> p) { display.mouseUp(event(p, none, p)); }
    // Goes through the midpoint on the way, so the display gets two drag events and has to arrive
    // at the same place as it would with one.
    void dragFromTo(juce::Point<float> from, juce::Point<float> to, juce::ModifierKeys mods = none)
    {
        press(from, mods);
        moveTo(from + (to - from) * 0.5f, from, mods);
        moveTo(to, from, mods);
        release(to);
    }
    void doubleClick(juce::Point<float> p) { doubleClickOn(display, p); }
    void wheel(juce::Point<float> p, float dy)
    {
        // The braces zero the fields that are not set here, so the event has no horizontal motion
        // and no reversed or inertial flag.
        juce::MouseWheelDetails w{};
        w.deltaY = dy;
        display.mouseWheelMove(event(p, none, p), w);
    }
};

// The three log entries that one complete write leaves when it is a gesture of its own.
std::vector<std::string> gestured(const char* id)
{
    return {std::string("begin ") + id, std::string("set ") + id, std::string("end ") + id};
}
} // namespace

TEST_F(Interaction, DoubleClickAddsTheBandTypeOfItsFrequency)
{
    // The ends of the spectrum give cuts, with gain 0 even though the click was at 6 or -6 dB; the
    // middle gives a bell at the clicked level. The last row clicks at -28 dB, which needs the 30
    // dB range to be on the graph, and the gain stops at the limit of -24.
    const struct
    {
        double freq, db;
        float range;
        int type;
        double gain;
    } cases[] = {{25, 6, 18, 3, 0}, {17000, -6, 18, 4, 0}, {1000, 5, 18, 0, 5}, {1000, -28, 30, 0, -24}};
    // The row number is also the band expected. Bands from earlier rows stay on, and the new one
    // takes the lowest free index.
    for (int i = 0; i < (int) std::size(cases); ++i)
    {
        const auto& c = cases[i];
        display.dbRange = c.range;
        Recorder rec(fx.proc);
        selected.clear();
        doubleClick(at(c.freq, c.db));

        const auto b = params.band(i);
        EXPECT_TRUE(b.on) << c.freq;
        EXPECT_EQ(b.type, c.type) << c.freq;
        EXPECT_NEAR(b.freq, c.freq, c.freq * 1e-4);
        EXPECT_NEAR(b.gain, c.gain, 0.011) << c.freq;
        EXPECT_FLOAT_EQ(b.q, 1.0f);
        EXPECT_EQ(b.slope, 1);
        EXPECT_EQ(b.shape, 1);
        EXPECT_FALSE(b.dyn || b.sat || b.isAuto);
        EXPECT_EQ(display.sel, i);
        EXPECT_EQ(display.selMask, 1u << i);
        ASSERT_FALSE(selected.empty());
        EXPECT_EQ(selected.back(), i);

        // Each write is a gesture of its own, in a fixed order, and nothing else is written.
        std::vector<std::string> expected;
        // Parameter IDs count bands from 1, so band 0 writes b1_type, b1_freq and so on. The on
        // switch comes last, when the other settings of the new band are already in place.
        const auto prefix = "b" + std::to_string(i + 1) + "_";
        for (const char* s : {"type", "freq", "gain", "q", "slope", "shape", "dyn", "sat", "auto", "on"})
            for (auto& e : gestured((prefix + s).c_str()))
                expected.push_back(e);
        EXPECT_EQ(rec.log, expected) << c.freq;
    }
}

TEST_F(Interaction, DoubleClickOutsideThePlotDoesNothing)
{
    Recorder rec(fx.proc);
    // The handler is called directly, without the two presses, so an empty log speaks for the
    // double-click alone. These two points lie left of the plot and below it.
    display.mouseDoubleClick(event({3, 100}, none, {3, 100}, 2));
    display.mouseDoubleClick(event({500, 395}, none, {500, 395}, 2));
    // the right and bottom edges of the plot are outside it
    display.mouseDoubleClick(event({display.plot.getRight(), 100}, none, {}, 2));
    EXPECT_TRUE(rec.log.empty());
}

TEST_F(Interaction, NinthDoubleClickShowsTheMessageAndWritesNothing)
{
    // All bands sit between 60 and 480 Hz at 0 dB, so the click at 3000 Hz and 10 dB lands on
    // empty graph and not on a node.
    for (int b = 0; b < keq::numBands; ++b)
        bell(b, 60.0f * (float) (b + 1), 0);
    Recorder rec(fx.proc);
    display.mouseDoubleClick(event(at(3000, 10), none, at(3000, 10), 2));
    EXPECT_EQ(display.message, "Tutte le 8 bande sono in uso");
    EXPECT_TRUE(rec.log.empty());
    EXPECT_EQ(display.sel, -1);

    // The editor's empty tick leaves it alone until it expires.
    const double shownAt = display.messageUntil - EQDisplay::ownMessageMs;
    // The moment of showing is worked back from the expiry time. At 3900 ms the text must still be
    // there and just past 4000 ms it must be gone; an empty argument means the editor has nothing
    // to say.
    display.takeEditorMessage({}, shownAt + 3900.0);
    EXPECT_EQ(display.message, "Tutte le 8 bande sono in uso");
    display.takeEditorMessage({}, shownAt + 4000.001);
    EXPECT_TRUE(display.message.isEmpty());
}

TEST_F(Interaction, EditorMessagesReplaceTheDisplaysOwn)
{
    // The display's own message would last until 10000. The editor's arrives at 1000 and ends by
    // 2000, and the old text must not return although its time is not up, so taking an editor
    // message has to end the display's own.
    display.message = "Tutte le 8 bande sono in uso";
    display.messageUntil = 10000.0;
    display.takeEditorMessage("ANALISI annullata", 1000.0);
    EXPECT_EQ(display.message, "ANALISI annullata");
    // once the editor's message is over, the display's older one does not come back
    display.takeEditorMessage({}, 2000.0);
    EXPECT_TRUE(display.message.isEmpty());
}

TEST_F(Interaction, DoubleClickOnANodeDeletesIt)
{
    bell(2, 1000, 3);
    // IDs count from 1, so b3 is band 2. The flag is set so that the test can see deletion clear
    // it.
    setParam(fx.proc, "b3_auto", 1);
    display.sel = 2;
    display.selMask = 1u << 2;
    doubleClick(node(2));
    EXPECT_FALSE(params.band(2).on);
    EXPECT_FALSE(params.band(2).isAuto);
    EXPECT_EQ(display.sel, -1);
    EXPECT_EQ(display.selMask, 0u);
    EXPECT_EQ(selected.back(), -1);
}

TEST_F(Interaction, DragFollowsThePixelMappingAndShiftIsFine)
{
    // The drag is 120 pixels right and 60 up. Plain, the node follows fully; with shift it moves
    // 0.15 of that, 18 right and 9 up.
    const struct
    {
        juce::ModifierKeys mods;
        float factor;
    } cases[] = {{none, 1.0f}, {shift, 0.15f}};
    const juce::Point<float> mouse{120, -60};
    for (auto& c : cases)
    {
        // Puts the band back at its start, since the previous row has dragged it away.
        bell(0, 1000, 0);
        const auto start = node(0);
        dragFromTo(start, start + mouse, c.mods);
        const auto moved = mouse * c.factor;
        EXPECT_NEAR(params.band(0).freq, display.freqForX(start.x + moved.x), 0.05) << c.factor;
        EXPECT_NEAR(params.band(0).gain, display.dbForY(start.y + moved.y), 0.011) << c.factor;
        EXPECT_EQ(display.dragBand, -1);
    }
}

TEST_F(Interaction, ShiftPressedMidDragDoesNotMakeTheNodeJump)
{
    bell(0, 500, 0);
    const auto start = node(0);
    press(start);
    moveTo(start + juce::Point<float>(100, 0), start);
    // The fine factor applies to the motion since the last event, not to the whole distance from
    // the press. The first 100 pixels count in full and the next 100 as 15, giving 115; scaling
    // the whole 200 would give 30 and throw the node back.
    moveTo(start + juce::Point<float>(200, 0), start, shift);
    release(start + juce::Point<float>(200, 0));
    EXPECT_NEAR(display.xForFreq(params.band(0).freq), start.x + 100 + 15, 0.01);
}

TEST_F(Interaction, GroupDragKeepsOffsetsAndClampsEachBand)
{
    bell(0, 1000, 0);
    bell(1, 5000, 6, 2); // a high shelf moves in gain too
    // Placed close to both limits, so the group's move carries it past 20000 Hz and below -24 dB.
    // It must stop there on its own while the other two keep their full offset.
    bell(2, 15000, -18);
    display.selMask = 0b111;
    display.sel = 0;
    const juce::Point<float> start0 = node(0), start1 = node(1);
    const juce::Point<float> d{60, 70};

    dragFromTo(node(1), node(1) + d);
    // The dragged band becomes the primary, but pressing a node that is already selected must not
    // reduce the selection to that node.
    EXPECT_EQ(display.sel, 1);
    EXPECT_EQ(display.selMask, 0b111u);
    for (auto [b, start] : {std::pair{0, start0}, std::pair{1, start1}})
    {
        EXPECT_NEAR(node(b).x - start.x, d.x, 0.02) << b;
        EXPECT_NEAR(node(b).y - start.y, d.y, 0.15) << b; // the gain step is 0.01 dB
    }
    EXPECT_FLOAT_EQ(params.band(2).freq, 20000.0f);
    EXPECT_FLOAT_EQ(params.band(2).gain, -24.0f);
}

TEST_F(Interaction, GroupDragLeavesASwitchedOffPrimaryAlone)
{
    bell(0, 1000, 0);
    bell(1, 3000, 0);
    bell(2, 200, 0);
    // Band 2 stays in the mask and remains the primary while it is off, so the drag has to check
    // the on switch as well as the mask.
    setParam(fx.proc, "b3_on", 0);
    display.selMask = 0b111;
    display.sel = 2;
    dragFromTo(node(0), node(0) + juce::Point<float>(40, 0));
    EXPECT_FLOAT_EQ(params.band(2).freq, 200.0f);
    EXPECT_GT(params.band(1).freq, 3000.0f);
}

TEST_F(Interaction, AutoBandDragFollowsTheScreen)
{
    // The node is dragged up by 6 dB on screen, so the stored gain must change by 6 divided by the
    // amount. At 50 % that is 12, so 0 becomes 12 and 20 would become 32 but stops at 24. At 150 %
    // it is 4. At 0 % no gain could move the node, so the gain stays at 5 and is not written.
    const struct
    {
        float amount, gain, expected;
    } cases[] = {{50, 0, 12}, {50, 20, 24}, {0, 5, 5}, {150, 0, 4}};
    for (auto& c : cases)
    {
        bell(0, 1000, c.gain);
        setParam(fx.proc, "b1_auto", 1);
        setParam(fx.proc, "autoamt", c.amount);
        const auto start = node(0);
        // Negative, because y grows downwards.
        const float up = display.yForDb(6) - display.yForDb(0);
        Recorder rec(fx.proc);
        dragFromTo(start, start + juce::Point<float>(10, up));
        EXPECT_NEAR(params.band(0).gain, c.expected, 0.011) << c.amount << " " << c.gain;
        if (c.amount == 0)
        {
            EXPECT_EQ(std::count(rec.log.begin(), rec.log.end(), "set b1_gain"), 0);
        }
    }
}

TEST_F(Interaction, GesturesBracketTheWholeDrag)
{
    bell(0, 1000, 0);
    cut(3, 100);
    display.selMask = 0b1001;
    display.sel = 0;
    Recorder rec(fx.proc);
    const auto p = node(0);
    press(p);
    // Five moves that each write two parameters of band 0 and one of band 3 make the 15 entries
    // expected between the begins and the ends. The release is at the last move's point and adds
    // no write.
    for (int i = 1; i <= 5; ++i)
        moveTo(p + juce::Point<float>(10.0f * (float) i, 3.0f * (float) i), p);
    release(p + juce::Point<float>(50, 15));

    // The slices below step three entries in from either end, which is valid only if the log has
    // at least six.
    ASSERT_GE(rec.log.size(), 6u);
    const std::vector<std::string> begins(rec.log.begin(), rec.log.begin() + 3);
    const std::vector<std::string> ends(rec.log.end() - 3, rec.log.end());
    // a cut has no gain to drag, so no gain gesture either
    EXPECT_EQ(begins, (std::vector<std::string>{"begin b1_freq", "begin b1_gain", "begin b4_freq"}));
    EXPECT_EQ(ends, (std::vector<std::string>{"end b1_freq", "end b1_gain", "end b4_freq"}));
    const std::vector<std::string> middle(rec.log.begin() + 3, rec.log.end() - 3);
    EXPECT_EQ(middle.size(), 15u);
    for (auto& e : middle)
        EXPECT_TRUE(e == "set b1_freq" || e == "set b1_gain" || e == "set b4_freq") << e;
}

TEST_F(Interaction, ADisplayDestroyedMidDragClosesItsGestures)
{
    bell(0, 1000, 0);
    Recorder rec(fx.proc);
    // Taken before the display goes, because the helper needs it.
    const auto p = node(0);
    press(p);
    moveTo(p + juce::Point<float>(20, 5), p);
    // No mouse-up ever comes, so the destructor has to end the open gestures; otherwise the host
    // would go on believing that the user holds both parameters.
    owned.reset();
    EXPECT_EQ(std::count(rec.log.begin(), rec.log.end(), "end b1_freq"), 1);
    EXPECT_EQ(std::count(rec.log.begin(), rec.log.end(), "end b1_gain"), 1);
}

TEST_F(Interaction, HitPrefersTheLowerIndexOnATieAndTheNearerOtherwise)
{
    bell(5, 1000, 0);
    bell(2, 1000, 0);
    EXPECT_EQ(display.hit(node(2)), 2);
    EXPECT_EQ(display.hit(node(2) + juce::Point<float>(0, 12.9f)), 2);
    // The radius is exclusive: at exactly 13 pixels the node is missed.
    EXPECT_EQ(display.hit(node(2) + juce::Point<float>(0, 13.0f)), -1);

    // Band 5 now sits 5 pixels to the right of band 2. At 3.5 pixels the distances are 3.5 and
    // 1.5, so band 5 wins although its index is higher; at 1.5 pixels they swap and band 2 wins.
    bell(5, (float) display.freqForX(display.xForFreq(1000) + 5), 0);
    EXPECT_EQ(display.hit(node(2) + juce::Point<float>(3.5f, 0)), 5);
    EXPECT_EQ(display.hit(node(2) + juce::Point<float>(1.5f, 0)), 2);

    setParam(fx.proc, "b3_on", 0);
    EXPECT_EQ(display.hit(node(2)), 5); // switched-off bands have no node
}

TEST_F(Interaction, RubberBandSelectsNodesInsideLeftAndTopInclusive)
{
    bell(0, 200, 6);
    bell(1, 1000, 0);
    bell(2, 5000, -6);
    bell(4, 12000, 12); // outside both rectangles

    // From the bottom right up to band 1's node exactly: its node is on the left/top edge.
    const juce::Point<float> bottomRight{display.xForFreq(8000), 300};
    press(bottomRight);
    EXPECT_TRUE(display.lassoActive);
    moveTo(node(1), bottomRight);
    // Bands 1 and 2 are inside. Band 0 lies further left and band 4 further right, and the lowest
    // selected band becomes the primary.
    EXPECT_EQ(display.selMask, 0b110u);
    EXPECT_EQ(display.sel, 1);
    EXPECT_EQ(selected.back(), 1);
    release(node(1));
    EXPECT_FALSE(display.lassoActive);

    // From the top left down to band 2's node exactly: its node is on the right/bottom edge.
    const juce::Point<float> topLeft{40, 20};
    press(topLeft);
    // A press on empty graph without shift clears the selection at once, before the rectangle has
    // any size.
    EXPECT_EQ(display.selMask, 0u);
    moveTo(node(2), topLeft);
    // Band 2's node is exactly on the right and bottom edges, which do not count as inside, so
    // bands 0 and 1 remain.
    EXPECT_EQ(display.selMask, 0b011u);
    EXPECT_EQ(display.sel, 0);
    release(node(2));

    // Shift keeps the selection and adds to it.
    press({display.xForFreq(10000), 20}, shift);
    moveTo({display.xForFreq(15000), display.yForDb(6)}, {display.xForFreq(10000), 20}, shift);
    // The rectangle holds only band 4, whose bit joins the 0b00011 kept from before. The old
    // primary is still selected and stays.
    EXPECT_EQ(display.selMask, 0b10011u);
    EXPECT_EQ(display.sel, 0);
}

TEST_F(Interaction, ClickSelectsAndCommandClickToggles)
{
    bell(1, 300, 0);
    bell(2, 1000, 0);
    bell(4, 4000, 0);

    press(node(2));
    release(node(2));
    EXPECT_EQ(display.sel, 2);
    EXPECT_EQ(display.selMask, 0b100u);

    selected.clear();
    press(node(2), command); // the only selected band: deselected
    EXPECT_EQ(display.sel, -1);
    EXPECT_EQ(display.selMask, 0u);
    EXPECT_EQ(selected, std::vector<int>{-1});

    press(node(4), command);
    press(node(1), command);
    EXPECT_EQ(display.selMask, 0b10010u);
    EXPECT_EQ(display.sel, 1); // the band just added
    press(node(1), command);
    // Removing the primary hands the role to the lowest band still selected, here the only one
    // left.
    EXPECT_EQ(display.sel, 4);
    EXPECT_EQ(selected, (std::vector<int>{-1, 4, 1, 4}));

    press({500, 300}); // empty space clears
    EXPECT_EQ(display.sel, -1);
    EXPECT_EQ(display.selMask, 0u);
}

TEST_F(Interaction, ToggleIgnoresBandsThatAreOffOrOutOfRange)
{
    bell(1, 300, 0);
    // Index 0 is valid but its band is off; the others are outside 0 to 7. The range must be
    // checked before the index is used as a shift count, since shifting a 32-bit value by 99 is
    // undefined.
    for (int k : {-1, 0, 8, 99})
        display.toggle(k);
    EXPECT_EQ(display.selMask, 0u);
    EXPECT_TRUE(selected.empty());
}

TEST_F(Interaction, AltClickDeletesTheBand)
{
    bell(3, 800, 4);
    // The band goes on the press itself, without waiting for a release, and no drag may start on a
    // node that no longer exists.
    press(node(3), alt);
    EXPECT_FALSE(params.band(3).on);
    EXPECT_EQ(display.sel, -1);
    EXPECT_EQ(display.dragBand, -1);
}

TEST_F(Interaction, PruneSelectionKeepsThePrimary)
{
    for (int b : {2, 3, 5})
        bell(b, 200.0f * (float) (b + 1), 0);
    display.sel = 2;
    // Bands 2, 3 and 5. Bands 2 and 3 are then switched off, but band 2 is the primary and keeps
    // its bit, leaving 0b100100. The primary has not changed, so no callback is made.
    display.selMask = 0b101100;
    setParam(fx.proc, "b3_on", 0);
    setParam(fx.proc, "b4_on", 0);
    display.pruneSelection();
    EXPECT_EQ(display.sel, 2);
    EXPECT_EQ(display.selMask, 0b100100u);
    EXPECT_TRUE(selected.empty());
}

TEST_F(Interaction, SelectAllChoosesThePrimaryOnlyWhenNeeded)
{
    display.selectAll(); // nothing on
    EXPECT_EQ(display.selMask, 0u);
    // Even with no band on, the callback is made, with -1.
    EXPECT_EQ(selected, std::vector<int>{-1});

    bell(3, 300, 0);
    bell(6, 3000, 0);
    display.sel = 6;
    display.selectAll();
    EXPECT_EQ(display.selMask, 0b1001000u);
    EXPECT_EQ(display.sel, 6);
    // Band 1 is off and so cannot stay the primary; the lowest band that is on, 3, takes over.
    display.sel = 1;
    display.selectAll();
    EXPECT_EQ(display.sel, 3);
}

TEST_F(Interaction, WheelStepsCutSlopesAfterEnoughMotion)
{
    cut(0, 100, 3, 0);
    const auto p = node(0);
    // Nothing is selected in this test, so the wheel finds its band through the hover that this
    // move sets.
    display.mouseMove(event(p, none, p));
    ASSERT_EQ(display.hover, 0);

    // Events of 0.1 add up: two are too few and the third makes a step. The next step needs three
    // more, so motion that has been used is not counted twice. At the steepest slope, 2, further
    // motion changes nothing.
    const int slopes[] = {0, 0, 1, 1, 1, 2, 2, 2, 2, 2, 2, 2};
    for (int i = 0; i < (int) std::size(slopes); ++i)
    {
        wheel(p, 0.1f);
        EXPECT_EQ(params.band(0).slope, slopes[i]) << "event " << i + 1;
    }
    wheel(p, -0.3f);
    wheel(p, -0.3f);
    wheel(p, -0.3f);
    EXPECT_EQ(params.band(0).slope, 0); // never below 12 dB/ott
}

TEST_F(Interaction, WheelScalesQWithinItsLimits)
{
    // The second row fixes the law: Q is multiplied by e to the power 1.6 times the wheel delta,
    // so 0.25 gives e^0.4. By that law 17 would reach about 19.9 and is held at 18, and 0.12 would
    // fall to about 0.054 and is held at 0.1. A delta of 0 leaves Q as it is.
    const struct
    {
        float q, delta, expected;
    } cases[] = {{17, 0.1f, 18}, {1, 0.25f, std::exp(0.4f)}, {0.12f, -0.5f, 0.1f}, {2, 0.0f, 2}};
    for (auto& c : cases)
    {
        bell(1, 1000, 3);
        setParam(fx.proc, "b2_q", c.q);
        display.sel = 1; // no hover: the wheel goes to the selected band
        wheel({10, 10}, c.delta);
        EXPECT_NEAR(params.band(1).q, c.expected, c.expected * 1e-3) << c.q << " " << c.delta;
    }

    setParam(fx.proc, "b2_on", 0);
    Recorder rec(fx.proc);
    wheel({10, 10}, 0.5f); // its band is off
    display.sel = -1;
    wheel({10, 10}, 0.5f); // nothing selected
    EXPECT_TRUE(rec.log.empty());
    juce::MouseWheelDetails w{};
    // Comparisons with NaN are false, so limiting the result would not reliably catch it, and a
    // stored NaN would spoil everything computed from Q. The event has to be dropped before any
    // write.
    w.deltaY = std::numeric_limits<float>::quiet_NaN();
    display.sel = 1;
    setParam(fx.proc, "b2_on", 1);
    // Switching the band back on was logged too, and must not be taken for a write by the wheel.
    rec.log.clear();
    display.mouseWheelMove(event({10, 10}, none, {10, 10}), w);
    EXPECT_TRUE(rec.log.empty());
}

TEST_F(Interaction, HoverFollowsTheMouseAndLeavesWithIt)
{
    bell(4, 2000, 6);
    display.mouseMove(event(node(4), none, node(4)));
    EXPECT_EQ(display.hover, 4);
    display.mouseMove(event({100, 300}, none, {100, 300}));
    EXPECT_EQ(display.hover, -1);
    display.mouseMove(event(node(4), none, node(4)));
    // Leaving the component has to clear the hover by itself, since no further move arrives once
    // the mouse is outside.
    display.mouseExit(event({-5, -5}, none, {-5, -5}));
    EXPECT_EQ(display.hover, -1);
}

TEST_F(Interaction, KeysUsedExactlyAsListed)
{
    using KP = juce::KeyPress;
    const int cmd = juce::ModifierKeys::commandModifier, sh = juce::ModifierKeys::shiftModifier,
              al = juce::ModifierKeys::altModifier;
    // A key that is not used must return false so that it can travel on to the parent or the host.
    // So deleting with nothing selected is not used, and neither is a listed key with an extra
    // modifier. Select-all accepts both letter cases, and its mask is 0b110 because bands 1 and 2
    // are on.
    const struct
    {
        KP key;
        bool withSelection, used;
        std::uint32_t maskAfter;
    } cases[] = {
        {KP(KP::backspaceKey), true, true, 0},
        {KP(KP::deleteKey), true, true, 0},
        {KP(KP::backspaceKey), false, false, 0},
        {KP(KP::deleteKey), false, false, 0},
        {KP(KP::backspaceKey, sh, 0), true, false, 0b10},
        {KP('a', cmd, 0), false, true, 0b110},
        {KP('A', cmd, 'A'), false, true, 0b110},
        {KP('a', cmd | sh, 0), false, false, 0},
        {KP('a', 0, 'a'), false, false, 0},
        {KP('a', al, 0), true, false, 0b10},
        {KP(KP::escapeKey), true, true, 0},
        {KP(KP::escapeKey, sh, 0), true, false, 0b10},
        {KP('x', 0, 'x'), true, false, 0b10},
        {KP(KP::returnKey), true, false, 0b10},
    };
    for (auto& c : cases)
    {
        // Switches both bands on again, since an earlier row may have deleted band 1.
        bell(1, 300, 0);
        bell(2, 3000, 0);
        display.sel = c.withSelection ? 1 : -1;
        display.selMask = c.withSelection ? 0b10u : 0u;
        EXPECT_EQ(display.keyPressed(c.key), c.used) << c.key.getTextDescription();
        EXPECT_EQ(display.selMask, c.maskAfter) << c.key.getTextDescription();
        // Escape also empties the mask but only deselects, so it is taken out before an empty mask
        // is read as a deletion.
        const bool deleted = c.used && c.maskAfter == 0 && c.key.getKeyCode() != KP::escapeKey;
        EXPECT_EQ(params.band(1).on, !deleted) << c.key.getTextDescription();
    }
}

TEST_F(Interaction, LevelScaleClicksCycleTheRange)
{
    const auto p = display.scaleArea.getCentre();
    // The ranges go round 6, 12, 18, 30 and start from 18, so the first click gives 30 and the
    // second wraps to 6.
    const float expected[] = {30, 6, 12, 18};
    for (float e : expected)
    {
        press(p, popup); // any button, any modifiers
        EXPECT_FLOAT_EQ(display.dbRange, e);
    }
    // A range that is not among the four has no successor, and the click falls back to 6.
    display.dbRange = 7.0f;
    press(p);
    EXPECT_FLOAT_EQ(display.dbRange, 6.0f);
    EXPECT_FALSE(display.lassoActive);
    EXPECT_TRUE(selected.empty());
}

namespace
{
// Writes a menu as lines of text that can be compared whole. Headers start with a hash, separators
// are dashes, and a submenu is its name with an arrow, then its items, then a closing bracket.
// Ordinary items start with their number; a star means ticked and a minus means disabled. Submenus
// are walked by recursion, since the iterator does not enter them by default.
void flatten(const juce::PopupMenu& m, std::vector<std::string>& out)
{
    juce::PopupMenu::MenuItemIterator it(m);
    while (it.next())
    {
        const auto& i = it.getItem();
        const auto text = i.text.toStdString();
        if (i.isSectionHeader)
            out.push_back("# " + text);
        else if (i.isSeparator)
            out.push_back("---");
        else if (i.subMenu != nullptr)
        {
            out.push_back(text + (i.isEnabled ? "" : " -") + " >");
            flatten(*i.subMenu, out);
            out.push_back("<");
        }
        else
            out.push_back(std::to_string(i.itemID) + " " + text + (i.isTicked ? " *" : "") +
                          (i.isEnabled ? "" : " -"));
    }
}

std::vector<std::string> flatten(const juce::PopupMenu& m)
{
    std::vector<std::string> out;
    flatten(m, out);
    return out;
}

// Item numbers are 100 plus the type, so choosing an item tells the handler its value without a
// lookup. Channels below use 400 and triggers 500 in the same way.
std::vector<std::string> typeItems(int ticked)
{
    std::vector<std::string> v{"Tipo >"};
    for (int t = 0; t < 5; ++t)
        v.push_back(std::to_string(100 + t) + " " + keq::typeChoices()[t].toStdString() +
                    (t == ticked ? " *" : ""));
    v.push_back("<");
    return v;
}

std::vector<std::string> chanItems(int ticked)
{
    std::vector<std::string> v{"Canali >"};
    for (int c = 0; c < keq::channels::count; ++c)
        v.push_back(std::to_string(400 + c) + " " + keq::chanChoices()[c].toStdString() +
                    (c == ticked ? " *" : ""));
    v.push_back("<");
    return v;
}

// The trigger submenu, offered (enabled) only for a dynamic band.
std::vector<std::string> trigItems(int ticked, bool dyn)
{
    // For a band that is not dynamic, the submenu and each item in it carry the disabled mark.
    const std::string off = dyn ? "" : " -";
    std::vector<std::string> v{"Innesco" + off + " >"};
    for (int t = 0; t < keq::trigger::count; ++t)
        v.push_back(std::to_string(500 + t) + " " + keq::trigChoices()[t].toStdString() +
                    (t == ticked ? " *" : "") + off);
    v.push_back("<");
    return v;
}

std::vector<std::string> join(std::initializer_list<std::vector<std::string>> parts)
{
    std::vector<std::string> v;
    for (auto& p : parts)
        v.insert(v.end(), p.begin(), p.end());
    return v;
}
} // namespace

TEST_F(Interaction, ContextMenuItemsForEachKindOfBand)
{
    keq::Band bellBand;
    bellBand.on = true;
    bellBand.type = 0;
    bellBand.shape = 2;
    bellBand.dyn = true;
    // The order of copies and assignments matters. This copy and the shelf's are made before the
    // bell gets its channel and trigger, so they keep the defaults; the automatic band is copied
    // afterwards and has to reset both.
    keq::Band cutBand = bellBand;
    cutBand.type = 4;
    cutBand.slope = 0;
    keq::Band shelfBand = bellBand;
    shelfBand.type = 1;
    shelfBand.dyn = false;
    shelfBand.sat = true;
    bellBand.chan = keq::channels::side;
    bellBand.trig = keq::trigger::betweenHits;
    keq::Band autoBand = bellBand;
    autoBand.shape = 0;
    autoBand.dyn = false;
    autoBand.isAuto = true;
    autoBand.chan = keq::channels::stereo;
    autoBand.trig = keq::trigger::own;

    const std::vector<std::string> tail{"7 SOLO (solo questa banda)", "8 Accorda alla nota", "---",
                                        "4 Elimina banda", "6 Seleziona tutte le bande"};
    // The menu depends on the kind of band. A bell's slope items are 300 plus its shape and a
    // cut's are 200 plus its slope, while a shelf has no slope submenu. A cut offers no dynamics,
    // trigger or saturation although its copy has dyn set. The item that makes a band manual
    // appears just for the automatic one.
    const struct
    {
        int h;
        const keq::Band& b;
        std::vector<std::string> items;
    } cases[] = {
        {0, bellBand,
         join({{"# Banda 1"},
               typeItems(0),
               {"Pendenza >", "300 Airwindows (colore originale)", "301 12 dB/ottava", "302 24 dB/ottava *",
                "303 48 dB/ottava", "<"},
               chanItems(2),
               {"1 Dinamica *"},
               trigItems(2, true),
               {"2 Saturazione"},
               tail})},
        {7, cutBand,
         join({{"# Banda 8"},
               typeItems(4),
               {"Pendenza >", "200 12 dB/ottava *", "201 24 dB/ottava", "202 48 dB/ottava", "<"},
               chanItems(0),
               tail})},
        {2, shelfBand,
         join({{"# Banda 3"},
               typeItems(1),
               chanItems(0),
               {"1 Dinamica"},
               trigItems(0, false),
               {"2 Saturazione *"},
               tail})},
        {4, autoBand,
         join({{"# Banda 5"},
               typeItems(0),
               {"Pendenza >", "300 Airwindows (colore originale) *", "301 12 dB/ottava", "302 24 dB/ottava",
                "303 48 dB/ottava", "<"},
               chanItems(0),
               {"1 Dinamica"},
               trigItems(0, false),
               {"2 Saturazione", "3 Rendi manuale"},
               tail})},
    };
    for (auto& c : cases)
        EXPECT_EQ(flatten(display.buildMenu(c.h, c.b)), c.items) << c.h;
}

TEST_F(Interaction, PopupClickOnAGroupKeepsItAndOffersTheGroupDelete)
{
    for (int b : {0, 3, 6})
        bell(b, 100.0f * (float) (b + 1), 0);
    display.selMask = 0b1001001;
    display.sel = 0;
    std::vector<std::string> shown;
    // Keeps the menu as text and drops the answer callback, so no window opens and no item is
    // chosen.
    display.presentMenu = [&](const juce::PopupMenu& m, std::function<void(int)>) { shown = flatten(m); };

    press(node(3), popup);
    // A right click inside the group must keep it, and the primary too; otherwise the menu would
    // be about one band and could not offer to delete three.
    EXPECT_EQ(display.selMask, 0b1001001u);
    EXPECT_EQ(display.sel, 0);
    EXPECT_EQ(display.dragBand, -1);
    ASSERT_GE(shown.size(), 3u);
    EXPECT_EQ(shown.front(), "# Banda 4");
    EXPECT_EQ(shown[shown.size() - 3], "5 Elimina le 3 bande selezionate");

    press({500, 300}); // clear
    // Band 6 is selected so that the next right click, on band 3, has a selection to replace.
    press(node(6), command);
    press(node(3), popup); // a band outside the selection is selected alone
    EXPECT_EQ(display.selMask, 0b1000u);
    EXPECT_EQ(display.sel, 3);
    EXPECT_EQ(std::count(shown.begin(), shown.end(), "5 Elimina le 3 bande selezionate"), 0);
}

TEST_F(Interaction, ContextMenuResultsDoWhatTheyName)
{
    // The check gets the fixture as an argument because the table is filled with lambdas that
    // capture nothing.
    struct Case
    {
        int result;
        std::function<void(Interaction&)> check;
    };
    // Result 0 is a menu closed without a choice and 999 is an item that does not exist; both must
    // change nothing. The hundreds give the parameter and the rest the value, so 102 is type 2 and
    // 303 is shape 3.
    const Case cases[] = {
        {0, [](Interaction& t) { EXPECT_TRUE(t.params.band(1).on); }},
        {999, [](Interaction& t) { EXPECT_EQ(t.params.band(1).type, 0); }},
        {1, [](Interaction& t) { EXPECT_FALSE(t.params.band(1).dyn); }},
        {2, [](Interaction& t) { EXPECT_TRUE(t.params.band(1).sat); }},
        {3,
         [](Interaction& t)
         {
             const auto b = t.params.band(1);
             // Making a band manual stores what the amount was giving: at 50 %, a gain of 10
             // becomes 5 and a range of -8 becomes -4, so the band keeps its effect once it no
             // longer follows the amount.
             EXPECT_NEAR(b.gain, 5.0f, 0.011);
             EXPECT_NEAR(b.range, -4.0f, 0.051);
             EXPECT_FALSE(b.isAuto);
         }},
        {4,
         [](Interaction& t)
         {
             EXPECT_FALSE(t.params.band(1).on);
             EXPECT_TRUE(t.params.band(5).on);
             EXPECT_EQ(t.display.sel, -1);
             EXPECT_EQ(t.selected.back(), -1);
         }},
        {5,
         [](Interaction& t)
         {
             EXPECT_FALSE(t.params.band(1).on);
             EXPECT_FALSE(t.params.band(5).on);
             EXPECT_EQ(t.display.selMask, 0u);
         }},
        {6, [](Interaction& t) { EXPECT_EQ(t.display.selMask, 0b100110u); }},
        // 500 Hz lies 21 cents above B4.
        {8, [](Interaction& t) { EXPECT_NEAR(t.params.band(1).freq, 493.88f, 0.01f); }},
        {102, [](Interaction& t) { EXPECT_EQ(t.params.band(1).type, 2); }},
        {201, [](Interaction& t) { EXPECT_EQ(t.params.band(1).slope, 1); }},
        {303, [](Interaction& t) { EXPECT_EQ(t.params.band(1).shape, 3); }},
        {403, [](Interaction& t) { EXPECT_EQ(t.params.band(1).chan, keq::channels::left); }},
        {501, [](Interaction& t) { EXPECT_EQ(t.params.band(1).trig, keq::trigger::sidechain); }},
    };
    std::function<void(int)> answer;
    display.presentMenu = [&](const juce::PopupMenu&, std::function<void(int)> done)
    { answer = std::move(done); };
    for (auto& c : cases)
    {
        // Rebuilds the starting state for each row, since earlier answers delete or alter bands.
        // Channel and trigger are not rewritten here, which works because the rows that change
        // them come last and check nothing else.
        bell(1, 500, 10);
        setBand(fx.proc, 1, {{"dyn", 1}, {"sat", 0}, {"range", -8}, {"slope", 0}, {"shape", 1}, {"auto", 1}});
        bell(2, 2000, 0);
        bell(5, 8000, 0);
        setParam(fx.proc, "autoamt", 50);
        // Bands 1 and 5 are selected, so the right click on band 1 keeps a group of two. That lets
        // results 4 and 5 show the difference between deleting one band and deleting the group.
        display.selMask = 0b100010;
        display.sel = 5;
        // Cleared so that a press which opens no menu fails the assertion below instead of reusing
        // the previous row's callback.
        answer = nullptr;
        press(node(1), popup);
        ASSERT_TRUE(answer) << c.result;
        answer(c.result);
        SCOPED_TRACE(c.result);
        c.check(*this);
    }
}

TEST_F(Interaction, MenuAnswerAfterTheDisplayIsGoneIsIgnored)
{
    bell(1, 500, 0);
    std::function<void(int)> answer;
    display.presentMenu = [&](const juce::PopupMenu&, std::function<void(int)> done)
    { answer = std::move(done); };
    press(node(1), popup);
    ASSERT_TRUE(answer);
    // The menu's callback outlives the display, as it can when an editor closes with a menu open.
    // The callback has to notice this by itself; answer 4 would otherwise delete band 1.
    owned.reset();
    answer(4);
    EXPECT_TRUE(params.band(1).on);
}

TEST(InteractionInEditor, DoubleClickShowsTheNewBandInThePanel)
{
    Fixture fx;
    EQEditor ed(fx.proc);
    // Clicks on empty graph, so band 0 is created, and the panel follows through the selection.
    // The second double-click lands on the new node, deletes the band and leaves the panel with
    // none, -1.
    doubleClickOn(ed.display, {300, 150});
    EXPECT_TRUE(ed.params.band(0).on);
    EXPECT_EQ(ed.bandPanel.band, 0);
    doubleClickOn(ed.display, ed.display.nodePos(0, ed.params.band(0)));
    EXPECT_FALSE(ed.params.band(0).on);
    EXPECT_EQ(ed.bandPanel.band, -1);
}

TEST(InteractionInEditor, FullGraphMessageOutlivesTheEditorTick)
{
    Fixture fx;
    EQEditor ed(fx.proc);
    for (int b = 0; b < keq::numBands; ++b)
        setBand(fx.proc, b, {{"freq", 60.0f * (float) (b + 1)}, {"on", 1}});
    doubleClickOn(ed.display, {700, 100});
    // The editor has no message at this point, so its tick hands the display an empty one, which
    // must not wipe the display's own text.
    ed.tick();
    EXPECT_EQ(ed.display.message, "Tutte le 8 bande sono in uso");

    ed.display.messageUntil = 1.0; // long past
    ed.tick();
    EXPECT_TRUE(ed.display.message.isEmpty());

    ed.message = "ANALISI annullata";
    // A minute ahead on the same clock, so the message cannot run out before the tick reads it.
    ed.messageUntil = juce::Time::getMillisecondCounterHiRes() + 60000.0;
    ed.tick();
    EXPECT_EQ(ed.display.message, "ANALISI annullata");
}
