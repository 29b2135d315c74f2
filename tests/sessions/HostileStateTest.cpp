// State blobs a careless or hostile host may hand back: damaged, truncated,
// hand-edited or made of values no version ever wrote.

#include "processor/EQProcessor.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
juce::MemoryBlock stateOf(EQProcessor& p)
{
    juce::MemoryBlock mb;
    p.getStateInformation(mb);
    return mb;
}

juce::MemoryBlock blobOf(const juce::String& xml)
{
    juce::MemoryBlock mb;
    auto parsed = juce::parseXML(xml);
    if (parsed != nullptr)
        juce::AudioProcessor::copyXmlToBinary(*parsed, mb);
    return mb;
}

void expectSane(EQProcessor& p, const juce::String& what)
{
    for (auto* param : p.getParameters())
    {
        auto* rp = dynamic_cast<juce::RangedAudioParameter*>(param);
        const float v = p.apvts.getRawParameterValue(rp->getParameterID())->load();
        const auto& r = rp->getNormalisableRange();
        EXPECT_TRUE(std::isfinite(v) && v >= r.start && v <= r.end)
            << what << ": " << rp->getParameterID() << " = " << v;
    }
    p.prepareToPlay(48000.0, 256);
    juce::AudioBuffer<float> buffer(2, 256);
    juce::MidiBuffer midi;
    for (int i = 0; i < 256; ++i)
        for (int c = 0; c < 2; ++c)
            buffer.setSample(c, i, std::sin(i * 0.05f + c));
    p.processBlock(buffer, midi);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 256; ++i)
            ASSERT_TRUE(std::isfinite(buffer.getSample(c, i))) << what;
}

EQProcessor& usedProcessor(EQProcessor& p)
{
    for (auto* param : p.getParameters())
        param->setValueNotifyingHost(0.42f);
    p.apvts.state.setProperty("ab_inst", 2, nullptr);
    return p;
}
} // namespace

std::vector<float> valuesOf(EQProcessor& p)
{
    std::vector<float> v;
    for (auto* param : p.getParameters())
        v.push_back(param->getValue());
    return v;
}

TEST(HostileState, EveryTruncationOfAValidBlobKeepsEveryValue)
{
    EQProcessor p;
    usedProcessor(p);
    const auto good = stateOf(p);
    const auto values = valuesOf(p);
    for (size_t n = 0; n < good.getSize(); ++n)
    {
        p.setStateInformation(good.getData(), (int) n);
        ASSERT_EQ(valuesOf(p), values) << "truncated to " << n << " of " << good.getSize();
    }
}

// The framework's lenient XML reader takes a blob cut right after the root's
// name as an empty tree "<KessoMorvaneEQ/>"; restoring that would drop the
// tree's own properties ("ab_inst"), so the restore must refuse it.
TEST(HostileState, EveryTruncationOfAValidBlobKeepsTheTreeProperties)
{
    EQProcessor p;
    usedProcessor(p);
    const auto good = stateOf(p);
    for (size_t n = 0; n < good.getSize(); ++n)
    {
        p.setStateInformation(good.getData(), (int) n);
        ASSERT_EQ((int) p.apvts.state.getProperty("ab_inst"), 2)
            << "truncated to " << n << " of " << good.getSize();
    }
}

const char* const oneOfEachKind[] = {"b1_on", "b2_type", "b3_gain", "b4_freq", "ab_look", "out", "ab_hold"};

void restoreOneValue(const char* const value)
{
    for (const char* id : oneOfEachKind)
    {
        EQProcessor p;
        usedProcessor(p);
        const auto blob = blobOf(juce::String("<KessoMorvaneEQ><PARAM id=\"") + id + "\" value=\"" + value +
                                 "\"/></KessoMorvaneEQ>");
        p.setStateInformation(blob.getData(), (int) blob.getSize());
        expectSane(p, juce::String(id) + "=\"" + value + "\"");
    }
}

