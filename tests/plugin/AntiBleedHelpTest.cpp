// Where gating in time cannot help, the listen says so, and neither the
// panel's listen nor kesso-render applies or writes it unless asked.

#include "DrumBleedMeasure.h"
#include "support/RenderTool.h"

#include "analysis/DrumListen.h"
#include "editor/AntiBleedPanel.h"
#include "editor/Look.h"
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

// Every kind of track gating in time cannot help gets the plain reason, the
// panel shows it whole (the strip squeezes a line to 85 % at most) and a
// listen started from the panel leaves the anti-bleed as it was.
TEST(AntiBleedHelp, EveryCaseItCannotHelpIsSaidWholeInThePanel)
{
    if (!haveKits())
        GTEST_SKIP() << "*** install hydrogen-drumkits to run the listen on real drums ***";
    struct Case
    {
        const char* what;
        const char* track; // a benchmark track
        int instrument;    // the row the user picked, or unknown
        bool sidechain;
        const char* says;
    };
    const Case cases[] = {
        {"hats on every eighth", "forzee-hat-120-eighths-b-10-sc", keq::unknownInstrument, false, "pausa"},
        {"hats on every eighth, with the snare's sidechain", "bja-hat-100-eighths-b-6-sc",
         keq::unknownInstrument, true, "sidechain abbasso"},
        {"a room microphone", "forzee-room-110-groove-b0", keq::unknownInstrument, false, "non superano"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        Track t;
        ASSERT_TRUE(trackNamed(c.track, t));
        const auto r =
            keq::listenToDrums(t.mic.data(), t.mic.size(), t.rate, c.sidechain ? t.sidechain.data() : nullptr,
                               40.0, 100.0, 8.0, c.instrument);
        ASSERT_TRUE(r.proposal.valid);
        const auto& why = r.proposal.refusal;
        EXPECT_NE(why.find(c.says), std::string::npos) << why;
        if (!c.sidechain)
        {
            EXPECT_EQ(why.rfind("Qui non pu\xc3\xb2 aiutare: ", 0), 0u) << why;
        }

        EQProcessor proc;
        AntiBleedPanel panel(proc);
        panel.setBounds(0, 0, 1016, 190);
        panel.setSuggestion(r.proposal);
        EXPECT_EQ(panel.suggestionText(), juce::String::fromUTF8(why.c_str()));
        const float width = ui::uiFont(10.0f, false).getStringWidthFloat(panel.suggestionText());
        EXPECT_LE(0.85f * width, (float) panel.suggestionArea().getWidth()) << why;
        EXPECT_LT(proc.apvts.getRawParameterValue("ab_on")->load(), 0.5f) << "nothing applied by itself";
    }
}

class AntiBleedHelpTool : public RenderScratch
{
  protected:
    AntiBleedHelpTool() : RenderScratch("kesso-help-") {}

    juce::File wavOf(const char* track, const char* name)
    {
        Track t;
        if (!trackNamed(track, t))
            return {};
        juce::AudioBuffer<float> b(1, (int) t.mic.size());
        b.copyFrom(0, 0, t.mic.data(), (int) t.mic.size());
        const auto in = dir.getChildFile(name);
        juce::WavAudioFormat wav;
        auto stream = std::make_unique<juce::FileOutputStream>(in);
        std::unique_ptr<juce::AudioFormatWriter> w(wav.createWriterFor(stream.get(), t.rate, 1, 24, {}, 0));
        if (w == nullptr)
            return {};
        stream.release();
        return w->writeFromAudioSampleBuffer(b, 0, b.getNumSamples()) ? in : juce::File();
    }
};

TEST_F(AntiBleedHelpTool, RefusesToWriteUnlessToldToWriteAnyway)
{
    if (!haveKits())
        GTEST_SKIP() << "*** install hydrogen-drumkits to run the listen on real drums ***";
    const auto in = wavOf("forzee-hat-120-eighths-b-10-sc", "hat.wav");
    ASSERT_TRUE(in.existsAsFile());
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

    // A room microphone: its hits do not stand above the rest; nothing
    // written either.
    const auto room = wavOf("forzee-room-110-groove-b0", "room.wav");
    ASSERT_TRUE(room.existsAsFile());
    const auto roomSound = dir.getChildFile("room.kessosuono");
    const auto no =
        runTool({"analyse", room.getFullPathName(), "--antibleed", "--write", roomSound.getFullPathName()});
    EXPECT_EQ(no.exitCode, 3) << no.output;
    EXPECT_TRUE(no.output.contains("non superano")) << no.output;
    EXPECT_FALSE(roomSound.exists());
}
} // namespace
