// kesso-render driven as a user drives it: real files in a scratch folder,
// the built binary run as a child process, results read back from disk.

#include "analysis/DrumListen.h"
#include "dsp/Response.h"
#include "presets/PresetFiles.h"
#include "processor/EQProcessor.h"
#include "processor/LearnedAntiBleed.h"
#include "support/DrumTracks.h"
#include "support/RenderTool.h"
#include "support/TestParams.h"

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_graphics/juce_graphics.h>

#include <cmath>
#include <cstdlib>
#include <optional>
#include <random>

namespace
{
using testsupport::runTool;
// The one format manager behind writeAudio and readAudio. It is filled on the first call; the
// count check keeps later calls from registering the same formats again.
juce::AudioFormatManager& formats()
{
    static juce::AudioFormatManager m;
    if (m.getNumKnownFormats() == 0)
        m.registerBasicFormats();
    return m;
}

// Writes a buffer in the format named by the file's extension. False means an unknown extension, a
// combination of rate, channels and bits the format does not take, or a failed write. The writer
// is destroyed on return, which completes the file, so a caller can hand it to the tool at once.
bool writeAudio(const juce::File& f, const juce::AudioBuffer<float>& b, double rate, int bits)
{
    // FileOutputStream adds to the end of an existing file, so an old one has to go first.
    f.deleteFile();
    auto* format = formats().findFormatForFileExtension(f.getFileExtension());
    if (format == nullptr)
        return false;
    auto stream = std::make_unique<juce::FileOutputStream>(f);
    // The writer owns the stream only if it was created. Until that is known the unique_ptr keeps
    // it, so a refused format does not leak it.
    std::unique_ptr<juce::AudioFormatWriter> w(
        format->createWriterFor(stream.get(), rate, (unsigned) b.getNumChannels(), bits, {}, 0));
    if (w == nullptr)
        return false;
    // The writer deletes the stream from here on; without the release it would be deleted twice.
    stream.release();
    return w->writeFromAudioSampleBuffer(b, 0, b.getNumSamples());
}

// An audio file as read back: its samples as floats along with the rate and sample format it was
// stored in, so that a test can check both.
struct Audio
{
    juce::AudioBuffer<float> buffer;
    double rate = 0.0;
    int bits = 0;
    bool isFloat = false;
};

// Reads a whole file into memory, or gives std::nullopt when no registered format can open it.
std::optional<Audio> readAudio(const juce::File& f)
{
    std::unique_ptr<juce::AudioFormatReader> r(formats().createReaderFor(f));
    if (r == nullptr)
        return std::nullopt;
    Audio a;
    a.rate = r->sampleRate;
    a.bits = (int) r->bitsPerSample;
    a.isFloat = r->usesFloatingPointData;
    a.buffer.setSize((int) r->numChannels, (int) r->lengthInSamples);
    // Integer samples are scaled to floats between -1 and 1. Values of 16 and 24 bits fit a float
    // exactly, which is what lets the tests compare files sample for sample.
    r->read(a.buffer.getArrayOfWritePointers(), (int) r->numChannels, 0, (int) r->lengthInSamples);
    return a;
}

// White noise between -level and level, the same for the same seed. One generator runs on through
// the channels, so they differ from each other and a swap of left and right would show. A level of
// 0 gives silence.
juce::AudioBuffer<float> noise(int channels, int samples, float level, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> d(-level, level);
    juce::AudioBuffer<float> b(channels, samples);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < samples; ++i)
            b.setSample(c, i, d(rng));
    return b;
}

// The first sample where two signals differ, or -1.
int firstDifference(const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    // Channels are searched one after the other, so the index belongs to the first channel that
    // differs and need not be the earliest in time. The sizes are taken from a: b must have at
    // least as many channels and samples.
    for (int c = 0; c < a.getNumChannels(); ++c)
        for (int i = 0; i < a.getNumSamples(); ++i)
            if (a.getSample(c, i) != b.getSample(c, i))
                return i;
    return -1;
}

// Names of everything in a folder, hidden files included.
juce::StringArray listing(const juce::File& dir)
{
    // Two passes: the first leaves hidden files out, the second asks for names starting with a
    // dot. Subfolders are listed by name but not entered.
    juce::StringArray names;
    for (const auto& f :
         dir.findChildFiles(juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, false))
        names.add(f.getFileName());
    for (const auto& f : dir.findChildFiles(juce::File::findFilesAndDirectories, false, ".*"))
        names.addIfNotAlreadyThere(f.getFileName());
    // A folder is read in no fixed order; sorted, two listings can be compared directly.
    names.sort(false);
    return names;
}

// A sound file exactly as the preset button stores one, at any path.
void writeSound(EQProcessor& p, const juce::File& f)
{
    // The complete state of p goes into the file as base64 text inside the root element. Reading
    // it back is the same path reversed: kessopresets::decodeState on the element's text, then
    // setStateInformation.
    juce::MemoryBlock state;
    p.getStateInformation(state);
    juce::XmlElement root(kessopresets::rootTag);
    root.setAttribute("plugin", "Kesso-Morvane EQ");
    root.setAttribute("name", f.getFileNameWithoutExtension());
    root.addTextElement(state.toBase64Encoding());
    // A failed ASSERT leaves this helper and not the test that called it; the test is marked as
    // failed but runs on.
    ASSERT_TRUE(root.writeTo(f));
}

using testsupport::setPlain;

// The base of the fixtures below: each test gets its own use of the scratch folder dir, and path()
// names files in it for the command line.
class RenderTool : public testsupport::RenderScratch
{
  protected:
    RenderTool() : RenderScratch("kesso-render-test-") {}
};

// ---------------------------------------------------------------------------
// Round trips

struct TransparentCase
{
    const char* name;
    // The extension chooses the file format, for the input and the output alike.
    const char* ext;
    int channels;
    // In a WAV file, 32 bits means float samples here.
    int bits;
    double rate;
    int block;
    // Each entry is one ID=VALUE, passed behind a --set of its own.
    std::vector<const char*> sets;
};

// GoogleTest finds this by its name and argument type and prints the case's name in messages,
// where it would otherwise dump the bytes of the struct.
void PrintTo(const TransparentCase& c, std::ostream* os)
{
    *os << c.name;
}

class RenderTransparent : public RenderTool, public ::testing::WithParamInterface<TransparentCase>
{
};

