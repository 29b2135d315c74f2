// Undo and redo of what the user does in the editor, driven through the real
// components with synthesized input.

#include "support/EditorTestSupport.h"
#include "support/TempHome.h"
#include "support/UiEvents.h"

#include "dsp/Maths.h"
#include "presets/PresetFiles.h"

#include <cmath>
#include <functional>
#include <memory>

using namespace edtest;
using namespace uitest;

namespace
{
constexpr double fs = 48000.0;
// One block per editor tick: 1600 samples at 48 kHz last a thirtieth of a second.
constexpr int tickSamples = 1600;

// Everything an undo step may have to put back.
struct Shot
{
    // Normalised values in the processor's parameter order, the form in which
    // setValueNotifyingHost takes them back.
    std::vector<float> values;
    juce::String inst, target;
    int live = 0;
    std::vector<float> other;
};

Shot shotOf(EQProcessor& p)
{
    Shot s;
    for (auto* param : p.getParameters())
        s.values.push_back(param->getValue());
    // These two are properties of the state tree and not parameters, so the loop above misses
    // them. A property that is absent reads as an empty string.
    s.inst = p.apvts.state["ab_inst"].toString();
    s.target = p.apvts.state["target"].toString();
    s.live = p.compareSlots.live();
    s.other = p.compareSlots.other().values;
    return s;
}

// The differences of two shots, by name; empty when they are equal.
juce::String diff(EQProcessor& p, const Shot& a, const Shot& b)
{
    juce::StringArray out;
    // The comparison is exact on purpose, as an undo has to bring back the very same float and not
    // one close to it. The processor is used only to name the parameters.
    for (size_t i = 0; i < a.values.size() && i < b.values.size(); ++i)
        if (a.values[i] != b.values[i])
            out.add(p.getParameters()[(int) i]->getName(64) + " " + juce::String(a.values[i], 7) + " vs " +
                    juce::String(b.values[i], 7));
    if (a.inst != b.inst)
        out.add("ab_inst " + a.inst + " vs " + b.inst);
    if (a.target != b.target)
        out.add("target " + a.target + " vs " + b.target);
    if (a.live != b.live)
        out.add("live slot");
    if (a.other != b.other)
        out.add("other slot");
    return out.joinIntoString("; ");
}

// Deterministic noise with a ringing tone, for a whole listening run.
float signalAt(long long n)
{
    // The noise is hashed from the sample index alone, with unsigned arithmetic that wraps by
    // definition. The same n therefore gives the same sample whatever the block layout, and no
    // generator state has to be carried along.
    unsigned x = (unsigned) n * 2654435761u ^ 40503u;
    x ^= x >> 15;
    x *= 2246822519u;
    x ^= x >> 13;
    const double noise = (double) x / 4294967295.0 * 2.0 - 1.0;
    return (float) (0.05 * noise + 0.3 * std::sin(2.0 * keq::pi * 250.0 * (double) n / fs));
}

// An editor over a setting with something to edit: a bell (band 1), an AUTO
// bell (band 2) and a low cut (band 3), written as host automation would.
struct Rig
{
    Rig()
    {
        // The setting is written before the editor exists, so the editor opens on these bands.
        proc.prepareToPlay(fs, tickSamples);
        setBand(proc, 0, {{"type", 0}, {"freq", 200}, {"gain", -4}, {"q", 1}, {"on", 1}});
        setBand(proc, 1,
                {{"type", 0}, {"freq", 2500}, {"gain", 5}, {"q", 2}, {"range", -3}, {"auto", 1}, {"on", 1}});
        setBand(proc, 2, {{"type", 3}, {"freq", 40}, {"on", 1}});
        setParam(proc, "out", 4.0f);
        setParam(proc, "autoamt", 50.0f);
        editor = std::make_unique<EQEditor>(proc);
        // This counter is static and outlives each editor, so a fraction of a wheel notch left by
        // one test would otherwise count in the next.
        EQDisplay::wheelAcc = 0.0f;
    }

    EQDisplay& display() { return editor->display; }
    BandPanel& panel() { return editor->bandPanel; }
    // Computed from the current parameters at each call, so after a drag it gives the place where
    // the node now is.
    juce::Point<float> node(int b) { return display().nodePos(b, editor->params.band(b)); }
    juce::Point<float> centre(juce::Component& c) { return c.getLocalBounds().toFloat().getCentre(); }

