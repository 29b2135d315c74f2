/*
 * Drives the anti-bleed panel and the text and apply helpers behind it against a real EQProcessor,
 * with no window and hardly any audio. Tests write parameters, properties of the plugin's state
 * tree or the section's published meter values, run the panel's tick by hand, then read back its
 * widgets, its fields or the parameters. The twelve values are parameters, while the chosen
 * instrument and the fixed latency live as properties in the state tree, so they are checked by
 * separate means. A change made behind an open panel shows up after tick or after the panel is
 * rebuilt, and the order of calls in each test depends on that.
 */
#include "editor/AntiBleedPanel.h"
#include "analysis/DrumListen.h"
#include "dsp/AntiBleedPresets.h"
#include "editor/Look.h"
#include "processor/LearnedAntiBleed.h"
#include "support/TestParams.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
using testsupport::setPlain;

// Gives the value in plain units (Hz, dB, ms or a choice index), not the 0..1 form the host sees.
// The ID has to be one of the processor's parameters, since JUCE returns a null pointer for an
// unknown one.
float raw(EQProcessor& p, const juce::String& id)
{
    return p.apvts.getRawParameterValue(id)->load();
}

// Parameters only: "ab_inst" and "ab_fixlat" are properties of the state tree and would have no
// raw value to read. A test that must prove those untouched has to look at the tree itself.
const char* const abIds[] = {"ab_on",  "ab_mode",  "ab_detlo", "ab_dethi", "ab_zonelo", "ab_zonehi",
                             "ab_thr", "ab_scthr", "ab_range", "ab_hold",  "ab_rel",    "ab_look"};

// A snapshot in the order of abIds, meant to be compared with == before and after an action. The
// comparison is exact, so even a rewrite that merely rounds a value differently shows; a rewrite
// of the identical value does not.
std::vector<float> abValues(EQProcessor& p)
{
    std::vector<float> v;
    for (auto* id : abIds)
        v.push_back(raw(p, id));
    return v;
}

// The synchronous notification runs the box's change handler before this returns, so a test can
// check the parameters on the next line without a message loop. Item IDs start at 1, one above the
// stored instrument index.
void choose(AntiBleedPanel& panel, int itemId)
{
    panel.instrumentBox.setSelectedId(itemId, juce::sendNotificationSync);
}

// Parameters are stored normalised and converted back, so values return slightly off. The
// allowance is a thousandth of the value plus 0.001: 20000 Hz may miss by about 20 Hz and -24 dB
// by 0.025, while the fixed part keeps an expected 0 from demanding an exact match.
void expectNearRel(float actual, float expected, const char* id)
{
    EXPECT_NEAR(actual, expected, std::abs(expected) * 1e-3f + 1e-3f) << id;
}

// For looking at the panel by eye; it asserts nothing. Without the environment variable naming a
// folder it returns at once, so an ordinary run leaves no files.
void saveSnapshot(const juce::Image& image, const char* name)
{
    const auto dir = juce::SystemStats::getEnvironmentVariable("KESSO_PANEL_SNAPSHOTS", {});
    if (dir.isEmpty())
        return;
    juce::File file = juce::File(dir).getChildFile(juce::String(name) + ".png");
    // FileOutputStream opens an existing file at its end, so without the delete a second run would
    // append its PNG behind the old one and viewers would go on showing the old picture.
    file.deleteFile();
    juce::FileOutputStream out(file);
    juce::PNGImageFormat().writeImageToStream(image, out);
}

// Each test gets its own processor and panel. The processor is declared first because the panel is
// built on it: members are built in this order and destroyed in reverse, so the panel is gone
// before the processor.
struct AntiBleedPanelTest : ::testing::Test
{
    EQProcessor proc;
    std::unique_ptr<AntiBleedPanel> panel = std::make_unique<AntiBleedPanel>(proc);

    void SetUp() override { panel->setBounds(0, 0, 1016, 190); }

    // Stands for closing and opening the editor: what the new panel shows can come only from the
    // processor. The new panel is constructed before the old one is released, so for a moment both
    // exist on the same processor.
    void reopen()
    {
        panel = std::make_unique<AntiBleedPanel>(proc);
        panel->setBounds(0, 0, 1016, 190);
    }

    // Reads the stored index, 0 for the kick up to 4 for custom. The fallback -99 is a value no
    // test stores, so a missing property can't pass for a real or a damaged one.
    int inst() const { return (int) proc.apvts.state.getProperty("ab_inst", -99); }
};
} // namespace

// A panel on a state without an instrument shows the kick and writes nothing. That display is true
// only as long as the kick row and the parameter defaults agree, so changing one means changing
// the other.
TEST(AntiBleedPresets, KickRowEqualsTheParameterDefaults)
{
    EQProcessor proc;
    const auto values = keq::antiBleedPresets()[0].values();
    const auto& ids = keq::antiBleedPresetIds();
    for (size_t i = 0; i < ids.size(); ++i)
        expectNearRel(raw(proc, ids[i]), values[i], ids[i]);
}

