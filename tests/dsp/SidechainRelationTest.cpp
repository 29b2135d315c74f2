#include "analysis/SidechainRelation.h"
#include "analysis/Onsets.h"
#include "dsp/AntiBleed.h"
#include "dsp/Maths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <random>
#include <vector>

// The sidechain's level relation learned from the hits the two microphones
// share and those only the sidechain plays, and what it spares in sidechain
// mode: a hat mic whose hits land on the snare's, with the snare keyed in.
namespace
{
using keq::pi;
constexpr double fs = 48000.0;

// A bright burst (a closed hat): high noise, a few ms long.
void addHat(std::vector<float>& x, std::size_t at, double amp, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> noise(-1.0, 1.0);
    double prev = 0.0;
    for (std::size_t i = 0; i < (std::size_t)(0.06 * fs) && at + i < x.size(); ++i)
    {
        const double w = noise(rng);
        const double high = w - prev; // tilted up: most of it above 5 kHz
        prev = w;
        x[at + i] += (float) (amp * high * std::exp(-((double) i / fs) / 0.012));
    }
}

// A snare: a 190 Hz body and broad noise.
void addSnare(std::vector<float>& x, std::size_t at, double amp, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> noise(-1.0, 1.0);
    for (std::size_t i = 0; i < (std::size_t)(0.2 * fs) && at + i < x.size(); ++i)
    {
        const double t = (double) i / fs;
        x[at + i] += (float) (amp * (0.6 * std::sin(2 * pi * 190.0 * t) * std::exp(-t / 0.05) +
                                     0.5 * noise(rng) * std::exp(-t / 0.03)));
    }
}

struct Track
{
    std::vector<float> mono, sidechain;
    std::vector<keq::Onset> own, scHits;
    std::vector<std::size_t> shared; // own hits on a snare
};

// Hats on the given eighths of a 120 BPM bar, snares on 2 and 6 (and, when
// offBeats, on 3 and 7 without a hat); the snare bleeds into the hat mic
// bleedDb under its own level and is the sidechain at full level.
Track hatMic(const std::vector<int>& hatSteps, bool offBeats, double bleedDb, double hatAmp = 0.25)
{
    Track t;
    const std::size_t eighth = (std::size_t)(0.25 * fs), bars = 4, lead = 4800;
    t.mono.assign(lead + bars * 8 * eighth + 9600, 0.0f);
    t.sidechain = t.mono;
    const double bleed = std::pow(10.0, bleedDb / 20.0);
    unsigned seed = 1;
    for (std::size_t bar = 0; bar < bars; ++bar)
        for (int step = 0; step < 8; ++step)
        {
            const std::size_t at = lead + (bar * 8 + (std::size_t) step) * eighth;
            const bool hat = std::find(hatSteps.begin(), hatSteps.end(), step) != hatSteps.end();
            const bool snare = step == 2 || step == 6 || (offBeats && (step == 3 || step == 7));
            if (hat)
            {
                addHat(t.mono, at, hatAmp, seed++);
                t.own.push_back({at, 0.0f, true});
            }
            if (snare)
            {
                addSnare(t.sidechain, at, 0.8, 1000 + seed);
                addSnare(t.mono, at, 0.8 * bleed, 1000 + seed++);
                t.scHits.push_back({at, 0.0f, true});
                if (hat)
                    t.shared.push_back(at);
            }
        }
    return t;
}

keq::AntiBleed::Params hatRow(float scRatio)
{
    keq::AntiBleed::Params p;
    p.on = true;
    p.mode = 1;
    p.detLo = 7000.0f;
    p.detHi = 16000.0f;
    p.zoneLo = 100.0f;
    p.zoneHi = 5000.0f;
    p.thrDb = -30.0f;
    p.scThrDb = -30.0f;
    p.rangeDb = -12.0f;
    p.holdMs = 60.0f;
    p.relMs = 50.0f;
    p.lookSamples = 240;
    p.scRatio = scRatio;
    return p;
}

std::vector<float> render(const Track& t, const keq::AntiBleed::Params& p)
{
    keq::AntiBleed ab;
    ab.prepare(fs);
    auto l = t.mono, r = t.mono;
    for (std::size_t at = 0; at < l.size(); at += 128)
    {
        const int n = (int) std::min<std::size_t>(128, l.size() - at);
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

// In the zone's band, against the open section: the largest change over the
// first 30 ms of the own hits that land on a snare, and the fall over 120 ms
// of the snares that sound without a hat.
struct Effect
{
    double sharedDb = 0.0, bleedFallDb = 0.0;
};
Effect effectOf(const Track& t, float ratio)
{
    const auto params = hatRow(ratio);
    auto openP = params;
    openP.rangeDb = 0.0f;
    const auto out = keq::bandSignal(render(t, params).data(), t.mono.size(), fs, 100.0, 5000.0);
    const auto open = keq::bandSignal(render(t, openP).data(), t.mono.size(), fs, 100.0, 5000.0);
    Effect e;
    const std::size_t look = (std::size_t) params.lookSamples, span = (std::size_t)(0.03 * fs);
    for (std::size_t at : t.shared)
        e.sharedDb = std::min(e.sharedDb, energyDb(out, at + look, span) - energyDb(open, at + look, span));
    double in = 0.0, left = 0.0;
    for (const auto& s : t.scHits)
        if (std::find(t.shared.begin(), t.shared.end(), s.at) == t.shared.end())
        {
            in += std::pow(10.0, energyDb(open, s.at + look, 4 * span) / 10.0);
            left += std::pow(10.0, energyDb(out, s.at + look, 4 * span) / 10.0);
        }
    e.bleedFallDb = in > 0.0 ? 10.0 * std::log10(in / left) : 0.0;
    return e;
}
} // namespace

// Hats played with the snare: the fixed 0.5 takes the snare's loud peak for
// proof that the hat is silent and ducks the hat's own hit; the learned
// relation keeps it, and still lowers the snares the hat does not play with.
TEST(SidechainRelation, KeepsOwnHitsThatLandOnSidechainHits)
{
    struct Case
    {
        const char* name;
        std::vector<int> hats;
        bool offBeats;
        double bleedDb;
        bool overlap;     // the snare alone as loud in the hat band as the hats on it
        double bleedFall; // at least, for the snares without a hat
        bool fixedFails;  // the fixed 0.5 ducks the hats on a snare
    };
    const Case cases[] = {
        {"hats on every eighth, snare bleed -10 dB",
         {0, 1, 2, 3, 4, 5, 6, 7},
         false,
         -10.0,
         false,
         0.0,
         true},
        {"hats on every eighth, snare bleed -20 dB",
         {0, 1, 2, 3, 4, 5, 6, 7},
         false,
         -20.0,
         false,
         0.0,
         true},
        {"hats on the beats, snares also off them", {0, 2, 4, 6}, true, -10.0, false, 9.0, true},
        {"hats on the beats, snare bleed at 0 dB", {0, 2, 4, 6}, true, 0.0, true, 0.0, false},
    };
    std::printf("  %-42s ratio    shared bleed-only  own hit on a snare  snare alone falls\n"
                "  %-42s                             0.5 / learned       0.5 / learned\n",
                "", "");
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto t = hatMic(c.hats, c.offBeats, c.bleedDb);
        const auto r = keq::learnSidechainRelation(t.mono.data(), t.sidechain.data(), t.mono.size(), fs,
                                                   7000.0, 16000.0, t.own, t.scHits);
        ASSERT_TRUE(r.learned);
        EXPECT_EQ(r.overlap, c.overlap);
        EXPECT_EQ(r.sharedHits, (int) t.shared.size());
        const auto fixed = effectOf(t, 0.5f), learned = effectOf(t, r.ratio);
        std::printf("  %-42s %+6.1f dB %4d %7d %11.1f / %-5.1f dB %6.1f / %.1f dB\n", c.name,
                    20.0 * std::log10(r.ratio), r.sharedHits, r.bleedHits, fixed.sharedDb, learned.sharedDb,
                    fixed.bleedFallDb, learned.bleedFallDb);
        if (c.fixedFails)
        {
            EXPECT_LT(fixed.sharedDb, -6.0) << "the case must show the fault of the fixed rule";
        }
        EXPECT_GT(learned.sharedDb, -1.0);
        if (c.offBeats)
        {
            EXPECT_GT(r.bleedHits, 0);
        }
        if (c.offBeats && !c.overlap)
        {
            EXPECT_LT(r.bleedDb, r.sharedDb);
        }
        EXPECT_GE(learned.bleedFallDb, c.bleedFall);
    }
}

// A sidechain hit as loud against the track as the own hits that land on
// others: the own hits win, and the relation says it let the bleed through.
TEST(SidechainRelation, OwnHitsWinWhereTheyOverlapTheBleed)
{
    // The quiet hats (-24 dB against the snare's bleed at 0 dB) sit at about
    // the level of the snare alone in the hat band.
    const auto t = hatMic({0, 2, 4, 6}, true, 0.0, 0.02);
    const auto r = keq::learnSidechainRelation(t.mono.data(), t.sidechain.data(), t.mono.size(), fs, 7000.0,
                                               16000.0, t.own, t.scHits);
    ASSERT_TRUE(r.learned);
    if (r.overlap)
    {
        EXPECT_NEAR(20.0 * std::log10(r.ratio), r.sharedDb - keq::sidechainOverlapMarginDb, 0.01);
    }
    else
    {
        EXPECT_GE(r.sharedDb - r.bleedDb, keq::sidechainLeastGapDb);
    }
    EXPECT_GT(effectOf(t, r.ratio).sharedDb, -1.0);
}

// Nothing to learn from, or input that is no signal: the old rule stays.
TEST(SidechainRelation, FallsBackToTheFixedRuleWithoutHitsOrOnBadInput)
{
    auto t = hatMic({0, 2, 4, 6}, true, -10.0);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    std::vector<float> bad = t.mono;
    bad[100] = nan;
    struct Case
    {
        const char* name;
        const float* mono;
        const float* sc;
        std::size_t n;
        double rate;
        bool withScHits;
    };
    const Case cases[] = {
        {"no sidechain hits", t.mono.data(), t.sidechain.data(), t.mono.size(), fs, false},
        {"no sidechain", t.mono.data(), nullptr, t.mono.size(), fs, true},
        {"no samples", t.mono.data(), t.sidechain.data(), 0, fs, true},
        {"silly rate", t.mono.data(), t.sidechain.data(), t.mono.size(), 0.0, true},
        {"NaN rate", t.mono.data(), t.sidechain.data(), t.mono.size(), (double) nan, true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto r = keq::learnSidechainRelation(c.mono, c.sc, c.n, c.rate, 7000.0, 16000.0, t.own,
                                                   c.withScHits ? t.scHits : std::vector<keq::Onset>{});
        EXPECT_FALSE(r.learned);
        EXPECT_EQ(r.ratio, 0.5f);
    }
    // A NaN sample is silence to the followers, as it is to the section.
    const auto r = keq::learnSidechainRelation(bad.data(), t.sidechain.data(), bad.size(), fs, 7000.0,
                                               16000.0, t.own, t.scHits);
    EXPECT_TRUE(r.learned);
    EXPECT_TRUE(std::isfinite(r.ratio));
    // Onsets past the end are ignored.
    auto far = t.scHits;
    far.push_back({t.mono.size() + 100000, 0.0f, true});
    EXPECT_TRUE(std::isfinite(keq::learnSidechainRelation(t.mono.data(), t.sidechain.data(), t.mono.size(),
                                                          fs, 7000.0, 16000.0, t.own, far)
                                  .ratio));
}