    void selectNode(int b) { click(display(), node(b)); }

    // Processes one block and then ticks the editor, in turn. The count of played samples runs on
    // between calls, so the signal continues without a jump.
    void play(int ticks)
    {
        for (int t = 0; t < ticks; ++t)
        {
            juce::AudioBuffer<float> buffer(2, tickSamples);
            for (int i = 0; i < tickSamples; ++i)
                for (int c = 0; c < 2; ++c)
                    buffer.setSample(c, i, signalAt(played + i));
            played += tickSamples;
            juce::MidiBuffer midi;
            proc.processBlock(buffer, midi);
            editor->tick();
        }
    }

    // The order of these members matters: the temporary home is made before the processor and
    // outlives it, and the editor, which refers to the processor, is destroyed before it.
    TempHome home;
    EQProcessor proc;
    std::unique_ptr<EQEditor> editor;
    long long played = 0;
};

// A row of the table below. prepare may be null, and its steps are cleared from the history before
// act runs; act has to leave exactly one step and change something that a Shot records.
struct Action
{
    const char* label;
    std::function<void(Rig&)> prepare; // not part of the step
    std::function<void(Rig&)> act;     // exactly one step
};

const Action actions[] = {
    {"node drag", nullptr,
     [](Rig& r) { drag(r.display(), r.node(0), r.node(0) + juce::Point<float>(90, -50)); }},
    {"group drag",
     [](Rig& r)
     {
         // The plain click selects the first node and the Ctrl+click adds the second, so the drag
         // moves two bands and must still undo as one step.
         r.selectNode(0);
         click(r.display(), r.node(1), ctrl);
     },
     [](Rig& r) { drag(r.display(), r.node(0), r.node(0) + juce::Point<float>(-40, 30)); }},
    {"header knob drag", nullptr,
     [](Rig& r)
     {
         auto& s = r.editor->outKnob.slider;
         drag(s, r.centre(s), r.centre(s) + juce::Point<float>(10, -40));
     }},
    {"band panel knob drag", [](Rig& r) { r.selectNode(0); },
     [](Rig& r)
     {
         // The panel edits the selected band, which is why the node is selected in prepare.
         auto& s = r.panel().gainKnob.slider;
         drag(s, r.centre(s), r.centre(s) + juce::Point<float>(0, -60));
     }},
    {"band panel combo", [](Rig& r) { r.selectNode(0); },
     [](Rig& r) { r.panel().typeBox.setSelectedId(3, juce::sendNotificationSync); }},
    {"band panel Canali", [](Rig& r) { r.selectNode(0); },
     [](Rig& r) { r.panel().chanBox.setSelectedId(3, juce::sendNotificationSync); }},
    {"band panel Innesco",
     [](Rig& r)
     {
         // The switch is turned on beforehand, so that only the change in the combo box is left to
         // be the step.
         r.selectNode(0);
         r.panel().dynButton.setToggleState(true, juce::sendNotificationSync);
     },
     [](Rig& r) { r.panel().trigBox.setSelectedId(2, juce::sendNotificationSync); }},
    {"context menu Canali", nullptr,
     [](Rig& r)
     {
         // Replaces the showing of the menu with a function that answers at once with an item id,
         // so the press alone carries out the command and no window opens.
         r.display().presentMenu = [](const juce::PopupMenu&, std::function<void(int)> done) { done(404); };
         r.display().mouseDown(mouse(r.display(), r.node(0), popup, r.node(0)));
     }},
    {"band panel switch", [](Rig& r) { r.selectNode(0); },
     [](Rig& r) { r.panel().dynButton.setToggleState(true, juce::sendNotificationSync); }},
    {"double-click add", nullptr,
     [](Rig& r) {
         doubleClick(r.display(), {r.display().xForFreq(5000), r.display().yForDb(6)});
     }},
    {"double-click delete", nullptr, [](Rig& r) { doubleClick(r.display(), r.node(0)); }},
    {"middle-click delete", nullptr,
     [](Rig& r)
     {
         r.display().mouseDown(mouse(r.display(), r.node(1), middle, r.node(1)));
         r.display().mouseUp(mouse(r.display(), r.node(1), none, r.node(1)));
     }},
    {"context menu Dinamica", nullptr,
     [](Rig& r)
     {
         r.display().presentMenu = [](const juce::PopupMenu&, std::function<void(int)> done) { done(1); };
         r.display().mouseDown(mouse(r.display(), r.node(0), popup, r.node(0)));
     }},
    {"context menu type", nullptr,
     [](Rig& r)
     {
         r.display().presentMenu = [](const juce::PopupMenu&, std::function<void(int)> done) { done(102); };
         r.display().mouseDown(mouse(r.display(), r.node(0), popup, r.node(0)));
     }},
    {"Elimina 2 bande",
     [](Rig& r)
     {
         // Selects two bands, so that one press of the button has to delete both within a single
         // step.
         r.selectNode(0);
         click(r.display(), r.node(1), ctrl);
     },
     [](Rig& r) { r.panel().deleteButton.onClick(); }},
    {"Delete key on a group",
     [](Rig& r)
     {
         r.selectNode(0);
         click(r.display(), r.node(2), ctrl);
     },
     [](Rig& r) { r.display().keyPressed(key(juce::KeyPress::deleteKey)); }},
    {"Azzera auto", nullptr, [](Rig& r) { r.editor->clearButton.onClick(); }},
    {"Rendi manuale", [](Rig& r) { r.selectNode(1); }, [](Rig& r) { r.panel().manualButton.onClick(); }},
    {"wheel burst over a node",
     [](Rig& r) { r.display().mouseMove(mouse(r.display(), r.node(0), none, r.node(0))); },
     [](Rig& r)
     {
         // Three wheel events sent back to back must merge into one step.
         for (float dy : {0.2f, 0.2f, 0.1f})
             wheel(r.display(), r.node(0), dy);
     }},
    {"arrow key burst", [](Rig& r) { r.selectNode(0); },
     [](Rig& r)
     {
         // Different keys still make a single burst, and each key must be reported as used.
         for (int k : {juce::KeyPress::rightKey, juce::KeyPress::rightKey, juce::KeyPress::upKey,
                       juce::KeyPress::pageUpKey})
             EXPECT_TRUE(r.display().keyPressed(key(k)));
     }},
    {"knob Ctrl+click reset", [](Rig& r) { r.selectNode(0); },
     [](Rig& r) { click(r.panel().gainKnob.slider, r.centre(r.panel().gainKnob.slider), ctrl); }},
    {"knob double-click reset", nullptr,
     [](Rig& r) { doubleClick(r.editor->outKnob.slider, r.centre(r.editor->outKnob.slider)); }},
    {"knob wheel burst", nullptr,
     [](Rig& r)
     {
         auto& s = r.editor->colourKnob.slider;
         for (int i = 0; i < 4; ++i)
             wheel(s, r.centre(s), 0.3f);
     }},
    {"anti-bleed instrument", nullptr,
     [](Rig& r) { r.editor->abPanel.instrumentBox.setSelectedId(4, juce::sendNotificationSync); }},
    {"target choice", nullptr,
     [](Rig& r) { r.editor->targetBox.setSelectedId(3, juce::sendNotificationSync); }},
    {"A/B: copy A into B", [](Rig& r) { r.editor->editBar.bButton.onClick(); },
     [](Rig& r) { r.editor->editBar.copyButton.onClick(); }},
    {"loading a sound",
     [](Rig& r)
     {
         // Saves a sound with one more band and a target, then puts the old setting back by hand.
         // The load that follows has to change parameters and a state property in the same step.
         auto& p = r.proc;
         const auto old = shotOf(p);
         setBand(p, 5, {{"on", 1}, {"freq", 700}, {"gain", 9}});
         p.apvts.state.setProperty("target", 2, nullptr);
         ASSERT_TRUE(kessopresets::save(p, "Kesso-Morvane EQ", "Prova"));
         // Written without gestures, as automation would be; the test clears the history
         // afterwards in any case.
         for (size_t i = 0; i < old.values.size(); ++i)
             p.getParameters()[(int) i]->setValueNotifyingHost(old.values[i]);
         // With the property gone, the setting before the load carries no target, so the one
         // stored in the sound shows up as a difference.
         p.apvts.state.removeProperty("target", nullptr);
     },
     [](Rig& r) { r.editor->presetButton->handleMenuResult(100, {"Prova"}, {}); }},
    {"whole AUTO-CORREZIONE run", [](Rig& r) { r.play(6); },
     [](Rig& r)
     {
         r.editor->learnButton.onClick();
         // 400 ticks are about 13.3 seconds of sound, within which the run has to end by itself.
         // Whatever it wrote on the way must undo as one step.
         r.play(400);
         EXPECT_FALSE(r.editor->listeningRun.listening);
     }},
};
} // namespace

