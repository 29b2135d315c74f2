#include "analysis/AntiBleedProposal.h"
#include "analysis/AntiBleedTrial.h"
#include "analysis/DrumListen.h"
#include "analysis/Notes.h"
#include "analysis/SpectrumCapture.h"
#include "analysis/StrokeLikeness.h"
#include "dsp/Maths.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace
{
using keq::pi;

TEST(Notes, NamesAndCents)
{
    struct Row
    {
        double hz;
        const char* text;
    };
    const Row rows[] = {
        {440.0, "A4 +0"},
        {261.6256, "C4 +0"}, // octave numbers change at C
        {246.9417, "B3 +0"},
        {254.0, "B3 +49"}, // just under halfway to C4
        {255.0, "C4 \xe2\x88\x92"
                "44"},
        {130.8128, "C3 +0"},
        {123.4708, "B2 +0"},
        {185.0, "F#3 +0"},
        {181.9, "F#3 \xe2\x88\x92"
                "29"},
        {20.0, "D#0 +49"},    // the bottom of the range
        {20000.0, "D#10 +8"}, // and its top
        {16.3516, "C0 +0"},
        {15.4339, "B-1 +0"}, // below C0 the octave goes negative
    };
    for (const auto& r : rows)
    {
        SCOPED_TRACE(r.hz);
        EXPECT_EQ(keq::noteText(r.hz), r.text);
    }
    for (double bad :
         {0.0, -440.0, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()})
    {
        EXPECT_EQ(keq::noteText(bad), "");
        EXPECT_FALSE(keq::nearestNote(bad).valid);
        EXPECT_TRUE(std::isnan(bad) ? std::isnan(keq::snapToNote(bad)) : keq::snapToNote(bad) == bad);
    }
}

TEST(Notes, SnapGoesToTheNearestNote)
{
    EXPECT_NEAR(keq::snapToNote(181.9), 184.9972, 1e-3);
    EXPECT_NEAR(keq::snapToNote(254.0), 246.9417, 1e-3);
    EXPECT_NEAR(keq::snapToNote(255.0), 261.6256, 1e-3);
    EXPECT_NEAR(keq::snapToNote(20000.0), 19912.13, 0.01);
    EXPECT_DOUBLE_EQ(keq::snapToNote(440.0), 440.0);
    // A band's range ends between notes: the snap stays inside it.
    EXPECT_NEAR(keq::snapToNote(20.0, 20.0, 20000.0), 20.6017, 1e-3); // not D#0 at 19.45 Hz
    EXPECT_NEAR(keq::snapToNote(20000.0, 20.0, 20000.0), 19912.13, 0.01);
    EXPECT_NEAR(keq::snapToNote(19990.0, 20.0, 20000.0), 19912.13, 0.01); // not E10 at 21096 Hz
}

// Hits: decaying tones at the detector band's centre; bleed: quieter short
// bursts between them.
std::vector<float> hitsAndBleed(double fs, int count, double spacing, float bleedDb,
                                std::vector<std::size_t>& at)
{
    std::vector<float> x((std::size_t)((count + 1) * spacing * fs), 0.0f);
    const float bleed = std::pow(10.0f, bleedDb / 20.0f);
    for (int h = 0; h < count; ++h)
    {
        const auto start = (std::size_t)((0.3 + h * spacing) * fs);
        at.push_back(start);
        for (std::size_t i = 0; i < (std::size_t)(0.4 * fs) && start + i < x.size(); ++i)
        {
            const double t = (double) i / fs;
            x[start + i] += (float) (0.8 * std::exp(-t / 0.04) * std::sin(2 * pi * 60.0 * t));
            const auto b = start + (std::size_t)(0.5 * spacing * fs);
            if (b + i < x.size())
                x[b + i] += (float) (bleed * std::exp(-t / 0.03) * std::sin(2 * pi * 70.0 * t));
        }
    }
    return x;
}

TEST(DrumListen, SeparatesHitsFromQuieterBleed)
{
    const double fs = 44100.0;
    std::vector<std::size_t> truth;
    const auto x = hitsAndBleed(fs, 20, 0.5, -24.0f, truth);
    const auto r = keq::listenToDrums(x.data(), x.size(), fs, nullptr, 40.0, 100.0, 100.0);
    ASSERT_EQ(r.hits.size(), truth.size());
    for (std::size_t i = 0; i < truth.size(); ++i)
        EXPECT_NEAR((double) r.hits[i].at, (double) truth[i], 0.005 * fs);
    EXPECT_GE(r.bleed.size(), 10u);
    for (const auto& b : r.bleed)
        EXPECT_LT(b.peakDb, r.hits[0].peakDb - 15.0f);
    EXPECT_TRUE(r.clearHits);
    ASSERT_TRUE(r.proposal.valid);
    // Between the two levels, never above the quietest hit.
    EXPECT_LT(r.proposal.thrDb, r.hits[0].peakDb);
    EXPECT_GT(r.proposal.thrDb, r.bleed[0].peakDb);
}

TEST(DrumListen, FewHitsAreNotClear)
{
    const double fs = 48000.0;
    std::vector<std::size_t> truth;
    const auto x = hitsAndBleed(fs, 6, 1.5, -24.0f, truth);
    const auto r = keq::listenToDrums(x.data(), x.size(), fs, nullptr, 40.0, 100.0, 100.0);
    EXPECT_EQ(r.hits.size(), 6u);
    EXPECT_FALSE(r.clearHits);
    EXPECT_EQ(&r.analysisSpectrum(), &r.spectra.whole);
}

TEST(DrumListen, BadInputGivesAnEmptyResult)
{
    const std::vector<float> silence(48000 * 10, 0.0f);
    std::vector<float> nan(48000 * 10, std::numeric_limits<float>::quiet_NaN());
    std::vector<float> tiny(100, 0.5f);
    struct Row
    {
        const char* name;
        const float* x;
        std::size_t n;
        double fs;
        double lo, hi;
    };
    const Row rows[] = {
        {"null", nullptr, 1000, 48000.0, 40, 100},
        {"empty", silence.data(), 0, 48000.0, 40, 100},
        {"silence", silence.data(), silence.size(), 48000.0, 40, 100},
        {"NaN", nan.data(), nan.size(), 48000.0, 40, 100},
        {"short", tiny.data(), tiny.size(), 48000.0, 40, 100},
        {"zero rate", silence.data(), silence.size(), 0.0, 40, 100},
        {"NaN rate", silence.data(), silence.size(), std::numeric_limits<double>::quiet_NaN(), 40, 100},
        {"band upside down", silence.data(), silence.size(), 48000.0, 5000, 10},
        {"NaN band", silence.data(), silence.size(), 48000.0, std::nan(""), std::nan("")},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.name);
        const auto r = keq::listenToDrums(row.x, row.n, row.fs, row.x, row.lo, row.hi);
        EXPECT_TRUE(r.hits.empty());
        EXPECT_FALSE(r.clearHits);
        EXPECT_FALSE(r.proposal.valid);
        EXPECT_EQ(r.spectra.frames, 0);
        EXPECT_TRUE(std::isfinite(r.detLo) && std::isfinite(r.detHi));
    }
}

