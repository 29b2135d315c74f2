#include "dsp/AntiBleed.h"
#include "dsp/Maths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <vector>

namespace
{
using keq::pi;
constexpr double fs48 = 48000.0;

using Signal = std::vector<float>;

struct Stereo
{
    Signal l, r;
    explicit Stereo(std::size_t n = 0) : l(n, 0.0f), r(n, 0.0f) {}
    std::size_t size() const { return l.size(); }
};

keq::AntiBleed::Params onParams()
{
    keq::AntiBleed::Params p;
    p.on = true;
    return p;
}

// Runs a whole signal through in blocks; gains (optional) receives the
// published zone gain after every block.
void runBlocks(keq::AntiBleed& ab, Stereo& s, const Stereo* sc, const keq::AntiBleed::Params& p, int block,
               std::vector<float>* gains = nullptr)
{
    for (std::size_t start = 0; start < s.size(); start += (std::size_t) block)
    {
        const int n = (int) std::min<std::size_t>((std::size_t) block, s.size() - start);
        ab.process(s.l.data() + start, s.r.data() + start, n, sc != nullptr ? sc->l.data() + start : nullptr,
                   sc != nullptr ? sc->r.data() + start : nullptr, p);
        if (gains != nullptr)
            gains->push_back(ab.publishedGainDb.load());
    }
}

double magnitudeDb(const Signal& h, std::size_t from, double freq, double fs)
{
    std::complex<double> sum = 0.0;
    const double w = 2.0 * pi * freq / fs;
    for (std::size_t n = from; n < h.size(); ++n)
        sum += (double) h[n] * std::polar(1.0, -w * (double) (n - from));
    return 20.0 * std::log10(std::abs(sum));
}

std::vector<double> logFrequencies(double lo, double hi, int count)
{
    std::vector<double> f;
    for (int k = 0; k < count; ++k)
        f.push_back(lo * std::pow(hi / lo, k / (count - 1.0)));
    return f;
}

double peakOf(const Signal& s, std::size_t from, std::size_t to)
{
    double p = 0.0;
    for (std::size_t i = from; i < std::min(to, s.size()); ++i)
        p = std::max(p, (double) std::abs(s[i]));
    return p;
}

double db(double v)
{
    return 20.0 * std::log10(v);
}

// A kick-like hit: a pitch-dropping low sine with a short bright click.
void addKick(Stereo& s, std::size_t at, double amp, double fs, unsigned seed = 1)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> noise(-1.0, 1.0);
    double phase = 0.0;
    for (std::size_t i = 0; i < (std::size_t)(0.25 * fs) && at + i < s.size(); ++i)
    {
        const double t = i / fs;
        phase += 2.0 * pi * (55.0 + 60.0 * std::exp(-t / 0.01)) / fs;
        const double body = std::sin(phase) * std::exp(-t / 0.08);
        const double click = noise(rng) * std::exp(-t / 0.0015);
        const float v = (float) (amp * (0.8 * body + 0.4 * click));
        s.l[at + i] += v;
        s.r[at + i] += v;
    }
}

// A snare-like hit: bright noise with a short decay.
void addSnare(Stereo& s, std::size_t at, double amp, double fs, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> noise(-1.0, 1.0);
    for (std::size_t i = 0; i < (std::size_t)(0.15 * fs) && at + i < s.size(); ++i)
    {
        const float v = (float) (amp * noise(rng) * std::exp(-(i / fs) / 0.04));
        s.l[at + i] += v;
        s.r[at + i] += v;
    }
}
} // namespace

