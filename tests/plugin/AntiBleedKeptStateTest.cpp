#include "presets/PresetFiles.h"
#include "processor/EQProcessor.h"
#include "processor/LearnedAntiBleed.h"
#include "processor/Params.h"
#include "processor/SettingSnapshot.h"
#include "support/TestParams.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

// What the anti-bleed keeps beside its parameters: the zone split and the
// sidechain relation. Sessions and sounds saved before they existed keep the
// all-pass split and the fixed 0.5; a new instance takes the untouched split;
// both travel with the state, the sounds, the A/B slots and the history.
namespace
{
using Split = keq::AntiBleed::ZoneSplit;
using testsupport::setPlain;

juce::File renderCheckFolder()
{
    return juce::File(KESSO_TEST_DATA).getChildFile("render-check");
}

bool loadSound(EQProcessor& proc, const juce::File& file)
{
    const auto xml = juce::parseXML(file);
    juce::MemoryBlock state;
    if (xml == nullptr || !kessopresets::decodeState(xml->getAllSubText().trim(), state))
        return false;
    proc.setCurrentProgramStateInformation(state.getData(), (int) state.getSize());
    return true;
}

juce::MemoryBlock stateOf(EQProcessor& proc)
{
    juce::MemoryBlock blob;
    proc.getStateInformation(blob);
    return blob;
}

// A state blob of proc with one property set to a raw text, as a damaged or
// foreign file might carry it.
juce::MemoryBlock withProperty(EQProcessor& proc, const juce::Identifier& id, const juce::String& text)
{
    auto xml = proc.apvts.copyState().createXml();
    xml->setAttribute(id.toString(), text);
    juce::MemoryBlock blob;
    juce::AudioProcessor::copyXmlToBinary(*xml, blob);
    return blob;
}

Split splitOf(EQProcessor& proc)
{
    return proc.antiBleedSplit();
}

keq::AntiBleedProposal learnedWithSidechain()
{
    keq::AntiBleedProposal p;
    p.valid = true;
    p.detLo = 170.0f;
    p.detHi = 350.0f;
    p.zoneLo = 20.0f;
    p.zoneHi = 150.0f;
    p.sidechain = true;
    p.scThrDb = -28.0f;
    p.scRatio = 0.0731f;
    p.second = {true, 6000.0f, 20000.0f, -15.0f};
    return p;
}
} // namespace

TEST(AntiBleedKeptState, NewInstancesTakeTheUntouchedSplitAndKeepItThroughTheirState)
{
    EQProcessor proc;
    EXPECT_EQ(splitOf(proc), Split::untouched);
    EXPECT_EQ(proc.antiBleedScRatio(), 0.5f);
    // A/B: both slots start from the same setting.
    EXPECT_EQ(proc.compareSlots.other().abSplit, 1);

    setting::setScRatio(proc.apvts.state, 0.0731);
    const auto blob = stateOf(proc);
    EQProcessor again;
    again.apvts.state.setProperty(setting::abSplit, 0, nullptr);
    again.setStateInformation(blob.getData(), (int) blob.getSize());
    EXPECT_EQ(splitOf(again), Split::untouched);
    EXPECT_EQ(again.antiBleedScRatio(), (float) 0.0731) << "the relation comes back to the bit";
}