// Spectra by hand: the hits flat but for the instrument's band, between them
// the hits' decay 30 dB down and bleed above 2 kHz.
TEST(AntiBleedProposal, ZoneAndDetectorFollowTheSpectra)
{
    const double fs = 48000.0, bin = fs / (double) keq::captureSize;
    keq::HitGapSpectra s;
    s.hit.assign(keq::captureBins, 1e-6f);
    s.between.assign(keq::captureBins, 0.0f);
    s.whole = s.hit;
    s.frames = 100;
    s.hitFrames = 40;
    s.betweenFrames = 40;
    for (std::size_t k = 0; k < keq::captureBins; ++k)
    {
        const double f = (double) k * bin;
        if (f >= 60.0 && f <= 140.0)
            s.hit[k] = 1e-3f; // the instrument's own band
        s.between[k] = s.hit[k] * 1e-3f + (f >= 2000.0 ? 1e-6f : 0.0f);
    }
    float lo = 0, hi = 0;
    keq::proposeDetector(s, fs, 40, 100, lo, hi);
    EXPECT_GE(lo, 45.0f);
    EXPECT_LE(hi, 170.0f);
    ASSERT_TRUE(keq::proposeZone(s, fs, lo, hi, lo, hi));
    EXPECT_NEAR(std::log2(lo / 2000.0f), 0.0, 1.0 / 3.0);
    EXPECT_EQ(hi, 20000.0f);

    // Nothing stands out between the hits: no zone.
    s.between = s.hit;
    EXPECT_FALSE(keq::proposeZone(s, fs, 60, 140, lo, hi));
    // No between-hit frames: the detector band stays.
    s.betweenFrames = 0;
    keq::proposeDetector(s, fs, 40, 100, lo, hi);
    EXPECT_EQ(lo, 40.0f);
    EXPECT_EQ(hi, 100.0f);
}