// With every band off and the anti-bleed either off or unable to duck, the
// file that comes out is the file that went in, sample for sample, whatever
// the lookahead delay the processor runs with. The anti-bleed's zone spans the
// whole range here: a narrower zone is split by crossovers that sum to an
// all-pass, not to the identity (see ZoneSplitStaysAligned).
TEST_P(RenderTransparent, OutputEqualsInput)
{
    const auto& tc = GetParam();
    const auto in = dir.getChildFile(juce::String("in") + tc.ext);
    const auto out = dir.getChildFile(juce::String("out") + tc.ext);
    // 30011 is not a multiple of any block size in the table, so the last block is always a short
    // one: 315 samples with blocks of 512, 11 with 1000, 59 with 64 and 41 with 333.
    ASSERT_TRUE(writeAudio(in, noise(tc.channels, 30011, 0.7f, 7), tc.rate, tc.bits));
    // The reference is the file read back, not the noise itself, because storing it in 16 or 24
    // bits has already rounded it.
    const auto original = readAudio(in);
    ASSERT_TRUE(original);

    juce::StringArray args{"render",  in.getFullPathName(),  "-o", out.getFullPathName(),
                           "--block", juce::String(tc.block)};
    for (const auto* s : tc.sets)
        args.addArray({"--set", s});
    const auto r = runTool(args);
    ASSERT_EQ(r.exitCode, 0) << r.output;

    const auto got = readAudio(out);
    ASSERT_TRUE(got) << r.output;
    // No --bits is given, so rate and depth have to follow the input.
    EXPECT_EQ(got->rate, tc.rate);
    EXPECT_EQ(got->bits, tc.bits);
    ASSERT_EQ(got->buffer.getNumChannels(), tc.channels);
    // The length has to match as well: a lookahead that was cut from the front but not made up for
    // at the end would leave the file short.
    ASSERT_EQ(got->buffer.getNumSamples(), original->buffer.getNumSamples());
    EXPECT_EQ(firstDifference(original->buffer, got->buffer), -1) << r.output;
}

// The first four cases change no parameter and go through formats, widths and rates. The last
// three switch the anti-bleed on with a range of 0, so that it delays but cannot duck. At 48 kHz
// 10 ms are 480 samples: less than one block of 512, but more than seven blocks of 64, so the
// delay is tried both within a block and across several. The closing lambda puts the case's name
// into the test's name in place of an index.
INSTANTIATE_TEST_SUITE_P(
    Files, RenderTransparent,
    ::testing::Values(
        TransparentCase{"Wav16Stereo", ".wav", 2, 16, 48000.0, 512, {}},
        TransparentCase{"Aiff24Mono", ".aiff", 1, 24, 44100.0, 512, {}},
        TransparentCase{"Flac24Stereo", ".flac", 2, 24, 96000.0, 1000, {}},
        TransparentCase{"WavFloatStereo", ".wav", 2, 32, 48000.0, 512, {}},
        TransparentCase{"Lookahead10ms",
                        ".wav",
                        2,
                        24,
                        48000.0,
                        512,
                        {"ab_on=1", "ab_look=3", "ab_range=0", "ab_zonelo=20", "ab_zonehi=20000"}},
        TransparentCase{"Lookahead10msSmallBlocks",
                        ".flac",
                        2,
                        16,
                        48000.0,
                        64,
                        {"ab_on=1", "ab_look=3", "ab_range=0", "ab_zonelo=20", "ab_zonehi=20000"}},
        TransparentCase{"Lookahead2msMono",
                        ".wav",
                        1,
                        32,
                        44100.0,
                        333,
                        {"ab_on=1", "ab_look=1", "ab_range=0", "ab_zonelo=20", "ab_zonehi=20000"}}),
    [](const auto& test) { return std::string(test.param.name); });

// With the default zone the crossovers shift phases but the compensated
// output keeps every click where it was in the input, for every lookahead.
class RenderLookahead : public RenderTool, public ::testing::WithParamInterface<int>
{
};

// Sends single-sample clicks through the tool and looks for the peak around each one. A range of 0
// rules out ducking, so what is left to see is the delay and the phase shift of the crossovers.
TEST_P(RenderLookahead, ZoneSplitStaysAligned)
{
    const int look = GetParam();
    juce::AudioBuffer<float> clicks(2, 48000);
    clicks.clear();
    // The closest two are 12224 samples apart, far more than the 200 searched on each side, so a
    // window never holds two clicks.
    const int at[] = {3000, 17777, 30001, 45000};
    for (int i : at)
        for (int c = 0; c < 2; ++c)
            clicks.setSample(c, i, c == 0 ? 0.8f : -0.6f);
    // The two channels differ in level and sign, which is why the search below compares absolute
    // values.
    const auto in = dir.getChildFile("clicks.wav");
    const auto out = dir.getChildFile("out.wav");
    // Float samples, so that the small values the crossovers spread around a click are not rounded
    // in the file.
    ASSERT_TRUE(writeAudio(in, clicks, 48000.0, 32));
    const auto r = runTool({"render", in.getFullPathName(), "-o", out.getFullPathName(), "--set", "ab_on=1",
                            "--set", "ab_range=0", "--set", "ab_look=" + juce::String(look)});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    const auto got = readAudio(out);
    ASSERT_TRUE(got);
    ASSERT_EQ(got->buffer.getNumSamples(), clicks.getNumSamples());
    for (int c = 0; c < 2; ++c)
        for (int i : at)
        {
            // The largest sample near each click is the click itself.
            int best = i - 200;
            // The comparison is strict, so the earliest of equal samples wins. In a silent window
            // best stays at i - 200 and the check below fails, as it should.
            for (int k = i - 200; k < i + 200; ++k)
                if (std::abs(got->buffer.getSample(c, k)) > std::abs(got->buffer.getSample(c, best)))
                    best = k;
            // There is no tolerance: a latency wrong by one sample moves the peak and fails.
            EXPECT_EQ(best, i) << "channel " << c;
            // The all-pass spreads part of a click over its neighbours, so the full level cannot
            // be asked for. Half of it must remain: 0.4 on the left, 0.3 on the right.
            EXPECT_GT(std::abs(got->buffer.getSample(c, i)), 0.5f * std::abs(clicks.getSample(c, i)));
        }
}

// The values are those of ab_look itself, one run for each from 0 to 3.
INSTANTIATE_TEST_SUITE_P(Looks, RenderLookahead, ::testing::Values(0, 1, 2, 3));

// A bell measured on rendered sines has the gain the display draws for it.
struct BellCase
{
    const char* name;
    // The number goes both to b1_shape on the command line and to keq::Band::shape for the
    // expected curve, so the two have to count the shapes alike.
    int shape;
    float freq, gain, q;
};

void PrintTo(const BellCase& c, std::ostream* os)
{
    *os << c.name;
}

class RenderBell : public RenderTool, public ::testing::WithParamInterface<BellCase>
{
};