// At 0 dB of reduction the split must sum back to an all-pass: any missing phase
// compensation shows up as a notch or bump around the zone edges.
TEST(AntiBleedSplit, SumsToFlatMagnitudeAtUnityGain)
{
    struct Case
    {
        double fs, zoneLo, zoneHi;
    };
    const Case cases[] = {{48000, 20, 20000},   {48000, 21, 1000},  {48000, 3000, 20000},
                          {48000, 150, 20000},  {48000, 200, 2000}, {48000, 1000, 1100},
                          {44100, 60, 12000},   {96000, 25, 18000}, {44100, 8000, 18500},
                          {96000, 5000, 20000}, {32000, 40, 14000}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.fs << " Hz, zone " << c.zoneLo << ".." << c.zoneHi);
        keq::AntiBleed ab;
        ab.prepare(c.fs);
        auto p = onParams();
        p.rangeDb = 0.0f;
        p.zoneLo = (float) c.zoneLo;
        p.zoneHi = (float) c.zoneHi;

        const std::size_t start = (std::size_t)(0.05 * c.fs); // past the switch-on fade
        Stereo s(start + (1u << 15));
        s.l[start] = s.r[start] = 1.0f;
        runBlocks(ab, s, nullptr, p, 512);

        for (double f : logFrequencies(20.0, 20000.0, 60))
        {
            EXPECT_NEAR(magnitudeDb(s.l, start, f, c.fs), 0.0, 0.01) << f << " Hz";
            EXPECT_NEAR(magnitudeDb(s.r, start, f, c.fs), 0.0, 0.01) << f << " Hz";
        }
    }
}

// With nothing to trigger the detector the zone settles at the reduction while
// everything well outside it passes at unity.
TEST(AntiBleedSplit, SettledZoneSitsAtRangeAndOutsidePasses)
{
    struct Probe
    {
        double freq, expectDb;
    };
    struct Case
    {
        double zoneLo, zoneHi, rangeDb;
        std::vector<Probe> probes;
    };
    const Case cases[] = {
        {200, 6000, -18, {{20, 0}, {1095, -18}, {19000, 0}}},
        {20, 20000, -18, {{25, -18}, {1000, -18}, {19000, -18}}},
        {20, 1000, -24, {{30, -24}, {100, -24}, {12000, 0}}},
        {2000, 20000, -12, {{100, 0}, {8000, -12}, {18000, -12}}},
        {150, 20000, -48, {{20, 0}, {2000, -48}}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "zone " << c.zoneLo << ".." << c.zoneHi);
        keq::AntiBleed ab;
        ab.prepare(fs48);
        auto p = onParams();
        p.zoneLo = (float) c.zoneLo;
        p.zoneHi = (float) c.zoneHi;
        p.rangeDb = (float) c.rangeDb;

        // A second of silence lets the gain settle; the probe impulse is far
        // below the threshold, so from then on the section is linear.
        const std::size_t start = 48000;
        const float amp = 1e-4f;
        Stereo s(start + (1u << 16));
        s.l[start] = s.r[start] = amp;
        runBlocks(ab, s, nullptr, p, 256);
        EXPECT_NEAR(ab.publishedGainDb.load(), c.rangeDb, 1e-3);

        for (const auto& probe : c.probes)
            EXPECT_NEAR(magnitudeDb(s.l, start, probe.freq, fs48) - db(amp), probe.expectDb, 0.3)
                << probe.freq << " Hz";
    }
}

TEST(AntiBleedGain, ZeroPositiveOrInvalidRangeNeverDucks)
{
    for (float range : {0.0f, 6.0f, std::numeric_limits<float>::quiet_NaN()})
    {
        SCOPED_TRACE(range);
        keq::AntiBleed ab;
        ab.prepare(fs48);
        auto p = onParams();
        p.rangeDb = range;
        p.zoneLo = 20.0f; // the whole signal, so any ducking would show everywhere

        Stereo s(96000);
        for (std::size_t i = 0; i < s.size(); ++i)
            s.l[i] = s.r[i] = (float) (0.01 * std::sin(2.0 * pi * 1000.0 * i / fs48));
        const Stereo dry = s;
        std::vector<float> gains;
        runBlocks(ab, s, nullptr, p, 128, &gains);

        for (float g : gains)
            ASSERT_EQ(g, 0.0f);
        EXPECT_EQ(s.l, dry.l);
        EXPECT_EQ(s.r, dry.r);
    }
}

