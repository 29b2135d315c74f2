/*
 * Builds a real EQEditor on a Fixture's processor in each test and checks what it lays out, shows,
 * stores and paints. The header controls and panels sit in ed.main, which keeps 1040 x 680 design
 * units and is scaled by a transform, so a check about the window maps bounds through that
 * transform while a check about the canvas compares plain bounds. Values enter through setParam,
 * setBand or the saved state, and callbacks, tick and refresh are called by hand because the test
 * bodies run no message loop.
 */
#include "support/EditorTestSupport.h"

#include "editor/EditorPrefs.h"
#include "editor/EditorSnapshot.h"
#include "editor/ZoomMenu.h"

#include <cmath>

using namespace edtest;

namespace
{
juce::Rectangle<int> boundsOf(const juce::Component& c)
{
    return c.getBounds();
}
} // namespace

TEST(EditorLayout, HeaderAndChildrenOnTheDesignCanvas)
{
    Fixture fx;
    EQEditor ed(fx.proc);
    EXPECT_EQ(ed.getWidth(), 1040);
    EXPECT_EQ(ed.getHeight(), 680);
    // Rectangles are x, y, width, height in design units. The band and anti-bleed panels share one
    // rectangle since one replaces the other; it starts at 480, ten units below the display's end
    // at 100 + 370 = 470.
    const struct
    {
        const juce::Component* c;
        juce::Rectangle<int> r;
    } cases[] = {
        {&ed.display, {12, 100, 1016, 370}},
        {&ed.bandPanel, {12, 480, 1016, 190}},
        {&ed.abPanel, {12, 480, 1016, 190}},
        {&ed.bypassButton, {226, 8, 66, 24}},
        {&ed.compareButton, {200, 36, 92, 20}},
        {&ed.learnButton, {300, 16, 180, 34}},
        {&ed.targetBox, {488, 21, 108, 24}},
        {&ed.amountKnob.slider, {606, 11, 44, 44}},
        {&ed.clearButton, {724, 21, 80, 24}},
        {&ed.colourKnob.slider, {814, 11, 44, 44}},
        {&ed.outKnob.slider, {926, 11, 44, 44}},
        {&ed.analyzerBox, {12, 73, 190, 22}},
        {&ed.analyzerControls.peakBox, {210, 73, 112, 22}},
        {&ed.analyzerControls.freezeButton, {328, 73, 60, 22}},
        {&ed.analyzerControls.readoutButton, {394, 73, 70, 22}},
        {&ed.analyzerControls.sideButton, {470, 73, 84, 22}},
        {&ed.abButton, {562, 73, 128, 22}},
        {ed.presetButton.get(), {890, 73, 64, 22}},
        {&ed.sizeButton, {964, 73, 64, 22}},
        {&ed.editBar, {721, 73, 159, 22}},
    };
    for (auto& c : cases)
    {
        ASSERT_NE(c.c, nullptr);
        EXPECT_EQ(boundsOf(*c.c), c.r) << c.c->getName() << " " << c.c->getComponentID();
        EXPECT_EQ(c.c->getParentComponent(), &ed.main);
    }
    EXPECT_TRUE(ed.bandPanel.isVisible());
    EXPECT_FALSE(ed.abPanel.isVisible());
    // The logo hangs on the editor itself, outside main's transform, so its bounds are window
    // pixels and have to be worked out again for each size.
    EXPECT_EQ(ed.logo.getParentComponent(), &ed);
    EXPECT_EQ(&ed.main.getLookAndFeel(), &ed.look);
    EXPECT_EQ(&ed.display.getLookAndFeel(), &ed.look); // inherited
}