// Renders a row of sines through one bell and compares the level change of each with keq::response
// for the same band.
TEST_P(RenderBell, SineGainsMatchTheResponse)
{
    const auto& bc = GetParam();
    constexpr double rate = 48000.0;
    constexpr int segment = 24000; // 0.5 s per frequency; the last half is measured
    // Three probes follow the bell, its centre and a point on each flank: 700, 1000 and 1400 Hz
    // for a bell at 1000 Hz. The four fixed ones are the same for each case and cover the range
    // further out.
    const double probes[] = {60.0, 250.0, 0.7 * bc.freq, bc.freq, 1.4 * bc.freq, 3000.0, 12000.0};

    // The sines follow one another in a single mono file, seven segments of 24000 samples or 3.5
    // s, so one run of the tool measures them all.
    juce::AudioBuffer<float> sines(1, segment * (int) std::size(probes));
    for (size_t k = 0; k < std::size(probes); ++k)
        for (int i = 0; i < segment; ++i)
            sines.setSample(
                0, (int) k * segment + i,
                0.25f * (float) std::sin(2.0 * juce::MathConstants<double>::pi * probes[k] * i / rate));
    const auto in = dir.getChildFile("sines.wav");
    const auto out = dir.getChildFile("bell.wav");
    ASSERT_TRUE(writeAudio(in, sines, rate, 32));

    // The expected value is that of one band alone, so each setting of the band is spelled out and
    // air is put to 0.
    const auto r = runTool({"render", in.getFullPathName(), "-o", out.getFullPathName(), "--set", "b1_on=1",
                            "--set", "b1_type=0", "--set", "b1_shape=" + juce::String(bc.shape), "--set",
                            "b1_freq=" + juce::String(bc.freq), "--set", "b1_gain=" + juce::String(bc.gain),
                            "--set", "b1_q=" + juce::String(bc.q), "--set", "air=0"});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    const auto got = readAudio(out);
    ASSERT_TRUE(got);

    // The same band as on the command line. Its gain is also handed to keq::response as an
    // argument of its own, so a change here has to be made in both places.
    keq::Band band;
    band.on = true;
    band.type = keq::bandType::bell;
    band.shape = bc.shape;
    band.freq = bc.freq;
    band.gain = bc.gain;
    band.q = bc.q;
    for (size_t k = 0; k < std::size(probes); ++k)
    {
        // The first half of a segment gives the filter time to settle after the jump in frequency.
        // For k = 1 the measured part runs from sample 36000 up to 48000.
        const int start = (int) k * segment + segment / 2;
        // Input and output are measured over the same samples, so the sine's own level cancels and
        // the gain remains. This relies on the output lining up with the input.
        const double measured = 20.0 * std::log10(got->buffer.getRMSLevel(0, start, segment / 2) /
                                                  sines.getRMSLevel(0, start, segment / 2));
        const double expected = 20.0 * std::log10(std::abs(keq::response(band, bc.gain, probes[k], rate)));
        // The tolerance is in dB; 0.05 dB is a level error of about 0.6 percent.
        EXPECT_NEAR(measured, expected, 0.05) << probes[k] << " Hz";
    }
}

// One case for each shape number from 0 to 3, with a cut among the boosts and Q values from 0.7 to
// 2.
INSTANTIATE_TEST_SUITE_P(Shapes, RenderBell,
                         ::testing::Values(BellCase{"Airwindows", 0, 1000.0f, 6.0f, 1.0f},
                                           BellCase{"Flank12", 1, 1000.0f, 6.0f, 1.0f},
                                           BellCase{"Flank24Cut", 2, 400.0f, -9.0f, 2.0f},
                                           BellCase{"Flank48", 3, 2500.0f, 4.0f, 0.7f}),
                         [](const auto& test) { return std::string(test.param.name); });

// A sound file and the same settings typed with --set give the same file; a
// --set after the sound overrides it.
TEST_F(RenderTool, SoundFileAndSetsAgree)
{
    const auto in = dir.getChildFile("in.wav");
    ASSERT_TRUE(writeAudio(in, noise(2, 20000, 0.3f, 3), 48000.0, 24));

    EQProcessor p;
    setPlain(p, "b2_on", 1);
    // Type 3 is the choice the second run types by name as "Taglio bassi", so the test also ties
    // the name to its index.
    setPlain(p, "b2_type", 3);
    setPlain(p, "b2_freq", 180);
    setPlain(p, "b5_on", 1);
    setPlain(p, "b5_gain", -7);
    setPlain(p, "b5_freq", 3300);
    setPlain(p, "out", -2);
    const auto sound = dir.getChildFile("drums.kessosuono");
    writeSound(p, sound);

    // The sound stores b5_gain as -7. The --set has to win, or this file would differ from the
    // second one, which is typed with -3 from the start.
    const auto r1 = runTool({"render", in.getFullPathName(), "-o", path("a.wav"), "--sound-file",
                             sound.getFullPathName(), "--set", "b5_gain=-3"});
    const auto r2 = runTool({"render", in.getFullPathName(), "-o", path("b.wav"), "--set", "b2_on=1", "--set",
                             "b2_type=Taglio bassi", "--set", "b2_freq=180", "--set", "b5_on=1", "--set",
                             "b5_gain=-3", "--set", "b5_freq=3300", "--set", "out=-2"});
    ASSERT_EQ(r1.exitCode, 0) << r1.output;
    ASSERT_EQ(r2.exitCode, 0) << r2.output;
    const auto a = readAudio(dir.getChildFile("a.wav")), b = readAudio(dir.getChildFile("b.wav")),
               original = readAudio(in);
    ASSERT_TRUE(a && b && original);
    EXPECT_EQ(firstDifference(a->buffer, b->buffer), -1);
    // Two runs that both ignored their settings would agree as well; this makes sure the sound did
    // something to the noise.
    EXPECT_NE(firstDifference(a->buffer, original->buffer), -1);
}

TEST_F(RenderTool, OutOfRangeIsClampedWithAWarning)
{
    const auto in = dir.getChildFile("in.wav");
    ASSERT_TRUE(writeAudio(in, noise(1, 4800, 0.1f, 5), 48000.0, 16));
    // Both values lie outside their ranges, one above and one below. The run must still succeed,
    // with a warning for each.
    const auto r = runTool({"render", in.getFullPathName(), "-o", path("hot.wav"), "--set", "b1_on=1",
                            "--set", "b1_gain=40", "--set", "b1_freq=5"});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_TRUE(r.output.contains("b1_gain=40 is outside")) << r.output;
    EXPECT_TRUE(r.output.contains("b1_freq=5 is outside")) << r.output;

    // The limits typed out, 24 dB and 20 Hz: if the values above were clamped to them, the two
    // files are identical.
    const auto same = runTool({"render", in.getFullPathName(), "-o", path("max.wav"), "--set", "b1_on=1",
                               "--set", "b1_gain=24", "--set", "b1_freq=20"});
    ASSERT_EQ(same.exitCode, 0) << same.output;
    const auto a = readAudio(dir.getChildFile("hot.wav")), b = readAudio(dir.getChildFile("max.wav"));
    ASSERT_TRUE(a && b);
    EXPECT_EQ(firstDifference(a->buffer, b->buffer), -1);
}

TEST_F(RenderTool, SummaryReportsTheCompensatedLatency)
{
    // 48000 samples at 48 kHz are the 1.00 s expected below; the latency must not be counted in
    // the length. The 240 samples of latency are 5 ms at that rate.
    const auto in = dir.getChildFile("in.wav");
    ASSERT_TRUE(writeAudio(in, noise(2, 48000, 0.5f, 9), 48000.0, 24));
    const auto r = runTool(
        {"render", in.getFullPathName(), "-o", path("out.wav"), "--set", "ab_on=1", "--set", "ab_look=2"});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_TRUE(r.output.contains("latency 240 samples compensated")) << r.output;
    EXPECT_TRUE(r.output.contains("1.00 s")) << r.output;
}