TEST(EditHistory, EveryActionIsOneStepUndoneAndRedoneExactly)
{
    // The row number picks the ways in. Row 4 undoes with Ctrl+Z (4 % 2 = 0) and redoes with
    // Ctrl+Y (4 % 3 = 1), and six rows in a sequence cover every pairing. Inserting a row shifts
    // the pairings of those after it.
    int n = 0;
    for (const auto& a : actions)
    {
        // A fresh processor and editor for each row, so no action starts from what another left
        // behind.
        Rig r;
        if (a.prepare)
            a.prepare(r);
        // Drops what prepare recorded; the tick then lets the buttons follow the empty history.
        r.proc.history.clear();
        r.editor->tick();
        ASSERT_FALSE(r.editor->editBar.undoButton.isEnabled()) << a.label;

        const auto before = shotOf(r.proc);
        a.act(r);
        r.editor->tick();
        const auto after = shotOf(r.proc);
        // Without this, an action that did nothing would pass every comparison below.
        ASSERT_NE(diff(r.proc, before, after), "") << a.label << ": the action changed nothing";
        EXPECT_TRUE(r.editor->editBar.undoButton.isEnabled()) << a.label;
        EXPECT_FALSE(r.editor->editBar.redoButton.isEnabled()) << a.label;

        // Alternate the ways in: Ctrl+Z, the button.
        if (n % 2 == 0)
            EXPECT_TRUE(r.editor->keyPressed(key('z', ctrl))) << a.label;
        else
            r.editor->editBar.undoButton.onClick();
        EXPECT_EQ(diff(r.proc, shotOf(r.proc), before), "") << a.label << " undone";
        // The values are back after one undo, so anything still left to undo would mean that the
        // action had been filed in several steps.
        EXPECT_FALSE(r.proc.history.canUndo()) << a.label << ": more than one step";
        // The buttons are looked at only after a tick, while the history itself is asked directly.
        r.editor->tick();
        EXPECT_FALSE(r.editor->editBar.undoButton.isEnabled()) << a.label;
        EXPECT_TRUE(r.editor->editBar.redoButton.isEnabled()) << a.label;

        // Ctrl+Shift+Z, Ctrl+Y, the button.
        if (n % 3 == 0)
            EXPECT_TRUE(r.editor->keyPressed(key('z', ctrl.withFlags(juce::ModifierKeys::shiftModifier))));
        else if (n % 3 == 1)
            EXPECT_TRUE(r.editor->keyPressed(key('y', ctrl)));
        else
            r.editor->editBar.redoButton.onClick();
        EXPECT_EQ(diff(r.proc, shotOf(r.proc), after), "") << a.label << " redone";
        EXPECT_FALSE(r.proc.history.canRedo()) << a.label;

        // And back once more: an undone redo lands on the same values.
        r.proc.history.undo();
        // A redo could restore the values and yet store a wrong step for the way back; this second
        // undo would show it.
        EXPECT_EQ(diff(r.proc, shotOf(r.proc), before), "") << a.label << " undone again";
        ++n;
    }
}

