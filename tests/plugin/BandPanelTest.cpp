/*
 * Runs the band panel without a window against a real processor: a test writes parameters, calls
 * setBand or refresh, then reads the child controls, the parameters or a snapshot's pixels.
 * setBand picks the band and attaches the controls to its parameters, while refresh re-reads state
 * that changed behind the panel's back, so a change of layout is checked after one of the two.
 * Button handlers are called directly, with no mouse events. Bands count from 0 in the panel but
 * from 1 in parameter ids, so band 3's gain is b4_gain.
 */
#include "editor/BandPanel.h"
#include "editor/Look.h"
#include "support/TestParams.h"

#include <gtest/gtest.h>

#include <set>

namespace
{
using testsupport::setPlain;

// Writes a PNG for looking at when KESSO_PANEL_SNAPSHOTS names a folder.
void saveSnapshot(const juce::Image& image, const char* name)
{
    // With the variable unset the function stops here, so an ordinary run writes no files.
    const auto dir = juce::SystemStats::getEnvironmentVariable("KESSO_PANEL_SNAPSHOTS", {});
    if (dir.isEmpty())
        return;
    juce::File file = juce::File(dir).getChildFile(juce::String(name) + ".png");
    // FileOutputStream appends to a file that exists, so the old picture has to go first or the
    // new PNG would land behind it.
    file.deleteFile();
    juce::FileOutputStream out(file);
    juce::PNGImageFormat().writeImageToStream(image, out);
}

// Gives the value in the parameter's own units, not normalised to 0..1: a switch reads 0 or 1 and
// a choice reads its index. The id must exist, because an unknown one yields a null pointer that
// is dereferenced here.
float raw(EQProcessor& p, const juce::String& id)
{
    return p.apvts.getRawParameterValue(id)->load();
}

// Each test gets a fresh set of these members. Their order matters: the panel is built last and
// destroyed first, so its attachments let go of the parameters while the processor still exists.
struct Fixture : ::testing::Test
{
    EQProcessor proc;
    Params params{proc};
    BandPanel panel{proc, params};

    // The snapshot test reads fixed pixel positions, which hold for this size; change both
    // together.
    void SetUp() override { panel.setBounds(0, 0, 1016, 190); }

    // Takes the band counted from 0 and a plain value, not a normalised one.
    void setBandParam(int b, const char* suffix, float v) { setPlain(proc, EQProcessor::pid(b, suffix), v); }

    // The controls that show whenever a band is bound, whatever its type. The slope and shape
    // boxes and the manual button are left out because their visibility depends on the band's type
    // or its auto flag.
    std::vector<juce::Component*> bandControls()
    {
        return {&panel.onButton,        &panel.dynButton,        &panel.satButton,
                &panel.deleteButton,    &panel.typeBox,          &panel.satTypeBox,
                &panel.freqKnob.slider, &panel.gainKnob.slider,  &panel.qKnob.slider,
                &panel.thrKnob.slider,  &panel.rangeKnob.slider, &panel.attKnob.slider,
                &panel.relKnob.slider,  &panel.driveKnob.slider, &panel.chanBox,
                &panel.trigBox};
    }
};
} // namespace

using BandPanelTest = Fixture;

// A band of -1 means none is shown. The null attachments matter as much as the hidden controls:
// with no binding, no control can write to a parameter.
TEST_F(BandPanelTest, StartsWithOnlyTheNumberButtonsAndNoBinding)
{
    EXPECT_EQ(panel.band, -1);
    for (auto& nb : panel.numberButtons)
        EXPECT_TRUE(nb.isVisible());
    for (auto* c : bandControls())
        EXPECT_FALSE(c->isVisible());
    EXPECT_FALSE(panel.slopeBox.isVisible());
    EXPECT_FALSE(panel.shapeBox.isVisible());
    EXPECT_FALSE(panel.manualButton.isVisible());
    EXPECT_EQ(panel.onAttachment, nullptr);
    EXPECT_EQ(panel.typeAttachment, nullptr);
    EXPECT_EQ(panel.freqKnob.attachment, nullptr);
}