// A sidechain is accepted in both widths and the track still lines up.
TEST_F(RenderTool, SidechainOfEitherWidth)
{
    const auto in = dir.getChildFile("in.wav");
    ASSERT_TRUE(writeAudio(in, noise(2, 12000, 0.5f, 11), 48000.0, 24));
    const auto original = readAudio(in);
    for (int scChannels : {1, 2})
    {
        const auto sc = dir.getChildFile("sc" + juce::String(scChannels) + ".wav");
        // The sidechain is shorter than the track, 9000 samples against 12000, and has another bit
        // depth. The render has to carry on to the end of the track regardless.
        ASSERT_TRUE(writeAudio(sc, noise(scChannels, 9000, 0.9f, 12), 48000.0, 16));
        const auto out = dir.getChildFile("out" + juce::String(scChannels) + ".wav");
        const auto r =
            runTool({"render", in.getFullPathName(), "-o", out.getFullPathName(), "--sidechain",
                     sc.getFullPathName(), "--set", "ab_on=1", "--set", "ab_mode=1", "--set", "ab_range=0",
                     "--set", "ab_look=3", "--set", "ab_zonelo=20", "--set", "ab_zonehi=20000"});
        ASSERT_EQ(r.exitCode, 0) << r.output;
        const auto got = readAudio(out);
        ASSERT_TRUE(got);
        EXPECT_EQ(firstDifference(original->buffer, got->buffer), -1) << scChannels;
    }
}

// The channel choice by name or index: one channel shaped, the other untouched.
TEST_F(RenderTool, ChannelChoiceShapesOneChannelOnly)
{
    const auto in = dir.getChildFile("in.wav");
    ASSERT_TRUE(writeAudio(in, noise(2, 12000, 0.5f, 21), 48000.0, 32));
    const auto original = readAudio(in);
    // The name and the index 3 stand for the same choice. Both runs write left.wav, hence the
    // --force below.
    for (const char* chan : {"b1_chan=Sinistro", "b1_chan=3"})
    {
        const auto out = dir.getChildFile("left.wav");
        const auto r = runTool({"render", in.getFullPathName(), "-o", out.getFullPathName(), "--force",
                                "--set", "b1_on=1", "--set", "b1_gain=9", "--set", chan, "--bits", "32"});
        ASSERT_EQ(r.exitCode, 0) << r.output;
        const auto got = readAudio(out);
        ASSERT_TRUE(got);
        // One flag starts true and falls at the first changed sample on the right; the other
        // starts false and rises at the first real change on the left.
        bool rightSame = true, leftMoved = false;
        for (int i = 0; i < got->buffer.getNumSamples(); ++i)
        {
            // The right channel has to be bit for bit the same, so it may not even pass through a
            // filter that is nearly flat.
            rightSame = rightSame && got->buffer.getSample(1, i) == original->buffer.getSample(1, i);
            // The left one has to move by more than 0.01, well beyond anything rounding could do
            // to float samples.
            leftMoved =
                leftMoved || std::abs(got->buffer.getSample(0, i) - original->buffer.getSample(0, i)) > 0.01f;
        }
        EXPECT_TRUE(rightSame) << chan;
        EXPECT_TRUE(leftMoved) << chan;
    }
}

// Sounds by name come from the sound folder under HOME; saving never replaces
// one unless asked.
TEST_F(RenderTool, SoundsByNameLiveInTheUserFolder)
{
    // Handed to runTool as the home folder, so the test neither reads nor changes the sounds of
    // whoever runs it.
    const auto home = dir.getChildFile("home");
    // This has to be the very path the tool builds from its home folder; otherwise "Cassa" would
    // not be found by name.
    const auto folder = home.getChildFile(".config/Application Support/Kesso/Kesso-Morvane EQ Suoni");
    ASSERT_TRUE(folder.createDirectory());
    EQProcessor p;
    setPlain(p, "b3_on", 1);
    setPlain(p, "b3_gain", 5);
    writeSound(p, folder.getChildFile("Cassa.kessosuono"));
    const auto in = dir.getChildFile("in.wav");
    ASSERT_TRUE(writeAudio(in, noise(2, 20000, 0.3f, 21), 48000.0, 24));

    const auto byName =
        runTool({"render", in.getFullPathName(), "-o", path("a.wav"), "--sound", "Cassa"}, home);
    // The same sound by its path and without the home folder: equal output shows that the name led
    // to this file.
    const auto byFile = runTool({"render", in.getFullPathName(), "-o", path("b.wav"), "--sound-file",
                                 folder.getChildFile("Cassa.kessosuono").getFullPathName()});
    ASSERT_EQ(byName.exitCode, 0) << byName.output;
    ASSERT_EQ(byFile.exitCode, 0) << byFile.output;
    const auto a = readAudio(dir.getChildFile("a.wav")), b = readAudio(dir.getChildFile("b.wav"));
    ASSERT_TRUE(a && b);
    EXPECT_EQ(firstDifference(a->buffer, b->buffer), -1);

    // Kept to show that the refused --save left the stored sound as it was, and did not merely
    // report an error.
    const auto before = folder.getChildFile("Cassa.kessosuono").loadFileAsString();
    const auto refused = runTool({"analyse", in.getFullPathName(), "--save", "Cassa"}, home);
    EXPECT_NE(refused.exitCode, 0);
    EXPECT_TRUE(refused.output.contains("already exists")) << refused.output;
    EXPECT_EQ(folder.getChildFile("Cassa.kessosuono").loadFileAsString(), before);

    // A new name is free to be written, even when the analysis starts from an existing sound.
    const auto saved =
        runTool({"analyse", in.getFullPathName(), "--sound", "Cassa", "--save", "Cassa auto"}, home);
    ASSERT_EQ(saved.exitCode, 0) << saved.output;
    EXPECT_TRUE(folder.getChildFile("Cassa auto.kessosuono").existsAsFile());
}

// ---------------------------------------------------------------------------
// Analysis

// A snare one-shot from a real kit, hit every half second for 20 s: its decay
// falls under the capture gate, so it takes longer than 8 s to be heard for 8.
juce::AudioBuffer<float> snareTrack(double& rate)
{
    // The sample belongs to a package that may not be installed. In that case the buffer comes
    // back empty and rate is left alone, which the caller takes as the sign to skip.
    const juce::File hit("/usr/share/hydrogen/data/drumkits/ForzeeStereo/Snare-0.wav");
    auto one = readAudio(hit);
    if (!one)
        return {};
    rate = one->rate;
    const int spacing = (int) (rate / 2);
    // Twenty seconds with a hit each half second make 40 hits.
    juce::AudioBuffer<float> track(one->buffer.getNumChannels(), (int) (rate * 20));
    track.clear();
    for (int start = 0; start + 1 < track.getNumSamples(); start += spacing)
        for (int c = 0; c < track.getNumChannels(); ++c)
            track.addFrom(c, start, one->buffer, c, 0,
                          std::min(one->buffer.getNumSamples(), track.getNumSamples() - start));
    return track;
}

