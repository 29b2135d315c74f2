#include "dsp/Maths.h"
#include "processor/EQProcessor.h"
#include "processor/ParameterLayout.h"
#include "support/TestParams.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>

// Which harmonic generator a band uses travels with the state: sessions and
// sounds saved before it existed keep the folded one, everything new and any
// saturation switched on again gets the clean one.

namespace
{
using testsupport::setBand;

juce::MemoryBlock blobOf(const juce::XmlElement& xml)
{
    juce::MemoryBlock mb;
    juce::AudioProcessor::copyXmlToBinary(xml, mb);
    return mb;
}

// A state as a version before the generator choice saved it: band 2
// saturated at 1 kHz, no generator properties.
juce::MemoryBlock oldSession()
{
    EQProcessor p;
    setBand(p, 1, {{"on", 1.0f}, {"freq", 1000.0f}, {"sat", 1.0f}, {"drive", 100.0f}});
    juce::MemoryBlock blob;
    p.getStateInformation(blob);
    auto xml = juce::AudioProcessor::getXmlFromBinary(blob.getData(), (int) blob.getSize());
    for (auto* e : {xml.get(), xml->getChildByName("AB_SLOTS")})
        for (int b = 0; b < keq::numBands && e != nullptr; ++b)
            e->removeAttribute(HarmonicsChoice::propertyOf(b).toString());
    return blobOf(*xml);
}

void expectEveryBand(const EQProcessor& p, int kind)
{
    for (int b = 0; b < keq::numBands; ++b)
    {
        EXPECT_EQ(p.harmonics.of(b), kind) << "band " << b + 1;
        EXPECT_EQ(p.currentBand(b).harmonics, kind) << "band " << b + 1;
    }
}

float raw(EQProcessor& p, const char* id)
{
    return p.apvts.getRawParameterValue(id)->load();
}

void switchSat(EQProcessor& p, int b, bool on)
{
    testsupport::setPlain(p, EQProcessor::pid(b, "sat"), on ? 1.0f : 0.0f);
}

// The level, against the tone, of what a 12 kHz sine folds back to at
// 20.1 kHz (2 × 12 kHz from 44.1 kHz) through the processor, Hann-windowed.
double foldedBackDb(EQProcessor& p)
{
    const double fs = 44100.0, tone = 12000.0;
    p.prepareToPlay(fs, 512);
    const int n = 44100, settle = 13230;
    juce::AudioBuffer<float> buffer(2, 512);
    juce::MidiBuffer midi;
    std::complex<double> atTone, atAlias;
    for (int start = 0; start < settle + n; start += 512)
    {
        for (int i = 0; i < 512; ++i)
            for (int c = 0; c < 2; ++c)
                buffer.setSample(c, i, (float) std::sin(2.0 * keq::pi * tone * (start + i) / fs));
        p.processBlock(buffer, midi);
        for (int i = 0; i < 512; ++i)
        {
            const int k = start + i - settle;
            if (k < 0 || k >= n)
                continue;
            const double w = 0.5 - 0.5 * std::cos(2.0 * keq::pi * k / n);
            const double y = w * buffer.getSample(0, i);
            atTone += y * std::polar(1.0, -2.0 * keq::pi * tone * k / fs);
            atAlias += y * std::polar(1.0, -2.0 * keq::pi * (fs - 2.0 * tone) * k / fs);
        }
    }
    return 20.0 * std::log10(std::abs(atAlias) / std::abs(atTone) + 1e-300);
}
} // namespace

TEST(HarmonicsState, ANewInstanceIsCleanAndSavesItsChoice)
{
    EQProcessor a;
    expectEveryBand(a, keq::harmonics::clean);
    juce::MemoryBlock blob;
    a.getStateInformation(blob);
    auto xml = juce::AudioProcessor::getXmlFromBinary(blob.getData(), (int) blob.getSize());
    ASSERT_NE(xml, nullptr);
    EXPECT_EQ(xml->getIntAttribute("b1_satgen", -1), keq::harmonics::clean);
    EXPECT_EQ(xml->getIntAttribute("b8_satgen", -1), keq::harmonics::clean);

    EQProcessor b;
    const auto old = oldSession();
    b.setStateInformation(old.getData(), (int) old.getSize());
    b.setStateInformation(blob.getData(), (int) blob.getSize());
    expectEveryBand(b, keq::harmonics::clean);
}

