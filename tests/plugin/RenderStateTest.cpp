// kesso-render --state: a session's state blob, as a host saved it, as the
// starting point of a render.

#include "processor/EQProcessor.h"
#include "support/RenderTool.h"
#include "support/TestParams.h"
#include "support/TestWav.h"

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>
#include <optional>
#include <random>

namespace
{
using testsupport::runTool;
using testsupport::setPlain;
using testsupport::writeWav;

// Loads a whole WAV file into a float buffer, with std::nullopt when the format finds no WAV in
// it. sameAudio builds on this, so rendered files are compared as samples and not as bytes.
std::optional<juce::AudioBuffer<float>> readWav(const juce::File& f)
{
    juce::WavAudioFormat wav;
    // The reader takes over the released stream; the final true has the format delete the stream
    // itself if it cannot open it, so nothing leaks on either path.
    std::unique_ptr<juce::AudioFormatReader> r(wav.createReaderFor(f.createInputStream().release(), true));
    if (r == nullptr)
        return std::nullopt;
    juce::AudioBuffer<float> b((int) r->numChannels, (int) r->lengthInSamples);
    r->read(b.getArrayOfWritePointers(), (int) r->numChannels, 0, (int) r->lengthInSamples);
    return b;
}

// Decaying noise bursts every 100 ms: hits for the anti-bleed to open on,
// quiet stretches for it to duck.
juce::AudioBuffer<float> bursts(int samples)
{
    // The fixed seed gives the same bursts on each run.
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> d(-1.0f, 1.0f);
    juce::AudioBuffer<float> b(2, samples);
    for (int i = 0; i < samples; ++i)
    {
        // At 48 kHz 4800 samples are 100 ms and 600 are 12.5 ms. A burst starts at 0.61 and is
        // down to about 0.0102 just before the next, since exp(-8) leaves little more than the
        // 0.01 floor.
        const float env = 0.6f * std::exp(-(float) (i % 4800) / 600.0f) + 0.01f;
        b.setSample(0, i, env * d(rng));
        b.setSample(1, i, env * d(rng));
    }
    return b;
}

// Exact equality with no tolerance: one sample off by one float step is a difference. An
// unreadable file or another channel count or length also gives false. Sample rate and bit depth
// are not looked at.
bool sameAudio(const juce::File& a, const juce::File& b)
{
    const auto x = readWav(a), y = readWav(b);
    if (!x || !y || x->getNumChannels() != y->getNumChannels() || x->getNumSamples() != y->getNumSamples())
        return false;
    for (int c = 0; c < x->getNumChannels(); ++c)
        for (int i = 0; i < x->getNumSamples(); ++i)
            if (x->getSample(c, i) != y->getSample(c, i))
                return false;
    return true;
}

class RenderState : public testsupport::RenderScratch
{
  protected:
    RenderState() : RenderScratch("kesso-render-state-") {}