TEST_F(RenderTool, AnalyseARealSnareWritesPlausibleAutoBands)
{
    double rate = 0.0;
    const auto track = snareTrack(rate);
    if (track.getNumSamples() == 0)
        GTEST_SKIP() << "hydrogen-drumkits' ForzeeStereo kit is not installed";
    const auto in = dir.getChildFile("snare.wav");
    ASSERT_TRUE(writeAudio(in, track, rate, 24));

    // Once with plenty of free bands and once with two, to see that --free really limits how many
    // are written.
    for (int freeBands : {8, 2})
    {
        const auto sound = dir.getChildFile("auto" + juce::String(freeBands) + ".kessosuono");
        const auto r = runTool({"analyse", in.getFullPathName(), "--free", juce::String(freeBands), "--write",
                                sound.getFullPathName()});
        ASSERT_EQ(r.exitCode, 0) << r.output;
        // The track is 20 s long, but listening stops once 8 s have been heard.
        EXPECT_TRUE(r.output.contains("8.0 s captured")) << r.output;

        const auto xml = juce::XmlDocument::parse(sound);
        ASSERT_NE(xml, nullptr);
        juce::MemoryBlock state;
        ASSERT_TRUE(kessopresets::decodeState(xml->getAllSubText().trim(), state));
        // The sound is loaded into a fresh processor, so the checks below see the values the
        // plug-in would have after loading it and not the text of the file.
        EQProcessor p;
        p.setStateInformation(state.getData(), (int) state.getSize());

        int autoBands = 0;
        for (int b = 0; b < keq::numBands; ++b)
        {
            // Reads a band's parameter in its plain unit. Switches are stored as 0 or 1 in a
            // float, which is why they are compared with 0.5.
            auto raw = [&](const char* s)
            { return p.apvts.getRawParameterValue(EQProcessor::pid(b, s))->load(); };
            // The analysis started from no sound, so a band it did not claim must still be off.
            if (raw("auto") < 0.5f)
            {
                EXPECT_LT(raw("on"), 0.5f) << b;
                continue;
            }
            ++autoBands;
            // autoBands has just been counted up, so autoBands - 1 is the number of AUTO bands
            // before this one. It equals b as long as there is no gap: with bands 0 and 2 it would
            // be 1 at b = 2 and fail.
            EXPECT_EQ(autoBands - 1, b) << "AUTO bands fill the first free bands";
            EXPECT_GT(raw("on"), 0.5f);
            // The types count from the bell, then the two shelves, then the two cut filters. The
            // analysis may propose the first three, 0 to 2.
            EXPECT_LE(raw("type"), 2.0f);
            EXPECT_TRUE(raw("freq") >= 20.0f && raw("freq") <= 20000.0f) << raw("freq");
            // A gain near zero would use up a band for nothing, so a written band must change the
            // sound, by 12 dB at most.
            EXPECT_TRUE(std::abs(raw("gain")) > 0.05f && std::abs(raw("gain")) <= 12.0f) << raw("gain");
            EXPECT_TRUE(raw("q") >= 0.1f && raw("q") <= 18.0f) << raw("q");
            // The small tolerances allow for the rounding of a value that went through the
            // parameter's range and the stored state.
            EXPECT_NEAR(raw("att"), 15.0f, 1e-3f);
            EXPECT_NEAR(raw("rel"), 200.0f, 1e-2f);
            EXPECT_LT(raw("sat"), 0.5f);
        }
        EXPECT_GE(autoBands, 1) << r.output;
        EXPECT_LE(autoBands, freeBands) << r.output;
        // One table row per band written.
        int rows = 0;
        // Counts the lines that carry both a frequency and a gain, and so compares the printed
        // table with what was stored.
        for (const auto& line : juce::StringArray::fromLines(r.output))
            rows += line.contains("Hz ") && line.contains(" dB") ? 1 : 0;
        EXPECT_EQ(rows, autoBands) << r.output;
    }
}

// A kick microphone with loud snare and hat bleed: the analysis follows the
// hits, and --antibleed learns the settings the analysis code finds on the
// same samples and stores them with ab_on = 1; with the snare's own
// microphone as sidechain the listen mode becomes sidechain.
// The length warning: a file as long as the editor listens gets none (its
// frames count a frame's length short of it), a shorter one is told its own
// length, and one mostly silent how much of it was heard.
TEST_F(RenderTool, AnalyseWarnsOfLengthOnlyWhenTheFileIsShort)
{
    struct Case
    {
        const char* name;
        int loudSamples, quietSamples;
        const char* warning; // nullptr: none
    };
    // The third case is longer than the 8 s of listening and still gets a warning, because what
    // counts is the sound above the threshold: 4 s of noise followed by 6 s of silence.
    for (const auto& c : {Case{"eight seconds", 8 * 48000, 0, nullptr},
                          Case{"five seconds", 5 * 48000, 0, "is 5.0 s long; the editor listens for 8 s"},
                          Case{"ten seconds, six of them silent", 4 * 48000, 6 * 48000,
                               "only 4.0 s of len.wav is above -55 dB"}})
    {
        auto audio = noise(1, c.loudSamples + c.quietSamples, 0.3f, 7);
        // The noise is made in full length and its tail silenced; with no quiet samples this
        // clears nothing.
        audio.clear(0, c.loudSamples, c.quietSamples);
        const auto in = dir.getChildFile("len.wav");
        ASSERT_TRUE(writeAudio(in, audio, 48000.0, 16));
        const auto r = runTool({"analyse", in.getFullPathName()});
        // A short file is worth a warning but is not an error: the analysis still has to succeed.
        EXPECT_EQ(r.exitCode, 0) << c.name << "\n" << r.output;
        if (c.warning == nullptr)
            EXPECT_FALSE(r.output.contains("warning")) << c.name << "\n" << r.output;
        else
            EXPECT_TRUE(r.output.contains(c.warning)) << c.name << "\n" << r.output;
    }
}