// The gain is sampled every 16 samples. The close time follows the hold exactly
// (the detector does not depend on it), and from there the gain falls along the
// release's time constant.
TEST(AntiBleedGain, HoldAndReleaseFollowTheirSettings)
{
    struct Case
    {
        float holdMs, relMs;
    };
    const Case cases[] = {{20, 10}, {80, 40}, {250, 300}, {5, 1000}};
    const int block = 16;
    const std::size_t onset = 24000;

    double referenceClose = -1.0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "hold " << c.holdMs << " ms, release " << c.relMs << " ms");
        keq::AntiBleed ab;
        ab.prepare(fs48);
        auto p = onParams();
        p.holdMs = c.holdMs;
        p.relMs = c.relMs;

        Stereo s(onset + (std::size_t)(fs48 * (1.0 + 6.0 * c.relMs * 0.001)));
        addKick(s, onset, 0.8, fs48);
        std::vector<float> gains;
        // Before the hit the zone is fully ducked (silence for long enough).
        Stereo pre(48000 * 8);
        runBlocks(ab, pre, nullptr, p, 512);
        ASSERT_NEAR(ab.publishedGainDb.load(), -18.0, 0.01);
        runBlocks(ab, s, nullptr, p, block, &gains);

        const std::size_t onsetBlock = onset / block;
        std::size_t opened = onsetBlock, closing = 0, released = 0;
        while (opened < gains.size() && gains[opened] < -0.1f)
            ++opened;
        ASSERT_LT(opened, gains.size());
        EXPECT_LT((opened - onsetBlock) * block, 0.006 * fs48) << "opens within 6 ms of the hit";
        while (opened < gains.size() && gains[opened] < -0.001f)
            ++opened;
        for (std::size_t k = opened; k < gains.size() && closing == 0; ++k)
            if (gains[k] < -0.01f)
                closing = k;
        ASSERT_GT(closing, 0u);
        const double target = -18.0 * (1.0 - std::exp(-1.0));
        for (std::size_t k = closing; k < gains.size() && released == 0; ++k)
            if (gains[k] <= target)
                released = k;
        ASSERT_GT(released, 0u);

        // The gain crosses -0.01 dB a little after it starts to fall; the slower
        // the release, the later.
        const double crossingLagMs = -c.relMs * std::log(1.0 - 0.01 / 18.0);
        const double closeMs = (closing - onsetBlock) * block * 1000.0 / fs48 - crossingLagMs;
        const double releaseMs = (released - closing) * block * 1000.0 / fs48;
        EXPECT_GE(closeMs, c.holdMs);
        EXPECT_LE(closeMs, c.holdMs + 80.0) << "hit longer than expected";
        EXPECT_NEAR(releaseMs, c.relMs, 0.03 * c.relMs + 0.4);
        if (referenceClose < 0.0)
            referenceClose = closeMs - c.holdMs;
        else
            EXPECT_NEAR(closeMs - c.holdMs, referenceClose, 0.4);
    }
}

// With the lookahead the zone is already open when the delayed hit comes out.
// Against the same split without any reduction (the split's all-pass phase
// reshapes a kick), or against the dry input when the whole signal is gated.
TEST(AntiBleedLookahead, FirstTransientKeepsFullLevel)
{
    struct Case
    {
        float zoneLo;
        int look;
        bool keepsTransient;
    };
    const Case cases[] = {{150, 0, false}, {150, 240, true}, {150, 480, true},
                          {20, 0, false},  {20, 240, true},  {20, 480, true}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "zone from " << c.zoneLo << " Hz, lookahead " << c.look);
        const std::size_t onset = 48000;
        Stereo dry(onset + 12000);
        addKick(dry, onset, 0.9, fs48);

        auto p = onParams();
        p.lookSamples = c.look;
        p.zoneLo = c.zoneLo;
        Stereo ducked = dry, ungated = dry;
        keq::AntiBleed ab, reference;
        ab.prepare(fs48);
        reference.prepare(fs48);
        runBlocks(ab, ducked, nullptr, p, 512);
        p.rangeDb = 0.0f;
        runBlocks(reference, ungated, nullptr, p, 512);

        const std::size_t out = onset + (std::size_t) c.look;
        const std::size_t window = (std::size_t)(0.002 * fs48);
        const double refPeak =
            c.zoneLo <= 20.0f ? peakOf(dry.l, onset, onset + window) : peakOf(ungated.l, out, out + window);
        const double diffDb = db(peakOf(ducked.l, out, out + window)) - db(refPeak);
        if (c.keepsTransient)
            EXPECT_NEAR(diffDb, 0.0, 0.5);
        else
            EXPECT_LT(diffDb, -3.0) << "without lookahead the click is partly ducked";
    }
}