// The eight values stand in the order of antiBleedPresetIds, which is also how they are read back.
// One processor serves all the cases, so each row has to overwrite what the previous one left, and
// the kick comes last, where its values are a real change rather than the defaults still in place.
TEST_F(AntiBleedPanelTest, EachInstrumentWritesItsEightValues)
{
    struct Case
    {
        const char* item;
        float values[8];
        float modeAfter;
    };
    // Applied in this order: the hi-hat switches to the sidechain and the
    // snare after it leaves the mode where it is.
    const Case cases[] = {
        {"Microfono: Tom", {60, 160, 20, 20000, -20, -24, 120, 200}, 0.0f},
        {"Microfono: Hi-hat", {7000, 16000, 100, 5000, -30, -12, 60, 50}, 1.0f},
        {"Microfono: Rullante", {170, 350, 3500, 20000, -22, -15, 150, 60}, 1.0f},
        {"Microfono: Cassa", {40, 100, 150, 20000, -24, -18, 80, 40}, 1.0f},
    };
    // Moved to an odd value that a row would hardly write, so a row that touched the sidechain
    // threshold would be noticed.
    setPlain(proc, "ab_scthr", -41.0f);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.item);
        int id = 0;
        // The item is looked up by its text, so the case table doesn't depend on the item order.
        // An unknown name leaves id at 0, which JUCE uses for "nothing selected", and the assert
        // stops the test before that is chosen.
        for (int i = 0; i < panel->instrumentBox.getNumItems(); ++i)
            if (panel->instrumentBox.getItemText(i) == c.item)
                id = panel->instrumentBox.getItemId(i);
        ASSERT_NE(id, 0);
        choose(*panel, id);
        const auto& ids = keq::antiBleedPresetIds();
        for (size_t i = 0; i < ids.size(); ++i)
            expectNearRel(raw(proc, ids[i]), c.values[i], ids[i]);
        EXPECT_EQ(raw(proc, "ab_mode"), c.modeAfter);
        EXPECT_EQ(inst(), id - 1);
        // Choosing an instrument neither switches the section on nor touches the rest.
        EXPECT_LT(raw(proc, "ab_on"), 0.5f);
        EXPECT_NEAR(raw(proc, "ab_scthr"), -41.0f, 1e-3);
        EXPECT_EQ(raw(proc, "ab_look"), 2.0f);
    }
}

TEST_F(AntiBleedPanelTest, ItemsAndDefaultSelection)
{
    const char* const items[] = {"Microfono: Cassa", "Microfono: Rullante", "Microfono: Tom",
                                 "Microfono: Hi-hat", "Microfono: personalizzato"};
    ASSERT_EQ(panel->instrumentBox.getNumItems(), 5);
    for (int i = 0; i < 5; ++i)
    {
        EXPECT_EQ(panel->instrumentBox.getItemText(i), juce::String(items[i]));
        EXPECT_EQ(panel->instrumentBox.getItemId(i), i + 1);
    }
    // The lookahead box follows "ab_look": its IDs are the choice indices + 1.
    const char* const looks[] = {"Anticipo 0 ms", "Anticipo 2 ms", "Anticipo 5 ms", "Anticipo 10 ms"};
    ASSERT_EQ(panel->lookBox.getNumItems(), 4);
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ(panel->lookBox.getItemText(i), juce::String(looks[i]));
        EXPECT_EQ(panel->lookBox.getItemId(i), i + 1);
    }
    // The choice index defaults to 2, which is item 3, "Anticipo 5 ms".
    EXPECT_EQ(panel->lookBox.getText(), juce::String("Anticipo 5 ms"));
    // A state without the property opens on the kick and writes nothing.
    EXPECT_FALSE(proc.apvts.state.hasProperty("ab_inst"));
    EXPECT_EQ(panel->instrumentBox.getText(), juce::String("Microfono: Cassa"));
    // An untouched second processor gives the values to expect: building the panel connects its
    // controls to the parameters, and this shows that connecting them moved none.
    EQProcessor fresh;
    EXPECT_EQ(abValues(proc), abValues(fresh));
    EXPECT_FALSE(proc.apvts.state.hasProperty("ab_inst"));
}

TEST_F(AntiBleedPanelTest, CustomWritesOnlyTheProperty)
{
    choose(*panel, 2); // snare
    // Takes the threshold off the snare row's -22 dB. If choosing custom applied the snare row
    // again, or the kick's -24, the comparison below would catch it.
    setPlain(proc, "ab_thr", -33.0f);
    const auto before = abValues(proc);
    choose(*panel, 5);
    EXPECT_EQ(abValues(proc), before);
    EXPECT_EQ(inst(), 4);

    reopen();
    EXPECT_EQ(panel->instrumentBox.getText(), juce::String("Microfono: personalizzato"));

    // The same choice must also survive the trip through a saved state into another processor,
    // together with the threshold that belongs to no row.
    juce::MemoryBlock blob;
    proc.getStateInformation(blob);
    EQProcessor other;
    other.setStateInformation(blob.getData(), (int) blob.getSize());
    AntiBleedPanel restored(other);
    EXPECT_EQ(restored.instrumentBox.getSelectedId(), 5);
    EXPECT_NEAR(raw(other, "ab_thr"), -33.0f, 1e-3);
}