TEST(HarmonicsState, SessionsAndSoundsSavedBeforeKeepTheFoldedGenerator)
{
    const auto old = oldSession();
    for (bool sound : {false, true})
    {
        SCOPED_TRACE(sound ? "sound" : "session");
        EQProcessor p;
        if (sound)
            p.setCurrentProgramStateInformation(old.getData(), (int) old.getSize());
        else
            p.setStateInformation(old.getData(), (int) old.getSize());
        // band 2's saturation was switched on by the restore, not by the user
        expectEveryBand(p, keq::harmonics::folded);

        // kept through a save and a restore of its own
        juce::MemoryBlock again;
        p.getCurrentProgramStateInformation(again);
        EQProcessor q;
        q.setCurrentProgramStateInformation(again.getData(), (int) again.getSize());
        expectEveryBand(q, keq::harmonics::folded);
    }
}

TEST(HarmonicsState, SaturationSwitchedOnAgainGetsTheCleanGenerator)
{
    EQProcessor p;
    const auto old = oldSession();
    p.setStateInformation(old.getData(), (int) old.getSize());
    // moving the saturation's other values keeps the band as it was saved
    setBand(p, 1, {{"drive", 60.0f}, {"sattype", 2.0f}});
    EXPECT_EQ(p.harmonics.of(1), keq::harmonics::folded);
    switchSat(p, 1, false);
    EXPECT_EQ(p.harmonics.of(1), keq::harmonics::folded);
    switchSat(p, 1, true);
    EXPECT_EQ(p.harmonics.of(1), keq::harmonics::clean);
    // band 5 was off in the old session: switching it on is switching it on again
    switchSat(p, 4, true);
    EXPECT_EQ(p.harmonics.of(4), keq::harmonics::clean);
    EXPECT_EQ(p.harmonics.of(0), keq::harmonics::folded);

    // the mixture is what a save keeps
    juce::MemoryBlock blob;
    p.getStateInformation(blob);
    EQProcessor q;
    q.setStateInformation(blob.getData(), (int) blob.getSize());
    for (int b = 0; b < keq::numBands; ++b)
        EXPECT_EQ(q.harmonics.of(b), b == 1 || b == 4 ? keq::harmonics::clean : keq::harmonics::folded)
            << "band " << b + 1;
}

TEST(HarmonicsState, UnreadableChoicesAreTheFoldedGenerator)
{
    const auto old = oldSession();
    auto xml = juce::AudioProcessor::getXmlFromBinary(old.getData(), (int) old.getSize());
    xml->setAttribute("b1_satgen", "nonsense");
    xml->setAttribute("b2_satgen", "nan");
    xml->setAttribute("b3_satgen", 7);
    xml->setAttribute("b4_satgen", -1);
    xml->setAttribute("b5_satgen", "1e400");
    xml->setAttribute("b6_satgen", 1);
    xml->setAttribute("b7_satgen", "1.5");
    xml->setAttribute("b8_satgen", "1e300");
    const auto blob = blobOf(*xml);
    EQProcessor p;
    p.setStateInformation(blob.getData(), (int) blob.getSize());
    for (int b = 0; b < keq::numBands; ++b)
        EXPECT_EQ(p.harmonics.of(b), b == 5 ? keq::harmonics::clean : keq::harmonics::folded)
            << "band " << b + 1;
}

// Through the whole audio path: the saved session's band folds a tone far
// above it back from Nyquist as it always did; the same band switched on
// again does not.
TEST(HarmonicsState, TheAudioPathPlaysEachBandsGenerator)
{
    EQProcessor p;
    const auto old = oldSession();
    p.setStateInformation(old.getData(), (int) old.getSize());
    EXPECT_GT(foldedBackDb(p), -40.0);
    switchSat(p, 1, false);
    switchSat(p, 1, true);
    EXPECT_LT(foldedBackDb(p), -100.0);
}