TEST(EditHistory, UndoWritesThroughGesturesSoTheHostRecordsIt)
{
    Rig r;
    // The drag is purely horizontal, so only the frequency changes and the counts below can be
    // exact.
    drag(r.display(), r.node(0), r.node(0) + juce::Point<float>(50, 0));

    // Counts what a host would be told. It is attached after the drag, so that the drag's own
    // gestures stay out of the counts.
    struct Gestures : juce::AudioProcessorListener
    {
        void audioProcessorParameterChanged(juce::AudioProcessor*, int, float) override { ++sets; }
        void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails&) override {}
        void audioProcessorParameterChangeGestureBegin(juce::AudioProcessor*, int) override { ++begins; }
        void audioProcessorParameterChangeGestureEnd(juce::AudioProcessor*, int) override { ++ends; }
        int sets = 0, begins = 0, ends = 0;
    } g;
    r.proc.addListener(&g);
    ASSERT_TRUE(r.proc.history.undo());
    // The listener is a local that is destroyed before the processor, so it has to be detached
    // first.
    r.proc.removeListener(&g);
    EXPECT_EQ(g.sets, 1) << "only the frequency moved";
    EXPECT_EQ(g.begins, 1);
    EXPECT_EQ(g.ends, 1);
    EXPECT_FALSE(r.proc.history.canUndo()) << "the undo's own writes are no new step";
}

