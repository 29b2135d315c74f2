// kesso-render plot --sidechain, run as a child process on files in a scratch folder.

#include "editor/EQDisplay.h"
#include "processor/EQProcessor.h"
#include "processor/Params.h"
#include "support/NoiseBand.h"
#include "support/RenderTool.h"
#include "support/TestWav.h"

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>

namespace
{
using testsupport::runTool;
using testsupport::writeWav;

class RenderPlot : public testsupport::RenderScratch
{
  protected:
    RenderPlot() : RenderScratch("kesso-plot-test-") {}

    void SetUp() override
    {
        RenderScratch::SetUp();
        if (IsSkipped())
            return;
        // The track a band of noise from 150 to 400 Hz, the sidechain 3 dB
        // lower from 250 to 800 Hz: they overlap from 250 to 400 Hz.
        ASSERT_TRUE(writeWav(dir.getChildFile("track.wav"),
                             testsupport::noiseBand(150.0, 400.0, amplitude, fs, 3.0, 1), fs));
        ASSERT_TRUE(writeWav(dir.getChildFile("side.wav"),
                             testsupport::noiseBand(250.0, 800.0, amplitude * 0.7079, fs, 3.0, 2), fs));
    }

    static constexpr double fs = 48000.0, amplitude = 0.016;
};

// Two noise bands averaged over the whole of both files: the fight is named
// inside their overlap with the sidechain 3 dB under the track, the columns of
// the overlap are shaded and those where only one band sounds are not.
TEST_F(RenderPlot, SidechainShowsWhereTwoNoiseBandsFight)
{
    const auto both = runTool({"plot", path("track.wav"), "--sidechain", path("side.wav"), "-o",
                               path("both.png"), "--width", "1016"});
    const auto alone = runTool({"plot", path("track.wav"), "-o", path("alone.png"), "--width", "1016"});
    ASSERT_EQ(both.exitCode, 0) << both.output;
    ASSERT_EQ(alone.exitCode, 0) << alone.output;
    EXPECT_TRUE(both.output.contains("and of the sidechain side.wav")) << both.output;
    const auto fight = both.output.fromFirstOccurrenceOf("the loudest fight: Scontro ", false, false);
    ASSERT_TRUE(fight.isNotEmpty()) << both.output;
    const double hz = fight.getDoubleValue();
    EXPECT_GT(hz, 245.0) << both.output;
    EXPECT_LT(hz, 405.0) << both.output;
    // Named where the quieter band is loudest: the sidechain, up to 6 dB under the track.
    const auto minus = juce::String::fromUTF8("\xe2\x88\x92");
    const auto db = fight.fromLastOccurrenceOf(", ", false, false).trim();
    EXPECT_TRUE(db == "0 dB" || (db.startsWith(minus) && db.endsWith(" dB") &&
                                 db.substring(minus.length()).getIntValue() <= 6))
        << both.output;

    const auto a = juce::ImageFileFormat::loadFrom(dir.getChildFile("alone.png"));
    const auto b = juce::ImageFileFormat::loadFrom(dir.getChildFile("both.png"));
    ASSERT_TRUE(a.isValid() && b.isValid());
    ASSERT_EQ(a.getWidth(), b.getWidth());
    // The display at the picture's size says where a frequency is drawn.
    EQProcessor proc;
    Params params(proc);
    EQDisplay d(proc, params);
    d.setSize(1016, 370);
    // Just above the plot's bottom, under both spectra and away from every
    // text: the fights' shading is all that can differ there.
    const int y = (int) d.plot.getBottom() - 3;
    const auto differs = [&](double f)
    {
        const int x = juce::roundToInt(d.xForFreq(f));
        return a.getPixelAt(x, y) != b.getPixelAt(x, y);
    };
    int shaded = 0, overlap = 0;
    for (double f = 270.0; f <= 380.0; f *= 1.02, ++overlap)
        shaded += differs(f) ? 1 : 0;
    EXPECT_GE(shaded, overlap * 9 / 10) << shaded << " of " << overlap;
    for (double f : {60.0, 120.0, 170.0, 500.0, 700.0, 2000.0, 8000.0})
        EXPECT_FALSE(differs(f)) << f << " Hz";
}

TEST_F(RenderPlot, SidechainMistakesAreRefusedAndWriteNothing)
{
    juce::AudioBuffer<float> other(2, 4410);
    other.clear();
    ASSERT_TRUE(writeWav(dir.getChildFile("at44.wav"), other, 44100.0));
    struct Case
    {
        const char* what;
        juce::StringArray args;
        const char* says;
    };
    const Case cases[] = {
        {"no track", {"plot", "--sidechain", path("side.wav"), "-o", path("x.png")}, "name the track IN too"},
        {"missing",
         {"plot", path("track.wav"), "--sidechain", path("none.wav"), "-o", path("x.png")},
         "no such file"},
        {"other rate",
         {"plot", path("track.wav"), "--sidechain", path("at44.wav"), "-o", path("x.png")},
         "they must match"},
        {"onto itself",
         {"plot", path("track.wav"), "--sidechain", path("x.png"), "-o", path("x.png")},
         "is the sidechain file"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        const auto r = runTool(c.args);
        EXPECT_EQ(r.exitCode, 1) << r.output;
        EXPECT_TRUE(r.output.contains(c.says)) << r.output;
        EXPECT_FALSE(dir.getChildFile("x.png").existsAsFile());
    }
}
} // namespace