TEST(AntiBleedProposal, FrequenciesRoundToTwoFigures)
{
    const float rows[][2] = {{41.7f, 42.0f},       {149.0f, 150.0f}, {1234.0f, 1200.0f},
                             {19870.0f, 20000.0f}, {3.0f, 20.0f},    {99.6f, 100.0f}};
    for (const auto& r : rows)
        EXPECT_FLOAT_EQ(keq::roundFrequency(r[0]), r[1]) << r[0];
    EXPECT_FLOAT_EQ(keq::roundFrequency(std::nan("")), 20.0f);
}
} // namespace

namespace
{
// A struck low tone: 2 ms rise, then an exponential decay.
void strike(std::vector<float>& x, double fs, double atSec, double hz, float peak, double decaySec)
{
    const auto at = (std::size_t)(atSec * fs);
    for (std::size_t i = 0; at + i < x.size() && i < (std::size_t)(0.6 * fs); ++i)
    {
        const double t = (double) i / fs;
        const double env = std::min(1.0, t / 0.002) * std::exp(-t / decaySec);
        x[at + i] += (float) (peak * env * std::sin(2.0 * keq::pi * hz * t));
    }
}
} // namespace

TEST(Onsets, DoublesRiseOutOfTheDecayBeforeThem)
{
    const double fs = 48000.0;
    struct Row
    {
        const char* name;
        std::vector<double> at; // seconds
        std::vector<float> peak;
        double decaySec;
    };
    // 160 BPM: a sixteenth is 94 ms.
    const Row rows[] = {
        {"doubles", {0.3, 0.394, 1.05, 1.144, 1.8, 1.894}, {0.8f, 0.7f, 0.8f, 0.75f, 0.8f, 0.7f}, 0.03},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.name);
        std::vector<float> x((std::size_t)(2.5 * fs), 0.0f);
        for (std::size_t i = 0; i < row.at.size(); ++i)
            strike(x, fs, row.at[i], 60.0, row.peak[i], row.decaySec);
        const auto band = keq::bandSignal(x.data(), x.size(), fs, 40.0, 100.0);
        auto rises = keq::findRises(band.data(), band.size(), fs, 40.0);
        keq::refineOnsets(rises, x.data(), x.size(), fs);
        ASSERT_EQ(rises.size(), row.at.size());
        for (std::size_t i = 0; i < rises.size(); ++i)
            EXPECT_NEAR((double) rises[i].at / fs, row.at[i], 0.010) << "stroke " << i;
    }
}

namespace
{
// Kick-like hits every 400 ms and a quieter click of bleed halfway between.
struct TrialTrack
{
    double fs = 48000.0;
    std::vector<float> x;
    std::vector<std::size_t> hits;
};

TrialTrack trialTrack()
{
    TrialTrack t;
    t.x.assign((std::size_t)(6.0 * t.fs), 0.0f);
    for (double at = 0.2; at < 5.6; at += 0.4)
    {
        strike(t.x, t.fs, at, 60.0, 0.8f, 0.02);
        t.hits.push_back((std::size_t)(at * t.fs));
        strike(t.x, t.fs, at + 0.2, 900.0, 0.1f, 0.01);
    }
    return t;
}

keq::AntiBleedProposal gate(float thrDb, float rangeDb, int lookIndex)
{
    keq::AntiBleedProposal p;
    p.valid = true;
    p.detLo = 40.0f;
    p.detHi = 100.0f;
    p.zoneLo = 20.0f;
    p.zoneHi = 20000.0f;
    p.thrDb = thrDb;
    p.rangeDb = rangeDb;
    p.holdMs = 60.0f;
    p.relMs = 20.0f;
    p.lookIndex = lookIndex;
    return p;
}
} // namespace