// An undo or redo that switches a saturation back on puts back the generator
// the band had, as does every step that changed it; a step leaves the other
// bands' generators alone.
TEST(HarmonicsState, UndoAndRedoCarryTheGenerator)
{
    EQProcessor p;
    const auto old = oldSession();
    p.setStateInformation(old.getData(), (int) old.getSize());
    const auto step = [&](int b, bool on)
    {
        const auto scope = p.history.scope("Saturazione");
        switchSat(p, b, on);
    };
    step(1, false); // the saved band's saturation off: still folded
    step(1, true);  // and on again: clean
    step(4, true);  // band 5 on: clean
    ASSERT_EQ(p.harmonics.of(1), keq::harmonics::clean);
    ASSERT_EQ(p.harmonics.of(4), keq::harmonics::clean);

    ASSERT_TRUE(p.history.undo()); // band 5 off again, as saved
    EXPECT_EQ(p.harmonics.of(1), keq::harmonics::clean);
    EXPECT_EQ(p.harmonics.of(4), keq::harmonics::folded);
    ASSERT_TRUE(p.history.undo()); // band 2 off, as it was before it went on again
    EXPECT_EQ(p.harmonics.of(1), keq::harmonics::folded);
    ASSERT_TRUE(p.history.undo()); // band 2 on, as saved
    EXPECT_EQ(raw(p, "b2_sat"), 1.0f);
    EXPECT_EQ(p.harmonics.of(1), keq::harmonics::folded) << "the undo is no switching on again";
    EXPECT_EQ(p.currentBand(1).harmonics, keq::harmonics::folded);

    ASSERT_TRUE(p.history.redo());
    EXPECT_EQ(p.harmonics.of(1), keq::harmonics::folded);
    ASSERT_TRUE(p.history.redo());
    EXPECT_EQ(p.harmonics.of(1), keq::harmonics::clean);
    ASSERT_TRUE(p.history.redo());
    EXPECT_EQ(p.harmonics.of(4), keq::harmonics::clean);
}

// Each A/B setting keeps its own generators, through a switch, a copy and a
// save; a slot saved before it kept them takes the live setting's.
TEST(HarmonicsState, EachABSettingKeepsItsGenerators)
{
    EQProcessor p;
    const auto old = oldSession();
    p.setStateInformation(old.getData(), (int) old.getSize());
    p.compareSlots.select(1); // B: a copy of the saved setting
    EXPECT_EQ(p.harmonics.of(1), keq::harmonics::folded);
    switchSat(p, 1, false);
    switchSat(p, 1, true); // B's band 2 clean
    switchSat(p, 2, true); // and band 3, saturated in B alone
    p.compareSlots.select(0);
    EXPECT_EQ(raw(p, "b3_sat"), 0.0f);
    EXPECT_EQ(p.harmonics.of(1), keq::harmonics::folded) << "A as saved";
    EXPECT_EQ(p.currentBand(1).harmonics, keq::harmonics::folded);
    p.compareSlots.select(1);
    EXPECT_EQ(p.harmonics.of(1), keq::harmonics::clean);
    EXPECT_EQ(p.harmonics.of(2), keq::harmonics::clean);
    switchSat(p, 1, false); // B's band 2 off: A's band 2 switched on by the switch back
    p.compareSlots.select(0);
    EXPECT_EQ(raw(p, "b2_sat"), 1.0f);
    EXPECT_EQ(p.harmonics.of(1), keq::harmonics::folded) << "an A/B switch is no switching on again";

    // saved with B as the other slot, restored, switched to
    juce::MemoryBlock blob;
    p.getStateInformation(blob);
    EQProcessor q;
    q.setStateInformation(blob.getData(), (int) blob.getSize());
    EXPECT_EQ(q.harmonics.of(1), keq::harmonics::folded);
    q.compareSlots.select(1);
    EXPECT_EQ(q.harmonics.of(1), keq::harmonics::clean);
    EXPECT_EQ(q.harmonics.of(2), keq::harmonics::clean);
    EXPECT_EQ(q.harmonics.of(0), keq::harmonics::folded);

    // the other slot of a state saved before the slots kept generators
    auto xml = juce::AudioProcessor::getXmlFromBinary(blob.getData(), (int) blob.getSize());
    ASSERT_NE(xml, nullptr);
    auto* slots = xml->getChildByName("AB_SLOTS");
    ASSERT_NE(slots, nullptr);
    for (int b = 0; b < keq::numBands; ++b)
        slots->removeAttribute(HarmonicsChoice::propertyOf(b).toString());
    const auto older = blobOf(*xml);
    EQProcessor r;
    r.setStateInformation(older.getData(), (int) older.getSize());
    r.compareSlots.select(1);
    for (int b = 0; b < keq::numBands; ++b)
        EXPECT_EQ(r.harmonics.of(b), keq::harmonics::folded) << "band " << b + 1;
}
