/*
 * Drives a real editor with hand-made mouse events and checks which listening mode the processor's
 * Monitoring ends up in: one band alone, the anti-bleed's removed or detector signal, or the
 * comparison. Clicks and drags must change Monitoring at once, while the lit state of the buttons
 * is checked after a tick(), which brings them in line with it. The modes live in the processor,
 * not in an editor, so the tests also cover what happens to them when editors close. The last test
 * follows an auditioned band through to the drawn spectrum.
 */
#include "editor/EditorSnapshot.h"
#include "support/EditorTestSupport.h"
#include "support/TestParams.h"

#include <cmath>
#include <string>
#include <vector>

using namespace edtest;
using testsupport::setBand;

namespace
{
// `down` is where the button was pressed, which JUCE measures drag distances from, so each event
// of one drag must pass the same point. Component `c` is both the receiver and the originator, and
// positions are in its coordinates.
juce::MouseEvent mouseEvent(juce::Component& c, juce::Point<float> p, juce::ModifierKeys mods,
                            juce::Point<float> down)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), p, mods,
                            juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c, now,
                            down, now, 1, false);
}

// A left click at the centre of a component, as the mouse would deliver it.
void click(juce::Component& c)
{
    const auto p = c.getLocalBounds().getCentre().toFloat();
    const juce::ModifierKeys left(juce::ModifierKeys::leftButtonModifier);
    c.mouseDown(mouseEvent(c, p, left, p));
    c.mouseUp(mouseEvent(c, p, {}, p));
}

// JUCE's command modifier is Ctrl on Windows and Linux and Cmd on macOS.
const juce::ModifierKeys leftButton(juce::ModifierKeys::leftButtonModifier),
    ctrlDrag(juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::commandModifier),
    popup(juce::ModifierKeys::rightButtonModifier);

// The editor is declared after the fixture whose processor it refers to, so it is destroyed first.
// `listen` refers to the processor's own object and stays valid after ed.reset().
struct ListenEditor : ::testing::Test
{
    Fixture fx;
    std::unique_ptr<EQEditor> ed = std::make_unique<EQEditor>(fx.proc);
    Monitoring& listen = fx.proc.monitoring;

    void bell(int b, float freq)
    {
        setBand(fx.proc, b, {{"on", 1}, {"type", 0}, {"freq", freq}, {"gain", 6}, {"q", 2}});
    }
    // Calls the panel's selection callback directly; -1 shows no band.
    void show(int b) { ed->bandPanel.onSelect(b); }
    // Computed from the current parameters, so it has to be asked for again once a drag has moved
    // the band.
    juce::Point<float> node(int b) { return ed->display.nodePos(b, ed->params.band(b)); }
};

// The toggle speaks for the band on show, not for whether something is being heard. Clicking it
// for another band moves the audition there, and clicking it for the heard band ends it.
TEST_F(ListenEditor, PanelToggleHearsTheShownBandAndLightsForItOnly)
{
    bell(2, 1000);
    bell(4, 4000);
    show(2);
    auto& button = ed->bandPanel.soloButton;
    EXPECT_TRUE(button.isVisible());
    click(button);
    EXPECT_EQ(listen.auditionedBand(), 2);
    ed->tick();
    EXPECT_TRUE(button.getToggleState());

    show(4); // another band's panel: its toggle is dark until clicked
    ed->tick();
    EXPECT_FALSE(button.getToggleState());
    EXPECT_EQ(listen.auditionedBand(), 2);
    click(button);
    EXPECT_EQ(listen.auditionedBand(), 4);
    // No tick() runs between these two clicks: the second must switch off without waiting for the
    // button to be refreshed.
    click(button);
    EXPECT_EQ(listen.auditionedBand(), -1);

    show(-1);
    EXPECT_FALSE(button.isVisible());
}