TEST(AntiBleedTrial, ScoresBleedRemovedAgainstHitsChanged)
{
    const auto t = trialTrack();
    struct Row
    {
        const char* name;
        keq::AntiBleedProposal p;
        double betweenAtMostDb, worstAtLeastDb;
        bool late;
    };
    const Row rows[] = {
        // Nothing ducked: nothing gained, nothing lost.
        {"range 0", gate(-30.0f, 0.0f, 2), 0.0, -0.01, false},
        // A gate under the hits that opens ahead of them: the bleed goes, the hits stay.
        {"good gate", gate(-30.0f, -30.0f, 3), -10.0, -1.0, false},
        // A gate over every hit never opens: the hits are cut as deep as the bleed.
        {"closed gate", gate(0.0f, -30.0f, 2), -10.0, -20.0, true},
    };
    double good = 0.0, off = 0.0, closed = 0.0;
    for (const auto& r : rows)
    {
        SCOPED_TRACE(r.name);
        const auto s = keq::tryAntiBleed(t.x.data(), t.x.size(), t.fs, nullptr, t.hits, t.x.size(), r.p);
        EXPECT_LE(s.betweenDb, r.betweenAtMostDb + 1e-9);
        if (r.late)
        {
            EXPECT_LE(s.worstHitDb, r.worstAtLeastDb);
            EXPECT_GT(s.lateHits, (int) t.hits.size() / 2);
        }
        else
        {
            EXPECT_GE(s.worstHitDb, r.worstAtLeastDb);
            EXPECT_EQ(s.lateHits, 0);
        }
        (std::string(r.name) == "good gate" ? good
         : std::string(r.name) == "range 0" ? off
                                            : closed) = s.score;
    }
    EXPECT_GT(good, off + 10.0);
    EXPECT_LT(closed, off);
}

TEST(AntiBleedTrial, BadInputScoresNothing)
{
    const auto t = trialTrack();
    const auto p = gate(-30.0f, -30.0f, 2);
    EXPECT_LT(keq::tryAntiBleed(nullptr, 100, t.fs, nullptr, t.hits, 100, p).score, -1.0e8);
    EXPECT_LT(keq::tryAntiBleed(t.x.data(), t.x.size(), t.fs, nullptr, {}, t.x.size(), p).score, -1.0e8);
    EXPECT_LT(keq::tryAntiBleed(t.x.data(), t.x.size(), 0.0, nullptr, t.hits, t.x.size(), p).score, -1.0e8);
}

TEST(DrumListen, ListensOnOnlyForASlowDrumTrack)
{
    struct Row
    {
        int hits;
        double sec;
        bool more;
    };
    const Row rows[] = {{0, 8.0, false},  {1, 8.0, false},   // no drum track: nothing to wait for
                        {2, 8.0, true},   {7, 12.0, true},   // a slow groove
                        {8, 8.0, false},  {30, 8.0, false},  // enough
                        {5, 20.0, false}, {5, 25.0, false}}; // as long as it ever listens
    for (const auto& r : rows)
        EXPECT_EQ(keq::wantsMoreListening(r.hits, r.sec), r.more) << r.hits << " hits, " << r.sec << " s";

    // The count is that of the listen's own hits, before its last 300 ms.
    const double fs = 48000.0;
    std::vector<float> x((std::size_t)(6.0 * fs), 0.0f);
    for (int k = 0; k < 9; ++k)
        strike(x, fs, 0.3 + 0.6 * k, 60.0, 0.8f, 0.03);
    EXPECT_EQ(keq::countOwnHits(x.data(), x.size(), fs, 40.0, 100.0), 9);
    EXPECT_EQ(keq::countOwnHits(x.data(), (std::size_t)(5.2 * fs), fs, 40.0, 100.0), 8);
    EXPECT_EQ(keq::countOwnHits(nullptr, 100, fs, 40.0, 100.0), 0);
}

