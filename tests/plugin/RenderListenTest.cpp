// kesso-render --listen, run as a child process on files in a scratch folder.

#include "dsp/Maths.h"
#include "support/DrumFixture.h"
#include "support/RenderTool.h"
#include "support/TestWav.h"

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>

namespace
{
using keq::pi;
using testsupport::runTool;
using testsupport::writeWav;

// Drops the sample rate; the tests check the sample count before they index into the result.
juce::AudioBuffer<float> readWav(const juce::File& f)
{
    juce::AudioBuffer<float> b;
    double rate = 0.0;
    drumfixture::load(f, b, rate);
    return b;
}

// Level of the first channel over samples from up to, but not including, to; the range must not be
// empty. Taking 10 log10 of the mean square equals 20 log10 of the RMS, so a sine of amplitude
// 0.25 gives about -15 dB. The tiny offset keeps silence finite, at -300 dB.
double rmsDb(const juce::AudioBuffer<float>& b, int from, int to)
{
    double e = 0.0;
    for (int i = from; i < to; ++i)
        e += (double) b.getSample(0, i) * b.getSample(0, i);
    return 10.0 * std::log10(e / (to - from) + 1e-30);
}

class RenderListen : public testsupport::RenderScratch
{
  protected:
    RenderListen() : RenderScratch("kesso-listen-test-") {}
};

TEST_F(RenderListen, BandHearsItsRegionLinedUpWithTheInput)
{
    // A second of 1 kHz, then a second of 125 Hz, both at -12 dBFS; band 2 is
    // a 1 kHz bell and band 1 would boost both if it were heard.
    const double fs = 48000.0;
    juce::AudioBuffer<float> in(2, 96000);
    // Both tones complete whole cycles in 48000 samples, so the change from one to the other
    // happens at a zero crossing, without a click.
    for (int i = 0; i < 96000; ++i)
        for (int c = 0; c < 2; ++c)
            in.setSample(c, i, (float) (0.25 * std::sin(2 * pi * (i < 48000 ? 1000.0 : 125.0) * i / fs)));
    ASSERT_TRUE(writeWav(dir.getChildFile("in.wav"), in, fs));
    const auto r = runTool({"render", path("in.wav"), "-o",    path("out.wav"), "--listen", "band:2",
                            "--set",  "b2_on=1",      "--set", "b2_freq=1000",  "--set",    "b2_q=2",
                            "--set",  "b2_shape=3",   "--set", "b1_on=1",       "--set",    "b1_gain=12",
                            "--set",  "b1_q=0.3",     "--set", "ab_on=1",       "--set",    "ab_look=2"});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_TRUE(r.output.contains("--listen band:2")) << r.output;
    const auto out = readWav(dir.getChildFile("out.wav"));
    ASSERT_EQ(out.getNumSamples(), 96000);
    // Each window skips 4800 samples, a tenth of a second, at both ends of its tone, so filter
    // settling and the change of tone stay out of the levels.
    EXPECT_NEAR(rmsDb(out, 4800, 43200), rmsDb(in, 4800, 43200), 0.5);
    EXPECT_LT(rmsDb(out, 52800, 91200), rmsDb(in, 52800, 91200) - 15.0);
    // lined up: the 1 kHz sine comes out in phase with the input
    double dot = 0.0, norm = 0.0;
    // For two sines of equal level the ratio is the cosine of their phase difference. At 1 kHz and
    // 48 kHz one sample is 7.5 degrees: one sample late gives 0.991 and passes, two give 0.966 and
    // fail.
    for (int i = 4800; i < 43200; ++i)
    {
        dot += (double) in.getSample(0, i) * out.getSample(0, i);
        norm += (double) in.getSample(0, i) * in.getSample(0, i);
    }
    EXPECT_GT(dot / norm, 0.98);
}

TEST_F(RenderListen, RemovedAndOutputAddUpToTheInput)
{
    drumfixture::CloseMic fx;
    if (!drumfixture::makeKickMic(fx, -17.0f, 4))
        GTEST_SKIP() << "hydrogen-drumkits is not installed";
    ASSERT_TRUE(writeWav(dir.getChildFile("kick.wav"), fx.track, fx.rate));
    ASSERT_TRUE(writeWav(dir.getChildFile("snare.wav"), fx.sidechain, fx.rate));
    // Shared by both runs, so they differ only in --listen and in the file they write; otherwise
    // the two outputs could not be expected to add up.
    const juce::StringArray sets{"--set", "ab_on=1",         "--set",       "ab_mode=1",
                                 "--set", "ab_look=2",       "--set",       "ab_zonelo=20",
                                 "--set", "ab_zonehi=20000", "--sidechain", path("snare.wav")};
    juce::StringArray normal{"render", path("kick.wav"), "-o", path("out.wav")};
    normal.addArray(sets);
    juce::StringArray removed{"render", path("kick.wav"), "-o", path("removed.wav"), "--listen", "removed"};
    removed.addArray(sets);
    const auto a = runTool(normal), b = runTool(removed);
    ASSERT_EQ(a.exitCode, 0) << a.output;
    ASSERT_EQ(b.exitCode, 0) << b.output;
    const auto out = readWav(dir.getChildFile("out.wav")), rem = readWav(dir.getChildFile("removed.wav"));
    ASSERT_EQ(out.getNumSamples(), fx.track.getNumSamples());
    ASSERT_EQ(rem.getNumSamples(), fx.track.getNumSamples());
    // worst is the largest error of output plus removed against the input, taken the largest
    // sample of the removed signal.
    double worst = 0.0, taken = 0.0;
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < out.getNumSamples(); ++i)
        {
            worst = std::max(worst, (double) std::abs(out.getSample(c, i) + rem.getSample(c, i) -
                                                      fx.track.getSample(c, i)));
            taken = std::max(taken, (double) std::abs(rem.getSample(c, i)));
        }
    const double peak = drumfixture::peakOf(fx.track);
    // Allows an error of a thousandth of the track's peak. The offset keeps the logarithm finite
    // if the sum is exact.
    EXPECT_LT(20.0 * std::log10(worst / peak + 1e-30), -60.0);
    // Without this, a run that removed nothing would pass, since an untouched output and a silent
    // file also add up. The limit is about 3 percent of the peak.
    EXPECT_GT(20.0 * std::log10(taken / peak), -30.0);
}