TEST(EditorLayout, ScalesAsAWholeAndPlacesTheLogo)
{
    Fixture fx;
    EQEditor ed(fx.proc);
    ASSERT_TRUE(ed.logo.image.isValid());
    EXPECT_EQ(ed.logo.image.getWidth(), 963);
    EXPECT_EQ(ed.logo.image.getHeight(), 232);

    ed.setSize(1560, 1020);
    const auto t = ed.main.getTransform();
    EXPECT_FLOAT_EQ(t.mat00, 1.5f);
    EXPECT_FLOAT_EQ(t.mat11, 1.5f);
    EXPECT_EQ(ed.main.getBoundsInParent(), juce::Rectangle<int>(0, 0, 1560, 1020));
    // Positions are fractions rounded to whole pixels: 0.877 x 1560 = 1368.1 gives 1368, and 0.932
    // x 1020 = 950.6 gives 951.
    EXPECT_EQ(ed.logo.getX(), 1368); // 0.877 of the width
    EXPECT_EQ(ed.logo.getHeight(), 36);
    EXPECT_EQ(ed.logo.getY(), 951); // 0.932 of the height

    // Inside the saturation group, clear of its border and of every control the
    // band panel shows, whatever the band and the window size.
    for (int width : {728, 1040, 1560})
        for (int type : {0, 3})
        {
            ed.setSize(width, juce::roundToInt(width * 680.0 / 1040.0));
            setBand(fx.proc, 0, {{"on", 1}, {"type", (float) type}, {"dyn", 1}, {"sat", 1}, {"auto", 1}});
            ed.bandPanel.setBand(0);
            ed.bandPanel.refresh();
            // Adding the panel's position turns panel coordinates into main's, and
            // localAreaToGlobal then applies the scale. The editor has no parent and sits at 0, 0,
            // so global means window pixels here: at width 1560 the panel's corner (12, 480)
            // becomes (18, 720).
            const auto toEditor = [&](juce::Rectangle<int> inPanel)
            { return ed.main.localAreaToGlobal((inPanel + ed.bandPanel.getPosition()).toFloat()); };
            const auto logo = ed.logo.getBounds().toFloat();
            const auto group = toEditor(ed.bandPanel.satArea);
            EXPECT_TRUE(group.reduced(1.0f).contains(logo))
                << width << ": " << logo.toString() << " in " << group.toString();
            for (auto* c : ed.bandPanel.getChildren())
                if (c->isVisible())
                {
                    const auto r = toEditor(c->getBounds());
                    EXPECT_FALSE(r.intersects(logo)) << width << " " << c->getName() << " " << r.toString();
                }
        }
}

TEST(EditorLayout, ResizeLimitsKeepTheAspect)
{
    Fixture fx;
    EQEditor ed(fx.proc);
    EXPECT_TRUE(ed.isResizable());
    auto* c = ed.getConstrainer();
    ASSERT_NE(c, nullptr);
    // The smallest window is 0.7 of the design size: 0.7 x 1040 = 728 and 0.7 x 680 = 476. Both
    // limits keep the design ratio, so clamping to either leaves the aspect intact.
    EXPECT_EQ(c->getMinimumWidth(), 728);
    EXPECT_EQ(c->getMinimumHeight(), 476);
    EXPECT_EQ(c->getMaximumWidth(), 2080); // the 200 % zoom
    EXPECT_EQ(c->getMaximumHeight(), 1360);
    EXPECT_NEAR(c->getFixedAspectRatio(), 1040.0 / 680.0, 1e-9);

    // Neither request has the editor's ratio of about 1.529: 3000 x 2000 is 1.5 and 100 x 80 is
    // 1.25. Both lie outside the limits, so they must land exactly on the largest and the smallest
    // size.
    const struct
    {
        juce::Rectangle<int> asked;
        int w, h;
    } cases[] = {{{0, 0, 3000, 2000}, 2080, 1360}, {{0, 0, 100, 80}, 728, 476}};
    for (auto cs : cases)
    {
        auto r = cs.asked;
        // checkBounds rewrites its first argument. The flags are top, left, bottom, right, so this
        // acts like dragging the bottom right corner, and the 5000 x 5000 limits are wide enough
        // not to interfere.
        c->checkBounds(r, ed.getBounds(), {0, 0, 5000, 5000}, false, false, true, true);
        EXPECT_EQ(r.getWidth(), cs.w);
        EXPECT_EQ(r.getHeight(), cs.h);
    }
}

TEST(EditorLayout, TargetSoundComesFromAndGoesToTheState)
{
    Fixture fx;
    // Written before the editor exists, because the box takes its first choice from the state
    // during construction. The state counts from 0 and the box ids from 1, as JUCE keeps id 0 for
    // no selection: 2 shows as id 3, and id 2 is stored as 1.
    fx.proc.apvts.state.setProperty("target", 2, nullptr);
    {
        EQEditor ed(fx.proc);
        EXPECT_EQ(ed.targetBox.getSelectedId(), 3);
        EXPECT_EQ(ed.targetBox.getText(), "Caldo");
        ed.targetBox.setSelectedId(2, juce::sendNotificationSync);
        EXPECT_EQ((int) fx.proc.apvts.state.getProperty("target"), 1);
    }
    fx.proc.apvts.state.removeProperty("target", nullptr);
    EQEditor fresh(fx.proc);
    EXPECT_EQ(fresh.targetBox.getText(), "Bilanciato");
    EXPECT_EQ(fresh.analyzerBox.getSelectedId(), 1);
    fresh.analyzerBox.setSelectedId(3, juce::sendNotificationSync);
    EXPECT_EQ(fresh.display.analyzerMode, 2);
}