// The delay is exact once it has glided in, and an excessive request is held to
// what the ring can serve.
TEST(AntiBleedLookahead, DelaysByTheRequestedSamples)
{
    keq::AntiBleed probe;
    probe.prepare(fs48);
    const int maxLook = probe.maxLookSamples();
    ASSERT_GE(maxLook, 480);

    for (int look : {0, 1, 96, 480, maxLook, 100000, -5})
    {
        SCOPED_TRACE(look);
        keq::AntiBleed ab;
        ab.prepare(fs48);
        auto p = onParams();
        p.rangeDb = 0.0f;
        p.zoneLo = 20.0f; // no split: the output is the delayed input
        p.lookSamples = look;

        Stereo s(24000);
        std::mt19937 rng(7);
        std::uniform_real_distribution<float> noise(-0.5f, 0.5f);
        for (std::size_t i = 0; i < s.size(); ++i)
        {
            s.l[i] = noise(rng);
            s.r[i] = noise(rng);
        }
        const Stereo dry = s;
        runBlocks(ab, s, nullptr, p, 333);

        const int expected = std::clamp(look, 0, maxLook);
        for (std::size_t i = 4800; i < s.size(); ++i)
        {
            ASSERT_EQ(s.l[i], dry.l[i - (std::size_t) expected]) << i;
            ASSERT_EQ(s.r[i], dry.r[i - (std::size_t) expected]) << i;
        }
    }
}

// Sidechain mode: the zone closes only while the sidechain (the bleeding drum)
// is above its threshold and the track's own instrument does not trigger.
TEST(AntiBleedSidechain, ClosesOnlyForTheBleedingDrum)
{
    enum Expect
    {
        open,
        closed,
        unchecked
    };
    struct Case
    {
        const char* name;
        double snareAmp;  // on the sidechain; a tenth of it bleeds into the track
        double kickAmp;   // the track's own instrument, on the beat
        bool snareOnBeat; // a snare hit together with each kick as well
        bool connected;   // sidechain input present
        Expect atSnare;   // 30 ms into the off-beat snare
        Expect atKick;    // 5 ms into the kick
    };
    const Case cases[] = {
        {"silence", 0.0, 0.0, false, true, open, open},
        {"snare bleed only", 0.7, 0.0, false, true, closed, unchecked},
        {"kicks between snares", 0.7, 0.9, false, true, closed, open},
        {"kick together with a snare", 0.7, 0.9, true, true, closed, open},
        {"quiet kick under a louder snare", 0.9, 0.15, true, true, closed, closed},
        {"sidechain below its threshold", 0.02, 0.9, false, true, open, open},
        {"no sidechain input", 0.7, 0.9, false, false, open, open},
    };
    const std::size_t beat = 24000;
    const int beats = 8;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        keq::AntiBleed ab;
        ab.prepare(fs48);
        auto p = onParams();
        p.mode = 1;
        p.thrDb = -40.0f; // low enough that only the sidechain comparison rejects the quiet kick

        Stereo track(beat * beats), sc(beat * beats);
        for (int b = 0; b < beats; ++b)
        {
            if (c.kickAmp > 0.0)
                addKick(track, b * beat, c.kickAmp, fs48, (unsigned) b);
            if (c.snareAmp <= 0.0)
                continue;
            for (std::size_t at : {b * beat + beat / 2, c.snareOnBeat ? b * beat : std::size_t(-1)})
            {
                if (at >= track.size())
                    continue;
                addSnare(sc, at, c.snareAmp, fs48, 100u + (unsigned) at);
                addSnare(track, at, 0.1 * c.snareAmp, fs48, 100u + (unsigned) at);
            }
        }
        std::vector<float> gains;
        runBlocks(ab, track, c.connected ? &sc : nullptr, p, 48, &gains);

        const std::size_t perBeat = beat / 48;
        auto check = [](Expect e, float g, const char* where, int b)
        {
            if (e == open)
            {
                EXPECT_GT(g, -1.0f) << where << ", beat " << b;
            }
            else if (e == closed)
            {
                EXPECT_LT(g, -15.0f) << where << ", beat " << b;
            }
        };
        for (int b = 2; b < beats; ++b)
        {
            check(c.atKick, gains[(std::size_t) b * perBeat + 25], "kick", b);
            check(c.atSnare, gains[(std::size_t) b * perBeat + perBeat / 2 + 30], "snare", b);
        }
    }
}

