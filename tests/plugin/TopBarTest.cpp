// The top bar's second row (the session's state and the window size), the
// listening badge, and what follows an undo.

#include "support/EditorTestSupport.h"
#include "support/UiEvents.h"

#include "editor/EditorPrefs.h"
#include "editor/ZoomMenu.h"

using namespace edtest;
using namespace uitest;

namespace
{
// Also applies the scaling between the component and the editor, which getBounds, being relative
// to the parent, leaves out.
juce::Rectangle<float> inEditor(const EQEditor& ed, const juce::Component& c)
{
    return ed.getLocalArea(&c, c.getLocalBounds().toFloat());
}

// Joined into one string so that a failed comparison prints the whole list.
juce::String offered(const std::vector<int>& steps)
{
    juce::StringArray s;
    for (int z : steps)
        s.add(juce::String(z));
    return s.joinIntoString(",");
}
} // namespace

TEST(TopBar, TheSessionGroupSitsTogetherOutsideThePlotAtEverySize)
{
    Fixture fx;
    EQEditor ed(fx.proc);
    for (int width : {728, 780, 1040, 1560, 2080})
    {
        ed.setSize(width, juce::roundToInt(width * 680.0 / 1040.0));
        // plot is relative to the display; adding the display's position makes it comparable with
        // the getBounds of the row.
        const auto plot = ed.display.plot + ed.display.getPosition().toFloat();
        const juce::Component* row[] = {&ed.analyzerBox, &ed.abButton, &ed.editBar, ed.presetButton.get(),
                                        &ed.sizeButton};
        // Starts empty, and an empty rectangle intersects nothing, so the first component passes.
        // After that each one is compared with its left neighbour, so the row array must follow
        // the order on screen.
        juce::Rectangle<int> previous;
        for (auto* c : row)
        {
            const auto b = c->getBounds();
            EXPECT_FALSE(b.toFloat().intersects(plot)) << width << " " << c->getComponentID();
            EXPECT_FALSE(b.intersects(previous)) << width << " " << c->getComponentID();
            // The window's width is in the editor's own coordinates, hence inEditor here and not
            // getBounds. Half a pixel is left for rounding.
            EXPECT_LE(inEditor(ed, *c).getRight(), (float) width + 0.5f) << width;
            previous = b;
        }
        // Undo, A/B and the sounds side by side: no more than a gap between them.
        EXPECT_LE(ed.presetButton->getX() - ed.editBar.getRight(), 12);
        EXPECT_LE(ed.sizeButton.getX() - ed.presetButton->getRight(), 12);
        // The label follows the window's width: 728 of 1040 reads "70 %".
        EXPECT_EQ(ed.sizeButton.getButtonText(),
                  juce::String(juce::roundToInt(width * 100.0 / 1040.0)) + " %");
    }
}