TEST_F(BandPanelTest, ChoiceBoxesListEveryChoiceOfTheirParameter)
{
    // Each row holds a reference to the panel's own box, so the loop inspects the live control and
    // not a copy.
    const struct
    {
        juce::ComboBox& box;
        const char* suffix;
        juce::StringArray texts;
    } cases[] = {
        {panel.typeBox,
         "type",
         {"Campana", "Scaffale bassi", "Scaffale alti", "Taglio bassi", "Taglio alti"}},
        {panel.slopeBox, "slope", {"12 dB/ott", "24 dB/ott", "48 dB/ott"}},
        {panel.shapeBox, "shape", {"Airwindows", "12 dB/ott", "24 dB/ott", "48 dB/ott"}},
        {panel.satTypeBox, "sattype", {"Valvola", "Nastro", "Caldo"}},
    };
    for (const auto& c : cases)
    {
        // The attachment selects item index + 1 for choice index.
        auto* param =
            dynamic_cast<juce::AudioParameterChoice*>(proc.apvts.getParameter(EQProcessor::pid(4, c.suffix)));
        ASSERT_NE(param, nullptr) << c.suffix;
        EXPECT_EQ(param->choices, c.texts) << c.suffix;
        // Has to stop the test on a mismatch, since the loop below indexes both lists by the same
        // i.
        ASSERT_EQ(c.box.getNumItems(), c.texts.size()) << c.suffix;
        for (int i = 0; i < c.texts.size(); ++i)
        {
            EXPECT_EQ(c.box.getItemText(i), c.texts[i]) << c.suffix;
            // Ids start at 1 because a ComboBox uses 0 for "nothing selected".
            EXPECT_EQ(c.box.getItemId(i), i + 1) << c.suffix;
        }
    }
}

TEST_F(BandPanelTest, VisibilityAndEnablingFollowTheBandType)
{
    // The first fields are the band's input, the last six the expected result: gainQ covers the
    // gain and Q knobs, switches the dynamics and saturation buttons, dynKnobs the four dynamics
    // knobs with the trigger box, and satControls the drive knob with the saturation type.
    struct Case
    {
        const char* what;
        int type;
        bool dyn, sat;
        bool gainQ, slope, shape, switches, dynKnobs, satControls;
    };
    const Case cases[] = {
        {"bell, dynamic", 0, true, false, true, false, true, true, true, false},
        {"bell, saturating", 0, false, true, true, false, true, true, false, true},
        {"low shelf", 1, true, true, true, false, false, true, true, true},
        {"high shelf", 2, false, false, true, false, false, true, false, false},
        // A cut ignores dynamics and saturation whatever they hold.
        {"low cut", 3, true, true, false, true, false, false, false, false},
        {"high cut", 4, true, true, false, true, false, false, false, false},
    };
    // One panel serves all rows, so each row also checks the change from the previous type. Going
    // from high shelf to low cut, for example, must swap the shape box for the slope box and grey
    // out gain and Q.
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        setBandParam(2, "type", (float) c.type);
        setBandParam(2, "dyn", c.dyn ? 1.0f : 0.0f);
        setBandParam(2, "sat", c.sat ? 1.0f : 0.0f);
        panel.setBand(2);

        // Controls that don't apply to the type are disabled, not hidden, so they stay visible
        // even for a cut.
        for (auto* c2 : bandControls())
            EXPECT_TRUE(c2->isVisible());
        EXPECT_TRUE(panel.freqKnob.slider.isEnabled());
        EXPECT_EQ(panel.gainKnob.slider.isEnabled(), c.gainQ);
        EXPECT_EQ(panel.qKnob.slider.isEnabled(), c.gainQ);
        EXPECT_EQ(panel.slopeBox.isVisible(), c.slope);
        EXPECT_EQ(panel.slopeBox.isEnabled(), c.slope);
        EXPECT_EQ(panel.shapeBox.isVisible(), c.shape);
        EXPECT_EQ(panel.dynButton.isEnabled(), c.switches);
        EXPECT_EQ(panel.satButton.isEnabled(), c.switches);
        for (auto* k : {&panel.thrKnob, &panel.rangeKnob, &panel.attKnob, &panel.relKnob})
            EXPECT_EQ(k->slider.isEnabled(), c.dynKnobs);
        EXPECT_EQ(panel.trigBox.isEnabled(), c.dynKnobs);
        EXPECT_TRUE(panel.chanBox.isEnabled());
        EXPECT_EQ(panel.driveKnob.slider.isEnabled(), c.satControls);
        EXPECT_EQ(panel.satTypeBox.isEnabled(), c.satControls);
    }
}

