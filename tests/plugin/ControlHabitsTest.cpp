// The hand habits of the knobs and the graph: resets, fine steps, the value
// bubble, keyboard nudges and deleting a node with the middle button.

#include "support/EditorTestSupport.h"
#include "support/UiEvents.h"

#include <cmath>
#include <memory>

using namespace edtest;
using namespace uitest;

namespace
{
// The 0 to 1 position of a parameter, which is what knob travel is measured in; raw() gives the
// same parameter in its real units.
float normalised(EQProcessor& p, const juce::String& id)
{
    return p.apvts.getParameter(id)->getValue();
}

float raw(EQProcessor& p, const juce::String& id)
{
    return p.apvts.getRawParameterValue(id)->load();
}

// In the component's own coordinates, as its mouse events are.
juce::Point<float> centreOf(juce::Component& c)
{
    return c.getLocalBounds().toFloat().getCentre();
}

// Three bands to work on: band 0 neutral at 1000 Hz, 0 dB and Q 1, so changes are easy to read
// off; band 1 as a bystander at 120 Hz; band 2 a cut at 30 Hz with slope 1.
struct Rig
{
    Rig()
    {
        proc.prepareToPlay(48000.0, 512);
        setBand(proc, 0, {{"type", 0}, {"freq", 1000}, {"gain", 0}, {"q", 1}, {"on", 1}});
        setBand(proc, 1, {{"type", 0}, {"freq", 120}, {"gain", 6}, {"q", 2}, {"on", 1}});
        setBand(proc, 2, {{"type", 3}, {"freq", 30}, {"slope", 1}, {"on", 1}});
        editor = std::make_unique<EQEditor>(proc);
        // The accumulator is static, so it outlives an editor. A remainder left by one test would
        // otherwise count towards the next one's slope step.
        EQDisplay::wheelAcc = 0.0f;
    }
    EQDisplay& display() { return editor->display; }
    // Worked out afresh from the current parameters, so a click aimed with it still lands after
    // the band has moved.
    juce::Point<float> node(int b) { return display().nodePos(b, editor->params.band(b)); }

    // Declared before the editor, which refers to it: members are destroyed in reverse order, so
    // the editor goes first.
    EQProcessor proc;
    std::unique_ptr<EQEditor> editor;
};

// Pairs a knob with the parameter it should be driving. The pointer is not owned and is valid only
// as long as the editor.
struct KnobCase
{
    const char* id;
    Knob* knob;
};

// The b1_ entries hold only while band 0 is the one shown, since the band panel's knobs serve
// whichever band is selected. Click its node before using the list.
std::vector<KnobCase> everyKnob(EQEditor& e)
{
    auto& b = e.bandPanel;
    auto& a = e.abPanel;
    return {{"autoamt", &e.amountKnob}, {"air", &e.colourKnob},       {"out", &e.outKnob},
            {"b1_freq", &b.freqKnob},   {"b1_gain", &b.gainKnob},     {"b1_q", &b.qKnob},
            {"b1_thr", &b.thrKnob},     {"b1_range", &b.rangeKnob},   {"b1_att", &b.attKnob},
            {"b1_rel", &b.relKnob},     {"b1_drive", &b.driveKnob},   {"ab_detlo", &a.detLoKnob},
            {"ab_dethi", &a.detHiKnob}, {"ab_zonelo", &a.zoneLoKnob}, {"ab_zonehi", &a.zoneHiKnob},
            {"ab_thr", &a.thrKnob},     {"ab_scthr", &a.scThrKnob},   {"ab_range", &a.rangeKnob},
            {"ab_hold", &a.holdKnob},   {"ab_rel", &a.relKnob}};
}
} // namespace