TEST(AntiBleedSidechain, PresenceFlagFollowsTheSidechainSignal)
{
    struct Case
    {
        const char* name;
        bool left, right;
        float level;
        bool on;
        bool expected;
    };
    const Case cases[] = {
        {"no sidechain", false, false, 0.5f, true, false},
        {"silent sidechain", true, true, 0.0f, true, false},
        {"stereo signal", true, true, 0.1f, true, true},
        {"mono signal", true, false, 0.1f, true, true},
        {"below presence", true, true, 5e-5f, true, false},
        {"section off", true, true, 0.1f, false, true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        keq::AntiBleed ab;
        ab.prepare(fs48);
        auto p = onParams();
        p.on = c.on;
        p.mode = 1;
        std::vector<float> l(512, 0.0f), r(512, 0.0f), scl(512, c.level), scr(512, c.level);
        ab.process(l.data(), r.data(), 512, c.left ? scl.data() : nullptr, c.right ? scr.data() : nullptr, p);
        EXPECT_EQ(ab.publishedSidechain.load(), c.expected);
    }
}

// Bad samples count as silence: the output matches a run where they were zeros,
// and nothing non-finite ever comes out.
TEST(AntiBleedRobustness, NonFiniteInputActsAsSilence)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    for (int mode : {0, 1})
    {
        SCOPED_TRACE(mode);
        auto p = onParams();
        p.mode = mode;
        p.lookSamples = 240;
        p.zoneHi = 5000.0f;

        Stereo clean(48000), sc(48000);
        addKick(clean, 4000, 0.9, fs48);
        addKick(clean, 30000, 0.9, fs48);
        addSnare(sc, 15000, 0.5, fs48, 9);
        Stereo bad = clean, badSc = sc;
        for (std::size_t i : {5000u, 5001u, 20000u})
        {
            bad.l[i] = nan;
            clean.l[i] = 0.0f;
        }
        bad.r[7000] = -inf;
        clean.r[7000] = 0.0f;
        badSc.l[16000] = inf;
        badSc.r[16001] = nan;
        sc.l[16000] = 0.0f;
        sc.r[16001] = 0.0f;

        keq::AntiBleed a, b;
        a.prepare(fs48);
        b.prepare(fs48);
        runBlocks(a, clean, &sc, p, 256);
        runBlocks(b, bad, &badSc, p, 256);
        for (std::size_t i = 0; i < bad.size(); ++i)
        {
            ASSERT_TRUE(std::isfinite(bad.l[i]) && std::isfinite(bad.r[i])) << i;
            ASSERT_EQ(bad.l[i], clean.l[i]) << i;
            ASSERT_EQ(bad.r[i], clean.r[i]) << i;
        }
        EXPECT_TRUE(std::isfinite(b.publishedGainDb.load()));
        EXPECT_TRUE(std::isfinite(b.publishedMeterDb.load()));
    }
}

// Samples too large for the output format become 0 and the filters restart,
// after which the section processes normally again.
TEST(AntiBleedRobustness, RecoversFromOverflowingInput)
{
    keq::AntiBleed ab;
    ab.prepare(fs48);
    auto p = onParams();
    p.rangeDb = 0.0f;
    Stereo s(48000);
    for (std::size_t i = 0; i < s.size(); ++i)
        s.l[i] = s.r[i] = (float) (0.25 * std::sin(2.0 * pi * 440.0 * i / fs48));
    for (std::size_t i = 10000; i < 10010; ++i)
        s.l[i] = s.r[i] = std::numeric_limits<float>::max();
    const Stereo dry = s;
    runBlocks(ab, s, nullptr, p, 512);
    for (std::size_t i = 0; i < s.size(); ++i)
        ASSERT_TRUE(std::isfinite(s.l[i])) << i;
    EXPECT_NEAR(db(peakOf(s.l, 40000, 48000)), db(peakOf(dry.l, 40000, 48000)), 0.05);
}

