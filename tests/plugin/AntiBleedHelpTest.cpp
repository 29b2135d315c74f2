// Where gating in time cannot help, the listen says so, and neither the
// panel's listen nor kesso-render applies or writes it unless asked.

#include "DrumBleedMeasure.h"
#include "support/RenderTool.h"

#include "analysis/DrumListen.h"
#include "processor/EQProcessor.h"

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>

namespace
{
using namespace drumbleed;
using testsupport::RenderScratch;
using testsupport::runTool;

bool trackNamed(const std::string& name, Track& t)
{
    for (const auto& s : benchmarkSet())
        if (trackName(s) == name)
        {
            std::string error;
            return build(s, t, error);
        }
    return false;
}

bool haveKits()
{
    return juce::File(kitRoot()).getChildFile("ForzeeStereo").isDirectory();
}

keq::DrumListen listen(const Track& t, bool withSidechain)
{
    return keq::listenToDrums(t.mic.data(), t.mic.size(), t.rate,
                              withSidechain ? t.sidechain.data() : nullptr, 40.0, 100.0, 8.0,
                              keq::unknownInstrument);
}

TEST(AntiBleedHelp, SaysNoWhereGatingCannotHelpAndNowhereElse)
{
    if (!haveKits())
        GTEST_SKIP() << "*** install hydrogen-drumkits to run the listen on real drums ***";
    Track hats, kick;
    ASSERT_TRUE(trackNamed("forzee-hat-120-eighths-b-10-sc", hats));
    ASSERT_TRUE(trackNamed("forzee-kick-120-groove-b-12", kick));

    // A hat on every eighth: no pause to gate in.
    const auto alone = listen(hats, false);
    ASSERT_TRUE(alone.proposal.valid);
    EXPECT_NE(alone.proposal.refusal.find("pausa"), std::string::npos) << alone.proposal.refusal;

    // With the snare's microphone as the sidechain: a duck of the part where
    // the hat has little energy, keyed by the sidechain alone, still not
    // applied without being asked.
    const auto keyed = listen(hats, true);
    ASSERT_TRUE(keyed.proposal.valid);
    EXPECT_FALSE(keyed.proposal.refusal.empty());
    EXPECT_TRUE(keyed.proposal.sidechain);
    EXPECT_LE(keyed.proposal.zoneHi, 2000.0f);
    EXPECT_FLOAT_EQ(keyed.proposal.thrDb, 0.0f);
    EXPECT_NE(keyed.proposal.refusal.find("sidechain"), std::string::npos) << keyed.proposal.refusal;

    // A kick microphone with its bleed well under the hits: a proposal, at
    // least as good as the kick's row by the score, and nothing refused.
    const auto k = listen(kick, false);
    ASSERT_TRUE(k.proposal.valid);
    EXPECT_TRUE(k.proposal.refusal.empty()) << k.proposal.refusal;
    EXPECT_EQ(k.proposal.instrument, 0);
    EXPECT_GE(k.proposal.score, k.proposal.rowScore);
    EXPECT_LT(k.proposal.betweenDb, -3.0);

    // The benchmark's learning follows the tool: refused, nothing applied.
    EQProcessor p;
    const auto l = learn(hats, p);
    EXPECT_FALSE(l.applied) << l.text;
    EXPECT_LT(p.apvts.getRawParameterValue("ab_on")->load(), 0.5f);
}

class AntiBleedHelpTool : public RenderScratch
{
  protected:
    AntiBleedHelpTool() : RenderScratch("kesso-help-") {}
};

TEST_F(AntiBleedHelpTool, RefusesToWriteUnlessToldToWriteAnyway)
{
    if (!haveKits())
        GTEST_SKIP() << "*** install hydrogen-drumkits to run the listen on real drums ***";
    Track hats;
    ASSERT_TRUE(trackNamed("forzee-hat-120-eighths-b-10-sc", hats));
    juce::AudioBuffer<float> b(1, (int) hats.mic.size());
    b.copyFrom(0, 0, hats.mic.data(), (int) hats.mic.size());
    const auto in = dir.getChildFile("hat.wav");
    {
        juce::WavAudioFormat wav;
        auto stream = std::make_unique<juce::FileOutputStream>(in);
        std::unique_ptr<juce::AudioFormatWriter> w(
            wav.createWriterFor(stream.get(), hats.rate, 1, 24, {}, 0));
        ASSERT_NE(w, nullptr);
        stream.release();
        ASSERT_TRUE(w->writeFromAudioSampleBuffer(b, 0, b.getNumSamples()));
    }
    const auto sound = dir.getChildFile("hat.kessosuono");

    const auto refused =
        runTool({"analyse", in.getFullPathName(), "--antibleed", "--write", sound.getFullPathName()});
    EXPECT_EQ(refused.exitCode, 3) << refused.output;
    EXPECT_TRUE(refused.output.contains("pausa")) << refused.output;
    EXPECT_TRUE(refused.output.contains("nothing written")) << refused.output;
    EXPECT_FALSE(sound.exists());

    const auto anyway = runTool({"analyse", in.getFullPathName(), "--antibleed", "--write-anyway", "--write",
                                 sound.getFullPathName()});
    EXPECT_EQ(anyway.exitCode, 0) << anyway.output;
    EXPECT_TRUE(sound.existsAsFile());

    // The flag belongs to the anti-bleed's learning.
    const auto stray = runTool({"analyse", in.getFullPathName(), "--write-anyway"});
    EXPECT_EQ(stray.exitCode, 1) << stray.output;
}
} // namespace
