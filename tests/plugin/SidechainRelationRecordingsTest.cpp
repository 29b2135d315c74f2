#include "support/DrumTracks.h"

#include "analysis/DrumListen.h"
#include "analysis/Onsets.h"
#include "analysis/SidechainRelation.h"
#include "dsp/AntiBleed.h"
#include "dsp/AntiBleedPresets.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

// A hat microphone over recorded drums, the snare keyed in as the sidechain:
// with the fixed rule the hats played with the snare lose most of the
// reduction; with the relation learned from the listen they keep their level.
namespace
{
struct Case
{
    double bpm;
    float bleedDb;
};

std::string caseName(const ::testing::TestParamInfo<Case>& p)
{
    return std::to_string((int) p.param.bpm) + "bpm_bleed" + std::to_string((int) -p.param.bleedDb);
}

keq::AntiBleed::Params hatRow(double rate, float ratio)
{
    const auto& row = keq::antiBleedPresets()[3];
    keq::AntiBleed::Params p;
    p.on = true;
    p.mode = 1;
    p.detLo = row.detLo;
    p.detHi = row.detHi;
    p.zoneLo = row.zoneLo;
    p.zoneHi = row.zoneHi;
    p.thrDb = row.thrDb;
    p.rangeDb = row.rangeDb;
    p.holdMs = row.holdMs;
    p.relMs = row.relMs;
    p.lookSamples = (int) std::lround(0.005 * rate);
    p.scRatio = ratio;
    return p;
}

std::vector<float> render(const drumtracks::Track& t, const keq::AntiBleed::Params& p)
{
    keq::AntiBleed ab;
    ab.prepare(t.rate);
    auto l = t.mono, r = t.mono;
    for (std::size_t at = 0; at < l.size(); at += 256)
    {
        const int n = (int) std::min<std::size_t>(256, l.size() - at);
        ab.process(l.data() + at, r.data() + at, n, t.sidechain.data() + at, t.sidechain.data() + at, p);
    }
    return l;
}

double energyDb(const std::vector<float>& x, std::size_t from, std::size_t len)
{
    double e = 1e-30;
    for (std::size_t i = from; i < std::min(from + len, x.size()); ++i)
        e += (double) x[i] * x[i];
    return 10.0 * std::log10(e);
}

class HatWithSnare : public ::testing::TestWithParam<Case>
{
  protected:
    void SetUp() override
    {
        if (!drumfixture::kitFolder().isDirectory())
            GTEST_SKIP() << "\n\n*** The drum recordings of Debian's hydrogen-drumkits package are missing ("
                         << drumfixture::kitFolder().getFullPathName() << ").\n";
        const auto& c = GetParam();
        ASSERT_TRUE(drumtracks::make(track, "hat", {"HiHatClosed-3.wav", {0, 1, 2, 3, 4, 5, 6, 7}},
                                     {{"Snare-3.wav", {2, 6}}, {"Kick-3.wav", {0, 3, 4}}}, c.bpm, c.bleedDb));
    }
    drumtracks::Track track;
};

TEST_P(HatWithSnare, OwnHitsOnTheSnareKeepTheirLevel)
{
    const auto& c = GetParam();
    const double fs = track.rate;
    // The sidechain's hits as the listen finds them; the own hits are the true ones.
    const auto band = keq::bandSignal(track.sidechain.data(), track.sidechain.size(), fs, 20.0, 20000.0);
    auto scRises = keq::findRises(band.data(), band.size(), fs, 20.0);
    std::vector<keq::Onset> own;
    for (int t : track.own)
        own.push_back({(std::size_t) t, 0.0f, true});
    const auto& row = keq::antiBleedPresets()[3];
    const auto rel = keq::learnSidechainRelation(track.mono.data(), track.sidechain.data(), track.mono.size(),
                                                 fs, row.detLo, row.detHi, own, scRises);
    ASSERT_TRUE(rel.learned);

    // In the zone's band against the open section: the own hits that start
    // within 10 ms of a snare, over their first 5 and 30 ms.
    const std::size_t look = (std::size_t) std::lround(0.005 * fs);
    const auto zoneOf = [&](float ratio, float range)
    {
        auto p = hatRow(fs, ratio);
        p.rangeDb = range;
        return keq::bandSignal(render(track, p).data(), track.mono.size(), fs, row.zoneLo, row.zoneHi);
    };
    const auto open = zoneOf(0.5f, 0.0f);
    double worst[2][2] = {{0.0, 0.0}, {0.0, 0.0}}; // [fixed, learned][5 ms, 30 ms]
    int shared = 0;
    for (int learned = 0; learned < 2; ++learned)
    {
        const auto out = zoneOf(learned ? rel.ratio : 0.5f, row.rangeDb);
        for (int t : track.own)
        {
            const bool onSnare =
                std::any_of(scRises.begin(), scRises.end(),
                            [&](const keq::Onset& o) { return std::abs((double) o.at - t) < 0.01 * fs; });
            if (!onSnare)
                continue;
            shared += learned ? 0 : 1;
            const std::size_t at = (std::size_t) t + look;
            for (int w = 0; w < 2; ++w)
            {
                const auto span = (std::size_t)((w == 0 ? 0.005 : 0.03) * fs);
                worst[learned][w] =
                    std::min(worst[learned][w], energyDb(out, at, span) - energyDb(open, at, span));
            }
        }
    }
    std::printf("  %-16s relation %+.1f dB (%d shared, %d bleed only): hats on the snare, 5/30 ms: "
                "fixed %.1f/%.1f dB, learned %.1f/%.1f dB\n",
                caseName({c, 0}).c_str(), 20.0 * std::log10(rel.ratio), rel.sharedHits, rel.bleedHits,
                worst[0][0], worst[0][1], worst[1][0], worst[1][1]);
    ASSERT_GE(shared, 4);
    EXPECT_LT(std::min(worst[0][0], worst[0][1]), -6.0) << "the fixed rule no longer shows the fault";
    EXPECT_GT(worst[1][0], -1.0);
    EXPECT_GT(worst[1][1], -1.0);
}

const Case cases[] = {{100, -10}, {140, -10}, {100, -20}, {160, -6}};
INSTANTIATE_TEST_SUITE_P(Recordings, HatWithSnare, ::testing::ValuesIn(cases), caseName);
} // namespace