TEST_F(RenderListen, UnknownModesAreRefusedAndWriteNothing)
{
    juce::AudioBuffer<float> in(1, 4800);
    in.clear();
    ASSERT_TRUE(writeWav(dir.getChildFile("in.wav"), in, 48000.0));
    // Covers the numbers just outside 1 to 8, a missing number, trailing text after a valid one,
    // an unknown word and a negative number.
    for (const char* bad : {"band:0", "band:9", "band:", "band:1x", "loud", "band:-1"})
    {
        SCOPED_TRACE(bad);
        const auto r = runTool({"render", path("in.wav"), "-o", path("out.wav"), "--listen", bad});
        EXPECT_NE(r.exitCode, 0);
        EXPECT_TRUE(r.output.contains("--listen takes band:1 to band:8")) << r.output;
        EXPECT_FALSE(dir.getChildFile("out.wav").exists());
    }
    // Here --listen is the last argument and has no value at all.
    const auto r = runTool({"render", path("in.wav"), "-o", path("out.wav"), "--listen"});
    EXPECT_NE(r.exitCode, 0);
    // The capital letter shows that case does not matter for this mode. It runs last because a
    // successful render may write the out.wav that the loop needs to be absent.
    const auto ok = runTool({"render", path("in.wav"), "-o", path("out.wav"), "--listen", "Detector"});
    EXPECT_EQ(ok.exitCode, 0) << ok.output;
}
} // namespace