TEST(HostileState, ValuesNoVersionWroteEndInsideTheirRanges)
{
    for (const char* value : {"inf", "-inf", "1e30", "-1e30", "", "abc", "7", "-7", "0x10", "1e-45"})
        restoreOneValue(value);
}

// "nan" reads as a number, and the framework's linear ranges and the boolean
// parameter pass NaN through to the raw value (an "out" of NaN would silence
// the session), so the restore must drop non-finite values.
TEST(HostileState, NotANumberEndsInsideTheRange)
{
    for (const char* value : {"nan", "NaN", "-nan"})
        restoreOneValue(value);
}

TEST(HostileState, MalformedTreesNeitherCrashNorLeaveBadValues)
{
    const juce::String trees[] = {
        // The same parameter twice, the last one wins or the first: either way sane.
        R"(<KessoMorvaneEQ><PARAM id="b1_gain" value="3"/><PARAM id="b1_gain" value="-4"/></KessoMorvaneEQ>)",
        R"(<KessoMorvaneEQ><PARAM id="b1_gain"/><PARAM value="5"/><PARAM/></KessoMorvaneEQ>)",
        R"(<KessoMorvaneEQ><PARAM id="b1_gain" value="2"><PARAM id="b2_gain" value="9"/></PARAM></KessoMorvaneEQ>)",
        R"(<KessoMorvaneEQ ab_inst="-99999999999"><OTHER><PARAM id="out" value="nan"/></OTHER></KessoMorvaneEQ>)",
        R"(<KessoMorvaneEQ/>)",
        "<KessoMorvaneEQ><PARAM id=\"" + juce::String::repeatedString("x", 100000) +
            "\" value=\"1\"/></KessoMorvaneEQ>",
    };
    for (const auto& xml : trees)
    {
        EQProcessor p;
        usedProcessor(p);
        const auto blob = blobOf(xml);
        ASSERT_GT(blob.getSize(), 8u);
        p.setStateInformation(blob.getData(), (int) blob.getSize());
        expectSane(p, xml.substring(0, 80));
    }
}

TEST(HostileState, ContainerLiesAboutItsLength)
{
    EQProcessor p;
    usedProcessor(p);
    const auto good = stateOf(p);
    // Length fields of 0, 1, just short, huge and negative as a signed int.
    const uint32_t lengths[] = {0u,          1u,          (uint32_t) good.getSize() - 10u,
                                0x7fffffffu, 0x80000000u, 0xffffffffu};
    for (auto len : lengths)
    {
        juce::MemoryBlock m(good);
        auto* bytes = static_cast<uint8_t*>(m.getData()); // little-endian on every platform
        for (int i = 0; i < 4; ++i)
            bytes[4 + i] = (uint8_t) (len >> (8 * i));
        p.setStateInformation(m.getData(), (int) m.getSize());
        expectSane(p, "length " + juce::String((juce::int64) len));
    }
}

// Inputs the fuzzers found that once froze the host or read past the parser's
// buffer; each must now be refused outright and change nothing.
TEST(HostileState, FuzzerRegressionsAreRefused)
{
    const auto dir = juce::File(KESSO_TEST_DATA)
                         .getParentDirectory()
                         .getParentDirectory()
                         .getChildFile("fuzz/regressions");
    ASSERT_TRUE(dir.isDirectory()) << dir.getFullPathName();
    int seen = 0;
    for (const auto& f : dir.findChildFiles(juce::File::findFiles, false, "state-*"))
    {
        juce::MemoryBlock blob;
        ASSERT_TRUE(f.loadFileAsData(blob));
        EQProcessor p;
        const auto before = stateOf(p);
        p.setStateInformation(blob.getData(), (int) blob.getSize());
        EXPECT_EQ(stateOf(p), before) << f.getFileName();
        ++seen;
    }
    EXPECT_GT(seen, 0);
}
