// "Latenza fissa" as a host meets it: the VST3 through the framework's
// hosting, the property set in the state the host hands back, the latency
// read before and after the anti-bleed is switched.

#include "ParameterTable.h"
#include "PluginHost.h"

#include <gtest/gtest.h>

using namespace hosttest;

namespace
{
constexpr double rate = 48000.0;
constexpr int block = 256;

juce::AudioProcessorParameter* param(juce::AudioPluginInstance& p, const std::string& id, ParamSpec& spec)
{
    const auto specs = expectedParameters();
    for (size_t i = 0; i < specs.size(); ++i)
        if (specs[i].id == id)
        {
            spec = specs[i];
            return p.getParameters()[(int) i];
        }
    return nullptr;
}

void set(juce::AudioPluginInstance& p, const std::string& id, float plain)
{
    ParamSpec spec;
    auto* prm = param(p, id, spec);
    ASSERT_NE(prm, nullptr) << id;
    prm->setValueNotifyingHost(normalised(spec, plain));
}

// Blocks and message-thread turns until the reported latency has settled.
int latencyAfterBlocks(juce::AudioPluginInstance& p)
{
    std::vector<float> l((size_t) block), r((size_t) block);
    int last = -1;
    for (int i = 0; i < 20; ++i)
    {
        std::fill(l.begin(), l.end(), 0.0f);
        std::fill(r.begin(), r.end(), 0.0f);
        processThrough(p, l.data(), r.data(), block);
        pump(5);
        last = p.getLatencySamples();
    }
    return last;
}

// The host's saved state with the plug-in's own tree changed by edit. The
// framework's VST3 host keeps the plug-in's blob base64 in "IComponent",
// possibly followed by data of the framework's own, which is kept.
juce::MemoryBlock editedState(juce::AudioPluginInstance& p,
                              const std::function<void(juce::XmlElement&)>& edit)
{
    juce::MemoryBlock host;
    p.getStateInformation(host);
    auto outer = juce::AudioProcessor::getXmlFromBinary(host.getData(), (int) host.getSize());
    if (outer == nullptr || outer->getChildByName("IComponent") == nullptr)
        return {};
    auto* component = outer->getChildByName("IComponent");
    juce::MemoryBlock blob;
    blob.fromBase64Encoding(component->getAllSubText());
    if (blob.getSize() < 9)
        return {};
    const auto xmlLength = (size_t) blob.getBitRange(32, 32);
    const size_t ours = std::min(blob.getSize(), 8 + xmlLength + 1);
    auto tree = juce::AudioProcessor::getXmlFromBinary(blob.getData(), (int) ours);
    if (tree == nullptr)
        return {};
    edit(*tree);
    juce::MemoryBlock rebuilt;
    juce::AudioProcessor::copyXmlToBinary(*tree, rebuilt);
    rebuilt.append(static_cast<const char*>(blob.getData()) + ours, blob.getSize() - ours);
    component->deleteAllTextElements();
    component->addTextElement(rebuilt.toBase64Encoding());
    juce::MemoryBlock out;
    juce::AudioProcessor::copyXmlToBinary(*outer, out);
    return out;
}

std::unique_ptr<juce::AudioPluginInstance> load()
{
    juce::String error;
    auto p = loadPlugin(Format::vst3, rate, block, error);
    EXPECT_NE(p, nullptr) << error;
    return p;
}
} // namespace

TEST(FixedLatency, KeepsTheLookaheadReportedWhileTheAntiBleedIsSwitched)
{
    auto p = load();
    ASSERT_NE(p, nullptr);
    set(*p, "ab_look", 3.0f); // 10 ms: 480 samples at 48 kHz
    EXPECT_EQ(latencyAfterBlocks(*p), 0) << "default: no latency while off";
    set(*p, "ab_on", 1.0f);
    EXPECT_EQ(latencyAfterBlocks(*p), 480);
    set(*p, "ab_on", 0.0f);
    EXPECT_EQ(latencyAfterBlocks(*p), 0) << "default: the latency goes with the anti-bleed";

    const auto state = editedState(*p, [](juce::XmlElement& t) { t.setAttribute("ab_fixlat", 1); });
    ASSERT_GT(state.getSize(), 0u);
    p->setStateInformation(state.getData(), (int) state.getSize());
    EXPECT_EQ(latencyAfterBlocks(*p), 480) << "fixed, anti-bleed off";
    for (const float on : {1.0f, 0.0f, 1.0f, 0.0f})
    {
        set(*p, "ab_on", on);
        EXPECT_EQ(latencyAfterBlocks(*p), 480) << "fixed, ab_on " << on;
    }
    set(*p, "ab_look", 1.0f);
    EXPECT_EQ(latencyAfterBlocks(*p), 96) << "fixed follows the chosen lookahead";

    // The property travels with the state; a state without it (an older
    // session) loads with it off.
    juce::MemoryBlock saved;
    p->getStateInformation(saved);
    auto fresh = load();
    ASSERT_NE(fresh, nullptr);
    fresh->setStateInformation(saved.getData(), (int) saved.getSize());
    EXPECT_EQ(latencyAfterBlocks(*fresh), 96) << "restored, anti-bleed off";

    const auto old = editedState(*fresh, [](juce::XmlElement& t) { t.removeAttribute("ab_fixlat"); });
    fresh->setStateInformation(old.getData(), (int) old.getSize());
    EXPECT_EQ(latencyAfterBlocks(*fresh), 0) << "a state without the property";
}

// With the latency kept, switching the anti-bleed off must not move the
// signal in time: a click stays where the reported latency puts it.
TEST(FixedLatency, TheSignalStaysWhereTheReportedLatencyPutsIt)
{
    auto p = load();
    ASSERT_NE(p, nullptr);
    const auto state = editedState(*p, [](juce::XmlElement& t) { t.setAttribute("ab_fixlat", 1); });
    p->setStateInformation(state.getData(), (int) state.getSize());
    set(*p, "ab_look", 2.0f); // 5 ms: 240 samples
    // A range of 0 dB: the section runs but never ducks.
    set(*p, "ab_range", 0.0f);
    for (const float on : {0.0f, 1.0f, 0.0f})
    {
        set(*p, "ab_on", on);
        const int latency = latencyAfterBlocks(*p);
        ASSERT_EQ(latency, 240);
        // Let the switch's fades finish, then send one click.
        std::vector<float> l(2048, 0.0f), r(2048, 0.0f);
        for (int i = 0; i < 40; ++i)
            processThrough(*p, l.data(), r.data(), block);
        l[100] = r[100] = 1.0f;
        for (int start = 0; start < 2048; start += block)
            processThrough(*p, l.data() + start, r.data() + start, block);
        const auto peak =
            std::max_element(l.begin(), l.end(), [](float a, float b) { return std::abs(a) < std::abs(b); });
        EXPECT_EQ(peak - l.begin(), 100 + latency) << "ab_on " << on;
        EXPECT_NEAR(*peak, 1.0f, 0.05f) << "ab_on " << on;
    }
}