TEST(ControlHabits, CtrlClickAndDoubleClickResetEveryKnobToItsDefault)
{
    Rig r;
    // Every knob live: band 1 shown with its dynamics and saturation on, the
    // anti-bleed listening on the sidechain so its second threshold is enabled.
    setBand(r.proc, 0, {{"dyn", 1}, {"sat", 1}});
    // Selects band 0, so that the panel's knobs drive the b1_ parameters.
    click(r.display(), r.node(0));
    setParam(r.proc, "ab_mode", 1);
    // Called by hand so the panel takes up the new mode before the loop asks whether its knobs are
    // enabled.
    r.editor->abPanel.tick();

    for (const auto& c : everyKnob(*r.editor))
    {
        auto* param = r.proc.apvts.getParameter(c.id);
        const float def = param->getDefaultValue();
        auto& s = c.knob->slider;
        // A disabled slider ignores the mouse, so stop here with the knob's id and not with a
        // puzzling failed reset.
        ASSERT_TRUE(s.isEnabled()) << c.id;
        for (int way = 0; way < 2; ++way)
        {
            // Picks the far side of the default, at least 0.4 away: a default of 0.3 starts from
            // 0.9, one of 0.5 from 0.1. The reset is then always a visible change.
            param->setValueNotifyingHost(def < 0.5f ? 0.9f : 0.1f);
            // Must follow the line above, whose change could otherwise remain as a step of its
            // own. Now the reset is the only thing to undo.
            r.proc.history.clear();
            if (way == 0)
                click(s, centreOf(s), ctrl);
            else
                doubleClick(s, centreOf(s));
            EXPECT_NEAR(param->getValue(), def, 1e-6f)
                << c.id << (way == 0 ? " Ctrl+click" : " double-click");
            ASSERT_TRUE(r.proc.history.undo()) << c.id;
            EXPECT_NEAR(param->getValue(), def < 0.5f ? 0.9f : 0.1f, 1e-6f) << c.id << ": one step";
            EXPECT_FALSE(r.proc.history.canUndo()) << c.id;
        }
    }
}

TEST(ControlHabits, ShiftMakesKnobDragsAndWheelTurnsFine)
{
    Rig r;
    auto& s = r.editor->outKnob.slider;
    const auto c = centreOf(s);
    // The untouched position of the output. Each trial starts by setting 0.0, so the differences
    // are pure movement only as long as 0.0 is also the default.
    const float start = normalised(r.proc, "out");
    const auto moved = [&](juce::ModifierKeys keys, float dy)
    {
        setParam(r.proc, "out", 0.0f);
        drag(s, c, c + juce::Point<float>(0.0f, dy), keys);
        return normalised(r.proc, "out") - start;
    };
    // Upwards is negative y and raises the value: 40 of 250 px is 0.16 of the range.
    const float normal = moved(none, -40.0f);
    const float fine = moved(shift, -40.0f);
    EXPECT_NEAR(normal, 40.0f / 250.0f, 0.003f) << "a full turn is 250 px";
    EXPECT_NEAR(fine / normal, KnobSlider::fineFactor, 0.01f);

    // Shift pressed mid-drag scales only what follows: no jump.
    setParam(r.proc, "out", 0.0f);
    const auto held = juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier);
    // Built from single events because the modifier has to change halfway. The first 20 px count
    // in full and the next 20 by fineFactor; applying Shift to the whole distance would give 40 *
    // fineFactor and a jump back.
    s.mouseDown(mouse(s, c, held, c));
    s.mouseDrag(mouse(s, c + juce::Point<float>(0, -20), held, c));
    s.mouseDrag(
        mouse(s, c + juce::Point<float>(0, -40), held.withFlags(juce::ModifierKeys::shiftModifier), c));
    s.mouseUp(mouse(s, c + juce::Point<float>(0, -40), none, c));
    EXPECT_NEAR(normalised(r.proc, "out") - start, (20.0f + 20.0f * KnobSlider::fineFactor) / 250.0f, 0.003f);

    const auto turned = [&](juce::ModifierKeys keys)
    {
        setParam(r.proc, "out", 0.0f);
        wheel(s, c, 0.5f, keys);
        return normalised(r.proc, "out") - start;
    };
    const float notch = turned(none), fineNotch = turned(shift);
    // Makes sure a plain notch really moves the knob before it serves as the divisor below.
    EXPECT_GT(notch, 0.05f);
    EXPECT_NEAR(fineNotch / notch, KnobSlider::fineFactor, 0.01f);
}

TEST(ControlHabits, ShiftMakesTheWheelFineOverNodes)
{
    Rig r;
    auto& d = r.display();
    // The pointer is moved onto the node first, as a real hover would come before the wheel.
    d.mouseMove(mouse(d, r.node(0), none, r.node(0)));
    wheel(d, r.node(0), 0.2f);
    // The wheel scales Q exponentially: from 1, a turn of 0.2 gives e to the 0.32, about 1.38.
    EXPECT_NEAR(r.editor->params.band(0).q, std::exp(1.6f * 0.2f), 1e-4f);
    // Back to 1, so that the fine turn is measured from the same start and does not build on the
    // plain one.
    setParam(r.proc, "b1_q", 1.0f);
    wheel(d, r.node(0), 0.2f, shift);
    EXPECT_NEAR(r.editor->params.band(0).q, std::exp(1.6f * 0.2f * KnobSlider::fineFactor), 1e-4f);

    // Over a cut the fine notches add up more slowly to a slope step.
    d.mouseMove(mouse(d, r.node(2), none, r.node(2)));
    // Turns below a whole step are saved up. Three fine ones leave the slope at 1; three plain
    // ones of the same size then carry the total over to 2.
    for (int i = 0; i < 3; ++i)
        wheel(d, r.node(2), 0.1f, shift);
    EXPECT_EQ(r.editor->params.band(2).slope, 1);
    for (int i = 0; i < 3; ++i)
        wheel(d, r.node(2), 0.1f);
    EXPECT_EQ(r.editor->params.band(2).slope, 2);
}