// The expected settings come from calling the analysis directly on the samples the tool gets as a
// file. The test then follows them through the printed report and the stored sound, first without
// a sidechain and then with one.
TEST_F(RenderTool, AnalyseLearnsTheAntiBleedOfAKickMic)
{
    drumtracks::Track t;
    if (!drumfixture::kitFolder().isDirectory() || !drumtracks::kickMic(t, 120, -10.0f))
        GTEST_SKIP() << "hydrogen-drumkits' ForzeeStereo kit is not installed";
    const auto toBuffer = [](const std::vector<float>& x)
    {
        juce::AudioBuffer<float> b(1, (int) x.size());
        b.copyFrom(0, 0, x.data(), (int) x.size());
        return b;
    };
    const auto in = dir.getChildFile("kick.wav"), sc = dir.getChildFile("snare.wav");
    // Written as float so the tool reads exactly the samples in t. Rounding them could shift a
    // threshold or a hit away from the direct analysis.
    ASSERT_TRUE(writeAudio(in, toBuffer(t.mono), t.rate, 32));
    ASSERT_TRUE(writeAudio(sc, toBuffer(t.sidechain), t.rate, 32));
    // These arguments have to match what the tool uses for the same job; a change on one side
    // alone makes the comparisons below fail.
    const auto expected = keq::listenToDrums(t.mono.data(), t.mono.size(), t.rate, nullptr, 40, 100, 8.0,
                                             keq::unknownInstrument);
    // Without a valid proposal there would be nothing to compare, so the test stops here and does
    // not blame the tool.
    ASSERT_TRUE(expected.proposal.valid);

    const auto sound = dir.getChildFile("kick.kessosuono");
    const auto r = runTool(
        {"analyse", in.getFullPathName(), "--antibleed", "--hits", "--write", sound.getFullPathName()});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_TRUE(r.output.contains("sui colpi")) << r.output;
    EXPECT_TRUE(r.output.contains("Suggerito: ")) << r.output;
    EXPECT_TRUE(r.output.contains("tra i colpi")) << r.output;
    EXPECT_TRUE(r.output.contains("strumento ")) << r.output;
    int hitRows = 0;
    // A row of the hit table starts with a number once trimmed and has a time in seconds; other
    // lines of the report are not counted.
    for (const auto& line : juce::StringArray::fromLines(r.output))
        hitRows += line.trim().initialSectionContainingOnly("0123456789").isNotEmpty() && line.contains(" s ")
                       ? 1
                       : 0;
    EXPECT_EQ(hitRows, (int) expected.hits.size()) << r.output;

    // Loads a sound file into a new processor. If the file cannot be parsed or decoded, the
    // processor is returned with its initial settings.
    const auto stored = [&](const juce::File& f)
    {
        auto p = std::make_unique<EQProcessor>();
        const auto xml = juce::XmlDocument::parse(f);
        juce::MemoryBlock state;
        if (xml != nullptr && kessopresets::decodeState(xml->getAllSubText().trim(), state))
            p->setStateInformation(state.getData(), (int) state.getSize());
        return p;
    };
    auto p = stored(sound);
    // The lambda holds p by reference. When p is given the second sound further down, the same raw
    // reads from that one.
    const auto raw = [&](const char* id) { return p->apvts.getRawParameterValue(id)->load(); };
    // Written as the analysis prints them.
    const auto e = learnedAntiBleedAsShown(expected.proposal);
    EXPECT_GT(raw("ab_on"), 0.5f);
    // Without a sidechain ab_mode stays at 0; the second run, which has one, has to turn it to 1.
    EXPECT_LT(raw("ab_mode"), 0.5f);
    // Both sides are in Hz here, and in dB or ms further down. The tolerances cover the
    // parameters' own steps and rounding, while the lookahead is an index and has to match
    // exactly.
    EXPECT_NEAR(raw("ab_detlo"), e.detLo, 0.5f);
    EXPECT_NEAR(raw("ab_dethi"), e.detHi, 0.5f);
    EXPECT_NEAR(raw("ab_zonelo"), e.zoneLo, 0.5f);
    EXPECT_NEAR(raw("ab_zonehi"), e.zoneHi, 1.0f);
    EXPECT_NEAR(raw("ab_thr"), e.thrDb, 0.05f);
    EXPECT_NEAR(raw("ab_range"), e.rangeDb, 0.05f);
    EXPECT_NEAR(raw("ab_hold"), e.holdMs, 0.5f);
    EXPECT_NEAR(raw("ab_rel"), e.relMs, 0.5f);
    EXPECT_EQ((int) raw("ab_look"), e.lookIndex);
    int autoBands = 0;
    for (int b = 0; b < keq::numBands; ++b)
        autoBands += p->apvts.getRawParameterValue(EQProcessor::pid(b, "auto"))->load() > 0.5f ? 1 : 0;
    // --antibleed comes on top of the usual analysis and does not replace it, so AUTO bands are
    // still expected.
    EXPECT_GE(autoBands, 1);

    const auto withSc = dir.getChildFile("kick-sc.kessosuono");
    const auto s = runTool({"analyse", in.getFullPathName(), "--antibleed", "--sidechain",
                            sc.getFullPathName(), "--write", withSc.getFullPathName()});
    ASSERT_EQ(s.exitCode, 0) << s.output;
    EXPECT_TRUE(s.output.contains("sidechain")) << s.output;
    // From here raw reads the sound made with the sidechain.
    p = stored(withSc);
    EXPECT_GT(raw("ab_on"), 0.5f);
    EXPECT_GT(raw("ab_mode"), 0.5f);
}

// ---------------------------------------------------------------------------
// Bad input

struct BadCase
{
    const char* name;
    std::vector<const char*> args; // "@x" stands for the scratch file x
    const char* message;           // part of the error text
    int exitCode = 0;              // 0: any failure; 2: a malformed command line
};

void PrintTo(const BadCase& c, std::ostream* os)
{
    *os << c.name;
}

// Holds the files the bad command lines refer to. The cases depend on their exact properties, so a
// change to a fixture can turn one error into another.
class RenderBadInput : public RenderTool, public ::testing::WithParamInterface<BadCase>
{
  protected:
    // Called by the test itself and not from SetUp. A failed ASSERT in here ends this function
    // only.
    void makeFixtures()
    {
        // 4800 samples are 0.10 s, enough to render but below the 8192 samples the analysis needs;
        // AnalyseTooShort relies on that.
        ASSERT_TRUE(writeAudio(dir.getChildFile("in.wav"), noise(2, 4800, 0.5f, 1), 48000.0, 24));
        // As long in time as in.wav, 0.1 s, so that the rate is what does not match.
        ASSERT_TRUE(writeAudio(dir.getChildFile("sc44.wav"), noise(1, 4410, 0.5f, 2), 44100.0, 16));
        ASSERT_TRUE(writeAudio(dir.getChildFile("quad.wav"), noise(4, 4800, 0.5f, 3), 48000.0, 16));
        ASSERT_TRUE(writeAudio(dir.getChildFile("silence.wav"), noise(1, 48000, 0.0f, 4), 48000.0, 16));
        // Steady noise for one second: long enough to analyse, but with no hits for the anti-bleed
        // to learn from.
        ASSERT_TRUE(writeAudio(dir.getChildFile("hiss.wav"), noise(1, 48000, 0.3f, 5), 48000.0, 16));
        ASSERT_TRUE(dir.getChildFile("notes.wav").replaceWithText("just some text, not audio"));
        // Plain text takes the place of real files here, so that any overwriting is easy to see
        // afterwards.
        ASSERT_TRUE(dir.getChildFile("existing.wav").replaceWithText("keep me"));
        ASSERT_TRUE(dir.getChildFile("existing.kessosuono").replaceWithText("keep me too"));
        // One file with a foreign root tag and, below it, one with the right tag but no usable
        // state: two different errors are expected.
        ASSERT_TRUE(dir.getChildFile("other.kessosuono").replaceWithText("<PRESET>nothing</PRESET>"));
        ASSERT_TRUE(dir.getChildFile("empty.kessosuono").replaceWithText("<KESSOSUONO>0.</KESSOSUONO>"));
        ASSERT_TRUE(dir.getChildFile("sub").createDirectory());
    }
};