TEST_F(AntiBleedPanelTest, StoredInstrumentIsShownOnOpening)
{
    struct Case
    {
        juce::var stored;
        const char* text;
    };
    // Numbers outside 0..4 fall to custom, but a text that is no number converts to 0 and
    // therefore lands on the kick. The two kinds of damage end differently, and the table holds
    // both.
    const Case cases[] = {
        {juce::var(1), "Microfono: Rullante"},
        {juce::var(3), "Microfono: Hi-hat"},
        {juce::var(4), "Microfono: personalizzato"},
        // Values no version writes show as custom rather than as an empty box.
        {juce::var(17), "Microfono: personalizzato"},
        {juce::var(-3), "Microfono: personalizzato"},
        {juce::var("rubbish"), "Microfono: Cassa"},
    };
    for (const auto& c : cases)
    {
        proc.apvts.state.setProperty("ab_inst", c.stored, nullptr);
        reopen();
        EXPECT_EQ(panel->instrumentBox.getText(), juce::String(c.text)) << c.stored.toString();
    }
}

// Setting the property and then removing it makes sure that the saved blob comes from a tree that
// once had it. Nothing of the earlier hi-hat or tom choice may leak into the state that is loaded.
TEST_F(AntiBleedPanelTest, StateWithoutInstrumentOpensOnKick)
{
    proc.apvts.state.setProperty("ab_inst", 2, nullptr);
    proc.apvts.state.removeProperty("ab_inst", nullptr);
    juce::MemoryBlock blob;
    proc.getStateInformation(blob);
    EQProcessor other;
    other.setStateInformation(blob.getData(), (int) blob.getSize());
    AntiBleedPanel p(other);
    EXPECT_EQ(p.instrumentBox.getText(), juce::String("Microfono: Cassa"));
}

// The stored 3 is the hi-hat, item 4. Its row would set the mode to 1 and the lower detector edge
// to 7000 Hz, so mode 0 and 40 Hz prove that tick moved the box without running the handler that
// applies a row.
TEST_F(AntiBleedPanelTest, TickFollowsAStateLoadedWhileOpen)
{
    proc.apvts.state.setProperty("ab_inst", 3, nullptr);
    panel->tick();
    EXPECT_EQ(panel->instrumentBox.getSelectedId(), 4);
    EXPECT_EQ(raw(proc, "ab_mode"), 0.0f) << "following the state must not apply the row";
    EXPECT_EQ(raw(proc, "ab_detlo"), 40.0f);
}

// In own-track mode the hi-hat gets its hint whether the section is on or off. In sidechain mode
// the missing-input warning needs the section on and either the bus disabled or no signal; the
// hint no longer applies there, as the hi-hat case with a working sidechain expects an empty line.
TEST_F(AntiBleedPanelTest, Warnings)
{
    const juce::String noSc = "Non arriva il sidechain: manda al plugin il microfono che rientra";
    const juce::String hiHat = "Per l'hi-hat serve la sidechain dal rullante";
    struct Case
    {
        bool sidechainMode, on, busEnabled, signal;
        int inst;
        juce::String expected;
    };
    const Case cases[] = {
        {false, false, false, false, 3, hiHat},
        {false, true, true, true, 3, hiHat},
        {false, true, false, false, 0, {}},
        {true, true, false, false, 0, noSc},
        {true, true, true, false, 3, noSc},
        {true, true, false, true, 0, noSc}, // a stale flag from a bus that is gone
        {true, true, true, true, 3, {}},
        {true, false, false, false, 3, {}},
    };
    for (const auto& c : cases)
    {
        setPlain(proc, "ab_mode", c.sidechainMode ? 1.0f : 0.0f);
        setPlain(proc, "ab_on", c.on ? 1.0f : 0.0f);
        proc.getBus(true, 1)->enable(c.busEnabled);
        // The flag is normally published by the audio side. No block is processed in this test, so
        // the value stored here is still there when tick reads it, and combinations such as a
        // signal on a disabled bus can be set up directly.
        proc.antiBleed.publishedSidechain.store(c.signal);
        proc.apvts.state.setProperty("ab_inst", c.inst, nullptr);
        panel->tick();
        EXPECT_EQ(panel->warning, c.expected)
            << c.sidechainMode << c.on << c.busEnabled << c.signal << " inst " << c.inst;
    }
}

TEST_F(AntiBleedPanelTest, SidechainThresholdOnlyInSidechainMode)
{
    EXPECT_FALSE(panel->scThrKnob.slider.isEnabled()) << "dimmed before the first tick";
    // Going back to false matters: it checks that the knob is dimmed again and not just enabled
    // once. The other knobs must stay enabled in both modes.
    for (bool sc : {false, true, false})
    {
        setPlain(proc, "ab_mode", sc ? 1.0f : 0.0f);
        panel->tick();
        EXPECT_EQ(panel->scThrKnob.slider.isEnabled(), sc);
        for (auto* k : {&panel->detLoKnob, &panel->detHiKnob, &panel->zoneLoKnob, &panel->zoneHiKnob,
                        &panel->thrKnob, &panel->rangeKnob, &panel->holdKnob, &panel->relKnob})
            EXPECT_TRUE(k->slider.isEnabled());
    }
}