// Item ids are the choice index plus one, so selecting id 3 must store 2. The other way round,
// writing 4 must show the fifth text with no refresh in between, because the attachment carries
// it.
TEST_F(BandPanelTest, ChannelAndTriggerCombosFollowTheirParametersBothWays)
{
    panel.setBand(3);
    EXPECT_EQ(panel.chanBox.getText(), "Stereo");
    EXPECT_EQ(panel.trigBox.getText(), "Propria");
    panel.chanBox.setSelectedId(3, juce::sendNotificationSync); // "Lati"
    panel.trigBox.setSelectedId(2, juce::sendNotificationSync); // "Sidechain"
    EXPECT_EQ(raw(proc, "b4_chan"), 2.0f);
    EXPECT_EQ(raw(proc, "b4_trig"), 1.0f);
    setBandParam(3, "chan", 4.0f);
    setBandParam(3, "trig", 2.0f);
    EXPECT_EQ(panel.chanBox.getText(), "Destro");
    EXPECT_EQ(panel.trigBox.getText(), "Tra i colpi");
    panel.setBand(5); // another band's own values
    EXPECT_EQ(panel.chanBox.getText(), "Stereo");
    // Rebinding to band 5 must not push the newly shown "Stereo" back into the band that was left.
    EXPECT_EQ(raw(proc, "b4_chan"), 4.0f);
}

TEST_F(BandPanelTest, AKeyedBandSaysWhenItsKeyIsMissing)
{
    struct Case
    {
        const char* what;
        bool dyn;
        int type, trig;
        bool antiBleed;
        const char* warning; // the start of it; empty for none
    };
    const Case cases[] = {
        {"own detector", true, 0, 0, false, ""},
        {"sidechain, none connected", true, 0, 1, false, "Non arriva il sidechain"},
        {"between hits, anti-bleed off", true, 1, 2, false, "Anti-rientro spento"},
        {"between hits, anti-bleed on", true, 1, 2, true, ""},
        {"sidechain, dynamics off", false, 0, 1, false, ""},
        {"sidechain on a cut", true, 3, 1, false, ""},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Every row writes all four inputs before setBand, so nothing carries over from the row
        // before and one call sees the complete state.
        setBandParam(1, "dyn", c.dyn ? 1.0f : 0.0f);
        setBandParam(1, "type", (float) c.type);
        setBandParam(1, "trig", (float) c.trig);
        setPlain(proc, "ab_on", c.antiBleed ? 1.0f : 0.0f);
        panel.setBand(1);
        EXPECT_TRUE(panel.keyWarning.startsWith(c.warning)) << panel.keyWarning;
        // Every string starts with an empty one, so the check above passes for any text in the
        // rows that expect no warning; this one makes those rows count.
        EXPECT_EQ(panel.keyWarning.isEmpty(), juce::String(c.warning).isEmpty()) << panel.keyWarning;
        EXPECT_TRUE(panel.getLocalBounds().contains(panel.keyWarningArea()));
    }
}