TEST(ControlHabits, ADraggedKnobShowsItsValueInABubbleBesideIt)
{
    Rig r;
    click(r.display(), r.node(0));
    // One knob of the editor itself and one inside the band panel, so the placement is tried in
    // two different surroundings.
    for (Knob* k : {&r.editor->outKnob, &r.editor->bandPanel.gainKnob})
    {
        auto& s = k->slider;
        auto* parent = s.getParentComponent();
        ASSERT_NE(parent, nullptr);
        // The bubble is looked for among the slider's siblings. Hidden ones are left out, since a
        // bubble may exist without being shown.
        const auto bubbles = [&]
        {
            std::vector<juce::BubbleComponent*> out;
            for (auto* child : parent->getChildren())
                if (auto* b = dynamic_cast<juce::BubbleComponent*>(child); b != nullptr && b->isVisible())
                    out.push_back(b);
            return out;
        };
        EXPECT_TRUE(bubbles().empty());
        const auto c = centreOf(s);
        const auto held = juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier);
        s.mouseDown(mouse(s, c, held, c));
        s.mouseDrag(mouse(s, c + juce::Point<float>(0, -30), held, c));
        const auto shown = bubbles();
        ASSERT_EQ(shown.size(), 1u) << k->caption;
        const auto bubble = shown[0]->getBounds();
        // Both rectangles are in the parent's coordinates and can be compared directly. Shrinking
        // the dial by 6 px allows the bubble to graze its edge but not to cover it.
        EXPECT_FALSE(bubble.intersects(s.getBounds().reduced(6)))
            << k->caption << ": beside, not over the dial";
        // Beside means touching the dial's surroundings, however wide the value text makes it.
        EXPECT_TRUE(bubble.intersects(s.getBounds().expanded(12))) << k->caption << ": next to the dial";
        EXPECT_GT(bubble.getWidth(), 20) << k->caption << ": room for the value text";
        // Taken before the button is released, while the bubble is still up.
        save(r.editor->createComponentSnapshot(r.editor->getLocalBounds()),
             ("knob-bubble-" + k->caption).toRawUTF8());
        s.mouseUp(mouse(s, c + juce::Point<float>(0, -30), none, c));
        // No messages are delivered in between, so the bubble has to vanish in the mouse-up itself
        // and not on a later timer.
        EXPECT_TRUE(bubbles().empty()) << k->caption;
    }
}

TEST(ControlHabits, ArrowAndPageKeysNudgeTheSelectedNodes)
{
    // Steps as frequency ratios, a 24th and a 96th of an octave: from 1000 Hz they lead to about
    // 1029.3 and 1007.2 Hz.
    const double up24 = std::exp2(1.0 / 24.0), up96 = std::exp2(1.0 / 96.0);
    struct Case
    {
        const char* label;
        int key;
        juce::ModifierKeys mods;
        double freq, gain, q; // band 1 afterwards (from 1000 Hz, 0 dB, Q 1)
    };
    const Case cases[] = {
        {"right", juce::KeyPress::rightKey, none, 1000 * up24, 0, 1},
        {"left", juce::KeyPress::leftKey, none, 1000 / up24, 0, 1},
        {"shift right", juce::KeyPress::rightKey, shift, 1000 * up96, 0, 1},
        {"shift left", juce::KeyPress::leftKey, shift, 1000 / up96, 0, 1},
        {"up", juce::KeyPress::upKey, none, 1000, 0.5, 1},
        {"down", juce::KeyPress::downKey, none, 1000, -0.5, 1},
        {"shift up", juce::KeyPress::upKey, shift, 1000, 0.1, 1},
        {"shift down", juce::KeyPress::downKey, shift, 1000, -0.1, 1},
        {"page up", juce::KeyPress::pageUpKey, none, 1000, 0, 1.1},
        {"page down", juce::KeyPress::pageDownKey, none, 1000, 0, 1 / 1.1},
        // A quarter of the plain step, as the frequency's fine step is.
        {"shift page up", juce::KeyPress::pageUpKey, shift, 1000, 0, std::pow(1.1, 0.25)},
        {"shift page down", juce::KeyPress::pageDownKey, shift, 1000, 0, 1 / std::pow(1.1, 0.25)},
    };
    for (const auto& c : cases)
    {
        // A new rig for each key, because every expected value is reckoned from the same start.
        Rig r;
        click(r.display(), r.node(0));
        // Ctrl adds the cut to the selection where a plain click would replace it.
        click(r.display(), r.node(2), ctrl); // a cut in the group
        // A copy taken before the key press, to compare with afterwards.
        const auto cut = r.editor->params.band(2);
        EXPECT_TRUE(r.display().keyPressed(key(c.key, c.mods))) << c.label;
        const auto b = r.editor->params.band(0);
        EXPECT_NEAR(b.freq, c.freq, 0.05) << c.label;
        EXPECT_NEAR(b.gain, c.gain, 1e-4) << c.label;
        EXPECT_NEAR(b.q, c.q, 1e-4) << c.label;
        const auto after = r.editor->params.band(2);
        // Compared as a ratio, because a group moves by equal steps in octaves and not in Hz: the
        // right key takes the cut from 30 to about 30.9 Hz.
        EXPECT_NEAR(after.freq / cut.freq, c.freq / 1000.0, 1e-4) << c.label << ": the cut moves along";
        EXPECT_EQ(after.gain, cut.gain) << c.label << ": a cut has no gain to nudge";
        EXPECT_FLOAT_EQ(r.editor->params.band(1).freq, 120.0f) << c.label << ": unselected bands stay";
    }
}