TEST_F(ListenEditor, ContextMenuItemTogglesTheAudition)
{
    bell(1, 700);
    std::function<void(int)> answer;
    juce::StringArray items;
    // Stands in for showing the menu: it notes item 7, with a star if ticked, and keeps the
    // callback so that the test can choose an item later.
    ed->display.presentMenu = [&](const juce::PopupMenu& m, std::function<void(int)> done)
    {
        items.clear();
        for (juce::PopupMenu::MenuItemIterator it(m); it.next();)
            if (it.getItem().itemID == 7)
                items.add(it.getItem().text + (it.getItem().isTicked ? " *" : ""));
        answer = std::move(done);
    };
    ed->display.mouseDown(mouseEvent(ed->display, node(1), popup, node(1)));
    ASSERT_TRUE(answer);
    EXPECT_EQ(items.joinIntoString("|"), "SOLO (solo questa banda)");
    answer(7);
    EXPECT_EQ(listen.auditionedBand(), 1);
    ed->tick();
    EXPECT_TRUE(ed->bandPanel.soloButton.getToggleState()); // the menu selected the band

    // Opening the menu again refills `items` and replaces `answer`, so the tick and the second
    // choice belong to the new menu.
    ed->display.mouseDown(mouseEvent(ed->display, node(1), popup, node(1)));
    EXPECT_EQ(items.joinIntoString("|"), "SOLO (solo questa banda) *");
    answer(7);
    EXPECT_EQ(listen.auditionedBand(), -1);
}

// Ctrl counts only while a drag is under way, and can come and go within it. The audition it
// starts ends with the key or with the button, whichever is released first.
TEST_F(ListenEditor, CtrlHeldDuringADragHearsTheBandUntilReleased)
{
    bell(3, 1000);
    auto& d = ed->display;
    // Taken before the drag, since the node moves with it.
    const auto from = node(3), mid = from + juce::Point<float>(30, 0), to = from + juce::Point<float>(60, 0);

    d.mouseDown(mouseEvent(d, from, leftButton, from));
    d.mouseDrag(mouseEvent(d, mid, leftButton, from));
    EXPECT_EQ(listen.auditionedBand(), -1); // a plain drag only moves
    save(paintDisplay(d), "listen-drag");
    d.mouseDrag(mouseEvent(d, to, ctrlDrag, from));
    EXPECT_EQ(listen.auditionedBand(), 3);
    ed->tick();
    save(paintDisplay(d), "listen-drag-heard");
    // Key changes arrive without any mouse movement here, so the display has to react to this call
    // alone.
    d.modifierKeysChanged(leftButton); // Ctrl let go, mouse still down
    EXPECT_EQ(listen.auditionedBand(), -1);
    d.modifierKeysChanged(ctrlDrag);
    EXPECT_EQ(listen.auditionedBand(), 3);
    d.mouseUp(mouseEvent(d, to, {}, from)); // the drag's end ends it
    EXPECT_EQ(listen.auditionedBand(), -1);
    // The drag went right, so the band must also have moved up from 1 kHz: listening does not
    // replace moving.
    EXPECT_GT(ed->params.band(3).freq, 1000.0f);

    // A band heard through its panel keeps being heard after a Ctrl drag.
    show(3);
    click(ed->bandPanel.soloButton);
    const auto p = node(3);
    d.mouseDown(mouseEvent(d, p, leftButton, p));
    d.mouseDrag(mouseEvent(d, p + juce::Point<float>(5, 0), ctrlDrag, p));
    d.mouseUp(mouseEvent(d, p, {}, p));
    EXPECT_EQ(listen.auditionedBand(), 3);
}

TEST_F(ListenEditor, AntiBleedPanelTogglesAreOneAtATime)
{
    // Imitates a click in two steps. The state is set without notification so that onClick runs
    // once, from the next line.
    ed->abButton.setToggleState(true, juce::dontSendNotification);
    ed->abButton.onClick();
    auto& panel = ed->abPanel;
    // Off, there is nothing to hear: the buttons are disabled and say why.
    ed->tick();
    for (auto* b : {&panel.removedButton, &panel.detectorButton})
    {
        EXPECT_FALSE(b->isEnabled());
        EXPECT_TRUE(b->getTooltip().contains("spento")) << b->getTooltip();
    }
    setParam(fx.proc, "ab_on", 1.0f);
    ed->tick();
    for (auto* b : {&panel.removedButton, &panel.detectorButton})
    {
        EXPECT_TRUE(b->isEnabled());
        EXPECT_FALSE(b->getTooltip().contains("spento")) << b->getTooltip();
    }
    click(panel.removedButton);
    EXPECT_TRUE(listen.isMonitoringRemoved());
    // Monitoring itself must drop the removed signal when the detector is chosen; the other button
    // goes dark at the next tick().
    click(panel.detectorButton);
    EXPECT_TRUE(listen.isMonitoringDetector());
    EXPECT_FALSE(listen.isMonitoringRemoved());
    ed->tick();
    EXPECT_FALSE(panel.removedButton.getToggleState());
    EXPECT_TRUE(panel.detectorButton.getToggleState());
    click(panel.detectorButton);
    EXPECT_FALSE(listen.isMonitoringDetector());
}