// The band is not selected again: refresh alone must swap the boxes and disable the gain when the
// type changes elsewhere, such as by host automation.
TEST_F(BandPanelTest, ChangingTheTypeFromOutsideIsPickedUpByRefresh)
{
    panel.setBand(0);
    EXPECT_TRUE(panel.shapeBox.isVisible());
    setBandParam(0, "type", 3.0f);
    panel.refresh();
    EXPECT_FALSE(panel.shapeBox.isVisible());
    EXPECT_TRUE(panel.slopeBox.isVisible());
    EXPECT_FALSE(panel.gainKnob.slider.isEnabled());
}

TEST_F(BandPanelTest, ManualButtonOnlyForAutoBands)
{
    panel.setBand(1);
    EXPECT_FALSE(panel.manualButton.isVisible());
    setBandParam(1, "auto", 1.0f);
    panel.refresh();
    EXPECT_TRUE(panel.manualButton.isVisible());
}

// The label counts the bits of the mask: 0b10110 has three set, giving "Elimina 3 bande". No bit
// or a single one gives the plain text, since then one band at most is meant.
TEST_F(BandPanelTest, DeleteTextCountsTheSelection)
{
    struct Case
    {
        unsigned int mask;
        const char* text;
    };
    const Case cases[] = {
        {0u, "Elimina"},
        {1u << 4, "Elimina"},
        {0b10110u, "Elimina 3 bande"},
        {0xffu, "Elimina 8 bande"},
        {0b11u, "Elimina 2 bande"},
    };
    unsigned int mask = 0;
    // Captures the local by reference, so changing mask and calling refresh is enough for the next
    // row.
    panel.selectionMask = [&] { return mask; };
    panel.setBand(4);
    for (const auto& c : cases)
    {
        mask = c.mask;
        panel.refresh();
        EXPECT_EQ(panel.deleteButton.getButtonText(), juce::String(c.text)) << c.mask;
    }
}

TEST_F(BandPanelTest, DeleteCallsTheOwnerOrSwitchesTheShownBandOff)
{
    setBandParam(5, "on", 1.0f);
    setBandParam(5, "auto", 1.0f);

    // No band shown and no owner: nothing happens.
    panel.deleteButton.onClick();
    EXPECT_GT(raw(proc, "b6_on"), 0.5f);

    panel.setBand(5);
    int deletes = 0;
    panel.onDelete = [&] { ++deletes; };
    panel.deleteButton.onClick();
    EXPECT_EQ(deletes, 1);
    EXPECT_GT(raw(proc, "b6_on"), 0.5f) << "the owner deletes, the panel must not write";

    // Without an owner the panel falls back to clearing the band itself, and both the on and the
    // auto flag must go.
    panel.onDelete = nullptr;
    panel.deleteButton.onClick();
    EXPECT_LT(raw(proc, "b6_on"), 0.5f);
    EXPECT_LT(raw(proc, "b6_auto"), 0.5f);
}

// Gain and range are multiplied by the auto amount in percent: -6 dB at 150 becomes -9 and a range
// of -4 becomes -6. The auto flag is then cleared, so the amount is not meant to apply a second
// time. In the last row -20 x 1.5 = -30 stops at -24.
TEST_F(BandPanelTest, MakeManualBakesTheAutoAmount)
{
    struct Case
    {
        float amount, gain, range;
        float gainOut, rangeOut;
    };
    const Case cases[] = {
        {150.0f, -6.0f, -4.0f, -9.0f, -6.0f},
        {100.0f, -6.0f, -4.0f, -6.0f, -4.0f},
        {50.0f, 8.0f, 3.0f, 4.0f, 1.5f},
        {0.0f, -6.0f, -4.0f, 0.0f, 0.0f},
        // Beyond the parameter range the value is clamped, never rejected.
        {150.0f, -20.0f, 20.0f, -24.0f, 24.0f},
    };
    // Selected once, before any value is written, so the click has to read the parameters as they
    // are at that moment.
    panel.setBand(3);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.amount);
        setPlain(proc, "autoamt", c.amount);
        setBandParam(3, "gain", c.gain);
        setBandParam(3, "range", c.range);
        // Set again in each row because the previous click cleared it.
        setBandParam(3, "auto", 1.0f);
        panel.manualButton.onClick();
        EXPECT_NEAR(raw(proc, "b4_gain"), c.gainOut, 1e-3);
        EXPECT_NEAR(raw(proc, "b4_range"), c.rangeOut, 1e-3);
        EXPECT_LT(raw(proc, "b4_auto"), 0.5f);
    }
}