namespace
{
// A snare microphone with the kick bleeding in below it and the hat above:
// the listen's zone takes both sides, or one and the other for a band
// between the hits; with the kick as the sidechain, the relation is learned.
TEST(SnareBetweenKickAndHat, TheListenProposesBothSidesAndTheRelation)
{
    if (!drumfixture::kitFolder().isDirectory())
        GTEST_SKIP() << "the drum recordings of Debian's hydrogen-drumkits package are missing";
    for (float bleedDb : {-10.0f, -6.0f})
    {
        SCOPED_TRACE(bleedDb);
        drumtracks::Track t;
        ASSERT_TRUE(drumtracks::snareMic(t, 110, bleedDb));
        const auto r = keq::listenToDrums(t.mono.data(), t.mono.size(), t.rate, t.sidechain.data(), 170, 350);
        const auto& p = r.proposal;
        ASSERT_TRUE(p.valid);
        std::printf("  snare, bleed %.0f dB: zone %g-%g Hz, other side %s %g-%g Hz, relation %+.1f dB\n",
                    bleedDb, p.zoneLo, p.zoneHi, p.second.valid ? "" : "(none)", p.second.lo, p.second.hi,
                    20.0 * std::log10(p.scRatio));
        EXPECT_TRUE(p.sidechain);
        EXPECT_NE(p.scRatio, 0.5f) << "learned from the kick's hits";
        // Never one side left alone: either the zone takes in the snare's
        // band (both sides in one), or the other side comes as a band.
        EXPECT_TRUE((p.zoneLo <= 170.0f && p.zoneHi >= 350.0f) || p.second.valid);
        if (p.second.valid)
        {
            EXPECT_TRUE(p.second.hi <= p.detLo || p.second.lo >= p.detHi);
        }
    }
}
} // namespace