TEST(EditorBehaviour, SelectingANodeLeavesTheAntiBleedView)
{
    Fixture fx;
    EQEditor ed(fx.proc);
    setBand(fx.proc, 3, {{"on", 1}});
    // A real click flips the toggle and then calls onClick. The silent set and the call by hand
    // keep that order, so the handler finds the new state.
    ed.abButton.setToggleState(true, juce::dontSendNotification);
    ed.abButton.onClick();
    ASSERT_TRUE(ed.abPanel.isVisible());
    ASSERT_FALSE(ed.bandPanel.isVisible());
    EXPECT_FALSE(ed.logo.isVisible()); // its corner belongs to the anti-bleed controls now

    ed.display.onSelect(3);
    EXPECT_FALSE(ed.abButton.getToggleState());
    EXPECT_FALSE(ed.abPanel.isVisible());
    EXPECT_TRUE(ed.bandPanel.isVisible());
    EXPECT_TRUE(ed.logo.isVisible());
    EXPECT_EQ(ed.bandPanel.band, 3);

    // The band panel's choice reaches the display as a one-band selection.
    setBand(fx.proc, 5, {{"on", 1}});
    ed.bandPanel.onSelect(5);
    EXPECT_EQ(ed.display.sel, 5);
    // Bit n of the mask stands for band n, so band 5 alone gives 32; any other bit left set would
    // fail here.
    EXPECT_EQ(ed.display.selMask, 1u << 5);
    EXPECT_EQ(ed.bandPanel.band, 5);
}

TEST(EditorBehaviour, AntiBleedButtonShowsTheFeatureState)
{
    Fixture fx;
    EQEditor ed(fx.proc);
    // tick brings the button up to date with the parameters. It is called again after ab_on
    // changes, or the button could still hold the text from before.
    ed.tick();
    EXPECT_EQ(ed.abButton.getButtonText(), "ANTI-RIENTRO");
    setParam(fx.proc, "ab_on", 1);
    ed.tick();
    EXPECT_EQ(ed.abButton.getButtonText(),
              juce::String(juce::CharPointer_UTF8("ANTI-RIENTRO  \xe2\x97\x8f")));
    EXPECT_EQ(ed.abButton.findColour(juce::TextButton::textColourOffId), juce::Colour(ui::col::bleed));
}

TEST(EditorBehaviour, ClearAutoRemovesOnlyAutoBandsAndTheirSelection)
{
    Fixture fx;
    EQEditor ed(fx.proc);
    setBand(fx.proc, 0, {{"on", 1}});
    setBand(fx.proc, 2, {{"on", 1}, {"auto", 1}});
    setBand(fx.proc, 4, {{"on", 1}, {"auto", 1}});
    ed.display.sel = 2;
    // Bits 0, 2 and 4 are set. Band 0 is not automatic and stays on, yet its bit must go too: the
    // selection is dropped as a whole, not trimmed to the remaining bands.
    ed.display.selMask = 0b10101;
    // 99 is no band number, so the -1 expected at the end can come only from the callback.
    int told = 99;
    ed.display.onSelect = [&](int b) { told = b; };
    ed.clearAuto();
    EXPECT_TRUE(ed.params.band(0).on);
    EXPECT_FALSE(ed.params.band(2).on);
    EXPECT_FALSE(ed.params.band(4).isAuto);
    EXPECT_EQ(ed.display.sel, -1);
    EXPECT_EQ(ed.display.selMask, 0u);
    EXPECT_EQ(told, -1);
}