// The amount is 150 so that a write to the first band by mistake would show: its gain would become
// -9 instead of staying at -6.
TEST_F(BandPanelTest, MakeManualWithoutBandWritesNothing)
{
    setBandParam(0, "gain", -6.0f);
    setBandParam(0, "auto", 1.0f);
    setPlain(proc, "autoamt", 150.0f);
    panel.manualButton.onClick();
    EXPECT_NEAR(raw(proc, "b1_gain"), -6.0f, 1e-3);
    EXPECT_GT(raw(proc, "b1_auto"), 0.5f);
}

// Selecting the same band twice must leave working attachments behind, and moving to another must
// detach the first. The synchronous notifications make the attachment write before the next line
// reads the parameter.
TEST_F(BandPanelTest, SetBandRebindsEveryTime)
{
    panel.setBand(2);
    panel.setBand(2);
    panel.freqKnob.slider.setValue(440.0, juce::sendNotificationSync);
    EXPECT_NEAR(raw(proc, "b3_freq"), 440.0f, 0.5f);

    panel.setBand(6);
    panel.freqKnob.slider.setValue(2000.0, juce::sendNotificationSync);
    panel.onButton.setToggleState(true, juce::sendNotificationSync);
    EXPECT_NEAR(raw(proc, "b7_freq"), 2000.0f, 1.0f);
    EXPECT_NEAR(raw(proc, "b3_freq"), 440.0f, 0.5f) << "the old band must be unbound";
    EXPECT_GT(raw(proc, "b7_on"), 0.5f);
    EXPECT_LT(raw(proc, "b3_on"), 0.5f);
}

// Valid indices run from 0 to 7, so 8 is the first one too high. Band 3 is shown first each time
// to give the bad index something to unbind.
TEST_F(BandPanelTest, OutOfRangeBandShowsNothing)
{
    for (int b : {8, 99, -2, -100})
    {
        panel.setBand(3);
        panel.setBand(b);
        EXPECT_EQ(panel.band, -1) << b;
        EXPECT_FALSE(panel.freqKnob.slider.isVisible());
        EXPECT_EQ(panel.freqKnob.attachment, nullptr);
    }
}

// The signature decides whether the painted part has changed. Values written by earlier rows stay,
// so each row compares with the signature left by the refresh before it, not with the defaults.
TEST_F(BandPanelTest, RepaintSignatureFollowsOnlyThePaintedValues)
{
    struct Case
    {
        const char* suffix;
        float value;
        bool changes;
    };
    const Case cases[] = {
        {"on", 1.0f, true},       {"type", 2.0f, true},    {"dyn", 1.0f, true},    {"sat", 1.0f, true},
        {"auto", 1.0f, true},     {"att", 50.0f, false},   {"rel", 400.0f, false}, {"drive", 80.0f, false},
        {"sattype", 2.0f, false}, {"freq", 300.0f, false}, {"gain", 5.0f, false},  {"q", 3.0f, false},
        {"thr", -40.0f, false},   {"range", 6.0f, false},  {"slope", 2.0f, false},
    };
    panel.setBand(3);
    for (const auto& c : cases)
    {
        const int before = panel.lastSignature;
        setBandParam(3, c.suffix, c.value);
        panel.refresh();
        EXPECT_EQ(panel.lastSignature != before, c.changes) << c.suffix;
    }
}