TEST(ControlHabits, NudgeKeysStopAtTheLimitsAndLeaveOtherKeysAlone)
{
    Rig r;
    // Less than one step from each limit: unclamped, the first presses would give about 20480 Hz,
    // 24.3 dB and Q 19.25. The later rounds check that the values stay put once there.
    setBand(r.proc, 0, {{"freq", 19900}, {"gain", 23.8f}, {"q", 17.5f}});
    click(r.display(), r.node(0));
    for (int i = 0; i < 5; ++i)
        for (int k : {juce::KeyPress::rightKey, juce::KeyPress::upKey, juce::KeyPress::pageUpKey})
            r.display().keyPressed(key(k));
    const auto b = r.editor->params.band(0);
    EXPECT_FLOAT_EQ(b.freq, 20000.0f);
    EXPECT_FLOAT_EQ(b.gain, 24.0f);
    EXPECT_FLOAT_EQ(b.q, 18.0f);

    // Ctrl with an arrow is someone else's; so are the arrows with nothing selected.
    EXPECT_FALSE(r.display().keyPressed(key(juce::KeyPress::leftKey, ctrl)));
    // Escape empties the selection, after which the same arrow has nothing to move and must be
    // passed on as well.
    r.display().keyPressed(key(juce::KeyPress::escapeKey));
    EXPECT_FALSE(r.display().keyPressed(key(juce::KeyPress::leftKey)));
    EXPECT_FLOAT_EQ(r.editor->params.band(0).freq, 20000.0f);
}

TEST(ControlHabits, TheMiddleButtonDeletesANodeAndNothingElse)
{
    Rig r;
    auto& d = r.display();
    // Selects a node other than the one deleted later, so a change of selection can be noticed in
    // both halves of the test.
    click(d, r.node(1));
    std::vector<float> before;
    for (auto* p : r.proc.getParameters())
        before.push_back(p->getValue());

    // On empty space it does nothing, the selection included.
    const juce::Point<float> empty{d.xForFreq(6000), d.yForDb(-15)};
    d.mouseDown(mouse(d, empty, middle, empty));
    d.mouseUp(mouse(d, empty, none, empty));
    EXPECT_EQ(d.sel, 1);
    std::vector<float> same;
    for (auto* p : r.proc.getParameters())
        same.push_back(p->getValue());
    // Compares every parameter exactly, so even a band quietly created at the empty spot would
    // show.
    EXPECT_EQ(same, before);

    // Node 0 is not the selected one: the button acts on the node under the pointer, not on the
    // selection.
    d.mouseDown(mouse(d, r.node(0), middle, r.node(0)));
    d.mouseUp(mouse(d, r.node(0), none, r.node(0)));
    EXPECT_FALSE(r.editor->params.band(0).on);
    EXPECT_TRUE(r.editor->params.band(1).on);
    // Deleting also clears the selection, although the selected band 1 is still on.
    EXPECT_EQ(d.sel, -1);
    // Deleting means switching the band off, and its auto flag has to be off as well.
    EXPECT_EQ(raw(r.proc, "b1_auto"), 0.0f);
}