TEST_P(RenderBadInput, ExitsNonZeroAndWritesNothing)
{
    makeFixtures();
    // Taken after the fixtures are in place, so that anything new in the folder comes from the
    // tool.
    const auto before = listing(dir);
    juce::MemoryBlock inBytes;
    ASSERT_TRUE(dir.getChildFile("in.wav").loadFileAsData(inBytes));

    juce::StringArray args;
    // The table is built before a scratch folder exists, so its paths can only be marked with "@"
    // and are filled in here.
    for (const auto* a : GetParam().args)
        args.add(a[0] == '@' ? path(a + 1) : juce::String(a));
    // The empty folder sub serves as the home folder, so no sound of the user can answer to a name
    // the case expects to be missing.
    const auto r = runTool(args, dir.getChildFile("sub"));

    EXPECT_NE(r.exitCode, 0) << r.output;
    // The table leaves exitCode at 0 when any failure will do; a malformed command line must give
    // exactly 2.
    if (GetParam().exitCode != 0)
    {
        EXPECT_EQ(r.exitCode, GetParam().exitCode) << r.output;
    }
    EXPECT_TRUE(r.output.contains("error: ")) << r.output;
    EXPECT_TRUE(r.output.contains(GetParam().message)) << r.output;
    // Hidden names are included, so a temporary file left after a failed run is caught as well.
    EXPECT_EQ(listing(dir), before) << "files were left behind";
    juce::MemoryBlock inAfter;
    dir.getChildFile("in.wav").loadFileAsData(inAfter);
    // Compared byte by byte: even a rewrite that kept the audio but changed the header would fail.
    EXPECT_TRUE(inAfter == inBytes) << "the input was changed";
    EXPECT_EQ(dir.getChildFile("existing.wav").loadFileAsString(), "keep me");
    EXPECT_EQ(dir.getChildFile("existing.kessosuono").loadFileAsString(), "keep me too");
}

// Each case has one thing wrong and names a piece of the message it must get. Where two checks
// could answer, the message settles which one must: OutputIsInput adds --force, so it is refused
// for being the input and not for existing, and it goes through sub/.. so that comparing the paths
// as text would not do. OutputIsSidechain has the wrong rate too, but must be refused as an output
// first.
INSTANTIATE_TEST_SUITE_P(
    Cases, RenderBadInput,
    ::testing::Values(
        BadCase{"MissingInput", {"render", "@nothing.wav", "-o", "@out.wav"}, "no such file"},
        BadCase{"TextAsAudio", {"render", "@notes.wav", "-o", "@out.wav"}, "is not a WAV, AIFF or FLAC"},
        BadCase{"FolderAsInput", {"render", "@sub", "-o", "@out.wav"}, "is a folder"},
        BadCase{"FourChannels", {"render", "@quad.wav", "-o", "@out.wav"}, "mono or stereo"},
        BadCase{"UnknownParameter",
                {"render", "@in.wav", "-o", "@out.wav", "--set", "b9_gain=3"},
                "unknown parameter \"b9_gain\""},
        BadCase{"ValueNotANumber",
                {"render", "@in.wav", "-o", "@out.wav", "--set", "b1_gain=loud"},
                "is not a value for b1_gain"},
        BadCase{"ValueNotFinite",
                {"render", "@in.wav", "-o", "@out.wav", "--set", "b1_gain=nan"},
                "is not a value"},
        BadCase{"AssignmentWithoutValue",
                {"render", "@in.wav", "-o", "@out.wav", "--set", "b1_gain"},
                "needs ID=VALUE",
                2},
        BadCase{"ChoiceNameUnquoted",
                {"render", "@in.wav", "-o", "@out.wav", "--set", "b2_type=Taglio", "bassi"},
                "a value with a space needs quotes, as in --set \"b2_type=Taglio bassi\"",
                2},
        BadCase{
            "ChoiceNameUnknown",
            {"render", "@in.wav", "-o", "@out.wav", "--set", "b2_type=Taglio basso"},
            "or one of Campana, \"Scaffale bassi\", \"Scaffale alti\", \"Taglio bassi\", \"Taglio alti\""},
        BadCase{"MissingSound",
                {"render", "@in.wav", "-o", "@out.wav", "--sound", "Rullante"},
                "no sound named \"Rullante\""},
        BadCase{"MissingSoundFile",
                {"render", "@in.wav", "-o", "@out.wav", "--sound-file", "@no.kessosuono"},
                "no sound file"},
        BadCase{"SoundFileNotASound",
                {"render", "@in.wav", "-o", "@out.wav", "--sound-file", "@existing.kessosuono"},
                "is not a sound file"},
        BadCase{"SoundFileForeignRoot",
                {"render", "@in.wav", "-o", "@out.wav", "--sound-file", "@other.kessosuono"},
                "is not a sound file"},
        BadCase{"SoundFileEmptyState",
                {"render", "@in.wav", "-o", "@out.wav", "--sound-file", "@empty.kessosuono"},
                "no readable plug-in state"},
        BadCase{
            "OutputIsInput", {"render", "@in.wav", "-o", "@sub/../in.wav", "--force"}, "is the input file"},
        BadCase{"OutputIsSidechain",
                {"render", "@in.wav", "-o", "@sc44.wav", "--sidechain", "@sc44.wav", "--force"},
                "is the sidechain file"},
        BadCase{"OutputExists", {"render", "@in.wav", "-o", "@existing.wav"}, "already exists"},
        BadCase{
            "OutputFolderMissing", {"render", "@in.wav", "-o", "@nowhere/out.wav"}, "folder does not exist"},
        BadCase{"OutputFormatUnknown", {"render", "@in.wav", "-o", "@out.mp3"}, "must end in"},
        BadCase{"BitsTheFormatLacks",
                {"render", "@in.wav", "-o", "@out.flac", "--bits", "32"},
                "cannot store 32-bit"},
        BadCase{"SidechainRateDiffers",
                {"render", "@in.wav", "-o", "@out.wav", "--sidechain", "@sc44.wav"},
                "they must match"},
        BadCase{"SidechainMissing",
                {"render", "@in.wav", "-o", "@out.wav", "--sidechain", "@nosc.wav"},
                "no such file"},
        BadCase{"NoOutput", {"render", "@in.wav"}, "needs an output file"},
        BadCase{"TwoInputs", {"render", "@in.wav", "@sc44.wav", "-o", "@out.wav"}, "takes one input file", 2},
        BadCase{"BlockZero",
                {"render", "@in.wav", "-o", "@out.wav", "--block", "0"},
                "--block needs a whole number"},
        BadCase{"BlockMissing", {"render", "@in.wav", "-o", "@out.wav", "--block"}, "--block needs a value"},
        BadCase{"UnknownOption", {"render", "@in.wav", "-o", "@out.wav", "--loud"}, "unknown option --loud"},
        BadCase{"OptionOfAnotherCommand",
                {"render", "@in.wav", "-o", "@out.wav", "--target", "Caldo"},
                "render does not take --target"},
        BadCase{"UnknownCommand", {"mix", "@in.wav"}, "unknown command"},
        BadCase{"NoCommand", {"-o", "@out.wav"}, "no command"},
        BadCase{"AnalyseUnknownTarget", {"analyse", "@in.wav", "--target", "Freddo"}, "unknown target"},
        BadCase{"AnalyseTooShort",
                {"analyse", "@in.wav"},
                "0.10 s long; the analysis needs at least 8192 samples"},
        BadCase{"AnalyseSilence",
                {"analyse", "@silence.wav", "--write", "@auto.kessosuono"},
                "nothing to listen to"},
        BadCase{"AnalyseWriteExists",
                {"analyse", "@in.wav", "--write", "@existing.kessosuono"},
                "already exists"},
        BadCase{
            "AnalyseWriteNotASound", {"analyse", "@in.wav", "--write", "@auto.txt"}, "ending in .kessosuono"},
        BadCase{"AnalyseTextInput", {"analyse", "@notes.wav"}, "is not a WAV, AIFF or FLAC"},
        BadCase{"AntiBleedSilence",
                {"analyse", "@silence.wav", "--antibleed", "--write", "@auto.kessosuono"},
                "nothing to listen to"},
        BadCase{"AntiBleedWithoutHits",
                {"analyse", "@hiss.wav", "--antibleed", "--write", "@auto.kessosuono"},
                "no anti-bleed to learn"},
        BadCase{"SidechainWithoutAntiBleed",
                {"analyse", "@hiss.wav", "--sidechain", "@hiss.wav"},
                "only with --antibleed"},
        BadCase{"AnalyseSidechainMissing",
                {"analyse", "@hiss.wav", "--antibleed", "--sidechain", "@nosc.wav"},
                "no such file"},
        BadCase{"AnalyseSidechainRateDiffers",
                {"analyse", "@hiss.wav", "--antibleed", "--sidechain", "@sc44.wav"},
                "they must match"},
        BadCase{"AnalyseSidechainNotAudio",
                {"analyse", "@hiss.wav", "--antibleed", "--sidechain", "@notes.wav"},
                "is not a WAV, AIFF or FLAC"},
        BadCase{"PlotNotPng", {"plot", "-o", "@graph.jpg"}, "must end in .png"},
        BadCase{"PlotOverInput", {"plot", "@in.wav", "-o", "@sub/../in.wav", "--force"}, "must end in .png"},
        BadCase{"PlotTextInput", {"plot", "@notes.wav", "-o", "@graph.png"}, "is not a WAV, AIFF or FLAC"},
        BadCase{"PlotUnknownParameter",
                {"plot", "-o", "@graph.png", "--set", "b1_colour=2"},
                "unknown parameter"},
        BadCase{"PlotWidthTooSmall",
                {"plot", "-o", "@graph.png", "--width", "10"},
                "--width needs a whole number"}),
    [](const auto& test) { return std::string(test.param.name); });

