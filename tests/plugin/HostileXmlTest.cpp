// States, sounds and A/B slots as a hostile host or a careless hand leaves
// them: nested far deeper than any parser's recursion survives on a host's
// thread, flooded with elements, or naming outside files in a DOCTYPE.

#include "presets/PresetFiles.h"
#include "processor/EQProcessor.h"
#include "processor/OutsideXml.h"
#include "support/RenderTool.h"
#include "support/TempHome.h"
#include "support/TestParams.h"

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <functional>
#include <pthread.h>

namespace juce
{
// The framework's own message pump; the tests' binary has no modal loops.
bool dispatchNextMessageOnSystemQueue(bool returnIfNoPendingMessages);
} // namespace juce

namespace
{
using testsupport::setPlain;

// Runs f on a thread with the given stack, as a host's loader thread may have;
// false when the thread could not be made.
bool onStack(size_t bytes, const std::function<void()>& f)
{
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, bytes);
    pthread_t t;
    auto body = [](void* arg) -> void*
    {
        (*static_cast<const std::function<void()>*>(arg))();
        return nullptr;
    };
    const bool made = pthread_create(&t, &attr, body, const_cast<std::function<void()>*>(&f)) == 0;
    pthread_attr_destroy(&attr);
    if (made)
        pthread_join(t, nullptr);
    return made;
}

constexpr size_t smallStack = 512 * 1024;

juce::String nested(int levels)
{
    return juce::String::repeatedString("<a>", levels) + juce::String::repeatedString("</a>", levels);
}

juce::String wide(int count)
{
    return juce::String::repeatedString("<a x=\"1\"/>", count);
}

// The state's XML with junk put in just before the closing tag of `tag`.
juce::String withJunk(const juce::String& xml, const juce::String& tag, const juce::String& junk)
{
    const auto close = "</" + tag + ">";
    const int at = xml.lastIndexOf(close);
    return at < 0 ? xml : xml.substring(0, at) + junk + xml.substring(at);
}

juce::MemoryBlock blob(const juce::String& xml)
{
    juce::MemoryBlock mb;
    juce::MemoryOutputStream out(mb, false);
    out.writeInt(0x21324356);
    out.writeInt((int) xml.getNumBytesAsUTF8() + 1);
    out.write(xml.toRawUTF8(), xml.getNumBytesAsUTF8() + 1);
    return mb;
}

juce::String stateXml(EQProcessor& p)
{
    juce::MemoryBlock mb;
    p.getStateInformation(mb);
    return juce::AudioProcessor::getXmlFromBinary(mb.getData(), (int) mb.getSize())
        ->toString(juce::XmlElement::TextFormat().singleLine());
}

size_t savedSize(EQProcessor& p)
{
    juce::MemoryBlock mb;
    p.getStateInformation(mb);
    return mb.getSize();
}

void setSome(EQProcessor& p)
{
    setPlain(p, "b2_on", 1.0f);
    setPlain(p, "b2_gain", -7.5f);
    setPlain(p, "b5_freq", 3300.0f);
    setPlain(p, "out", 2.0f);
}

struct JunkCase
{
    const char* name;
    const char* where; // the element the junk goes into
    int deep;          // levels of nesting, or 0
    int wide;          // empty elements side by side, or 0
};

void PrintTo(const JunkCase& c, std::ostream* os)
{
    *os << c.name;
}

class HostileXml : public ::testing::TestWithParam<JunkCase>
{
  protected:
    juce::String junk() const
    {
        return GetParam().deep > 0 ? nested(GetParam().deep) : wide(GetParam().wide);
    }
};
} // namespace