TEST(AntiBleedRunning, SwitchingOffRunsOnUntilTheGainHasRecovered)
{
    keq::AntiBleed ab;
    ab.prepare(fs48);
    auto p = onParams();
    p.lookSamples = 240;
    Stereo quiet(48000);
    runBlocks(ab, quiet, nullptr, p, 512);
    ASSERT_TRUE(ab.isRunning());
    ASSERT_LT(ab.publishedGainDb.load(), -17.0f);

    p.on = false;
    p.lookSamples = 0;
    Stereo s(512);
    runBlocks(ab, s, nullptr, p, 512);
    EXPECT_TRUE(ab.isRunning()) << "still releasing the reduction";

    Stereo more(48000);
    runBlocks(ab, more, nullptr, p, 512);
    EXPECT_FALSE(ab.isRunning());
    EXPECT_EQ(ab.publishedGainDb.load(), 0.0f);

    // Stopped: the audio is untouched, bit for bit, with no delay.
    Stereo tone(4096);
    for (std::size_t i = 0; i < tone.size(); ++i)
        tone.l[i] = tone.r[i] = (float) std::sin(0.01 * i);
    const Stereo dry = tone;
    runBlocks(ab, tone, nullptr, p, 512);
    EXPECT_EQ(tone.l, dry.l);
    EXPECT_EQ(tone.r, dry.r);
}

TEST(AntiBleedRunning, MonoTrackAndEmptyCallsAreSafe)
{
    keq::AntiBleed ab;
    auto p = onParams();
    std::vector<float> l(256, 0.1f);
    ab.process(l.data(), nullptr, 256, nullptr, nullptr, p); // before prepare: untouched
    EXPECT_EQ(l, std::vector<float>(256, 0.1f));

    ab.prepare(fs48);
    ab.process(nullptr, nullptr, 256, nullptr, nullptr, p);
    ab.process(l.data(), nullptr, 0, nullptr, nullptr, p);
    Signal mono(256 * 200, 0.0f);
    for (std::size_t i = 0; i < mono.size(); i += 256)
        ab.process(mono.data() + i, nullptr, 256, nullptr, nullptr, p);
    EXPECT_NEAR(ab.publishedGainDb.load(), -18.0f, 0.05f);
}

// An edge moved in one block must not throw the output far above what either
// setting gives held still: the splits follow the edge instead of jumping,
// which rings the fourth-order sections.
TEST(AntiBleedEdges, JumpedEdgesStayNearTheLouderSettingHeldStill)
{
    struct Case
    {
        const char* what;
        float keq::AntiBleed::Params::*edge;
        float from, to;
        double sineHz;
    };
    const Case cases[] = {
        {"zone low edge down", &keq::AntiBleed::Params::zoneLo, 1000.0f, 21.0f, 100.0},
        {"zone low edge up", &keq::AntiBleed::Params::zoneLo, 21.0f, 1000.0f, 100.0},
        {"zone high edge down", &keq::AntiBleed::Params::zoneHi, 18000.0f, 200.0f, 1000.0},
        {"zone high edge up", &keq::AntiBleed::Params::zoneHi, 200.0f, 18000.0f, 1000.0},
        {"detector low edge", &keq::AntiBleed::Params::detLo, 20.0f, 2000.0f, 100.0},
        {"detector high edge", &keq::AntiBleed::Params::detHi, 20000.0f, 60.0f, 100.0},
    };
    const int block = 512;
    const std::size_t jumpAt = 48 * block, length = jumpAt + 48000;
    auto render = [&](const Case& c, float before, float after)
    {
        keq::AntiBleed ab;
        ab.prepare(fs48);
        auto p = onParams();
        p.zoneLo = 150.0f;
        p.zoneHi = 20000.0f;
        Stereo s(length);
        for (std::size_t i = 0; i < length; ++i)
            s.l[i] = s.r[i] = (float) std::sin(2.0 * pi * c.sineHz * (double) i / fs48);
        p.*c.edge = before;
        Stereo head(jumpAt);
        std::copy(s.l.begin(), s.l.begin() + (long) jumpAt, head.l.begin());
        head.r = head.l;
        runBlocks(ab, head, nullptr, p, block);
        p.*c.edge = after;
        Stereo tail(length - jumpAt);
        std::copy(s.l.begin() + (long) jumpAt, s.l.end(), tail.l.begin());
        tail.r = tail.l;
        runBlocks(ab, tail, nullptr, p, block);
        return peakOf(tail.l, 0, tail.size());
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        const double still = std::max(render(c, c.from, c.from), render(c, c.to, c.to));
        EXPECT_LT(db(render(c, c.from, c.to)) - db(still), 3.0);
    }
}