TEST(EditHistory, KeepsAtLeastTwoHundredSteps)
{
    EQProcessor p;
    auto* out = p.apvts.getParameter("out");
    // Each call is a complete gesture and so a step of its own. The values run from -19.9 to 10.0
    // in steps of 0.1, so the value left at the end tells how many steps were undone.
    const auto write = [&](int i)
    {
        out->beginChangeGesture();
        out->setValueNotifyingHost(out->convertTo0to1(-20.0f + 0.1f * (float) i));
        out->endChangeGesture();
    };
    for (int i = 1; i <= 300; ++i)
        write(i);

    int undone = 0;
    while (p.history.undo())
        ++undone;
    // Both ends are checked. If 200 of the 300 steps could be undone, the first 100 stay in effect
    // and the value is -20 + 10 = -10.
    EXPECT_GE(undone, 200);
    EXPECT_LE(undone, EditHistory::maxSteps) << "the history is bounded";
    // The oldest steps kept are the latest ones: undoing them all leaves the value
    // of the step just before the first one kept.
    EXPECT_NEAR(p.apvts.getRawParameterValue("out")->load(), -20.0f + 0.1f * (float) (300 - undone), 1e-4);
}

TEST(EditHistory, BurstsMergeOnlyInsideTheWindow)
{
    Rig r;
    double now = 1000.0;
    // The history takes its time from this variable, so the gaps are exact and do not depend on
    // how fast the test runs.
    r.proc.history.clock = [&] { return now; };
    // The pointer has to rest on the node before the wheel turns, as in the wheel row of the table
    // above.
    r.display().mouseMove(mouse(r.display(), r.node(0), none, r.node(0)));
    const float q0 = r.editor->params.band(0).q;

    const auto notch = [&](double at)
    {
        now = at;
        wheel(r.display(), r.node(0), 0.1f);
    };
    notch(1000.0);
    notch(1300.0);
    // This notch comes 790 ms after the first, so the window is measured from the latest notch and
    // not from the start of the burst.
    notch(1790.0); // 490 ms after the one before: still the same burst
    const float q3 = r.editor->params.band(0).q;
    // The gap is 610 ms here, so the first undo must take back this notch alone and the second the
    // three before it.
    notch(2400.0); // a pause: a new step
    ASSERT_TRUE(r.proc.history.undo());
    EXPECT_FLOAT_EQ(r.editor->params.band(0).q, q3);
    ASSERT_TRUE(r.proc.history.undo());
    EXPECT_FLOAT_EQ(r.editor->params.band(0).q, q0);
    EXPECT_FALSE(r.proc.history.canUndo());

    // The same gap on another node, or after an undo, never merges.
    r.proc.history.clear();
    r.display().mouseMove(mouse(r.display(), r.node(1), none, r.node(1)));
    notch(5000.0);
    r.display().mouseMove(mouse(r.display(), r.node(0), none, r.node(0)));
    // Only 100 ms after the last notch, well inside the window, yet it is a second step because
    // the pointer is on another node.
    notch(5100.0);
    ASSERT_TRUE(r.proc.history.undo());
    ASSERT_TRUE(r.proc.history.undo());
    EXPECT_FALSE(r.proc.history.canUndo());
}