// Walks every band, type and combination of the four flags; with eight bands that is 8 x 5 x 16 =
// 640 states. A set drops duplicates, so two states sharing a signature would leave it smaller
// than the count. The signature for no band must differ from all of them too.
TEST(BandPanelSignature, DistinctStatesNeverCollide)
{
    std::set<int> seen;
    int states = 0;
    for (int band = 0; band < keq::numBands; ++band)
        for (int type = 0; type < 5; ++type)
            for (int flags = 0; flags < 16; ++flags)
            {
                keq::Band b;
                b.type = type;
                b.on = flags & 1;
                b.isAuto = flags & 2;
                b.dyn = flags & 4;
                b.sat = flags & 8;
                seen.insert(BandPanel::paintSignature(band, b));
                ++states;
            }
    EXPECT_EQ((int) seen.size(), states);
    EXPECT_EQ(seen.count(BandPanel::paintSignature(-1, keq::Band{})), 0u);
}

// The last painted state must belong to each panel. If the two shared it, the first refresh would
// use up the change and the second panel would see nothing new to paint.
TEST(BandPanelTwoEditors, EachPanelTracksItsOwnPaintedState)
{
    EQProcessor proc;
    Params params{proc};
    BandPanel a{proc, params}, b{proc, params};
    a.setBand(1);
    b.setBand(1);
    setPlain(proc, "b2_on", 1.0f);
    a.refresh();
    b.refresh();
    keq::Band shown = params.band(1);
    EXPECT_EQ(a.lastSignature, BandPanel::paintSignature(1, shown));
    EXPECT_EQ(b.lastSignature, BandPanel::paintSignature(1, shown));
}

TEST_F(BandPanelTest, NumberButtonClicksSelectOrToggle)
{
    struct Case
    {
        int mods;
        bool haveToggle;
        bool expectToggle;
    };
    const Case cases[] = {
        {0, true, false},
        {juce::ModifierKeys::shiftModifier, true, true},
        {juce::ModifierKeys::commandModifier, true, true},
        {juce::ModifierKeys::shiftModifier | juce::ModifierKeys::commandModifier, true, true},
        {juce::ModifierKeys::altModifier, true, false},
        // Without a toggle handler a modified click still selects.
        {juce::ModifierKeys::shiftModifier, false, false},
    };
    // The current modifiers are global to JUCE and the click handler reads them, so they are put
    // back after the loop; otherwise later tests would run with keys held down.
    const auto saved = juce::ModifierKeys::currentModifiers;
    for (const auto& c : cases)
    {
        // Both start at -1 in every row, so the checks also show that the other callback was not
        // called.
        int selected = -1, toggled = -1;
        panel.onSelect = [&](int b) { selected = b; };
        panel.onToggle = c.haveToggle ? std::function<void(int)>([&](int b) { toggled = b; }) : nullptr;
        juce::ModifierKeys::currentModifiers = juce::ModifierKeys(c.mods);
        panel.numberButtons[6].onClick();
        EXPECT_EQ(toggled, c.expectToggle ? 6 : -1) << c.mods;
        EXPECT_EQ(selected, c.expectToggle ? -1 : 6) << c.mods;
    }
    juce::ModifierKeys::currentModifiers = saved;

    // Empty callbacks are skipped.
    panel.onSelect = nullptr;
    panel.onToggle = nullptr;
    panel.numberButtons[0].onClick();
}

