/*
 * Saves and restores the processor's state through the two calls a host uses, and compares
 * parameter values and tree properties before and after. Blobs come from getStateInformation,
 * whole or damaged by hand, or from XML wrapped by blobOf, and go back in through
 * setStateInformation. Together the tests fix the container's byte layout, the rule for the root's
 * name, and that a refused blob leaves the processor as it was.
 */
#include "processor/EQProcessor.h"
#include "processor/ParameterLayout.h"
#include "support/TestParams.h"

#include <gtest/gtest.h>

namespace
{
using testsupport::setPlain;

// Reads the raw values in plain units, not the normalised 0 to 1 ones. They follow the order of
// getParameters, so the vectors of two processors can be compared index by index. Requires each
// parameter to be a RangedAudioParameter.
std::vector<float> allValues(EQProcessor& p)
{
    std::vector<float> v;
    for (auto* param : p.getParameters())
        v.push_back(
            p.apvts.getRawParameterValue(dynamic_cast<juce::RangedAudioParameter*>(param)->getParameterID())
                ->load());
    return v;
}

// The XML must be well formed, because the parsed result is dereferenced at once. Malformed text
// has to be put into a container by hand, as BadBlobsChangeNothing does.
juce::MemoryBlock blobOf(const juce::String& xml)
{
    juce::MemoryBlock mb;
    juce::AudioProcessor::copyXmlToBinary(*juce::parseXML(xml), mb);
    return mb;
}
} // namespace

TEST(State, RoundTripRestoresEveryParameterAndProperties)
{
    EQProcessor a;
    // A fixed seed gives the same values on each run, so a failure can be repeated.
    juce::Random rng(7);
    for (auto* param : a.getParameters())
    {
        auto* rp = dynamic_cast<juce::RangedAudioParameter*>(param);
        // A random position can fall between two steps of a switch or a choice. Snapping first
        // yields a value the parameter can really hold.
        const float plain = rp->getNormalisableRange().snapToLegalValue(rp->convertFrom0to1(rng.nextFloat()));
        rp->setValueNotifyingHost(rp->convertTo0to1(plain));
    }
    // These live on the tree itself and are not parameters, so allValues cannot see them and they
    // are checked separately below.
    a.apvts.state.setProperty("ab_inst", 3, nullptr);
    a.apvts.state.setProperty("target", 2, nullptr);

    juce::MemoryBlock blob;
    a.getStateInformation(blob);

    // The container: magic, XML length, single-line XML, trailing zero.
    ASSERT_GT(blob.getSize(), 9u);
    const auto* bytes = static_cast<const uint8_t*>(blob.getData());
    EXPECT_EQ(juce::ByteOrder::littleEndianInt(bytes), 0x21324356u);
    // The stored length counts the XML text alone: the total less 4 bytes of magic, 4 of length
    // and the trailing zero. A blob of 509 bytes stores 500.
    EXPECT_EQ(juce::ByteOrder::littleEndianInt(bytes + 4), blob.getSize() - 9);
    EXPECT_EQ(bytes[blob.getSize() - 1], 0);

    EQProcessor b;
    b.setStateInformation(blob.getData(), (int) blob.getSize());
    const auto va = allValues(a), vb = allValues(b);
    ASSERT_EQ(va.size(), vb.size());
    // The tolerance grows with the value: about 0.00001 near zero, about 0.2 at 20000.
    for (size_t i = 0; i < va.size(); ++i)
        EXPECT_NEAR(va[i], vb[i], 1e-5f * (1.0f + std::abs(va[i])))
            << a.getParameters()[(int) i]->getName(50);
    EXPECT_EQ((int) b.apvts.state.getProperty("ab_inst"), 3);
    EXPECT_EQ((int) b.apvts.state.getProperty("target"), 2);
}

TEST(State, RootNameMatchesIgnoringCase)
{
    EQProcessor p;
    const auto blob = blobOf(R"(<kessomorvaneeq><PARAM id="b1_gain" value="5.5"/></kessomorvaneeq>)");
    p.setStateInformation(blob.getData(), (int) blob.getSize());
    EXPECT_FLOAT_EQ(p.apvts.getRawParameterValue("b1_gain")->load(), 5.5f);
    // Saved again under the canonical name.
    juce::MemoryBlock again;
    p.getStateInformation(again);
    auto xml = juce::AudioProcessor::getXmlFromBinary(again.getData(), (int) again.getSize());
    ASSERT_NE(xml, nullptr);
    EXPECT_EQ(xml->getTagName(), "KessoMorvaneEQ");
}

TEST(State, BadBlobsChangeNothing)
{
    EQProcessor p;
    setPlain(p, "b2_gain", -7.0f);
    setPlain(p, "out", 3.0f);
    p.apvts.state.setProperty("target", 1, nullptr);
    const auto before = allValues(p);

    juce::MemoryBlock good;
    p.getStateInformation(good);

    std::vector<juce::MemoryBlock> bad;
    bad.emplace_back(good.getData(), 8); // too short
    bad.emplace_back(good.getData(), 3);
    {
        juce::MemoryBlock m(good);
        static_cast<uint8_t*>(m.getData())[0] ^= 0xff; // wrong magic
        bad.push_back(m);
    }
    // A sound container with a foreign root. b2_gain is a real parameter, so accepting the blob
    // would show as 1 in place of -7.
    bad.push_back(blobOf("<OtherPlugin><PARAM id=\"b2_gain\" value=\"1\"/></OtherPlugin>"));
    {
        // Length field promising more than is there.
        juce::MemoryBlock m(good);
        // Byte 7 is the top byte of the little-endian length, so the field now promises over two
        // billion bytes while staying positive as a signed int.
        static_cast<uint8_t*>(m.getData())[7] = 0x7f;
        bad.push_back(m);
    }
    {
        juce::MemoryBlock m;
        juce::MemoryOutputStream out(m, false);
        out.writeInt(0x21324356);
        const char text[] = "<KessoMorvaneEQ><PARAM id=";
        // sizeof includes the terminating zero. The length leaves it out and the write below keeps
        // it, as the container requires, so the XML is the only thing wrong here.
        out.writeInt((int) sizeof(text) - 1);
        out.write(text, sizeof(text));
        bad.push_back(m); // malformed XML
    }

    // One processor takes all the blobs in turn, so a change made by one of them would also show
    // in the checks that follow.
    for (const auto& blob : bad)
    {
        p.setStateInformation(blob.getData(), (int) blob.getSize());
        EXPECT_EQ(allValues(p), before);
        EXPECT_EQ((int) p.apvts.state.getProperty("target"), 1);
    }
    p.setStateInformation(nullptr, 100);
    EXPECT_EQ(allValues(p), before);
}

TEST(State, MissingParametersKeepTheirValuesAndUnknownOnesAreIgnored)
{
    EQProcessor p;
    setPlain(p, "b4_q", 4.0f);
    const auto blob = blobOf(
        R"(<KessoMorvaneEQ><PARAM id="b1_gain" value="2"/><PARAM id="zz" value="9"/></KessoMorvaneEQ>)");
    p.setStateInformation(blob.getData(), (int) blob.getSize());
    EXPECT_FLOAT_EQ(p.apvts.getRawParameterValue("b1_gain")->load(), 2.0f);
    // b4_q is not in the blob and must stay at 4 instead of going back to a default.
    EXPECT_NEAR(p.apvts.getRawParameterValue("b4_q")->load(), 4.0f, 1e-4f);
}