// The state loads on a 512 KB thread whatever is nested or heaped inside it,
// its own values survive, and the junk is not carried into the next save.
TEST_P(HostileXml, LoadsOnASmallStackWithoutKeepingTheJunk)
{
    EQProcessor source;
    setSome(source);
    // The A/B slots hold the other setting; give them something to lose.
    source.compareSlots.select(1);
    setPlain(source, "b2_gain", 4.0f);
    source.compareSlots.select(0);
    const auto clean = savedSize(source);
    const auto hostile = blob(withJunk(stateXml(source), GetParam().where, junk()));

    EQProcessor p;
    ASSERT_TRUE(
        onStack(smallStack, [&] { p.setStateInformation(hostile.getData(), (int) hostile.getSize()); }));
    EXPECT_FLOAT_EQ(p.apvts.getRawParameterValue("b2_gain")->load(), -7.5f);
    EXPECT_FLOAT_EQ(p.apvts.getRawParameterValue("b5_freq")->load(), 3300.0f);
    EXPECT_FLOAT_EQ(p.apvts.getRawParameterValue("out")->load(), 2.0f);
    // Slots restored off the message thread arrive through it.
    for (int i = 0; i < 200 && juce::dispatchNextMessageOnSystemQueue(true); ++i)
    {
    }
    p.compareSlots.select(1);
    EXPECT_FLOAT_EQ(p.apvts.getRawParameterValue("b2_gain")->load(), 4.0f);
    p.compareSlots.select(0);
    EXPECT_LT(savedSize(p), clean + 80 * 1024) << "the junk was kept";

    // And once more as a sound, junk inside the state and inside the file.
    TempHome home;
    const auto file = kessopresets::folderFor("Kesso-Morvane EQ").getChildFile("Junk.kessosuono");
    ASSERT_TRUE(file.getParentDirectory().createDirectory());
    juce::XmlElement root(kessopresets::rootTag);
    root.addTextElement(blob(withJunk(stateXml(source), GetParam().where, junk())).toBase64Encoding());
    ASSERT_TRUE(file.replaceWithText(withJunk(root.toString(), kessopresets::rootTag, junk())));
    EQProcessor q;
    bool loaded = false;
    ASSERT_TRUE(onStack(smallStack, [&] { loaded = kessopresets::load(q, "Kesso-Morvane EQ", "Junk"); }));
    EXPECT_TRUE(loaded);
    EXPECT_FLOAT_EQ(q.apvts.getRawParameterValue("b2_gain")->load(), -7.5f);
}

INSTANTIATE_TEST_SUITE_P(Cases, HostileXml,
                         ::testing::Values(JunkCase{"Deep40000", "KessoMorvaneEQ", 40000, 0},
                                           JunkCase{"Deep5000", "KessoMorvaneEQ", 5000, 0},
                                           JunkCase{"Deep3000InTheSlots", "AB_SLOTS", 3000, 0},
                                           JunkCase{"Wide200000", "KessoMorvaneEQ", 0, 200000},
                                           JunkCase{"Wide50000InTheSlots", "AB_SLOTS", 0, 50000}),
                         [](const auto& c) { return std::string(c.param.name); });

// What a newer version may add beside the parameters (small, a few levels
// deep) is kept; only the bound drops anything.
TEST(HostileXmlBounds, SmallUnknownChildrenAreCarriedAlong)
{
    EQProcessor source;
    setSome(source);
    const auto extra = "<LATER mode=\"2\"><PART id=\"x\"><DEEPER v=\"1\"/></PART></LATER>";
    const auto b = blob(withJunk(stateXml(source), "KessoMorvaneEQ", extra));
    EQProcessor p;
    p.setStateInformation(b.getData(), (int) b.getSize());
    EXPECT_TRUE(stateXml(p).contains(extra));
}

