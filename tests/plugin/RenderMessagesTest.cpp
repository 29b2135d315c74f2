// kesso-render's messages where a run cannot go as asked: each says what went
// wrong and what to do, and the exit code is the one --help gives.

#include "dsp/Maths.h"
#include "presets/PresetFiles.h"
#include "processor/EQProcessor.h"
#include "support/RenderTool.h"

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>

namespace
{
class RenderMessages : public testsupport::RenderScratch
{
  protected:
    RenderMessages() : RenderScratch("kesso-render-messages-") {}

    // A decaying 60 Hz hit every quarter second over faint hiss, or silence.
    juce::File track(const char* name, int channels, double seconds, float level)
    {
        const auto f = dir.getChildFile(name);
        juce::AudioBuffer<float> b(channels, (int) (seconds * 48000.0));
        juce::Random rng(7);
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < b.getNumSamples(); ++i)
            {
                const double t = std::fmod(i / 48000.0, 0.25);
                b.setSample(c, i,
                            level * (float) (std::exp(-t * 30.0) * std::sin(2.0 * keq::pi * 60.0 * t) +
                                             0.01 * (rng.nextFloat() - 0.5f)));
            }
        juce::WavAudioFormat wav;
        auto stream = std::make_unique<juce::FileOutputStream>(f);
        std::unique_ptr<juce::AudioFormatWriter> w(
            wav.createWriterFor(stream.get(), 48000.0, (unsigned) channels, 16, {}, 0));
        EXPECT_NE(w, nullptr);
        if (w != nullptr)
        {
            stream.release();
            w->writeFromAudioSampleBuffer(b, 0, b.getNumSamples());
        }
        return f;
    }

    testsupport::Run run(juce::StringArray args)
    {
        return testsupport::runTool(args, dir.getChildFile("home"));
    }
};
} // namespace

// The sidechain of analyse --antibleed is held to what render takes, and a
// short or silent one is said out loud instead of quietly changing the result.
TEST_F(RenderMessages, AnalyseSaysWhatItDoesWithTheSidechain)
{
    const auto kick = track("kick.wav", 1, 4.0, 0.8f).getFullPathName();
    auto r = run(
        {"analyse", kick, "--antibleed", "--sidechain", track("six.wav", 6, 4.0, 0.5f).getFullPathName()});
    EXPECT_EQ(r.exitCode, 1) << r.output;
    EXPECT_TRUE(r.output.contains("6 channels; it must be mono or stereo")) << r.output;

    r = run(
        {"analyse", kick, "--antibleed", "--sidechain", track("short.wav", 1, 0.1, 0.5f).getFullPathName()});
    EXPECT_TRUE(r.output.contains("warning: the sidechain short.wav lasts 0.10 s of the track's 4.00 s"))
        << r.output;

    r = run(
        {"analyse", kick, "--antibleed", "--sidechain", track("silent.wav", 2, 4.0, 0.0f).getFullPathName()});
    EXPECT_TRUE(r.output.contains("warning: the sidechain silent.wav is silent")) << r.output;
}

// Saving a sound names the reason it could not be saved.
TEST_F(RenderMessages, SaveSaysWhyTheFolderTakesNothing)
{
    const auto kick = track("kick.wav", 1, 2.0, 0.8f).getFullPathName();
    const auto home = dir.getChildFile("home");
    ASSERT_TRUE(home.createDirectory());
    testsupport::Run r;
    {
        // The sounds folder's place is taken by a file.
        ::setenv("HOME", home.getFullPathName().toRawUTF8(), 1);
        const auto folder = kessopresets::folderFor("Kesso-Morvane EQ");
        ::unsetenv("HOME");
        ASSERT_TRUE(folder.getParentDirectory().createDirectory());
        ASSERT_TRUE(folder.replaceWithText("not a folder"));
        r = run({"analyse", kick, "--save", "Kick"});
        EXPECT_EQ(r.exitCode, 1) << r.output;
        EXPECT_TRUE(r.output.contains("is a file, where a folder is needed")) << r.output;
        ASSERT_TRUE(folder.deleteFile());
        ASSERT_TRUE(folder.createDirectory());
        if (::geteuid() != 0) // root writes into read-only folders all the same
        {
            ASSERT_TRUE(folder.setReadOnly(true));
            r = run({"analyse", kick, "--save", "Kick"});
            EXPECT_EQ(r.exitCode, 1) << r.output;
            EXPECT_TRUE(r.output.contains("is read-only")) << r.output;
            folder.setReadOnly(false);
        }
    }
}

// A sound far larger than any names the limit; a malformed --listen is a
// malformed command line.
TEST_F(RenderMessages, LimitsAndMalformedOptionsAreNamed)
{
    const auto in = track("in.wav", 1, 0.5, 0.5f).getFullPathName();
    const auto big = dir.getChildFile("big.kessosuono");
    {
        juce::FileOutputStream out(big);
        ASSERT_TRUE(out.openedOk());
        const juce::String line = juce::String::repeatedString("x", 1023) + "\n";
        out << "<KESSOSUONO>";
        for (int i = 0; i < 40 * 1024; ++i)
            out << line;
        out << "</KESSOSUONO>";
    }
    auto r = run({"render", in, "-o", dir.getChildFile("o.wav").getFullPathName(), "--sound-file",
                  big.getFullPathName()});
    EXPECT_EQ(r.exitCode, 1) << r.output;
    EXPECT_TRUE(r.output.contains("limited to 32 MB")) << r.output;

    r = run({"render", in, "-o", dir.getChildFile("o.wav").getFullPathName(), "--listen", "band:9"});
    EXPECT_EQ(r.exitCode, 2) << r.output;
    EXPECT_TRUE(r.output.contains("--listen takes band:1 to band:8")) << r.output;
}