// The level jumps up to a louder value and falls by a quarter of the distance per tick: from -20
// towards -40 gives -25. The reduction covers half the distance in both directions: towards -12 it
// goes 0, -6, -9, -10.5, and once the section is off, -5.25. The expected numbers depend on how
// many ticks came before, so adding a tick shifts all the later ones.
TEST_F(AntiBleedPanelTest, MetersRiseAtOnceAndFallEased)
{
    setPlain(proc, "ab_on", 1.0f);
    proc.antiBleed.publishedMeterDb.store(-20.0f);
    proc.antiBleed.publishedGainDb.store(-12.0f);
    panel->tick();
    EXPECT_FLOAT_EQ(panel->levelDb, -20.0f);
    EXPECT_FLOAT_EQ(panel->reductionDb, -6.0f);
    panel->tick();
    EXPECT_FLOAT_EQ(panel->reductionDb, -9.0f);

    proc.antiBleed.publishedMeterDb.store(-40.0f);
    panel->tick();
    EXPECT_FLOAT_EQ(panel->levelDb, -25.0f);

    // Off: targets -100 and 0 whatever the processor still publishes.
    setPlain(proc, "ab_on", 0.0f);
    panel->tick();
    EXPECT_FLOAT_EQ(panel->levelDb, -25.0f + 0.25f * (-100.0f + 25.0f));
    EXPECT_FLOAT_EQ(panel->reductionDb, -10.5f * 0.5f);
}

// The eased values feed back into the next tick, so a single NaN let through would stay in the
// meter for good. One panel takes all three bad values in a row to show that nothing lingers.
TEST_F(AntiBleedPanelTest, NonFiniteMeterValuesAreIgnored)
{
    setPlain(proc, "ab_on", 1.0f);
    for (float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                      -std::numeric_limits<float>::infinity()})
    {
        proc.antiBleed.publishedMeterDb.store(bad);
        proc.antiBleed.publishedGainDb.store(bad);
        panel->tick();
        EXPECT_TRUE(std::isfinite(panel->levelDb));
        EXPECT_TRUE(std::isfinite(panel->reductionDb));
        EXPECT_LE(panel->reductionDb, 0.0f);
    }
    // A positive gain is no reduction.
    proc.antiBleed.publishedGainDb.store(6.0f);
    panel->tick();
    EXPECT_LE(panel->reductionDb, 0.0f);
}

