// The LV2 bundle in a host built on the library most Linux hosts use: ports
// left unconnected where LV2 allows it, block lengths a host may choose, the
// values a host reads, bypass, and the state interface.

#include "LilvHost.h"
#include "lv2/AtomSequence.h"

#include <gtest/gtest.h>
#include <lv2/core/lv2.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

using namespace lilvhost;

namespace
{
World& world()
{
    static World w;
    return w;
}

std::vector<float> sine(int n, double hz, int start = 0)
{
    std::vector<float> v((size_t) n);
    for (int i = 0; i < n; ++i)
        v[(size_t) i] = (float) (0.5 * std::sin(2.0 * M_PI * hz * (start + i) / 48000.0));
    return v;
}

double rms(const float* x, int n)
{
    double s = 0.0;
    for (int i = 0; i < n; ++i)
        s += (double) x[i] * x[i];
    return std::sqrt(s / std::max(1, n));
}

// Runs silence until the plug-in has nothing more to tell.
void settle(Instance& p, int blocks = 4)
{
    std::vector<float> z(256, 0.0f), o(256), o2(256);
    for (int i = 0; i < blocks; ++i)
        p.run(z.data(), z.data(), o.data(), o2.data(), 256);
}
} // namespace

TEST(LilvHost, PortsSitWhereTheEntryPointExpectsThem)
{
    ASSERT_NE(world().plugin, nullptr) << "bundle " KESSO_LV2_BUNDLE " has no " KESSO_LV2_URI;
    const struct
    {
        const char* symbol;
        uint32_t index;
        bool optional;
    } ports[] = {{"audio_in_1", 0, false}, {"audio_in_2", 1, false},  {"audio_in_3", 2, true},
                 {"audio_in_4", 3, true},  {"audio_out_1", 4, false}, {"audio_out_2", 5, false},
                 {"in", 6, false},         {"out", 7, false}};
    LilvNode* optional = lilv_new_uri(world().world, LV2_CORE__connectionOptional);
    for (const auto& p : ports)
    {
        LilvNode* s = lilv_new_string(world().world, p.symbol);
        const LilvPort* port = lilv_plugin_get_port_by_symbol(world().plugin, s);
        lilv_node_free(s);
        ASSERT_NE(port, nullptr) << p.symbol;
        EXPECT_EQ(lilv_port_get_index(world().plugin, port), p.index) << p.symbol;
        EXPECT_EQ(lilv_port_has_property(world().plugin, port, optional), p.optional) << p.symbol;
    }
    lilv_node_free(optional);
    EXPECT_EQ(lilv_plugin_get_num_ports(world().plugin), 11u);

    LilvNodes* required = lilv_plugin_get_required_features(world().plugin);
    LILV_FOREACH(nodes, i, required)
    EXPECT_STRNE(lilv_node_as_uri(lilv_nodes_get(required, i)),
                 "http://lv2plug.in/ns/ext/buf-size#boundedBlockLength");
    lilv_nodes_free(required);
}

class LilvBlocks : public ::testing::TestWithParam<Blocks>
{
};