// Every session and sound of the render check was saved before the split and
// the relation existed: each loads with the all-pass split and 0.5, into a
// fresh instance and over one that had the untouched split.
TEST(AntiBleedKeptState, SessionsAndSoundsSavedBeforeKeepTheAllPassSplit)
{
    const auto files =
        renderCheckFolder().findChildFiles(juce::File::findFiles, false, "*.state;*.kessosuono");
    ASSERT_GE(files.size(), 4) << renderCheckFolder().getFullPathName();
    for (const auto& f : files)
    {
        SCOPED_TRACE(f.getFileName());
        EQProcessor proc;
        setting::setScRatio(proc.apvts.state, 3.0);
        if (f.hasFileExtension("state"))
        {
            juce::MemoryBlock blob;
            ASSERT_TRUE(f.loadFileAsData(blob));
            proc.setStateInformation(blob.getData(), (int) blob.getSize());
        }
        else
        {
            ASSERT_TRUE(loadSound(proc, f));
        }
        EXPECT_FALSE(proc.apvts.state.hasProperty(setting::abSplit));
        EXPECT_EQ(splitOf(proc), Split::allPass);
        EXPECT_EQ(proc.antiBleedScRatio(), 0.5f);
        if (f.hasFileExtension("state"))
        {
            EXPECT_EQ(proc.compareSlots.other().abSplit, 0) << "the other slot came with the same session";
            EXPECT_EQ(proc.compareSlots.other().abScRatio, 0.5);
        }
    }
}

// Values no version writes read as what the property's absence means; no
// value reaches the audio path outside what the section takes.
TEST(AntiBleedKeptState, DamagedValuesReadAsAbsent)
{
    struct Case
    {
        const char* property;
        const char* text;
        Split split;
        float ratio;
    };
    const Case cases[] = {
        {"ab_split", "7", Split::untouched, 0.5f},       {"ab_split", "-3", Split::allPass, 0.5f},
        {"ab_split", "abc", Split::allPass, 0.5f},       {"ab_split", "nan", Split::allPass, 0.5f},
        {"ab_scratio", "nan", Split::untouched, 0.5f},   {"ab_scratio", "-1", Split::untouched, 0.5f},
        {"ab_scratio", "1e9", Split::untouched, 0.5f},   {"ab_scratio", "abc", Split::untouched, 0.5f},
        {"ab_scratio", "0.25", Split::untouched, 0.25f},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.property << "=" << c.text);
        EQProcessor source, proc;
        const auto blob = withProperty(source, c.property, c.text);
        proc.setStateInformation(blob.getData(), (int) blob.getSize());
        EXPECT_EQ(splitOf(proc), c.split);
        EXPECT_EQ(proc.antiBleedScRatio(), c.ratio);
        const auto s = setting::capture(proc.apvts);
        EXPECT_EQ(s.abSplit, c.split == Split::untouched ? 1 : 0);
        EXPECT_EQ(s.abScRatio, (double) c.ratio);
    }
}

// Applying what was learned is one step: the parameters, the untouched split,
// the relation and the band for the other side all come and go together.
TEST(AntiBleedKeptState, ApplyingALearnedSettingIsOneStepWithItsSplitRelationAndSecondSide)
{
    EQProcessor proc;
    proc.apvts.state.setProperty(setting::abSplit, 0, nullptr); // as an old session has it
    setPlain(proc, "b1_on", 1.0f);
    proc.history.clear();
    const auto before = setting::capture(proc.apvts);

    int band = -2;
    {
        const auto step = proc.history.scope("Applica");
        band = applyLearnedAntiBleed(proc, learnedWithSidechain());
    }
    EXPECT_EQ(band, 1) << "band 1 was taken";
    EXPECT_EQ(splitOf(proc), Split::untouched);
    EXPECT_EQ(proc.antiBleedScRatio(), 0.0731f);
    const auto b = proc.currentBand(1);
    EXPECT_TRUE(b.on);
    EXPECT_EQ(b.type, keq::bandType::highShelf);
    EXPECT_NEAR(b.freq, 6000.0f, 1.0f);
    EXPECT_EQ(b.gain, 0.0f);
    EXPECT_TRUE(b.dyn);
    EXPECT_EQ(b.trig, keq::trigger::betweenHits);
    EXPECT_NEAR(b.range, -15.0f, 1e-4f);
    EXPECT_FALSE(b.isAuto) << "a new AUTO run must not clear it";
    EXPECT_EQ(secondSideText(learnedWithSidechain(), band), "sopra 6-20 kHz: banda 2 tra i colpi");

    ASSERT_TRUE(proc.history.undo());
    EXPECT_EQ(setting::capture(proc.apvts), before);
    EXPECT_FALSE(proc.history.canUndo());
    ASSERT_TRUE(proc.history.redo());
    EXPECT_EQ(splitOf(proc), Split::untouched);
    EXPECT_TRUE(proc.currentBand(1).on);
}