TEST(AntiBleedPanelText, ReductionReadout)
{
    struct Case
    {
        float db;
        const char* text;
    };
    const Case cases[] = {
        {-7.5f, "RIDUZIONE -7.5 dB"},   {0.0f, "RIDUZIONE 0.0 dB"},
        {-0.0f, "RIDUZIONE 0.0 dB"},    {-0.04f, "RIDUZIONE 0.0 dB"},
        {-0.06f, "RIDUZIONE -0.1 dB"},  {-48.0f, "RIDUZIONE -48.0 dB"},
        {-60.0f, "RIDUZIONE -60.0 dB"}, {std::numeric_limits<float>::quiet_NaN(), "RIDUZIONE 0.0 dB"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AntiBleedPanel::reductionText(c.db), juce::String(c.text)) << c.db;
}

TEST_F(AntiBleedPanelTest, EasedReductionEndsAtZeroText)
{
    setPlain(proc, "ab_on", 1.0f);
    proc.antiBleed.publishedGainDb.store(-12.0f);
    panel->tick();
    setPlain(proc, "ab_on", 0.0f);
    // One tick with the section on leaves -6 dB, and forty halvings bring it to roughly -5e-12:
    // still below zero as a float, yet it has to print without a minus sign.
    for (int i = 0; i < 40; ++i)
        panel->tick();
    EXPECT_LT(panel->reductionDb, 0.0f) << "easing never lands exactly";
    EXPECT_EQ(AntiBleedPanel::reductionText(panel->reductionDb), juce::String("RIDUZIONE 0.0 dB"));
}

TEST_F(AntiBleedPanelTest, MeterBarsInSnapshot)
{
    ui::Look look;
    // The look is a local of this test while the panel belongs to the fixture and outlives it. It
    // has to be taken off again at the end, or the panel would keep pointing at a destroyed
    // object; the checks between are EXPECTs, which don't leave the test early.
    panel->setLookAndFeel(&look);
    setPlain(proc, "ab_thr", -24.0f);
    const juce::Colour bleed(ui::col::bleed), orange(0xffffa94d);
    struct Case
    {
        float level, reduction;
        bool brightLevel, fullReduction;
    };
    const Case cases[] = {
        {-10.0f, -48.0f, true, true},
        {-24.0f, -60.0f, false, true}, // equal to the threshold is not above it
        {-30.0f, -24.0f, false, false},
    };
    // The meter fields are set directly and no tick runs inside the loop, as a tick would ease
    // them towards the published values before the picture is taken. At -48 dB the reduction bar
    // reaches its right end, -60 is held there, and -24 leaves the end pixel dark while the left
    // end is lit.
    for (const auto& c : cases)
    {
        panel->levelDb = c.level;
        panel->reductionDb = c.reduction;
        const auto image = panel->createComponentSnapshot(panel->getLocalBounds());
        const auto m = panel->levelMeter;
        const auto levelPixel = image.getPixelAt(m.getX() + 3, m.getCentreY());
        if (c.brightLevel)
            EXPECT_EQ(levelPixel, bleed) << c.level;
        else
            EXPECT_NE(levelPixel, bleed) << c.level;
        const auto r = panel->reductionMeter;
        const auto end = image.getPixelAt(r.getRight() - 4, r.getCentreY());
        EXPECT_EQ(end == orange, c.fullReduction) << c.reduction;
        EXPECT_EQ(image.getPixelAt(r.getX() + 4, r.getCentreY()), orange);
    }
    // The threshold mark sits where -24 dB falls on the -60..0 scale.
    const auto image = panel->createComponentSnapshot(panel->getLocalBounds());
    // (-24 + 60) / 60 = 0.6 of the meter's width. The pixel is read one row above the bar, where
    // the mark sticks out and the bar's own colour can't be mistaken for it.
    const int mark = panel->levelMeter.getX() + juce::roundToInt(0.6f * panel->levelMeter.getWidth());
    EXPECT_EQ(image.getPixelAt(mark, panel->levelMeter.getY() - 1), juce::Colour(ui::col::ink));

    saveSnapshot(panel->createComponentSnapshot(panel->getLocalBounds()), "antibleedpanel-off");
    setPlain(proc, "ab_on", 1.0f);
    proc.apvts.state.setProperty("ab_inst", 3, nullptr);
    proc.antiBleed.publishedMeterDb.store(-12.0f);
    proc.antiBleed.publishedGainDb.store(-15.0f);
    panel->tick();
    saveSnapshot(panel->createComponentSnapshot(panel->getLocalBounds()), "antibleedpanel");
    panel->setLookAndFeel(nullptr);
}

// "Latenza fissa" is a state property, not a parameter: the toggle writes it,
// the audio path keeps the lookahead's latency while the section is off, and
// a state without it (an older session) turns it off again.
TEST_F(AntiBleedPanelTest, FixedLatencyToggleKeepsTheLatencyWhileOff)
{
    // The latency is settled by two steps: the block lets the audio path see the current setting,
    // and the asynchronous update is then called by hand because no message loop runs here to
    // deliver it. Reading the latency without both could return the previous value.
    const auto latencyAfterABlock = [this]
    {
        juce::AudioBuffer<float> buffer(4, 256);
        buffer.clear();
        juce::MidiBuffer midi;
        proc.processBlock(buffer, midi);
        proc.handleAsyncUpdate();
        return proc.getLatencySamples();
    };
    proc.prepareToPlay(48000.0, 256);
    // Choice 3 is 10 ms, which at 48000 Hz makes the 480 samples expected below.
    setPlain(proc, "ab_look", 3.0f);
    const int before = proc.getParameters().size();

    EXPECT_FALSE(panel->fixedLatencyButton.getToggleState());
    EXPECT_EQ(latencyAfterABlock(), 0);
    juce::MemoryBlock withoutProperty;
    proc.getStateInformation(withoutProperty);

    // A click: the toggle flips, then tells its owner.
    panel->fixedLatencyButton.setToggleState(true, juce::dontSendNotification);
    panel->fixedLatencyButton.onClick();
    EXPECT_EQ((int) proc.apvts.state.getProperty("ab_fixlat"), 1);
    EXPECT_EQ(proc.getParameters().size(), before);
    EXPECT_EQ(latencyAfterABlock(), 480);
    setPlain(proc, "ab_on", 1.0f);
    EXPECT_EQ(latencyAfterABlock(), 480);
    setPlain(proc, "ab_on", 0.0f);
    EXPECT_EQ(latencyAfterABlock(), 480);

    juce::MemoryBlock withProperty;
    proc.getStateInformation(withProperty);
    // Loading a state changes the tree but not the open button, hence the tick before the button
    // is read. The blob was taken before the click, so it lacks the property, and its absence must
    // switch the latency off instead of leaving the earlier 1 in force.
    proc.setStateInformation(withoutProperty.getData(), (int) withoutProperty.getSize());
    panel->tick();
    EXPECT_FALSE(panel->fixedLatencyButton.getToggleState());
    EXPECT_EQ(latencyAfterABlock(), 0);

    proc.setStateInformation(withProperty.getData(), (int) withProperty.getSize());
    panel->tick();
    EXPECT_TRUE(panel->fixedLatencyButton.getToggleState());
    EXPECT_EQ(latencyAfterABlock(), 480);
    reopen();
    EXPECT_TRUE(panel->fixedLatencyButton.getToggleState());
}

namespace
{
// The four frequencies already have at most two significant digits, so applying leaves them as
// they are, and the threshold is the value that visibly rounds, from -35.3 to -35. The instrument
// is left at its default, which stands for no row recognised.
keq::AntiBleedProposal learned()
{
    keq::AntiBleedProposal p;
    p.valid = true;
    p.detLo = 30;
    p.detHi = 71;
    p.zoneLo = 200;
    p.zoneHi = 20000;
    p.thrDb = -35.3f;
    p.rangeDb = -27;
    p.holdMs = 83;
    p.relMs = 42;
    p.lookIndex = 2;
    p.levelDb = -21.3;
    p.worstHitDb = -0.4;
    return p;
}

TEST_F(AntiBleedPanelTest, SuggestionLineAndApply)
{
    panel->setBounds(0, 0, 1016, 190);
    EXPECT_FALSE(panel->applyButton.isVisible());
    EXPECT_TRUE(panel->suggestionText().isEmpty());

    panel->setSuggestion(learned());
    EXPECT_TRUE(panel->applyButton.isVisible());
    // The minus is the Unicode sign written as UTF-8 bytes. The literal is split after it because
    // a hex escape takes in every hex digit that follows, and the "21" would become part of the
    // last byte.
    EXPECT_EQ(panel->suggestionText(), juce::String::fromUTF8("Suggerito: \xe2\x88\x92"
                                                              "21 dB tra i colpi, colpi intatti"));
    EXPECT_TRUE(
        panel->applyButton.getTooltip().contains("strumento 30-71 Hz, zona 200 Hz-20 kHz, soglia -35 dB"));
    // The line and its button stay clear of each other and of the knobs' value boxes.
    EXPECT_FALSE(panel->suggestionArea().intersects(panel->applyButton.getBounds()));
    for (auto* k : {&panel->thrKnob, &panel->scThrKnob, &panel->rangeKnob, &panel->holdKnob, &panel->relKnob})
        EXPECT_FALSE(panel->suggestionArea().intersects(k->slider.getBounds()));
    const juce::Component* others[] = {&panel->removedButton, &panel->detectorButton,
                                       &panel->fixedLatencyButton};
    for (const auto* b : others)
    {
        EXPECT_FALSE(panel->suggestionArea().intersects(b->getBounds()));
        EXPECT_FALSE(panel->applyButton.getBounds().intersects(b->getBounds()));
    }

    const auto before = raw(proc, "ab_mode");
    panel->applyButton.onClick();
    const auto p = learned();
    EXPECT_GT(raw(proc, "ab_on"), 0.5f);
    expectNearRel(raw(proc, "ab_detlo"), p.detLo, "ab_detlo");
    expectNearRel(raw(proc, "ab_dethi"), p.detHi, "ab_dethi");
    expectNearRel(raw(proc, "ab_zonelo"), p.zoneLo, "ab_zonelo");
    expectNearRel(raw(proc, "ab_zonehi"), p.zoneHi, "ab_zonehi");
    EXPECT_FLOAT_EQ(raw(proc, "ab_thr"), -35.0f) << "the threshold the line shows, not -35.3";
    expectNearRel(raw(proc, "ab_range"), p.rangeDb, "ab_range");
    expectNearRel(raw(proc, "ab_hold"), p.holdMs, "ab_hold");
    expectNearRel(raw(proc, "ab_rel"), p.relMs, "ab_rel");
    EXPECT_EQ((int) raw(proc, "ab_look"), 2);
    EXPECT_EQ(raw(proc, "ab_mode"), before) << "an own-track proposal leaves the listen mode";
    // Learned for no instrument row, on a state that never had one: nothing picked yet.
    EXPECT_FALSE(proc.apvts.state.hasProperty("ab_inst"));
    EXPECT_EQ(panel->instrumentBox.getSelectedId(), 1);

    // One step of the history takes all of it back.
    ASSERT_TRUE(proc.history.canUndo());
    // A single undo must bring back the parameter defaults, and canUndo being false afterwards
    // shows that applying left no second step behind. The redo then checks that the rounded
    // threshold, not the learned one, was recorded.
    ASSERT_TRUE(proc.history.undo());
    EXPECT_LT(raw(proc, "ab_on"), 0.5f);
    EXPECT_NEAR(raw(proc, "ab_thr"), -24.0f, 1e-4f);
    EXPECT_NEAR(raw(proc, "ab_detlo"), 40.0f, 1e-3f);
    EXPECT_EQ(AntiBleedPanel::instrumentOf(proc.apvts.state), 0);
    EXPECT_FALSE(proc.history.canUndo());
    ASSERT_TRUE(proc.history.redo());
    EXPECT_FLOAT_EQ(raw(proc, "ab_thr"), -35.0f);

    // Learned with a sidechain: the listen mode follows.
    auto sc = learned();
    sc.sidechain = true;
    sc.scThrDb = -20;
    panel->setSuggestion(sc);
    panel->applySuggestion();
    EXPECT_GT(raw(proc, "ab_mode"), 0.5f);
    expectNearRel(raw(proc, "ab_scthr"), -20, "ab_scthr");

    // Nothing learned: no line, and applying writes nothing.
    panel->setSuggestion({});
    EXPECT_FALSE(panel->applyButton.isVisible());
    // Switched off first, so that an apply that went through with an empty suggestion would show
    // by turning the section on.
    setPlain(proc, "ab_on", 0);
    const auto values = abValues(proc);
    panel->applySuggestion();
    EXPECT_EQ(abValues(proc), values);
}

// Applying what a listen learned keeps the instrument the next listen looks
// for: listening again after "Applica" must stay inside that instrument's
// range, not search the whole spectrum as if "personalizzato" were chosen.
TEST_F(AntiBleedPanelTest, ApplyKeepsTheInstrumentTheNextListenLooksFor)
{
    struct Case
    {
        const char* what;
        int stored; // -1: never picked
        int learnedFor;
        int after; // -1: still never picked
    };
    // The learned instrument is written only where none was picked: a guessed snare turns "never
    // picked" into 1, while a stored custom stays custom even if the proposal names a row. With no
    // pick and no guess the property stays absent, and the next listen gets unknownInstrument.
    const Case cases[] = {
        {"guessed snare", -1, 1, 1},
        {"guessed hi-hat", -1, 3, 3},
        {"no guess", -1, -1, -1},
        {"user's tom", 2, 2, 2},
        {"user's kick, learned as such", 0, 0, 0},
        {"user's custom", AntiBleedPanel::customInstrument, -1, AntiBleedPanel::customInstrument},
        {"user's custom, a row in the proposal", AntiBleedPanel::customInstrument, 1,
         AntiBleedPanel::customInstrument},
    };
    for (const auto& c : cases)
    {
        if (c.stored < 0)
            proc.apvts.state.removeProperty("ab_inst", nullptr);
        else
            proc.apvts.state.setProperty("ab_inst", c.stored, nullptr);
        reopen();
        auto p = learned();
        p.instrument = c.learnedFor;
        panel->setSuggestion(p);
        panel->applySuggestion();
        EXPECT_GT(raw(proc, "ab_on"), 0.5f) << c.what;
        if (c.after < 0)
        {
            EXPECT_FALSE(proc.apvts.state.hasProperty("ab_inst")) << c.what;
            EXPECT_EQ(listenInstrument(proc), keq::unknownInstrument) << c.what;
        }
        else
        {
            EXPECT_EQ(inst(), c.after) << c.what;
            EXPECT_EQ(listenInstrument(proc), c.after) << c.what;
        }
        // With no property the box still shows the kick, item 1, although the listen treats the
        // instrument as unknown. What is displayed and what is searched for differ in that one
        // case.
        EXPECT_EQ(panel->instrumentBox.getSelectedId(), AntiBleedPanel::instrumentOf(proc.apvts.state) + 1)
            << c.what;
        // Undo takes the instrument back with the rest.
        ASSERT_TRUE(proc.history.undo()) << c.what;
        EXPECT_EQ((int) proc.apvts.state.getProperty("ab_inst", -1), c.stored) << c.what;
    }
}

// Bleed on the instrument's other side too: the line names the band it will
// take and, once applied, the band it went into is keyed between the hits;
// with every band in use the line says that side stays.
TEST_F(AntiBleedPanelTest, SuggestionLineNamesTheOtherSide)
{
    panel->setBounds(0, 0, 1016, 190);
    auto p = learned();
    p.second = {true, 6000.0f, 20000.0f, -15.0f};
    // Occupies the first band, so the first free one has index 1. Texts and parameter IDs count
    // from 1, hence "banda 2" and "b2_on".
    testsupport::setBand(proc, 0, {{"on", 1.0f}});
    panel->setSuggestion(p);
    EXPECT_TRUE(panel->suggestionText().endsWith("; sopra 6-20 kHz: banda 2 tra i colpi"))
        << panel->suggestionText();
    panel->applySuggestion();
    EXPECT_GT(raw(proc, "b2_on"), 0.5f);
    EXPECT_EQ((int) raw(proc, "b2_trig"), keq::trigger::betweenHits);
    // One step takes back the zone and the band together.
    ASSERT_TRUE(proc.history.undo());
    EXPECT_LT(raw(proc, "b2_on"), 0.5f);
    EXPECT_LT(raw(proc, "ab_on"), 0.5f);

    // The suggestion isn't set again after the bands are filled, so the changed line shows that
    // the text is worked out from the bands in use when it is asked for.
    for (int b = 0; b < keq::numBands; ++b)
        setPlain(proc, EQProcessor::pid(b, "on"), 1.0f);
    EXPECT_TRUE(panel->suggestionText().endsWith("; sopra 6-20 kHz resta: nessuna banda libera"))
        << panel->suggestionText();
}

TEST(LearnedAntiBleedText, WhatIsAppliedIsWhatTheLineShows)
{
    struct Row
    {
        float detLo, detHi, zoneLo, zoneHi, thr;
        float appliedDetLo, appliedDetHi, appliedZoneLo, appliedZoneHi, appliedThr;
    };
    // Frequencies go to two significant digits: 1234.5 becomes 1200, 5260 becomes 5300, and 999.6
    // crosses to 1000. Thresholds go to whole dB, with a half going up: -30.5 becomes -30, and
    // -0.4 becomes 0.
    const Row rows[] = {
        {40, 100, 150, 20000, -39.6f, 40, 100, 150, 20000, -40},
        {39.6f, 99.5f, 1234.5f, 19960, -39.4f, 40, 100, 1200, 20000, -39},
        {7049, 16040, 999.6f, 5260, -30.5f, 7000, 16000, 1000, 5300, -30},
        {170.4f, 1049, 3470, 20000, -0.4f, 170, 1000, 3500, 20000, 0},
    };
    for (const auto& r : rows)
    {
        EQProcessor proc;
        keq::AntiBleedProposal p;
        p.valid = true;
        p.detLo = r.detLo;
        p.detHi = r.detHi;
        p.zoneLo = r.zoneLo;
        p.zoneHi = r.zoneHi;
        p.thrDb = r.thr;
        applyLearnedAntiBleed(proc, p);
        const auto raw = [&](const char* id) { return proc.apvts.getRawParameterValue(id)->load(); };
        // Much tighter than expectNearRel, 0.2 Hz at 20000, because it has to tell a rounded value
        // from the learned one: 170.4 applied as it stands would pass the looser check for 170.
        EXPECT_NEAR(raw("ab_detlo"), r.appliedDetLo, 1e-5f * r.appliedDetLo) << r.detLo;
        EXPECT_NEAR(raw("ab_dethi"), r.appliedDetHi, 1e-5f * r.appliedDetHi) << r.detHi;
        EXPECT_NEAR(raw("ab_zonelo"), r.appliedZoneLo, 1e-5f * r.appliedZoneLo) << r.zoneLo;
        EXPECT_NEAR(raw("ab_zonehi"), r.appliedZoneHi, 1e-5f * r.appliedZoneHi) << r.zoneHi;
        EXPECT_FLOAT_EQ(raw("ab_thr"), r.appliedThr) << r.thr;
        // Read back from the parameters (as near as their normalised form
        // holds them), the line says the same.
        auto applied = p;
        applied.detLo = raw("ab_detlo");
        applied.detHi = raw("ab_dethi");
        applied.zoneLo = raw("ab_zonelo");
        applied.zoneHi = raw("ab_zonehi");
        applied.thrDb = raw("ab_thr");
        EXPECT_EQ(learnedAntiBleedText(applied), learnedAntiBleedText(p));
    }
}

TEST(LearnedAntiBleedText, UnitsOncePerRangeWhenShared)
{
    struct Row
    {
        float detLo, detHi, zoneLo, zoneHi, thr;
        const char* text;
    };
    // A range with both ends on the same side of 1000 Hz names its unit once, as in "1.2-20 kHz";
    // one that straddles it names both, as in "150 Hz-20 kHz". The text is expected without the
    // valid flag being set here.
    const Row rows[] = {
        {40, 100, 150, 20000, -24, "strumento 40-100 Hz, zona 150 Hz-20 kHz, soglia -24 dB"},
        {7000, 16000, 100, 5000, -30.4f, "strumento 7-16 kHz, zona 100 Hz-5 kHz, soglia -30 dB"},
        {170, 400, 1200, 20000, -22.6f, "strumento 170-400 Hz, zona 1.2-20 kHz, soglia -23 dB"},
    };
    for (const auto& r : rows)
    {
        keq::AntiBleedProposal p;
        p.detLo = r.detLo;
        p.detHi = r.detHi;
        p.zoneLo = r.zoneLo;
        p.zoneHi = r.zoneHi;
        p.thrDb = r.thr;
        EXPECT_EQ(learnedAntiBleedText(p), r.text);
    }
}
} // namespace

// Small scales are the hard case: to stay at ui::minTextPx on screen at 0.7, the font has to be
// about 1.43 times that size in panel units, so the text wraps into more lines that must still fit
// the box's fixed height.
TEST_F(AntiBleedPanelTest, WarningsWrapInsideTheirRowAtEverySize)
{
    const auto box = panel->warningBox();
    ASSERT_GT(box.getHeight(), 0);
    EXPECT_LT(box.getBottom(), panel->thrKnob.slider.getY() - 14) << "above the knob captions";
    for (float scale : {0.7f, 1.0f, 1.5f})
        for (const char* text : {"Non arriva il sidechain: manda al plugin il microfono che rientra",
                                 "Per l'hi-hat serve la sidechain dal rullante"})
        {
            juce::Image img(juce::Image::ARGB, 1500, 300, true);
            juce::Graphics g(img);
            // The font is chosen from the graphics context, so the scale is put on it as a
            // transform before warningFont is asked; the panel's own bounds stay the same. The
            // half pixel allowed on the height below covers rounding.
            g.addTransform(juce::AffineTransform::scale(scale));
            panel->warning = text;
            const auto f = panel->warningFont(g, box);
            EXPECT_GE(f.getHeight() * scale, ui::minTextPx - 1e-3f) << scale;
            const int lines = AntiBleedPanel::warningLines(text, f, box.getWidth());
            EXPECT_LE((float) lines * f.getHeight(), (float) box.getHeight() + 0.5f)
                << scale << " " << text << ": " << lines << " lines";
        }
}