// The flags for bands keyed between hits: while the section runs they say
// closed exactly where the zone heads for its reduction; while it is off the
// detector still runs for them and the audio passes untouched.
TEST(AntiBleedBetweenHits, FlagsFollowTheDetectorOnOrOff)
{
    Stereo hits(48000 * 3);
    for (std::size_t at : {24000u, 72000u, 120000u})
        addKick(hits, at, 0.8, fs48);
    for (bool on : {true, false})
    {
        SCOPED_TRACE(on ? "on" : "off");
        keq::AntiBleed ab;
        ab.prepare(fs48);
        auto p = onParams();
        p.on = on;
        p.lookSamples = 0;
        Stereo s = hits;
        std::vector<float> between(s.size(), -1.0f);
        std::vector<float> gains;
        for (std::size_t start = 0; start < s.size(); start += 64)
        {
            ab.process(s.l.data() + start, s.r.data() + start, 64, nullptr, nullptr, p, nullptr, nullptr,
                       between.data() + start);
            gains.push_back(ab.publishedGainDb.load());
        }
        if (!on)
        {
            EXPECT_EQ(s.l, hits.l);
            EXPECT_EQ(s.r, hits.r);
        }
        // closed before the first hit, open from it for at least the hold, closed again before the next
        EXPECT_EQ(between[20000], 1.0f);
        EXPECT_EQ(between[24000 + 200], 0.0f);
        EXPECT_EQ(between[24000 + (std::size_t)(0.07 * fs48)], 0.0f);
        EXPECT_EQ(between[70000], 1.0f);
        for (float f : between)
            ASSERT_TRUE(f == 0.0f || f == 1.0f);
        for (std::size_t b = 1; on && b < gains.size(); ++b)
        {
            const bool held =
                std::all_of(between.begin() + (long) (b * 64), between.begin() + (long) (b * 64 + 64),
                            [](float f) { return f == 0.0f; });
            EXPECT_TRUE(!held || gains[b] >= gains[b - 1] - 1e-6f) << "the zone opens while a hit holds it";
        }
    }
}