TEST(EditorRender, HeaderShowsKnobValuesAtOnce)
{
    Fixture fx;
    EQEditor ed(fx.proc);
    // The area ends at 992 + 50 = 1042, two pixels past the 1040 wide image, so the loop over x
    // also stops at the image's width.
    const auto area = juce::Rectangle<int>(992, 33, 50, 16); // the "out" value text
    const auto inkCount = [&]
    {
        auto img = editorsnapshot::render(ed, 1040);
        int n = 0;
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight() && x < img.getWidth(); ++x)
                n += img.getPixelAt(x, y).getBrightness() > 0.5f;
        return std::pair<int, juce::Image>(n, img);
    };
    const auto [before, img0] = inkCount();
    setParam(fx.proc, "out", -12.5f);
    // The slider is moved with a synchronous notification and no tick follows, so the next render
    // has to show the new value without waiting for one.
    ed.outKnob.slider.setValue(-12.5, juce::sendNotificationSync);
    const auto [after, img1] = inkCount();
    save(img1, "editor_header");
    // A blank area would give 0, so this proves the value is there in the first render. The next
    // check needs just a different count, as other digits light other pixels.
    EXPECT_GT(before, 0);
    EXPECT_NE(before, after);
}

TEST(EditorLayout, ZoomIsRememberedForTheNextEditorAndTheHostScaleAppliesOnTop)
{
    // The settings path is shared by the whole process, so it is kept here and put back at the end
    // for the tests that follow.
    const auto previous = editorprefs::file();
    const auto dir = juce::File::getSpecialLocation(juce::File::tempDirectory)
                         .getChildFile("kesso-zoom-" + juce::Uuid().toString());
    // Neither folder exists yet, so finding the file after setZoom also shows that storing a zoom
    // creates the folders above it.
    const auto file = dir.getChildFile("Kesso").getChildFile("editor.settings");
    editorprefs::useFile(file);
    Fixture fx;
    {
        EQEditor ed(fx.proc);
        EXPECT_EQ(ed.getWidth(), 1040);
        ed.setZoom(150);
        EXPECT_EQ(ed.getWidth(), 1560);
        EXPECT_EQ(ed.getHeight(), 1020);
        ed.setZoom(110); // not a step: nothing changes
        EXPECT_EQ(ed.getWidth(), 1560);
        EXPECT_TRUE(file.existsAsFile());

        // The menu offers every step and ticks the present one.
        const auto menu = zoommenu::build(ed.getWidth(), EQEditor::designW);
        // The ticked step follows from the two widths given to build, 1560 and 1040, which make
        // 150 %. Entries without a positive id, such as headings and separators, are left out of
        // the list.
        juce::StringArray items;
        for (juce::PopupMenu::MenuItemIterator it(menu); it.next();)
            if (it.getItem().itemID > 0)
                items.add(it.getItem().text + (it.getItem().isTicked ? "*" : ""));
        EXPECT_EQ(items.joinIntoString(","), "75 %,100 %,125 %,150 %*,200 %");
    }
    {
        EQEditor again(fx.proc);
        EXPECT_EQ(again.getWidth(), 1560);
        // The host's scale multiplies the zoomed window; the content scale stays the zoom's.
        again.setScaleFactor(2.0f);
        EXPECT_EQ(again.getWidth(), 1560);
        // Two transforms stack: the host's 2.0 on the editor and the zoom's 1.5 on main, so one
        // design unit covers 3 pixels while getWidth still reports 1560.
        EXPECT_FLOAT_EQ(again.getTransform().mat00, 2.0f);
        EXPECT_FLOAT_EQ(again.main.getTransform().mat00, 1.5f);
    }
    for (int z : {75, 200})
    {
        ASSERT_TRUE(editorprefs::setZoomPercent(z));
        EQEditor ed(fx.proc);
        EXPECT_EQ(ed.getWidth(), 1040 * z / 100);
    }
    // A damaged or foreign file opens at the design size and is not a crash.
    for (const char* text :
         {"not a settings file", "<KESSOEDITOR zoom=\"90\"/>", "<OTHER zoom=\"150\"/>", ""})
    {
        ASSERT_TRUE(file.replaceWithText(text));
        EXPECT_EQ(editorprefs::zoomPercent(), 100) << text;
    }
    editorprefs::useFile(previous);
    dir.deleteRecursively();
}

namespace
{
// Bounds of a component in the editor's own (on-screen) coordinates.
juce::Rectangle<float> onScreen(const EQEditor& ed, const juce::Component& c)
{
    // Goes up through main's transform, which getBounds alone would leave out: at width 1560 the
    // size button, 964 to 1028 on the canvas, spans 1446 to 1542.
    return ed.getLocalArea(&c, c.getLocalBounds().toFloat());
}
} // namespace