// The scan's verdicts on their own: the cut keeps the document's shape.
TEST(HostileXmlBounds, ScanCutsOnlyWhatIsTooDeep)
{
    const juce::String ok = "<R a=\"x>y\"><!-- <b> --><![CDATA[<c>]]>" + nested(40) + "<e/></R>";
    EXPECT_NE(parseOutsideXml(ok.toRawUTF8(), ok.getNumBytesAsUTF8()), nullptr);
    auto deep = parseOutsideXml(("<R>" + nested(100) + "<keep/></R>").toRawUTF8(),
                                ("<R>" + nested(100) + "<keep/></R>").getNumBytesAsUTF8());
    ASSERT_NE(deep, nullptr);
    EXPECT_NE(deep->getChildByName("keep"), nullptr);
    for (const char* refused : {"<R><a></R>", "<R></a></a></R>", "<R><a x=\"1></R>",
                                "<!DOCTYPE R [<!ENTITY e \"x\">]><R>&e;</R>", "<R><!-- open</R>"})
    {
        juce::String why;
        EXPECT_EQ(parseOutsideXml(refused, std::strlen(refused), &why), nullptr) << refused;
        EXPECT_TRUE(why.isNotEmpty()) << refused;
    }
}

namespace
{
class HostileSoundRender : public testsupport::RenderScratch
{
  protected:
    HostileSoundRender() : RenderScratch("kesso-hostile-xml-") {}

    juce::String soundText()
    {
        EQProcessor p;
        setSome(p);
        juce::MemoryBlock state;
        p.getCurrentProgramStateInformation(state);
        juce::XmlElement root(kessopresets::rootTag);
        root.setAttribute("plugin", "Kesso-Morvane EQ");
        root.addTextElement(state.toBase64Encoding());
        return root.toString();
    }

    void writeInput()
    {
        juce::WavAudioFormat wav;
        auto stream = std::make_unique<juce::FileOutputStream>(dir.getChildFile("in.wav"));
        std::unique_ptr<juce::AudioFormatWriter> w(wav.createWriterFor(stream.get(), 48000.0, 1, 16, {}, 0));
        ASSERT_NE(w, nullptr);
        stream.release();
        juce::AudioBuffer<float> b(1, 4800);
        for (int i = 0; i < b.getNumSamples(); ++i)
            b.setSample(0, i, 0.25f * std::sin(0.05f * (float) i));
        ASSERT_TRUE(w->writeFromAudioSampleBuffer(b, 0, b.getNumSamples()));
    }
};
} // namespace

// The tool reads the file as the plug-in does: 40,000 levels render, and a
// DOCTYPE is refused before anything it names is opened.
TEST_F(HostileSoundRender, DeepSoundRendersAndDoctypeIsRefused)
{
    writeInput();
    ASSERT_TRUE(dir.getChildFile("deep.kessosuono")
                    .replaceWithText(withJunk(soundText(), kessopresets::rootTag, nested(40000))));
    auto r = testsupport::runTool(
        {"render", path("in.wav"), "-o", path("out.wav"), "--sound-file", path("deep.kessosuono")});
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_TRUE(dir.getChildFile("out.wav").existsAsFile());

    // The DTD outside the file would supply the whole content.
    EQProcessor p;
    setSome(p);
    juce::MemoryBlock state;
    p.getCurrentProgramStateInformation(state);
    ASSERT_TRUE(dir.getChildFile("outside.dtd")
                    .replaceWithText("<!ENTITY payload \"" + state.toBase64Encoding() + "\">"));
    ASSERT_TRUE(dir.getChildFile("dtd.kessosuono")
                    .replaceWithText("<?xml version=\"1.0\"?>\n<!DOCTYPE KESSOSUONO SYSTEM \"" +
                                     path("outside.dtd") + "\">\n<KESSOSUONO>&payload;</KESSOSUONO>\n"));
    r = testsupport::runTool(
        {"render", path("in.wav"), "-o", path("out2.wav"), "--sound-file", path("dtd.kessosuono")});
    EXPECT_EQ(r.exitCode, 1) << r.output;
    EXPECT_TRUE(r.output.contains("DOCTYPE")) << r.output;
    EXPECT_FALSE(dir.getChildFile("out2.wav").existsAsFile());
}