// Switched off, the section keeps its ring fed block by block. However the
// host cuts the idle stretch (blocks across the ring's end at any offset, one
// longer than the ring, a sample at a time), the untouched or delayed output
// and what the section does once switched on must be the same.
TEST(AntiBleedIdle, KeepsTheSameHistoryWhateverTheBlocks)
{
    keq::AntiBleed probe;
    probe.prepare(fs48);
    const int maxLook = probe.maxLookSamples();
    struct Case
    {
        const char* what;
        bool keepDelay, stereo;
        int look;
    };
    const Case cases[] = {
        {"no delay kept, stereo", false, true, 480}, {"delay kept, stereo", true, true, 480},
        {"delay kept, one sample", true, true, 1},   {"longest delay kept, mono", true, false, maxLook},
        {"no lookahead, mono", false, false, 0},
    };
    const int idleBlocks[] = {1000, 37, 529, 4096, 3, maxLook, maxLook + 1, 1, 250};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        Stereo in(48000);
        std::mt19937 rng(11);
        std::uniform_real_distribution<float> noise(-0.5f, 0.5f);
        for (std::size_t i = 0; i < in.size(); ++i)
        {
            in.l[i] = noise(rng);
            in.r[i] = noise(rng);
        }
        for (std::size_t i = 800; i < in.size(); i += 3001)
        {
            in.l[i] = std::numeric_limits<float>::quiet_NaN();
            in.r[i + 1] = -std::numeric_limits<float>::infinity();
        }
        const std::size_t switchAt = 20000;

        auto p = onParams();
        p.on = false;
        p.keepDelay = c.keepDelay;
        p.lookSamples = c.look;
        p.zoneLo = 200.0f;
        p.rangeDb = -20.0f;
        p.thrDb = -12.0f;

        // blockOf gives the length of the next idle block from where it starts
        auto play = [&](const std::function<int(std::size_t)>& blockOf)
        {
            keq::AntiBleed ab;
            ab.prepare(fs48);
            Stereo s = in;
            Stereo ref(in.size());
            auto q = p;
            for (std::size_t at = 0; at < s.size();)
            {
                q.on = at >= switchAt;
                const std::size_t end = at < switchAt ? switchAt : s.size();
                const int n = (int) std::min<std::size_t>(q.on ? 64 : (std::size_t) blockOf(at), end - at);
                ab.process(s.l.data() + at, c.stereo ? s.r.data() + at : nullptr, n, nullptr, nullptr, q,
                           ref.l.data() + at, c.stereo ? ref.r.data() + at : nullptr);
                at += (std::size_t) n;
            }
            return std::make_pair(s, ref);
        };
        std::size_t next = 0;
        const auto blocks = play([&](std::size_t) { return idleBlocks[next++ % std::size(idleBlocks)]; });
        const auto samples = play([](std::size_t) { return 1; });

        // float bits: a NaN the section left untouched compares too
        auto sameBits = [](const Signal& a, const Signal& b, std::size_t i)
        { return std::memcmp(&a[i], &b[i], sizeof(float)) == 0; };
        for (std::size_t i = 0; i < in.size(); ++i)
        {
            ASSERT_TRUE(sameBits(blocks.first.l, samples.first.l, i)) << i;
            ASSERT_TRUE(sameBits(blocks.first.r, samples.first.r, i)) << i;
            ASSERT_TRUE(sameBits(blocks.second.l, samples.second.l, i)) << i;
            ASSERT_TRUE(sameBits(blocks.second.r, samples.second.r, i)) << i;
        }

        // The idle output itself: the input, or with the delay kept the
        // input that many samples late with a bad sample as silence.
        const int delay = c.keepDelay ? std::clamp(c.look, 0, maxLook) : 0;
        for (std::size_t i = (std::size_t) delay; i < switchAt; ++i)
        {
            const float x = in.l[i - (std::size_t) delay];
            const float want = delay > 0 && !std::isfinite(x) ? 0.0f : x;
            ASSERT_TRUE(std::memcmp(&want, &blocks.first.l[i], sizeof(float)) == 0) << i;
        }
        // Switched on, the section acts on the sound.
        double moved = 0.0;
        for (std::size_t i = switchAt + 4800; i < in.size(); ++i)
            if (std::isfinite(in.l[i]))
                moved = std::max(moved, (double) std::abs(blocks.first.l[i] - in.l[i]));
        EXPECT_GT(moved, 0.1);
    }
}

// Switched on after an idle stretch in which nothing was delayed, the section
// glides its read position back by the lookahead over what the ring kept of
// that stretch. On a sine whose period is the lookahead, reading the real past
// changes nothing; a ring left unfed would fade the sound through silence.
TEST(AntiBleedIdle, SwitchedOnTheLookaheadGlidesBackOverTheRealPast)
{
    const int look = 480; // one period of 100 Hz
    for (int block : {64, 1000})
    {
        SCOPED_TRACE(block);
        Stereo in(48000);
        for (std::size_t i = 0; i < in.size(); ++i)
        {
            in.l[i] = (float) (0.5 * std::sin(2.0 * pi * 100.0 * (double) i / fs48));
            in.r[i] = (float) (0.5 * std::cos(2.0 * pi * 100.0 * (double) i / fs48));
        }
        auto p = onParams();
        p.lookSamples = look;
        p.zoneLo = 20.0f; // the whole signal, never reduced
        p.rangeDb = 0.0f;
        keq::AntiBleed ab;
        ab.prepare(fs48);
        Stereo s = in;
        const std::size_t switchAt = 24000;
        for (std::size_t at = 0; at < s.size(); at += (std::size_t) block)
        {
            auto q = p;
            q.on = at >= switchAt;
            ab.process(s.l.data() + at, s.r.data() + at, (int) std::min<std::size_t>(block, s.size() - at),
                       nullptr, nullptr, q);
        }
        ASSERT_TRUE(ab.isRunning());
        double worst = 0.0;
        for (std::size_t i = 0; i < s.size(); ++i)
            worst =
                std::max({worst, (double) std::abs(s.l[i] - in.l[i]), (double) std::abs(s.r[i] - in.r[i])});
        EXPECT_LT(worst, 1e-5);
    }
}