TEST(EditHistory, SurvivesClosingAndReopeningTheEditor)
{
    Rig r;
    const auto before = shotOf(r.proc);
    drag(r.display(), r.node(0), r.node(0) + juce::Point<float>(70, 20));
    const auto after = shotOf(r.proc);
    // The steps are kept by the processor, so destroying the editor must not lose them.
    r.editor.reset();

    r.editor = std::make_unique<EQEditor>(r.proc);
    r.editor->tick();
    EXPECT_TRUE(r.editor->editBar.undoButton.isEnabled());
    EXPECT_TRUE(r.editor->keyPressed(key('z', ctrl)));
    EXPECT_EQ(diff(r.proc, shotOf(r.proc), before), "");
    r.editor.reset();
    r.editor = std::make_unique<EQEditor>(r.proc);
    // Sent without a tick first: the shortcut has to work from the history itself, even while the
    // new editor's buttons have not been refreshed.
    EXPECT_TRUE(r.editor->keyPressed(key('y', ctrl)));
    EXPECT_EQ(diff(r.proc, shotOf(r.proc), after), "");
}

TEST(EditHistory, HostStatesClearItAndHostAutomationIsNotRecorded)
{
    Rig r;
    // Automation moves values without gestures.
    setParam(r.proc, "b1_freq", 900.0f);
    setParam(r.proc, "out", -7.0f);
    EXPECT_FALSE(r.proc.history.canUndo());

    drag(r.display(), r.node(0), r.node(0) + juce::Point<float>(30, 30));
    // Undoing and then dragging again puts the history through both conditions, something to redo
    // and something to undo, before the state arrives.
    r.proc.history.undo();
    ASSERT_TRUE(r.proc.history.canRedo());
    drag(r.display(), r.node(0), r.node(0) + juce::Point<float>(30, 30));
    ASSERT_TRUE(r.proc.history.canUndo());

    juce::MemoryBlock state;
    // A second, untouched processor supplies a state that differs from the edited one.
    EQProcessor other;
    other.getStateInformation(state);
    r.proc.setStateInformation(state.getData(), (int) state.getSize());
    EXPECT_FALSE(r.proc.history.canUndo());
    EXPECT_FALSE(r.proc.history.canRedo());
    r.editor->tick();
    EXPECT_FALSE(r.editor->editBar.undoButton.isEnabled());
    EXPECT_FALSE(r.editor->editBar.redoButton.isEnabled());

    // A sound a host loads as its program clears it too.
    drag(r.display(), r.node(0), r.node(0) + juce::Point<float>(30, 30));
    // The loaded state sets band 1 as the other processor had it, so it is switched on to give the
    // next drag a node to hold.
    setBand(r.proc, 0, {{"on", 1}});
    drag(r.display(), r.node(0), r.node(0) + juce::Point<float>(30, 30));
    ASSERT_TRUE(r.proc.history.canUndo());
    // Hosts have two ways of handing over a state, and this is the one for a single program; it
    // must clear the history just as the other does.
    r.proc.setCurrentProgramStateInformation(state.getData(), (int) state.getSize());
    EXPECT_FALSE(r.proc.history.canUndo());

    // A blob that is not a state changes nothing and keeps the history.
    drag(r.display(), r.node(0), r.node(0) + juce::Point<float>(30, 30));
    setBand(r.proc, 0, {{"on", 1}});
    drag(r.display(), r.node(0), r.node(0) + juce::Point<float>(30, 30));
    ASSERT_TRUE(r.proc.history.canUndo());
    // The rest of the 16 bytes are zeros, and all of them are passed on.
    const char junk[16] = "not a state";
    r.proc.setStateInformation(junk, (int) sizeof(junk));
    EXPECT_TRUE(r.proc.history.canUndo());
}

TEST(EditHistory, KeysOtherThanTheShortcutsAreLeftAlone)
{
    Rig r;
    drag(r.display(), r.node(0), r.node(0) + juce::Point<float>(30, 30));
    // The shortcuts match on the exact modifiers: Ctrl+Shift goes with Z but not with Y. Returning
    // false lets JUCE offer the key to other components.
    for (const auto& k : {key('z'), key('z', shift), key('y'),
                          key('y', ctrl.withFlags(juce::ModifierKeys::shiftModifier)), key('x', ctrl)})
        EXPECT_FALSE(r.editor->keyPressed(k)) << k.getTextDescription();
    // Refusing a key must also leave the history as it was, with the drag still there to undo.
    EXPECT_TRUE(r.proc.history.canUndo());
    EXPECT_FALSE(r.proc.history.canRedo());
}

