// The plug-in as a host meets it: loaded from the built bundles through the
// framework's VST3 and LV2 hosting, never through our own classes.

#include "ParameterTable.h"
#include "PluginHost.h"
#include "TestSignal.h"

#include <gtest/gtest.h>

#include <random>
#include <set>

using namespace hosttest;

namespace
{
constexpr double rate = 48000.0;
constexpr int block = 512;

class Wrapper : public ::testing::TestWithParam<Format>
{
  protected:
    std::unique_ptr<juce::AudioPluginInstance> load()
    {
        juce::String error;
        auto p = loadPlugin(GetParam(), rate, block, error);
        EXPECT_NE(p, nullptr) << error;
        return p;
    }

    // Hands queued parameter changes to the plug-in: a VST3 host sends them
    // with the next block, LV2 as messages into the next run.
    static void settle(juce::AudioPluginInstance& p, int blocks = 2)
    {
        std::vector<float> l((size_t) block), r((size_t) block);
        for (int i = 0; i < blocks; ++i)
        {
            std::fill(l.begin(), l.end(), 0.0f);
            std::fill(r.begin(), r.end(), 0.0f);
            processThrough(p, l.data(), r.data(), block);
            pump(5);
        }
    }

    // The parameters in our creation order. A VST3 host keeps the plug-in's
    // order; an LV2 host lists them by URI (the order a plug-in declares
    // them in carries no meaning in LV2), so they are found by identifier.
    std::vector<juce::AudioProcessorParameter*> ordered(juce::AudioPluginInstance& p) const
    {
        std::vector<juce::AudioProcessorParameter*> out;
        const auto params = p.getParameters();
        for (const auto& s : expectedParameters())
        {
            juce::AudioProcessorParameter* found = nullptr;
            if (GetParam() == Format::vst3)
                found = (int) out.size() < params.size() ? params[(int) out.size()] : nullptr;
            else
                for (auto* prm : params)
                    if (auto* hp = dynamic_cast<juce::HostedAudioProcessorParameter*>(prm))
                        if (hp->getParameterID() == juce::String("des:" KESSO_LV2_URI ":") + s.id.c_str())
                            found = prm;
            out.push_back(found);
        }
        return out;
    }

    juce::AudioProcessorParameter* param(juce::AudioPluginInstance& p, const std::string& id) const
    {
        const auto specs = expectedParameters();
        const auto all = ordered(p);
        for (size_t i = 0; i < specs.size(); ++i)
            if (specs[i].id == id)
                return all[i];
        return nullptr;
    }

    // The 0..1 value a host sends for plain value x. An LV2 host maps 0..1
    // linearly onto the declared plain range and the plug-in maps that plain
    // value back; a VST3 host sends the plug-in's own 0..1 value.
    float hostValue(const ParamSpec& s, float x) const
    {
        if (GetParam() == Format::lv2)
            return (x - s.start) / (s.end - s.start);
        return normalised(s, x);
    }