// Colour and toggle state tell different things: the colour follows the band's on switch, the
// toggle state follows the selection. Band 2 is on but not selected, band 5 is selected through
// the mask, and band 0 counts as selected because it is shown, although its bit is not set.
TEST_F(BandPanelTest, NumberButtonsShowOnStateAndSelection)
{
    setBandParam(2, "on", 1.0f);
    panel.selectionMask = [] { return 1u << 5; };
    panel.setBand(0);
    for (int i = 0; i < keq::numBands; ++i)
    {
        const auto& nb = panel.numberButtons[(size_t) i];
        const bool on = i == 2;
        const auto c = juce::Colour(ui::col::band[i]);
        EXPECT_EQ(nb.findColour(juce::TextButton::buttonColourId),
                  on ? c.withAlpha((juce::uint8) 0x47) : juce::Colour(ui::col::well))
            << i;
        EXPECT_EQ(nb.findColour(juce::TextButton::textColourOffId), on ? c : juce::Colour(ui::col::dim)) << i;
        EXPECT_EQ(nb.getToggleState(), i == 0 || i == 5) << i;
    }
}

TEST_F(BandPanelTest, ShownBandColoursTheKnobsAndSwitches)
{
    panel.setBand(4);
    const auto c = juce::Colour(ui::col::band[4]);
    EXPECT_EQ(panel.driveKnob.slider.findColour(juce::Slider::rotarySliderFillColourId), c);
    EXPECT_EQ(panel.onButton.findColour(juce::TextButton::buttonOnColourId), c);
}

TEST_F(BandPanelTest, SnapshotShowsTheHeaderInBandColour)
{
    // A local that dies before the fixture's panel does, so the panel must drop its pointer to it
    // at the end of the test.
    ui::Look look;
    panel.setLookAndFeel(&look);
    setBandParam(1, "on", 1.0f);
    setBandParam(1, "dyn", 1.0f);
    setBandParam(1, "auto", 1.0f);
    panel.setBand(1);
    const auto image = panel.createComponentSnapshot(panel.getLocalBounds());
    // The colour tab left of the title, and the faded saturation group
    // against the active dynamics group.
    EXPECT_EQ(image.getPixelAt(14, 55), juce::Colour(ui::col::band[1]));
    EXPECT_EQ(image.getPixelAt(600, 170), juce::Colour(ui::col::well));
    EXPECT_NE(image.getPixelAt(950, 170), juce::Colour(ui::col::well));
    saveSnapshot(image, "bandpanel");

    // Dynamics stay switched on; the type alone must fade the group, so the same pixel no longer
    // has the plain background colour.
    setBandParam(1, "type", 3.0f);
    panel.refresh();
    const auto cut = panel.createComponentSnapshot(panel.getLocalBounds());
    EXPECT_NE(cut.getPixelAt(600, 170), juce::Colour(ui::col::well)) << "dynamics group faded for a cut";
    saveSnapshot(cut, "bandpanel-cut");

    panel.setBand(-1);
    saveSnapshot(panel.createComponentSnapshot(panel.getLocalBounds()), "bandpanel-empty");
    panel.setLookAndFeel(nullptr);
}

// The saturation group says which harmonic generator the band uses, and says
// it again once switching the saturation on again has made it the clean one.
TEST_F(BandPanelTest, TheSaturationGroupShowsTheBandsHarmonicGenerator)
{
    // Set directly on the processor while the band's saturation is off. The later change of "sat"
    // from 0 to 1 is what moves the band to the clean generator, and the label shows it after the
    // refresh.
    proc.harmonics.set(2, keq::harmonics::folded);
    setBandParam(2, "on", 1.0f);
    panel.setBand(2);
    EXPECT_TRUE(panel.harmonicsLabel.isVisible());
    EXPECT_TRUE(panel.harmonicsLabel.getText().contains("come salvate"));
    EXPECT_TRUE(panel.harmonicsLabel.getTooltip().contains("SATURAZIONE"));
    setBandParam(2, "sat", 1.0f);
    panel.refresh();
    EXPECT_TRUE(panel.harmonicsLabel.getText().contains("senza alias"));
    // Band 0 was never given the folded generator, so the label must follow the shown band.
    panel.setBand(0);
    EXPECT_TRUE(panel.harmonicsLabel.getText().contains("senza alias"));
    panel.setBand(-1);
    EXPECT_FALSE(panel.harmonicsLabel.isVisible());
}