// A/B compares the split and the relation with the rest of the setting.
TEST(AntiBleedKeptState, SlotsHoldTheSplitAndTheRelation)
{
    EQProcessor proc;
    proc.apvts.state.setProperty(setting::abSplit, 0, nullptr);
    proc.compareSlots.copyAToB();
    applyLearnedAntiBleed(proc, learnedWithSidechain());
    proc.compareSlots.select(1);
    EXPECT_EQ(splitOf(proc), Split::allPass);
    EXPECT_EQ(proc.antiBleedScRatio(), 0.5f);
    proc.compareSlots.select(0);
    EXPECT_EQ(splitOf(proc), Split::untouched);
    EXPECT_EQ(proc.antiBleedScRatio(), 0.0731f);

    // And they travel in the session.
    const auto blob = stateOf(proc);
    EQProcessor again;
    again.setStateInformation(blob.getData(), (int) blob.getSize());
    again.compareSlots.select(1);
    EXPECT_EQ(splitOf(again), Split::allPass);
    again.compareSlots.select(0);
    EXPECT_EQ(again.antiBleedScRatio(), 0.0731f);
}

// The other side of the bleed: the band it becomes for each shape of side,
// and the line when no band is free or there is no other side.
TEST(AntiBleedKeptState, SecondSideBandAndItsLine)
{
    struct Case
    {
        float lo, hi, range;
        int type;
        float freq;
        float bandRange;
        const char* text;
    };
    const Case cases[] = {
        {6000, 20000, -15, keq::bandType::highShelf, 6000, -15, "sopra 6-20 kHz: banda 1 tra i colpi"},
        {20, 120, -30, keq::bandType::lowShelf, 120, -24, "sotto 20-120 Hz: banda 1 tra i colpi"},
        {2000, 4000, -12, keq::bandType::bell, 2828, -12, "sopra 2-4 kHz: banda 1 tra i colpi"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.text);
        EQProcessor proc;
        auto p = learnedWithSidechain();
        p.second = {true, c.lo, c.hi, c.range};
        const int band = applySecondSide(proc, p);
        ASSERT_EQ(band, 0);
        const auto b = proc.currentBand(0);
        EXPECT_EQ(b.type, c.type);
        EXPECT_NEAR(b.freq, c.freq, 0.01f * c.freq);
        EXPECT_NEAR(b.range, c.bandRange, 1e-4f);
        EXPECT_EQ(b.trig, keq::trigger::betweenHits);
        EXPECT_EQ(secondSideText(p, band), c.text);
    }

    EQProcessor full;
    for (int b = 0; b < keq::numBands; ++b)
        setPlain(full, EQProcessor::pid(b, "on"), 1.0f);
    const auto p = learnedWithSidechain();
    EXPECT_EQ(applyLearnedAntiBleed(full, p), -1);
    EXPECT_GT(full.apvts.getRawParameterValue("ab_on")->load(), 0.5f) << "the zone itself is applied";
    EXPECT_EQ(secondSideText(p, -1), "sopra 6-20 kHz resta: nessuna banda libera");

    // No other side, or nonsense in it: no band, no line.
    auto none = p;
    none.second.valid = false;
    EXPECT_TRUE(secondSideText(none, -1).isEmpty());
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (auto side :
         {keq::AntiBleedSecondSide{true, nan, 20000, -12}, keq::AntiBleedSecondSide{true, 100, 200, 0},
          keq::AntiBleedSecondSide{true, 100, 200, nan}})
    {
        EQProcessor proc;
        auto q = p;
        q.second = side;
        EXPECT_EQ(applySecondSide(proc, q), -1);
        EXPECT_EQ(Params(proc).firstFree(), 0);
    }
}