// A stroke the listen did not find counts as a hit in proportion to its
// weight: a gate that ducks the drum's quieter strokes then scores below one
// that lets them through, where without them it would score above.
TEST(AntiBleedTrial, CountsTheLossOfStrokesTheListenDidNotFind)
{
    const double fs = 48000.0;
    std::vector<float> x((std::size_t)(6.0 * fs), 0.0f);
    std::vector<std::size_t> hits;
    keq::TrialStrokes ghosts, none;
    for (double at = 0.2; at < 5.6; at += 0.4)
    {
        strike(x, fs, at, 60.0, 0.8f, 0.02);
        hits.push_back((std::size_t)(at * fs));
        strike(x, fs, at + 0.2, 60.0, 0.2f, 0.02); // a ghost note, 12 dB down
        ghosts.at.push_back((std::size_t)((at + 0.2) * fs));
        ghosts.weight.push_back(1.0);
    }
    auto weightless = ghosts;
    for (auto& w : weightless.weight)
        w = 0.0;
    const auto overGhosts = gate(-14.0f, -30.0f, 3), underGhosts = gate(-30.0f, -30.0f, 3);
    const auto score = [&](const keq::AntiBleedProposal& p, const keq::TrialStrokes* s)
    { return keq::tryAntiBleed(x.data(), x.size(), fs, nullptr, hits, x.size(), p, s); };

    // Found hits only: ducking the ghost notes passes for bleed removed.
    EXPECT_GT(score(overGhosts, &none).score, score(underGhosts, &none).score);
    EXPECT_EQ(score(overGhosts, &weightless).score, score(overGhosts, nullptr).score);
    // With them: the gate that keeps them wins, and says what the other costs.
    const auto over = score(overGhosts, &ghosts), under = score(underGhosts, &ghosts);
    EXPECT_GT(under.score, over.score + 10.0);
    EXPECT_LT(over.strokesLostDb, -10.0);
    EXPECT_GT(under.strokesLostDb, -1.0);
}

// Another drum's stroke lies far from the hits' sound, the same drum's
// quieter stroke near it.
TEST(StrokeLikeness, TheSameDrumIsNearAnotherDrumFar)
{
    const double fs = 44100.0;
    std::vector<float> x((std::size_t)(5.0 * fs), 0.0f);
    std::vector<std::size_t> hits, same, other;
    for (double at = 0.2; at < 4.5; at += 0.5)
    {
        strike(x, fs, at, 220.0, 0.8f, 0.05);
        strike(x, fs, at, 3000.0, 0.3f, 0.01);
        hits.push_back((std::size_t)(at * fs));
        strike(x, fs, at + 0.15, 220.0, 0.1f, 0.05);
        strike(x, fs, at + 0.15, 3000.0, 0.04f, 0.01);
        same.push_back((std::size_t)((at + 0.15) * fs));
        strike(x, fs, at + 0.3, 55.0, 0.5f, 0.08);
        other.push_back((std::size_t)((at + 0.3) * fs));
    }
    for (const double d : keq::strokeDistances(x.data(), x.size(), fs, hits, same))
        EXPECT_LT(d, keq::nearStrokeDb);
    for (const double d : keq::strokeDistances(x.data(), x.size(), fs, hits, other))
        EXPECT_GT(d, keq::farStrokeDb);
    EXPECT_EQ(keq::strokeLikeness(0.0), 1.0);
    EXPECT_EQ(keq::strokeLikeness(keq::farStrokeDb + 1.0), 0.0);
    EXPECT_EQ(keq::strokeLikeness(std::numeric_limits<double>::quiet_NaN()), 0.0);
    EXPECT_TRUE(keq::strokeDistances(nullptr, 10, fs, hits, same).size() == same.size());
}