TEST(EditorLayout, HeaderTextsEndInsideTheWindowAtEverySize)
{
    Fixture fx;
    EQEditor ed(fx.proc);
    setParam(fx.proc, "out", -12.5f);
    const auto mono = ui::monoFont(11.5f);
    for (int width : {728, 1040, 1560})
    {
        ed.setSize(width, juce::roundToInt(width * 680.0 / 1040.0));
        const float s = (float) width / 1040.0f;
        const struct
        {
            const Knob* k;
            // The design x that a knob's text must not pass: four units before the next control,
            // or before the canvas edge. With the layout checked above that is 720, 922 and 1036.
            int limit;
        } knobs[] = {{&ed.amountKnob, ed.clearButton.getX() - 4},
                     {&ed.colourKnob, ed.outKnob.slider.getX() - 4},
                     {&ed.outKnob, EQEditor::designW - 4}};
        for (const auto& kn : knobs)
            for (bool value : {false, true})
            {
                const auto box = EQEditor::Main::knobTextBox(*kn.k, kn.limit, value);
                EXPECT_LE(box.getRight() * s, (float) width) << width << " " << kn.k->caption;
                // The widest values fit at the design size without squeezing.
                if (value && width == 1040)
                {
                    EXPECT_GE(box.getWidth(), mono.getStringWidthFloat("-12.5 dB")) << kn.k->caption;
                }
            }
        for (auto* c : ed.main.getChildren())
            if (c->isVisible())
            {
                const auto r = onScreen(ed, *c);
                EXPECT_LE(r.getRight(), (float) width + 0.5f) << width << " " << c->getName();
                EXPECT_GE(r.getX(), -0.5f) << width << " " << c->getName();
            }
    }
}

TEST(EditorLayout, NoTextIsSmallerThanTheReadableMinimumOnScreen)
{
    Fixture fx;
    EQEditor ed(fx.proc);
    for (int width : {728, 1040, 1560})
    {
        ed.setSize(width, juce::roundToInt(width * 680.0 / 1040.0));
        // At width 728 the scale is 0.7, so a size of 8.5 left alone would show as 5.95 pixels;
        // readable has to return a design size that still reaches minTextPx once it is scaled. The
        // slider lies deeper in the tree than the display and the panel, so its scale must be
        // found through its parents.
        const float s = (float) width / 1040.0f;
        // The smallest sizes the editor asks for: the detector caption, AUTO marks, meters.
        for (const juce::Component* c :
             {(const juce::Component*) &ed.display, (const juce::Component*) &ed.bandPanel,
              (const juce::Component*) &ed.bandPanel.freqKnob.slider})
            for (float size : {8.5f, 9.0f, 9.5f, 10.5f})
                EXPECT_GE(ui::readable(*c, size) * s, ui::minTextPx - 1e-3f) << width << " " << size;
        // At width 728 a size of 14 shows as 9.8 pixels, so this check also caps minTextPx: a
        // floor above 9.8 would enlarge the text and fail here.
        EXPECT_FLOAT_EQ(ui::readable(ed.display, 14.0f), 14.0f) << "larger texts keep their size";
        // Painted text goes through the same rule: a paint at this scale asks for at least the minimum.
        juce::Image img(juce::Image::ARGB, width, juce::roundToInt(width * 680.0 / 1040.0), true);
        juce::Graphics g(img);
        g.addTransform(juce::AffineTransform::scale(s));
        EXPECT_GE(ui::readable(g, 8.5f) * s, ui::minTextPx - 1e-3f);
        // Labels (value boxes, combo texts) too.
        auto* label = dynamic_cast<juce::Label*>(ed.bandPanel.freqKnob.slider.getChildComponent(0));
        ASSERT_NE(label, nullptr);
        EXPECT_GE(ed.look.getLabelFont(*label).getHeight() * s, ui::minTextPx - 1e-3f) << width;
    }
}