// The graph comes out at the asked width with the editor's proportions, and
// the bands and the spectra of the input change what is drawn.
TEST_F(RenderTool, PlotDrawsTheGraph)
{
    const auto in = dir.getChildFile("in.wav");
    ASSERT_TRUE(writeAudio(in, noise(2, 96000, 0.3f, 31), 48000.0, 24));
    // Plotted with no input and no settings, this is the picture the other two are compared with.
    const auto flat = runTool({"plot", "-o", path("flat.png"), "--width", "800"});
    const auto band =
        runTool({"plot", "-o", path("band.png"), "--width", "800", "--set", "b4_on=1", "--set", "b4_gain=9"});
    const auto withSpectra =
        runTool({"plot", in.getFullPathName(), "-o", path("spectra.png"), "--width", "800"});
    // A loop over pointers, so the results are not copied. An ASSERT is used because the pictures
    // below exist only if all three runs succeeded.
    for (const auto* r : {&flat, &band, &withSpectra})
        ASSERT_EQ(r->exitCode, 0) << r->output;

    const auto a = juce::ImageFileFormat::loadFrom(dir.getChildFile("flat.png"));
    const auto b = juce::ImageFileFormat::loadFrom(dir.getChildFile("band.png"));
    const auto c = juce::ImageFileFormat::loadFrom(dir.getChildFile("spectra.png"));
    ASSERT_TRUE(a.isValid() && b.isValid() && c.isValid());
    EXPECT_EQ(a.getWidth(), 800);
    EXPECT_NEAR((double) a.getHeight() / a.getWidth(), 370.0 / 1016.0, 0.01); // as in the editor
    // Stops at the first pixel that differs. The loops take their size from x, so the pictures
    // must be equally large, as they are when plotted at one width.
    auto differs = [](const juce::Image& x, const juce::Image& y)
    {
        for (int j = 0; j < x.getHeight(); ++j)
            for (int i = 0; i < x.getWidth(); ++i)
                if (x.getPixelAt(i, j) != y.getPixelAt(i, j))
                    return true;
        return false;
    };
    EXPECT_TRUE(differs(a, b));
    EXPECT_TRUE(differs(a, c));
}

// A drum file that ends between hits: the picture shows the spectra of the
// whole file, not the silent moment at its end, and says so.
TEST_F(RenderTool, PlotAveragesTheWholeFile)
{
    // Three seconds of noise, of which only the first half second is kept. A spectrum taken at the
    // end of the file would show nothing.
    auto hit = noise(2, 48000 * 3, 0.5f, 5);
    hit.clear(24000, hit.getNumSamples() - 24000); // half a second of sound, then silence
    const auto in = dir.getChildFile("hit.wav");
    ASSERT_TRUE(writeAudio(in, hit, 48000.0, 24));
    const auto flat = runTool({"plot", "-o", path("flat.png"), "--width", "800"});
    const auto r = runTool({"plot", in.getFullPathName(), "-o", path("hit.png"), "--width", "800"});
    ASSERT_EQ(flat.exitCode, 0) << flat.output;
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_TRUE(r.output.contains("averaged over the whole of hit.wav")) << r.output;

    const auto a = juce::ImageFileFormat::loadFrom(dir.getChildFile("flat.png"));
    const auto b = juce::ImageFileFormat::loadFrom(dir.getChildFile("hit.png"));
    ASSERT_TRUE(a.isValid() && b.isValid());
    // The lower left of the plot, away from the corner note, holds the spectrum.
    int changed = 0;
    // For a picture of 800 by 291 pixels this is the area from x = 80 to 399 and y = 145 to 260,
    // some 37000 pixels.
    for (int y = b.getHeight() / 2; y < b.getHeight() * 9 / 10; ++y)
        for (int x = b.getWidth() / 10; x < b.getWidth() / 2; ++x)
            changed += a.getPixelAt(x, y) != b.getPixelAt(x, y);
    // A few changed pixels could come from a stray line or label; a drawn spectrum changes far
    // more than 1000.
    EXPECT_GT(changed, 1000) << "no spectrum drawn";
}

// Keeps the help text in step with the options the tests use.
TEST_F(RenderTool, HelpNamesEveryOption)
{
    const auto r = runTool({"--help"});
    ASSERT_EQ(r.exitCode, 0);
    // "--sound " ends in a space so that "--sound-file" alone does not satisfy it.
    for (const char* opt : {"render", "analyse", "plot", "--output", "--sound ", "--sound-file", "--set",
                            "--sidechain", "--block", "--bits", "--target", "--free", "--write", "--save",
                            "--antibleed", "--hits", "--width", "--force"})
        EXPECT_TRUE(r.output.contains(opt)) << opt;
}
} // namespace