    // Renders in.wav, which the test has to write first, and returns what the tool printed. EXPECT
    // is used because the ASSERT macros need a function returning void.
    juce::String render(const char* out, juce::StringArray extra)
    {
        // 32 bits keep small differences that rounding to the input's 24 bits could hide. --force
        // lets a test render to the same name again, as the loop over the sessions does with a.wav
        // and b.wav.
        juce::StringArray args{"render", path("in.wav"), "-o", path(out), "--bits", "32", "--force"};
        args.addArray(extra);
        const auto r = runTool(args);
        EXPECT_EQ(r.exitCode, 0) << r.output;
        return r.output;
    }
};

// The live slot of a session is what renders, the slot not heard is not, and
// --set still applies on top.
TEST_F(RenderState, SessionRendersItsLiveSetting)
{
    ASSERT_TRUE(writeWav(dir.getChildFile("in.wav"), bursts(24000), 48000.0, 24));
    EQProcessor p;
    setPlain(p, "b1_on", 1); // slot A: a boost that must not be heard
    setPlain(p, "b1_gain", 12);
    p.compareSlots.select(1);
    // These go to the slot selected above, which stays the live one when the state is taken. b1_on
    // is cleared explicitly, so the test does not depend on what that slot held before. The first
    // entry spells out std::pair to fix the element type; the others can then be plain braces.
    for (auto [id, v] : {std::pair{"b1_on", 0.0f},
                         {"ab_on", 1},
                         {"ab_look", 2},
                         {"ab_range", -30},
                         {"b3_on", 1},
                         {"b3_gain", -6},
                         {"b3_freq", 2000}})
        setPlain(p, id, v);
    juce::MemoryBlock blob;
    p.getStateInformation(blob);
    ASSERT_TRUE(dir.getChildFile("session.state").replaceWithData(blob.getData(), blob.getSize()));

    const auto said = render("state.wav", {"--state", path("session.state")});
    // 240 samples are 5 ms at 48 kHz. The run has no --set, so the lookahead was taken from the
    // session.
    EXPECT_TRUE(said.contains("latency 240 samples")) << said;
    render("set.wav", {"--set", "ab_on=1", "--set", "ab_look=2", "--set", "ab_range=-30", "--set", "b3_on=1",
                       "--set", "b3_gain=-6", "--set", "b3_freq=2000"});
    // The slot not heard, rendered by itself: had the session rendered that slot, state.wav would
    // match this file.
    render("other.wav", {"--set", "b1_on=1", "--set", "b1_gain=12"});
    EXPECT_TRUE(sameAudio(dir.getChildFile("state.wav"), dir.getChildFile("set.wav")));
    EXPECT_FALSE(sameAudio(dir.getChildFile("state.wav"), dir.getChildFile("other.wav")));

    // Switching off what the session switched on has to lead back to an untouched render. If the
    // session were applied after --set, it would turn both on again.
    render("state-off.wav", {"--state", path("session.state"), "--set", "ab_on=0", "--set", "b3_on=0"});
    render("plain.wav", {});
    EXPECT_TRUE(sameAudio(dir.getChildFile("state-off.wav"), dir.getChildFile("plain.wav")));
}

// The sessions of the render check load, and render as their sounds do (the
// sound has no A/B slots, which a render never hears).
TEST_F(RenderState, RenderCheckSessionsRenderAsTheirSounds)
{
    ASSERT_TRUE(writeWav(dir.getChildFile("in.wav"), bursts(9600), 48000.0, 24));
    const auto folder = juce::File(KESSO_TEST_DATA).getChildFile("render-check");
    const auto sessions = folder.findChildFiles(juce::File::findFiles, false, "*.state");
    // With no sessions found the loop below would pass without checking a thing.
    ASSERT_FALSE(sessions.isEmpty()) << folder.getFullPathName();
    for (const auto& s : sessions)
    {
        // A session and its sound share a name and differ in extension; a session without its
        // partner fails here.
        const auto sound = s.withFileExtension("kessosuono");
        ASSERT_TRUE(sound.existsAsFile()) << sound.getFullPathName();
        render("a.wav", {"--state", s.getFullPathName()});
        render("b.wav", {"--sound-file", sound.getFullPathName()});
        EXPECT_TRUE(sameAudio(dir.getChildFile("a.wav"), dir.getChildFile("b.wav"))) << s.getFileName();
    }
}

// Anything that is not this plug-in's session is refused with a reason, and
// no output is written.
TEST_F(RenderState, RefusesWhatIsNotASession)
{
    ASSERT_TRUE(writeWav(dir.getChildFile("in.wav"), bursts(4800), 48000.0, 24));
    EQProcessor p;
    juce::MemoryBlock blob;
    p.getStateInformation(blob);
    // The first half of a good state: it starts correctly and breaks off.
    juce::MemoryBlock cut(blob.getData(), blob.getSize() / 2);
    juce::MemoryBlock foreign;
    // A well-formed JUCE state whose root tag is another one, so the refusal has to come from the
    // tag and not from the decoding.
    juce::AudioProcessor::copyXmlToBinary(juce::XmlElement("OtherPlugin"), foreign);
    juce::MemoryBlock noise(3000);
    // A fixed byte pattern that starts 0, 138, 25 and repeats every 251 bytes, the same on each
    // run.
    for (size_t i = 0; i < noise.getSize(); ++i)
        noise[i] = (char) (i * 7919 % 251);
    ASSERT_TRUE(dir.getChildFile("cut.state").replaceWithData(cut.getData(), cut.getSize()));
    ASSERT_TRUE(dir.getChildFile("foreign.state").replaceWithData(foreign.getData(), foreign.getSize()));
    ASSERT_TRUE(dir.getChildFile("noise.state").replaceWithData(noise.getData(), noise.getSize()));
    ASSERT_TRUE(dir.getChildFile("empty.state").replaceWithText(""));
    ASSERT_TRUE(dir.getChildFile("good.state").replaceWithData(blob.getData(), blob.getSize()));
    ASSERT_TRUE(dir.getChildFile("sub").createDirectory());

    // "sub" exists but is a folder, so being there is not enough for a state file. x.kessosuono is
    // not created: the clash of the two options is reported rather than the missing file. The last
    // case ends the command line right after --state.
    const struct
    {
        juce::StringArray extra;
        const char* message;
    } cases[] = {
        {{"--state", path("missing.state")}, "no state file"},
        {{"--state", path("sub")}, "no state file"},
        {{"--state", path("empty.state")}, "no readable plug-in state"},
        {{"--state", path("cut.state")}, "no readable plug-in state"},
        {{"--state", path("noise.state")}, "no readable plug-in state"},
        {{"--state", path("foreign.state")}, "the state of another plug-in"},
        {{"--state", path("good.state"), "--sound-file", path("x.kessosuono")}, "cannot be used with"},
        {{"--state"}, "--state needs a value"},
    };
    for (const auto& c : cases)
    {
        // All cases share one output name, and none may create it.
        juce::StringArray args{"render", path("in.wav"), "-o", path("out.wav")};
        args.addArray(c.extra);
        const auto r = runTool(args);
        EXPECT_NE(r.exitCode, 0) << c.extra.joinIntoString(" ");
        EXPECT_TRUE(r.output.contains(c.message)) << r.output;
        EXPECT_FALSE(dir.getChildFile("out.wav").exists()) << c.extra.joinIntoString(" ");
    }
}
} // namespace