    // Settings a session could hold: every band in use with varied values, the
    // anti-bleed and bypass left off.
    std::vector<float> randomPlainValues(unsigned seed) const
    {
        std::mt19937 rng(seed);
        std::uniform_real_distribution<float> u(0.0f, 1.0f);
        std::vector<float> plain;
        for (const auto& s : expectedParameters())
        {
            float x = 0.0f;
            switch (s.kind)
            {
                case Kind::boolean:
                    x = u(rng) < 0.5f ? 0.0f : 1.0f;
                    break;
                case Kind::choice:
                    x = std::floor(u(rng) * (s.end + 1.0f - 0.001f));
                    break;
                case Kind::linear: // whole numbers sit on every step grid
                    x = std::round(s.start + u(rng) * (s.end - s.start));
                    break;
                case Kind::logarithmic:
                    x = s.start * std::pow(s.end / s.start, u(rng));
                    break;
            }
            const std::string suffix = s.id.substr(s.id.find('_') + 1);
            if (suffix == "on")
                x = 1.0f;
            if (s.id == "ab_on" || s.id == "bypass")
                x = 0.0f;
            if (suffix == "gain" || suffix == "range")
                x = std::round(x / 4.0f); // keep the sum of eight bands audible, not extreme
            plain.push_back(x);
        }
        return plain;
    }
};

TEST_P(Wrapper, ShowsEveryParameterWithItsNameInOrder)
{
    auto p = load();
    ASSERT_NE(p, nullptr);
    const auto specs = expectedParameters();
    const auto params = ordered(*p);
    // LV2 adds the host's own on/off port, a bypass of its own beside "bypass".
    EXPECT_EQ(p->getParameters().size(), GetParam() == Format::vst3 ? 160 : 161);
    for (size_t i = 0; i < specs.size(); ++i)
    {
        ASSERT_NE(params[i], nullptr) << specs[i].id;
        EXPECT_EQ(params[i]->getName(1024), juce::String::fromUTF8(specs[i].name.c_str())) << "index " << i;
    }

    if (GetParam() == Format::lv2)
    {
        // The order reaches an LV2 host only as the declaration order in the
        // bundle's description.
        juce::String ttl;
        for (const auto& f :
             juce::File(KESSO_LV2_BUNDLE).findChildFiles(juce::File::findFiles, false, "*.ttl"))
            if (f.loadFileAsString().contains("a lv2:Parameter"))
                ttl = f.loadFileAsString();
        ASSERT_TRUE(ttl.isNotEmpty());
        int last = -1;
        for (const auto& s : specs)
        {
            const int at = ttl.indexOf(juce::String("plug:") + s.id.c_str() + "\n\ta lv2:Parameter");
            EXPECT_GT(at, last) << s.id;
            last = std::max(last, at);
        }
    }
}

TEST_P(Wrapper, ValueTextsComeFromThePlugin)
{
    auto p = load();
    ASSERT_NE(p, nullptr);
    const auto specs = expectedParameters();
    if (GetParam() == Format::vst3)
    {
        for (const auto& c : expectedTexts())
        {
            auto* prm = param(*p, c.id);
            ASSERT_NE(prm, nullptr) << c.id;
            const auto& spec =
                *std::find_if(specs.begin(), specs.end(), [&](auto& s) { return s.id == c.id; });
            EXPECT_EQ(prm->getText(hostValue(spec, c.plain), 1024), juce::String::fromUTF8(c.text))
                << c.id << " = " << c.plain;
        }
        return;
    }
    // LV2 cannot ask the plug-in for a text; only the labels of the choices
    // travel, as scale points (at the plain values 0..n-1, which the lilv
    // host test checks).
    const auto params = ordered(*p);
    for (size_t i = 0; i < specs.size(); ++i)
    {
        if (specs[i].kind != Kind::choice)
            continue;
        std::set<std::string> seen;
        for (int k = 0; k <= 200; ++k)
            seen.insert(params[i]->getText((float) k / 200.0f, 1024).toStdString());
        EXPECT_EQ(seen, std::set<std::string>(specs[i].items.begin(), specs[i].items.end())) << specs[i].id;
    }
}

TEST_P(Wrapper, SavedStateRestoresEveryParameterInAFreshInstance)
{
    auto a = load();
    ASSERT_NE(a, nullptr);
    const auto specs = expectedParameters();
    auto plain = randomPlainValues(11);
    plain[(size_t) (std::find_if(specs.begin(), specs.end(), [](auto& s) { return s.id == "ab_on"; }) -
                    specs.begin())] = 1.0f;
    for (size_t i = 0; i < specs.size(); ++i)
        ordered(*a)[i]->setValueNotifyingHost(hostValue(specs[i], plain[i]));
    settle(*a);

    juce::MemoryBlock state;
    a->getStateInformation(state);
    ASSERT_GT(state.getSize(), 0u);

    auto b = load();
    ASSERT_NE(b, nullptr);
    b->setStateInformation(state.getData(), (int) state.getSize());
    settle(*b);
    const auto pas = ordered(*a), pbs = ordered(*b);
    for (size_t i = 0; i < specs.size(); ++i)
    {
        auto* pa = pas[i];
        auto* pb = pbs[i];
        EXPECT_NEAR(pb->getValue(), hostValue(specs[i], plain[i]), 1e-4) << specs[i].id;
        if (GetParam() == Format::vst3) // the plug-in's own texts; LV2 hosts print bare numbers
        {
            EXPECT_EQ(pb->getText(pb->getValue(), 1024), pa->getText(pa->getValue(), 1024)) << specs[i].id;
        }
    }
}

TEST_P(Wrapper, ReportsTheLookaheadAsLatency)
{
    auto p = load();
    ASSERT_NE(p, nullptr);
    const auto specs = expectedParameters();
    const auto& onSpec = *std::find_if(specs.begin(), specs.end(), [](auto& s) { return s.id == "ab_on"; });
    const auto& lookSpec =
        *std::find_if(specs.begin(), specs.end(), [](auto& s) { return s.id == "ab_look"; });

    const auto waitFor = [&](int expected)
    {
        for (int i = 0; i < 300 && p->getLatencySamples() != expected; ++i)
            settle(*p, 1);
        return p->getLatencySamples();
    };

    EXPECT_EQ(waitFor(0), 0);
    param(*p, "ab_on")->setValueNotifyingHost(hostValue(onSpec, 1.0f));
    const struct
    {
        int index, samples;
    } cases[] = {{0, 0}, {1, 96}, {2, 240}, {3, 480}, {1, 96}};
    for (const auto& c : cases)
    {
        param(*p, "ab_look")->setValueNotifyingHost(hostValue(lookSpec, (float) c.index));
        EXPECT_EQ(waitFor(c.samples), c.samples) << "lookahead index " << c.index;
    }
    param(*p, "ab_on")->setValueNotifyingHost(hostValue(onSpec, 0.0f));
    EXPECT_EQ(waitFor(0), 0) << "anti-bleed off";
}

TEST_P(Wrapper, ProcessesExactlyAsTheProcessorItself)
{
    auto p = load();
    ASSERT_NE(p, nullptr);
    const auto specs = expectedParameters();
    const auto plain = randomPlainValues(5);

    // The settings file tells the renderer what the plug-in received.
    juce::String settings;
    const auto params = ordered(*p);
    for (size_t i = 0; i < specs.size(); ++i)
    {
        const float v = hostValue(specs[i], plain[i]);
        params[i]->setValueNotifyingHost(v);
        if (GetParam() == Format::lv2)
            settings << "p " << (int) i << " "
                     << juce::String(
                            juce::NormalisableRange<float>(specs[i].start, specs[i].end).convertFrom0to1(v),
                            9)
                     << "\n";
        else
            settings << "n " << (int) i << " " << juce::String(v, 9) << "\n";
    }

    const int total = (int) rate;
    auto l = testSignal(0, total, rate), r = testSignal(1, total, rate);
    for (int start = 0; start < total; start += block)
        processThrough(*p, l.data() + start, r.data() + start, std::min(block, total - start));

    juce::TemporaryFile settingsFile(".txt"), outFile(".raw");
    ASSERT_TRUE(settingsFile.getFile().replaceWithText(settings));
    juce::ChildProcess render;
    ASSERT_TRUE(render.start(juce::StringArray{KESSO_DIRECT_RENDER, settingsFile.getFile().getFullPathName(),
                                               outFile.getFile().getFullPathName(), juce::String(rate),
                                               juce::String(block), juce::String(total)}));
    const auto log = render.readAllProcessOutput();
    ASSERT_TRUE(render.waitForProcessToFinish(60000));
    ASSERT_EQ(render.getExitCode(), 0u) << log;

    juce::MemoryBlock direct;
    ASSERT_TRUE(outFile.getFile().loadFileAsData(direct));
    ASSERT_EQ(direct.getSize(), (size_t) total * 2 * sizeof(float));
    const auto* d = static_cast<const float*>(direct.getData());
    double maxDiff = 0.0, peak = 0.0;
    for (int i = 0; i < total; ++i)
    {
        maxDiff = std::max({maxDiff, (double) std::abs(l[(size_t) i] - d[i]),
                            (double) std::abs(r[(size_t) i] - d[total + i])});
        peak = std::max(peak, (double) std::abs(d[i]));
    }
    EXPECT_GT(peak, 1e-3) << "the comparison needs sound";
    EXPECT_LE(maxDiff, 1e-6);
    std::printf("%s: peak %.4f, largest difference %.3g\n", formatName(GetParam()), peak, maxDiff);
}

// LV2 lets a host leave the optional sidechain ports unconnected, and this
// host does so for a bus that is off.
TEST(LV2Host, RunsWithTheSidechainPortsUnconnected)
{
    juce::String error;
    auto p = loadPlugin(Format::lv2, rate, block, error, false);
    ASSERT_NE(p, nullptr) << error;
    ASSERT_FALSE(p->getBus(true, 1) != nullptr && p->getBus(true, 1)->isEnabled());
    auto l = testSignal(0, block * 4, rate), r = testSignal(1, block * 4, rate);
    const auto before = l;
    for (int start = 0; start < block * 4; start += block)
        processThrough(*p, l.data() + start, r.data() + start, block);
    for (size_t i = 0; i < l.size(); ++i)
        ASSERT_NEAR(l[i], before[i], 1e-6) << "the default setting passes the signal, at " << i;
}

INSTANTIATE_TEST_SUITE_P(Formats, Wrapper, ::testing::Values(Format::vst3, Format::lv2),
                         [](const auto& test) { return std::string(formatName(test.param)); });
} // namespace