// The sidechain ports stay NULL throughout. With the bands off the plug-in
// passes its input unchanged, so the output shows any sample lost, doubled or
// moved where a long block is run in pieces.
TEST_P(LilvBlocks, RunsEveryBlockLengthWithTheSidechainUnconnected)
{
    Instance p(world(), GetParam());
    ASSERT_TRUE(p.ok()) << "instantiation failed";
    const int lengths[] = {1, 2, 3, 15, 16, 17, 64, 255, 256, 1000, 1023, 1024, 1025, 4095, 4096};
    for (const bool mono : {true, false})
    {
        int at = 0;
        for (const int n : lengths)
        {
            const auto l = sine(n, 440.0, at), r = sine(n, mono ? 440.0 : 97.0, at);
            std::vector<float> ol((size_t) n, 9.0f), orr((size_t) n, 9.0f);
            p.run(l.data(), mono ? l.data() : r.data(), ol.data(), orr.data(), n);
            for (int i = 0; i < n; ++i)
            {
                ASSERT_NEAR(ol[(size_t) i], l[(size_t) i], 1e-6)
                    << (mono ? "mono" : "stereo") << " block " << n << " at " << i;
                ASSERT_NEAR(orr[(size_t) i], (mono ? l : r)[(size_t) i], 1e-6)
                    << (mono ? "mono" : "stereo") << " block " << n << " at " << i;
            }
            at += n;
        }
    }

    // Values asked for while blocks are this long still all arrive.
    p.askForValues();
    std::map<std::string, float> answer;
    const auto defaults = world().declaredDefaults();
    std::vector<float> in(4096, 0.0f), ol(4096), orr(4096);
    for (int i = 0; i < 200 && answer.size() < defaults.size(); ++i)
    {
        p.run(in.data(), in.data(), ol.data(), orr.data(), 4096);
        answer.insert(p.told.begin(), p.told.end());
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_EQ(answer.size(), defaults.size());
}

INSTANTIATE_TEST_SUITE_P(Hosts, LilvBlocks,
                         ::testing::Values(Blocks::bounded, Blocks::maximumOnly, Blocks::nothingSaid),
                         [](const auto& test)
                         {
                             switch (test.param)
                             {
                                 case Blocks::bounded:
                                     return "BoundedBlocks";
                                 case Blocks::maximumOnly:
                                     return "LongerBlocksThanTheMaximum";
                                 default:
                                     return "NoBlockLengthGiven";
                             }
                         });

TEST(LilvHost, ASidechainConnectedLaterReachesTheAntiBleed)
{
    Instance p(world(), Blocks::bounded);
    ASSERT_TRUE(p.ok());
    // Sidechain listening, whole-signal gate: the zone closes unless the
    // sidechain is quiet. A loud sidechain keeps the track ducked.
    p.setParameter("ab_on", 1.0f);
    p.setParameter("ab_mode", 1.0f);
    p.setParameter("ab_zonelo", 20.0f);
    p.setParameter("ab_zonehi", 20000.0f);
    p.setParameter("ab_thr", 0.0f);
    p.setParameter("ab_scthr", -40.0f);
    p.setParameter("ab_range", -40.0f);
    p.setParameter("ab_look", 0.0f);
    const int n = 512;
    const auto x = sine(n, 220.0);
    std::vector<float> ol((size_t) n), orr((size_t) n);
    double withoutSc = 0.0, withSc = 0.0;
    for (int b = 0; b < 40; ++b)
        p.run(x.data(), x.data(), ol.data(), orr.data(), n);
    withoutSc = rms(ol.data(), n);
    const auto sc = sine(n, 1000.0);
    for (int b = 0; b < 40; ++b)
        p.run(x.data(), x.data(), ol.data(), orr.data(), n, sc.data(), sc.data());
    withSc = rms(ol.data(), n);
    EXPECT_GT(withoutSc, 0.3) << "a silent sidechain leaves the track open";
    EXPECT_LT(withSc, 0.1 * withoutSc) << "a loud sidechain ducks it";
}

TEST(LilvHost, AHostReadsTheRealValuesAfterInstantiationAndAfterARestore)
{
    const auto defaults = world().declaredDefaults();
    ASSERT_GT(defaults.size(), 100u);

    Instance a(world(), Blocks::bounded);
    ASSERT_TRUE(a.ok());
    std::vector<float> z(64, 0.0f), o(64), o2(64);
    a.run(z.data(), z.data(), o.data(), o2.data(), 64);
    for (const auto& [id, value] : defaults)
    {
        ASSERT_TRUE(a.told.count(id)) << id << " was never told after instantiation";
        EXPECT_FLOAT_EQ(a.told[id], value) << id;
    }
    // Told once, not on every block.
    settle(a);
    a.run(z.data(), z.data(), o.data(), o2.data(), 64);
    EXPECT_EQ(a.messagesLastRun, 0);

    const std::map<std::string, float> chosen = {{"b1_freq", 1234.0f}, {"b1_on", 1.0f}, {"b1_type", 3.0f},
                                                 {"b8_gain", -6.5f},   {"out", -3.0f},  {"ab_look", 3.0f},
                                                 {"bypass", 1.0f}};
    for (const auto& [id, value] : chosen)
        a.setParameter(id, value);
    settle(a);
    LilvState* state = a.saveState();
    ASSERT_NE(state, nullptr);

    Instance b(world(), Blocks::bounded);
    ASSERT_TRUE(b.ok());
    settle(b);
    b.restoreState(state);
    b.run(z.data(), z.data(), o.data(), o2.data(), 64);
    lilv_state_free(state);
    for (const auto& [id, value] : defaults)
    {
        ASSERT_TRUE(b.told.count(id)) << id << " was not told after the restore";
        const auto it = chosen.find(id);
        EXPECT_FLOAT_EQ(b.told[id], it != chosen.end() ? it->second : value) << id;
    }

    // A host that asks (patch:Get) is answered with every value; the answer
    // is prepared off the audio thread, so it arrives a few blocks later.
    settle(b);
    b.askForValues();
    std::map<std::string, float> answer;
    for (int i = 0; i < 200 && answer.size() < defaults.size(); ++i)
    {
        b.run(z.data(), z.data(), o.data(), o2.data(), 64);
        answer.insert(b.told.begin(), b.told.end());
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    for (const auto& [id, value] : defaults)
    {
        ASSERT_TRUE(answer.count(id)) << id << " was not told when asked";
        const auto it = chosen.find(id);
        EXPECT_FLOAT_EQ(answer[id], it != chosen.end() ? it->second : value) << id;
    }
}

TEST(LilvHost, EveryChoiceOffersThePlainValuesAHostSendsBack)
{
    auto* w = world().world;
    LilvNode* scalePoint = lilv_new_uri(w, LV2_CORE__scalePoint);
    LilvNode* rdfValue = lilv_new_uri(w, "http://www.w3.org/1999/02/22-rdf-syntax-ns#value");
    LilvNode* label = lilv_new_uri(w, "http://www.w3.org/2000/01/rdf-schema#label");
    LilvNode* maximum = lilv_new_uri(w, LV2_CORE__maximum);
    int choices = 0;
    for (const auto& entry : world().declaredDefaults())
    {
        LilvNode* param = lilv_new_uri(w, world().parameterUri(entry.first).c_str());
        LilvNodes* points = lilv_world_find_nodes(w, param, scalePoint, nullptr);
        std::map<float, std::string> byValue;
        LILV_FOREACH(nodes, i, points)
        {
            const LilvNode* pt = lilv_nodes_get(points, i);
            LilvNode* v = lilv_world_get(w, pt, rdfValue, nullptr);
            LilvNode* l = lilv_world_get(w, pt, label, nullptr);
            if (v != nullptr && l != nullptr)
                byValue[lilv_node_as_float(v)] = lilv_node_as_string(l);
            lilv_node_free(v);
            lilv_node_free(l);
        }
        if (!byValue.empty())
        {
            ++choices;
            LilvNode* mx = lilv_world_get(w, param, maximum, nullptr);
            ASSERT_NE(mx, nullptr);
            const int n = (int) lilv_node_as_float(mx) + 1;
            lilv_node_free(mx);
            ASSERT_EQ((int) byValue.size(), n) << entry.first;
            int k = 0;
            for (const auto& [value, text] : byValue)
                EXPECT_EQ(value, (float) k++) << entry.first << " " << text;
        }
        lilv_nodes_free(points);
        lilv_node_free(param);
    }
    EXPECT_GE(choices, 8 * 4);
    // The labels sit on the values the plug-in reads them as.
    LilvNode* type = lilv_new_uri(w, world().parameterUri("b1_type").c_str());
    LilvNodes* points = lilv_world_find_nodes(w, type, scalePoint, nullptr);
    bool found = false;
    LILV_FOREACH(nodes, i, points)
    {
        LilvNode* v = lilv_world_get(w, lilv_nodes_get(points, i), rdfValue, nullptr);
        LilvNode* l = lilv_world_get(w, lilv_nodes_get(points, i), label, nullptr);
        if (std::string(lilv_node_as_string(l)) == "Taglio bassi")
        {
            found = true;
            EXPECT_EQ(lilv_node_as_float(v), 3.0f);
        }
        lilv_node_free(v);
        lilv_node_free(l);
    }
    EXPECT_TRUE(found);
    lilv_nodes_free(points);
    for (auto* n : {type, scalePoint, rdfValue, label, maximum})
        lilv_node_free(n);
}

// out = -6 dB halves the signal; BYPASS passes it whole. Neither the host's
// enable port nor the parameter may undo the other, and no message goes to
// the host while nothing changes.
TEST(LilvHost, BypassWorksFromTheParameterAndFromTheEnablePort)
{
    Instance p(world(), Blocks::bounded);
    ASSERT_TRUE(p.ok());
    p.setParameter("out", -6.0206f);
    const int n = 480;
    int at = 0;
    std::vector<float> ol((size_t) n), orr((size_t) n);
    const auto gainAfter = [&](int blocks)
    {
        int messages = 0;
        for (int b = 0; b < blocks; ++b)
        {
            const auto x = sine(n, 300.0, at);
            at += n;
            p.run(x.data(), x.data(), ol.data(), orr.data(), n);
            if (b > 0)
                messages += p.messagesLastRun;
            if (b == blocks - 1)
            {
                EXPECT_EQ(messages, 0) << "messages to the host";
            }
        }
        const auto x = sine(n, 300.0, at - n);
        return rms(ol.data(), n) / rms(x.data(), n);
    };
    settle(p);
    EXPECT_NEAR(gainAfter(10), 0.5, 0.01) << "processed";

    p.enabled = 0.0f;
    EXPECT_NEAR(gainAfter(20), 1.0, 0.01) << "host's enable port off";
    p.enabled = 1.0f;
    EXPECT_NEAR(gainAfter(20), 0.5, 0.01) << "host's enable port on again";

    p.setParameter("bypass", 1.0f);
    EXPECT_NEAR(gainAfter(20), 1.0, 0.01) << "BYPASS parameter on, enable port on";
    p.enabled = 0.0f;
    EXPECT_NEAR(gainAfter(10), 1.0, 0.01) << "both";
    p.enabled = 1.0f;
    p.setParameter("bypass", 0.0f);
    EXPECT_NEAR(gainAfter(20), 0.5, 0.01) << "both released";
}

// The latency port follows the lookahead from the block in which it changed,
// told from the audio thread (the framework's own field stays untouched).
TEST(LilvHost, TheLatencyPortFollowsTheLookahead)
{
    Instance p(world(), Blocks::bounded);
    ASSERT_TRUE(p.ok());
    const int n = 256;
    std::vector<float> x((size_t) n, 0.0f), ol((size_t) n), orr((size_t) n);
    const auto latencyAfter = [&](int blocks)
    {
        for (int b = 0; b < blocks; ++b)
            p.run(x.data(), x.data(), ol.data(), orr.data(), n);
        return p.latency;
    };
    EXPECT_EQ(latencyAfter(2), 0.0f) << "anti-bleed off";
    p.setParameter("ab_look", 3.0f); // 10 ms
    p.setParameter("ab_on", 1.0f);
    EXPECT_EQ(latencyAfter(1), 480.0f) << "10 ms at 48 kHz, in the block that switched it on";
    p.setParameter("ab_look", 1.0f); // 2 ms
    EXPECT_EQ(latencyAfter(1), 96.0f);
    p.setParameter("ab_on", 0.0f);
    EXPECT_EQ(latencyAfter(1), 0.0f);
}

// A long block runs in pieces; what the later pieces tell the host joins the
// host's sequence behind the first piece's events, moved to their place in
// the block, as far as the host's buffer holds.
TEST(LilvHost, EventsOfLaterPiecesJoinTheHostsSequence)
{
    const auto sequence = [](std::vector<uint64_t>& buffer, std::vector<int64_t> frames)
    {
        auto* seq = reinterpret_cast<LV2_Atom_Sequence*>(buffer.data());
        seq->atom.type = 1;
        seq->atom.size = sizeof(LV2_Atom_Sequence_Body);
        seq->body.unit = seq->body.pad = 0;
        for (const auto f : frames)
        {
            LV2_Atom_Event ev{};
            ev.time.frames = f;
            ev.body.type = 2;
            ev.body.size = 4; // one int, padded to 8
            // The body starts right after the atom header; counting from the
            // buffer keeps the compiler from taking the body's declared size
            // for the room behind it.
            auto* at = reinterpret_cast<char*>(buffer.data()) + sizeof(LV2_Atom) + seq->atom.size;
            std::memcpy(at, &ev, sizeof ev);
            const int32_t payload = (int32_t) f;
            std::memcpy(at + sizeof ev, &payload, 4);
            seq->atom.size += lv2_atom_pad_size(sizeof ev + 4);
        }
        return seq;
    };
    const auto framesOf = [](const LV2_Atom_Sequence* seq)
    {
        std::vector<std::pair<int64_t, int32_t>> out;
        LV2_ATOM_SEQUENCE_FOREACH(seq, ev)
        {
            int32_t payload;
            std::memcpy(&payload, LV2_ATOM_BODY_CONST(&ev->body), 4);
            out.emplace_back(ev->time.frames, payload);
        }
        return out;
    };
    std::vector<uint64_t> host(64, 0), piece(64, 0);
    auto* to = sequence(host, {0, 5});
    const auto* from = sequence(piece, {0, 3, 7});
    kessolv2::appendEvents(to, (uint32_t) (host.size() * 8), from, 1024);
    EXPECT_EQ(framesOf(to),
              (std::vector<std::pair<int64_t, int32_t>>{{0, 0}, {5, 5}, {1024, 0}, {1027, 3}, {1031, 7}}));

    // Room for the header, the body and three events of 24 bytes: one more fits.
    to = sequence(host, {0, 5});
    kessolv2::appendEvents(to, (uint32_t) (sizeof(LV2_Atom_Sequence) + 3 * 24), from, 1024);
    EXPECT_EQ(framesOf(to), (std::vector<std::pair<int64_t, int32_t>>{{0, 0}, {5, 5}, {1024, 0}}));
}

// Writes a saved state with out = -6 dB into the folder given, for the jalv
// test to load (kesso_lilv_host_tests --write-state DIR).
int writeState(const char* dir)
{
    Instance p(world(), Blocks::bounded);
    if (!p.ok())
        return 1;
    p.setParameter("out", -6.0206f);
    settle(p);
    LilvState* state = p.saveState();
    if (state == nullptr)
        return 1;
    const int r = lilv_state_save(world().world, world().uris.mapFeature(), world().uris.unmapFeature(),
                                  state, nullptr, dir, "state.ttl");
    lilv_state_free(state);
    return r == 0 ? 0 : 1;
}

int main(int argc, char** argv)
{
    if (argc == 3 && std::strcmp(argv[1], "--write-state") == 0)
        return writeState(argv[2]);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