TEST(EditorRender, AnEditedValueBoxKeepsTheLook)
{
    Fixture fx;
    EQEditor ed(fx.proc);
    setBand(fx.proc, 0, {{"on", 1}, {"freq", 1000}});
    ed.bandPanel.setBand(0);
    auto& slider = ed.bandPanel.freqKnob.slider;
    slider.showTextBox();
    auto* label = dynamic_cast<juce::Label*>(slider.getChildComponent(0));
    ASSERT_NE(label, nullptr);
    auto* editor = label->getCurrentTextEditor();
    ASSERT_NE(editor, nullptr) << "the value box opens for typing";
    EXPECT_EQ(editor->findColour(juce::TextEditor::backgroundColourId), juce::Colour(ui::col::well));
    EXPECT_EQ(editor->findColour(juce::TextEditor::textColourId), juce::Colour(ui::col::ink));
    EXPECT_EQ(editor->getJustificationType().getOnlyHorizontalFlags(),
              juce::Justification::horizontallyCentred);
    EXPECT_EQ(editor->getFont().getTypefaceName(), ui::monoTypefaceName());
    save(editorsnapshot::render(ed, 1040), "editor_value_box_editing");
    // true discards the typed text, so closing the box does not change the frequency. The snapshot
    // comes first because it needs the box still open.
    slider.hideTextBox(true);
}

TEST(EditorTexts, EveryModifierInATooltipIsThePlatforms)
{
    Fixture fx;
    EQEditor ed(fx.proc);
    setBand(fx.proc, 0, {{"on", 1}});
    ed.bandPanel.setBand(0);
    juce::StringArray tips;
    // A std::function, since a lambda cannot call itself by its own name. It walks the whole tree,
    // hidden children included, so tooltips of controls not now on view are checked too.
    std::function<void(juce::Component&)> collect = [&](juce::Component& c)
    {
        if (auto* t = dynamic_cast<juce::TooltipClient*>(&c))
            tips.add(t->getTooltip());
        for (auto* child : c.getChildren())
            collect(*child);
    };
    collect(ed);
    const juce::String mine = ui::commandKeyName(), other = mine == "Ctrl" ? "Cmd" : "Ctrl";
#if !JUCE_MAC
    EXPECT_EQ(mine, "Ctrl");
#endif
    int named = 0;
    for (const auto& t : tips)
    {
        EXPECT_FALSE(t.contains(other + "+")) << t;
        named += t.contains(mine + "+clic") ? 1 : 0;
    }
    EXPECT_GE(named, 9) << "the eight number buttons and the delete button name the key";
}

// A busy editor at the smallest, the design and a large size, kept for looking
// at when KESSO_EDITOR_SNAPSHOTS names a folder; the output value's text ends
// inside the window at each of them.
TEST(EditorRender, BusyEditorAtThreeSizesKeepsTheHeaderInside)
{
    Fixture fx;
    for (auto [id, v] : std::initializer_list<std::pair<const char*, float>>{{"b1_on", 1},
                                                                             {"b1_type", 3},
                                                                             {"b1_freq", 40},
                                                                             {"b2_on", 1},
                                                                             {"b2_freq", 180},
                                                                             {"b2_gain", -5},
                                                                             {"b2_dyn", 1},
                                                                             {"b3_on", 1},
                                                                             {"b3_freq", 210},
                                                                             {"b3_gain", 4},
                                                                             {"b3_auto", 1},
                                                                             {"b4_on", 1},
                                                                             {"b4_freq", 2500},
                                                                             {"b4_gain", 23},
                                                                             {"ab_on", 1},
                                                                             {"ab_detlo", 7000},
                                                                             {"ab_dethi", 16000},
                                                                             {"out", -12.5f}})
        setParam(fx.proc, id, v);
    EQEditor ed(fx.proc);
    ed.display.sel = 1;
    ed.display.selMask = 0b110;
    ed.display.hover = 2;
    for (int width : {728, 1040, 1560})
    {
        const auto img = editorsnapshot::render(ed, width);
        save(img, ("editor_busy_" + juce::String(width)).toRawUTF8());
        const float s = (float) width / 1040.0f;
        // Looks at the last three columns of the knob row, which runs from 11 to 11 + 44 = 55 in
        // design units. At the design size the output text has to end by x 1036, so columns 1037
        // to 1039 should hold no bright pixel.
        int bright = 0;
        for (int y = juce::roundToInt(11 * s); y < juce::roundToInt(55 * s); ++y)
            for (int x = width - 3; x < width; ++x)
                bright += img.getPixelAt(x, y).getBrightness() > 0.6f;
        EXPECT_EQ(bright, 0) << width << ": text runs into the window's right edge";
    }
}