TEST_F(ListenEditor, CompareToggleAndItsText)
{
    click(ed->compareButton);
    EXPECT_TRUE(listen.isComparing());
    click(ed->compareButton);
    EXPECT_FALSE(listen.isComparing());

    // One decimal, with a plus sign for gains. Values that round to zero carry no sign, so -0.04
    // gives "0.0 dB", and so does a NaN.
    const std::pair<float, const char*> rows[] = {
        {2.34f, "+2.3 dB"}, {-1.26f, "-1.3 dB"}, {0.04f, "0.0 dB"},
        {-0.04f, "0.0 dB"}, {12.0f, "+12.0 dB"}, {std::nanf(""), "0.0 dB"},
    };
    for (const auto& [db, text] : rows)
        EXPECT_EQ(EQEditor::compareText(db), juce::String(text)) << db;
}

TEST_F(ListenEditor, ClosingTheLastEditorEndsEveryMode)
{
    bell(0, 1000);
    show(0);
    click(ed->bandPanel.soloButton);
    click(ed->compareButton);
    ASSERT_EQ(listen.auditionedBand(), 0);

    // The modes may end only with the last editor, so opening and closing a second one must leave
    // them as they are.
    auto second = std::make_unique<EQEditor>(fx.proc);
    second.reset(); // another editor stays open: the modes stay
    EXPECT_EQ(listen.auditionedBand(), 0);
    EXPECT_TRUE(listen.isComparing());
    ed.reset();
    EXPECT_EQ(listen.auditionedBand(), -1);
    EXPECT_FALSE(listen.isComparing());

    ed = std::make_unique<EQEditor>(fx.proc);
    // Set on the processor directly, without a click: closing the editor must end a mode however
    // it was started.
    listen.monitorRemoved(true);
    ed.reset();
    EXPECT_FALSE(listen.isMonitoringRemoved());
}

TEST_F(ListenEditor, AfterCurveShowsTheHeardBand)
{
    // A narrow 1 kHz bell heard alone on white noise: the after curve keeps
    // 1 kHz and drops far below the before curve an octave and more away.
    setBand(fx.proc, 0, {{"on", 1}, {"type", 0}, {"freq", 1000}, {"gain", 0}, {"q", 4}, {"shape", 3}});
    listen.auditionBand(0, true);
    // The fixed seed gives the same noise on every run.
    juce::Random rng(5);
    juce::AudioBuffer<float> noise(2, 48000);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < noise.getNumSamples(); ++i)
            noise.setSample(c, i, 0.5f * (rng.nextFloat() - 0.5f));
    editorsnapshot::feed(fx.proc, *ed, noise);

    auto& d = ed->display;
    // The curves are read as one value per pixel column from the plot's left edge; the index is
    // clamped so that a frequency at the border stays inside the vector.
    auto level = [&](const std::vector<float>& curve, double f)
    {
        return curve[(size_t) juce::jlimit(0, (int) curve.size() - 1,
                                           (int) std::lround(d.xForFreq(f) - d.plot.getX()))];
    };
    // The bell has 0 dB of gain, so at its centre both curves should agree within 3 dB. Two
    // octaves to either side, at 250 Hz and 4 kHz, the heard signal must lie more than 20 dB
    // lower.
    EXPECT_NEAR(level(d.spectrumAfter, 1000), level(d.spectrumBefore, 1000), 3.0);
    for (double f : {250.0, 4000.0})
        EXPECT_LT(level(d.spectrumAfter, f), level(d.spectrumBefore, f) - 20.0) << f;
}
} // namespace