TEST(TopBar, OnlyTheSizesThatFitTheScreenAreOffered)
{
    // A window of our own: 30 px of title bar and 4 px borders, a 24 px strip above the editor.
    const juce::BorderSize<int> frame(30 + 24, 4, 4, 4);
    const struct
    {
        juce::Rectangle<int> work;
        // Multiplies the editor's size. At 1.5 the 100 % step is 1560 x 1020 and fits a 1920 x
        // 1200 screen, while 125 % would be 1950 wide.
        float hostScale;
        const char* steps;
    } cases[] = {
        {{0, 0, 1920, 1200}, 1.0f, "75,100,125,150"}, // 200 % would be 2080 x 1360
        {{0, 0, 1920, 1160}, 1.0f, "75,100,125,150"}, // a 40 px panel: 150 % is 1020 + 58 high
        {{0, 0, 1366, 768}, 1.0f, "75,100"},
        {{0, 0, 1366, 730}, 1.0f, "75"}, // 100 % is 680 + 58 high
        {{0, 0, 1920, 1200}, 1.5f, "75,100"},
        {{0, 0, 1366, 768}, 2.0f, "75"}, // nothing fits: the smallest is still offered
        {{0, 0, 3840, 2160}, 1.0f, "75,100,125,150,200"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(offered(zoommenu::fittingSteps(1040, 680, c.hostScale, frame, c.work)), c.steps)
            << c.work.toString() << " at " << c.hostScale;

    juce::StringArray items;
    // The two widths are equal, so the editor stands at 100 % and that item carries the tick.
    const auto menu = zoommenu::build(1040, 1040, {75, 100});
    // Separators and headings have an ID of 0 and are skipped, leaving the choices.
    for (juce::PopupMenu::MenuItemIterator it(menu); it.next();)
        if (it.getItem().itemID > 0)
            items.add(it.getItem().text + (it.getItem().isTicked ? "*" : ""));
    EXPECT_EQ(items.joinIntoString(","), "75 %,100 %*");
}

TEST(TopBar, ARightClickOnTheGraphsBackgroundOffersTheSizesButNotOnANode)
{
    Fixture fx;
    setBand(fx.proc, 0, {{"on", 1}, {"freq", 1000}, {"gain", 6}});
    EQEditor ed(fx.proc);
    int asked = 0;
    // Counts the requests in place of opening a real menu.
    ed.display.onBackgroundMenu = [&] { ++asked; };
    auto& d = ed.display;
    const auto node = d.nodePos(0, ed.params.band(0));
    // Swallows the node's own menu, which would otherwise open during the test.
    d.presentMenu = [](const juce::PopupMenu&, std::function<void(int)>) {};
    d.mouseDown(mouse(d, node, popup, node));
    d.mouseUp(mouse(d, node, none, node));
    EXPECT_EQ(asked, 0) << "a node has its own menu";
    // 100 Hz at -12 dB lies well away from the node at 1000 Hz and +6 dB.
    const juce::Point<float> empty(d.xForFreq(100.0), d.yForDb(-12.0));
    d.mouseDown(mouse(d, empty, popup, empty));
    d.mouseUp(mouse(d, empty, none, empty));
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(d.sel, 0) << "the selection stays";
}

TEST(TopBar, TheListeningBadgeIsTopCentreClearOfEverythingAndAClickEndsTheListen)
{
    Fixture fx;
    // Bands count from 0 in the code and from 1 on screen: index 4 is the "BANDA 5" of the badge.
    setBand(fx.proc, 4, {{"on", 1}, {"freq", 2500}, {"gain", 6}});
    EQEditor ed(fx.proc);
    auto& d = ed.display;
    const struct
    {
        const char* label;
        // Starts one kind of listening. The click at the end of each pass has to stop it, or it
        // would still be on when the next case begins.
        std::function<void()> start;
        const char* text;
    } cases[] = {
        {"band", [&] { fx.proc.monitoring.auditionBand(4, true); }, "SOLO BANDA 5"},
        {"removed", [&] { fx.proc.monitoring.monitorRemoved(true); }, "ASCOLTA RIMOSSO"},
        {"detector", [&] { fx.proc.monitoring.monitorDetector(true); }, "ASCOLTA RIVELATORE"},
    };
    // Bypass puts a badge of its own on the plot, so the two must also keep apart.
    for (bool bypassed : {false, true})
        for (const auto& c : cases)
            for (int width : {728, 1040, 1560})
            {
                setParam(fx.proc, "bypass", bypassed ? 1.0f : 0.0f);
                ed.setSize(width, juce::roundToInt(width * 680.0 / 1040.0));
                c.start();
                ed.tick();
                // Text and box are taken from the same frame, made after the tick so that it
                // includes the listen just started.
                const auto fr = d.makeFrame();
                EXPECT_EQ(d.monitorBadgeText(fr), c.text);
                const auto badge = d.monitorBadgeBox(fr);
                ASSERT_FALSE(badge.isEmpty()) << c.label;
                EXPECT_NEAR(badge.getCentreX(), d.plot.getCentreX(), 0.5f) << c.label;
                EXPECT_TRUE(d.plot.contains(badge)) << c.label << " " << width;
                // Wide enough for its text at the size it is drawn.
                EXPECT_GE(badge.getWidth(), d.font(12.0f, true).getStringWidthFloat(c.text)) << c.label;
                if (bypassed)
                {
                    EXPECT_FALSE(badge.intersects(d.bypassBadgeBox())) << c.label << " " << width;
                }
                // Nothing of the editor lies over it.
                const auto onEditor = ed.getLocalArea(&d, badge);
                for (auto* child : ed.main.getChildren())
                    if (child != &d && child->isVisible())
                    {
                        EXPECT_FALSE(inEditor(ed, *child).intersects(onEditor))
                            << c.label << " " << width << " under " << child->getComponentID();
                    }

                click(d, badge.getCentre());
                // All three states are checked whatever the case, so a click that ended one listen
                // and began another would fail.
                EXPECT_EQ(fx.proc.monitoring.auditionedBand(), -1) << c.label;
                EXPECT_FALSE(fx.proc.monitoring.isMonitoringRemoved()) << c.label;
                EXPECT_FALSE(fx.proc.monitoring.isMonitoringDetector()) << c.label;
                ed.tick();
                EXPECT_TRUE(d.monitorBadgeBox(d.makeFrame()).isEmpty());
                // The listen ended on the plot and not at the button, which still has to follow.
                EXPECT_FALSE(ed.bandPanel.soloButton.getToggleState()) << c.label;
            }
}

TEST(TopBar, AnUndoThatRemovesTheShownBandEmptiesThePanel)
{
    Fixture fx;
    EQEditor ed(fx.proc);
    auto& d = ed.display;
    const juce::Point<float> p(d.xForFreq(1000.0), d.yForDb(6.0));
    // The double click on the empty plot creates band 0 and selects it, giving the undo below
    // something to remove.
    doubleClick(d, p);
    ed.tick();
    ASSERT_EQ(ed.bandPanel.band, 0);
    ASSERT_EQ(d.sel, 0);
    // commandModifier is Cmd on macOS and Ctrl elsewhere.
    const auto ctrlZ = juce::KeyPress('z', juce::ModifierKeys::commandModifier, 0);
    // By the keys and by the button: the band goes, and the panel with it.
    for (bool byButton : {false, true})
    {
        // The first pass has already undone the band. Redo brings it back, and selecting it again
        // fills the panel, so the button starts from the same state as the keys did.
        if (byButton)
        {
            ASSERT_TRUE(fx.proc.history.redo());
            ed.bandPanel.onSelect(0);
            ASSERT_EQ(ed.bandPanel.band, 0);
            ed.editBar.undoButton.onClick();
        }
        else
            ASSERT_TRUE(ed.keyPressed(ctrlZ));
        // No tick comes between the undo and these checks: the editor has to let go of the band at
        // once, not at its next update.
        EXPECT_FALSE(ed.params.band(0).on);
        EXPECT_EQ(ed.bandPanel.band, -1) << byButton;
        EXPECT_EQ(d.sel, -1) << byButton;
        EXPECT_EQ(d.selMask, 0u) << byButton;
    }
}