TEST(EditHistory, TheButtonsSitInTheToolbarRowClearOfEveryOtherControl)
{
    EQProcessor p;
    EQEditor e(p);
    const auto bar = e.editBar.getBounds();
    // The plot rectangle is measured inside the display, so the display's own x is added before
    // comparing it with the bar.
    const auto d = e.display.getBounds();
    // In the graph's toolbar row, left of the level labels.
    EXPECT_EQ(bar.getY(), e.analyzerBox.getY());
    EXPECT_EQ(bar.getHeight(), e.analyzerBox.getHeight());
    EXPECT_LE(bar.getRight(), d.getX() + (int) e.display.plot.getRight());
    EXPECT_GT(bar.getX(), d.getX() + (int) e.display.plot.getCentreX() + 48) << "clear of the bypass badge";
    for (auto* c : e.main.getChildren())
    {
        // The bar lies over the display, so that overlap is expected, and hidden controls may
        // share its place.
        if (c != &e.editBar && c != &e.display && c->isVisible())
        {
            EXPECT_FALSE(c->getBounds().intersects(bar)) << c->getComponentID() << " " << c->getName();
        }
    }
    for (auto* b : e.editBar.getChildren())
    {
        EXPECT_TRUE(e.editBar.getLocalBounds().contains(b->getBounds()));
        EXPECT_GE(b->getWidth(), 22) << "a comfortable target";
    }
}

TEST(EditHistory, AKnobLeftHeldAsTheWindowClosesDoesNotJamTheHistory)
{
    Rig r;
    auto& s = r.editor->outKnob.slider;
    const auto c = s.getLocalBounds().toFloat().getCentre();
    const auto held = juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier);
    const float out0 = r.proc.apvts.getParameter("out")->getValue();
    // Press and drag without a release, which leaves the knob's gesture open when the editor goes
    // away.
    s.mouseDown(mouse(s, c, held, c));
    s.mouseDrag(mouse(s, c + juce::Point<float>(0, -50), held, c));
    const float out1 = r.proc.apvts.getParameter("out")->getValue();
    ASSERT_NE(out1, out0);
    r.editor.reset(); // no mouse-up ever comes

    r.editor = std::make_unique<EQEditor>(r.proc);
    // Read from the new editor before the drag, to show later that one undo takes back the
    // frequency and nothing else.
    const auto f0 = r.editor->params.band(0).freq;
    drag(r.display(), r.node(0), r.node(0) + juce::Point<float>(80, 0));
    ASSERT_NE(r.editor->params.band(0).freq, f0);
    ASSERT_TRUE(r.proc.history.undo());
    EXPECT_EQ(r.editor->params.band(0).freq, f0) << "the drag is a step of its own";
    // The knob's value must survive the first undo. If the open gesture had swallowed the drag,
    // both would have gone back together.
    EXPECT_EQ(r.proc.apvts.getParameter("out")->getValue(), out1);
    ASSERT_TRUE(r.proc.history.undo());
    EXPECT_EQ(r.proc.apvts.getParameter("out")->getValue(), out0) << "the held knob's turn was filed";
    EXPECT_FALSE(r.proc.history.canUndo());

    // A gesture some control never ends does not keep a host's state from clearing it.
    drag(r.display(), r.node(0), r.node(0) + juce::Point<float>(80, 0));
    // Opened straight on the parameter with no control behind it, so nothing in the editor can
    // close it.
    r.proc.apvts.getParameter("air")->beginChangeGesture();
    juce::MemoryBlock state;
    r.proc.getStateInformation(state);
    r.proc.setStateInformation(state.getData(), (int) state.getSize());
    EXPECT_FALSE(r.proc.history.canUndo());
    // Gives the begin above its matching end, as JUCE expects gestures to come in pairs.
    r.proc.apvts.getParameter("air")->endChangeGesture();
}
