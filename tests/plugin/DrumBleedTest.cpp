// The drum-bleed tracks and measures (tests/support/drumbleed) and the main
// properties of the anti-bleed on a few of them. The benchmark
// (bench/drumbleed) runs the whole set against a gate; these hold a handful
// of tracks to what must never regress. A test named DISABLED_ states a
// target the anti-bleed does not reach yet and says what is not met.

#include "DrumBleedMeasure.h"

#include "processor/EQProcessor.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <algorithm>
#include <cmath>
#include <set>

namespace
{
using namespace drumbleed;

TrackRecipe recipeNamed(const std::string& name)
{
    for (const auto& s : benchmarkSet())
        if (trackName(s) == name)
            return s;
    ADD_FAILURE() << "no track " << name;
    return {};
}

class DrumBleed : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        if (!juce::File(kitRoot()).getChildFile("ForzeeStereo").isDirectory())
            GTEST_SKIP() << "\n*** The drum recordings of Debian's hydrogen-drumkits package are missing ("
                         << kitRoot() << "): install hydrogen-drumkits ***\n";
    }

    Track track(const std::string& name)
    {
        Track t;
        std::string error;
        EXPECT_TRUE(build(recipeNamed(name), t, error)) << error;
        return t;
    }

    // The preset row of the track's instrument, every band off; with
    // nothingDucked its reduction at 0 dB; with allPassSplit the zone split
    // of the sessions saved before the untouched one.
    Scores presetScores(const Track& t, bool nothingDucked = false, bool allPassSplit = false)
    {
        EQProcessor p;
        if (allPassSplit)
            p.apvts.state.setProperty("ab_split", 0, nullptr);
        applyPresetRow(p, t.presetRow);
        if (nothingDucked)
            p.apvts.getParameter("ab_range")
                ->setValueNotifyingHost(p.apvts.getParameter("ab_range")->convertTo0to1(0.0f));
        SystemRun run;
        std::string error;
        EXPECT_TRUE(runOurs(t, p, t.recipe.sidechain, run, error)) << error;
        return score(t, run);
    }
};

// The set covers what the benchmark promises, from the three kits only.
TEST_F(DrumBleed, SetSpansKitsTemposBleedAndKinds)
{
    const auto set = benchmarkSet();
    std::set<std::string> kits, names;
    std::set<Instrument> kinds;
    double loBpm = 1e9, hiBpm = 0.0;
    float loBleed = 1e9f, hiBleed = -1e9f;
    bool doubles = false, flams = false, ghosts = false, bass = false, sidechain = false;
    for (const auto& s : set)
    {
        kits.insert(s.kit);
        names.insert(trackName(s));
        kinds.insert(s.instrument);
        loBpm = std::min(loBpm, s.bpm);
        hiBpm = std::max(hiBpm, s.bpm);
        loBleed = std::min(loBleed, s.bleedDb);
        hiBleed = std::max(hiBleed, s.bleedDb);
        doubles = doubles || s.pattern == Pattern::doubles;
        flams = flams || s.pattern == Pattern::flams;
        ghosts = ghosts || s.pattern == Pattern::ghosts;
        bass = bass || s.bass;
        sidechain = sidechain || s.sidechain;
    }
    EXPECT_EQ(kits, (std::set<std::string>{"ForzeeStereo", "BJA_Pacific", "ColomboAcousticDrumkit"}));
    EXPECT_EQ(names.size(), set.size()) << "two tracks share a name";
    EXPECT_EQ(kinds.size(), 5u);
    EXPECT_LE(loBpm, 90.0);
    EXPECT_GE(hiBpm, 170.0);
    EXPECT_LE(loBleed, -24.0f);
    EXPECT_GE(hiBleed, 0.0f);
    EXPECT_TRUE(doubles && flams && ghosts && bass && sidechain);

    // The independent checks: the same kinds of tracks from three kits none
    // of the tuning tracks come from (listed here, never built by a test).
    const auto other = independentSet();
    ASSERT_EQ(other.size(), set.size());
    std::set<std::string> otherKits, otherNames;
    for (std::size_t i = 0; i < other.size(); ++i)
    {
        otherKits.insert(other[i].kit);
        otherNames.insert(trackName(other[i]));
        EXPECT_EQ(other[i].instrument, set[i].instrument);
        EXPECT_EQ(other[i].pattern, set[i].pattern);
        EXPECT_EQ(kits.count(other[i].kit), 0u) << other[i].kit;
    }
    EXPECT_EQ(otherKits.size(), 3u);
    EXPECT_EQ(otherNames.size(), other.size()) << "two tracks share a name";
}

// The stems add up to the microphone, every true onset is where its hit
// becomes audible, and no gap reaches into a hit.
TEST_F(DrumBleed, StemsAndOnsetsAreTrue)
{
    for (const char* name :
         {"forzee-snare-140-flams-b-6", "bja-kick-150-doubles-b-10", "colombo-tom-112-groove-b-12"})
    {
        const auto t = track(name);
        ASSERT_FALSE(t.hits.empty()) << name;
        ASSERT_EQ(t.mic.size(), t.own.size());
        ASSERT_EQ(t.mic.size(), t.bleed.size());
        ASSERT_EQ(t.mic.size(), t.sidechain.size());
        for (size_t i = 0; i < t.mic.size(); i += 97)
            ASSERT_EQ(t.mic[i], t.own[i] + t.bleed[i]) << name << " at " << i;

        const int ms1 = (int) (0.001 * t.rate);
        int ghosts = 0;
        for (const auto& h : t.hits)
        {
            ghosts += h.ghost ? 1 : 0;
            // Audible from its onset: within 3 ms it is well up towards its peak.
            float after = 0.0f;
            for (int i = h.onset; i < h.onset + 3 * ms1; ++i)
                after = std::max(after, std::abs(t.own[(size_t) i]));
            EXPECT_GT(after, 0.05f * std::pow(10.0f, h.levelDb / 20.0f)) << name << " hit at " << h.onset;
            EXPECT_GE(h.end, h.onset);
        }
        if (t.recipe.pattern == Pattern::flams)
        {
            EXPECT_GT(ghosts, 10) << name;
        }
        for (const auto& g : t.gaps)
            for (const auto& h : t.hits)
            {
                EXPECT_FALSE(h.onset >= g.from && h.onset < g.to) << name << ": a hit inside a gap";
                EXPECT_FALSE(g.from < h.end && g.from > h.onset) << name << ": a gap starts inside a hit";
            }
        EXPECT_FALSE(t.bleedOnsets.empty()) << name;
        EXPECT_TRUE(std::is_sorted(t.bleedOnsets.begin(), t.bleedOnsets.end()));
    }
}

// Tracks are built the same on every run: the benchmark's before and after
// tables compare the same audio.
TEST_F(DrumBleed, TracksAreReproducible)
{
    const auto a = track("colombo-snare-124-flams-b-4"), b = track("colombo-snare-124-flams-b-4");
    EXPECT_EQ(a.mic, b.mic);
    EXPECT_EQ(a.sidechain, b.sidechain);
    ASSERT_EQ(a.hits.size(), b.hits.size());
}

// The measure itself: the stems through the gain the microphone got add up
// to what the processor makes of the microphone alone, in both listen modes.
TEST_F(DrumBleed, StemsThroughTheGainAddUpToTheProcessedMicrophone)
{
    for (const char* name : {"forzee-kick-120-groove-b-12", "forzee-snare-112-ghosts-b-8-sc"})
    {
        const auto t = track(name);
        EQProcessor p;
        applyPresetRow(p, t.presetRow);
        if (t.recipe.sidechain)
            p.apvts.getParameter("ab_mode")->setValueNotifyingHost(1.0f);
        SystemRun run;
        std::string error;
        ASSERT_TRUE(runOurs(t, p, t.recipe.sidechain, run, error)) << error;

        // The microphone alone, both channels alike.
        Track alone = t;
        std::fill(alone.own.begin(), alone.own.end(), 0.0f);
        EQProcessor q;
        applyPresetRow(q, t.presetRow);
        if (t.recipe.sidechain)
            q.apvts.getParameter("ab_mode")->setValueNotifyingHost(1.0f);
        SystemRun plain;
        ASSERT_TRUE(runOurs(alone, q, t.recipe.sidechain, plain, error)) << error;

        double worst = 0.0, level = 0.0;
        for (size_t i = 0; i < t.mic.size(); ++i)
        {
            worst = std::max(worst, (double) std::abs(run.own[i] + run.bleed[i] - plain.bleed[i]));
            level = std::max(level, (double) std::abs(plain.bleed[i]));
        }
        EXPECT_LT(worst, 1e-5 * level) << name;
        EXPECT_EQ(run.gainDb, plain.gainDb) << name;
        // The section did duck: the measure is not of an idle section.
        EXPECT_LT(*std::min_element(run.gainDb.begin(), run.gainDb.end()), -10.0f) << name;
    }
}

// The kick's preset row on a plain groove: every hit gets through, the zone
// shuts in every gap and takes a fair part of the bleed out.
TEST_F(DrumBleed, KickPresetRowOpensForEveryHitAndShutsEveryGap)
{
    const auto t = track("forzee-kick-120-groove-b-12");
    const auto s = presetScores(t);
    EXPECT_EQ(s.hitsOpened, s.hits);
    EXPECT_EQ(s.openingsOnHits, s.openings);
    EXPECT_EQ(s.gapsClosed, s.gaps);
    EXPECT_EQ(s.gapsReopened, 0);
    EXPECT_LT(s.bleedDb, -5.0);
    EXPECT_GT(s.own30WorstDb, -1.0);
}

// The listen finds the kick's hits on a plain groove.
TEST_F(DrumBleed, ListenFindsAPlainGroovesHits)
{
    const auto t = track("forzee-kick-120-groove-b-12");
    EQProcessor p;
    const auto l = learn(t, p);
    ASSERT_TRUE(l.applied) << l.text;
    std::vector<int> found;
    for (const auto& h : l.listen.hits)
        found.push_back((int) h.at);
    const auto hs = scoreHits(t, found, l.judgedSamples);
    EXPECT_GE(hs.truth, 10);
    EXPECT_GE(hs.recall(), 0.95);
    EXPECT_GE(hs.precision(), 0.95);
}

// The listen's hit finding on its own (nothing learned), from the default
// sound: the instrument guessed from the track, the hits within 10 ms of the
// true onsets, a snare's ghost notes as a class of their own, quieter than
// its hits, and the bleed taken for neither. Recall counts the ghost notes
// (and a flam's grace notes); a kick or a tom has none.
TEST_F(DrumBleed, ListenFindsTheHitsAndASnaresGhostNotes)
{
    const struct
    {
        const char* track;
        int instrument;
        double recall, mainRecall, precision;
        int ghostsAtLeast; // of the ghost notes the listen judges
    } cases[] = {
        {"forzee-kick-160-doubles-b-6", 0, 0.95, 0.95, 0.95, 0}, // sixteenth doubles
        // A double's first stroke, still ringing when the second comes, is a
        // stroke of its own (not a held note).
        {"bja-kick-150-doubles-b-10", 0, 0.98, 0.98, 0.95, 0},
        {"colombo-tom-144-doubles-b-8", 2, 0.7, 0.7, 0.55, 0},
        {"bja-kick-104-groove-b0", 0, 0.95, 0.95, 0.95, 0}, // snare bleed as loud as the kick
        {"colombo-tom-112-groove-b-12", 2, 0.95, 0.95, 0.95, 0},
        // Ghost notes 12-18 dB down among kick and hat bleed.
        {"bja-snare-92-ghosts-b-20", 1, 0.95, 0.95, 0.95, 10},
        // Kick bleed at -10 dB, as loud in the snare's band as its ghost
        // notes, is not taken for the snare; a ghost note played with a kick
        // or a hat is still found.
        {"colombo-snare-108-ghosts-b-10", 1, 0.95, 0.95, 0.9, 12},
        {"forzee-snare-112-ghosts-b-8-sc", 1, 0.9, 0.95, 0.9, 12},
        // A flam's main stroke 20-30 ms after its grace note is found as its own.
        {"forzee-snare-140-flams-b-6", 1, 0.8, 0.95, 0.85, 10},
    };
    for (const auto& c : cases)
    {
        const auto t = track(c.track);
        EQProcessor p;
        const auto l = listenOnly(t, p);
        EXPECT_EQ(l.listen.instrument, c.instrument) << c.track;
        std::vector<int> found;
        float quietestHit = 0.0f;
        for (const auto& h : l.listen.hits)
        {
            found.push_back((int) h.at);
            quietestHit = std::min(quietestHit, h.peakDb);
        }
        for (const auto& g : l.listen.ghosts)
        {
            found.push_back((int) g.at);
            EXPECT_LT(g.peakDb, quietestHit) << c.track;
        }
        const auto hs = scoreHits(t, found, l.judgedSamples);
        EXPECT_GE(hs.truth, 10) << c.track;
        EXPECT_GE(hs.recall(), c.recall) << c.track << ": " << hs.truthFound << " of " << hs.truth;
        EXPECT_GE(hs.mainRecall(), c.mainRecall) << c.track;
        EXPECT_GE(hs.precision(), c.precision) << c.track << ": " << hs.matched << " of " << hs.found;
        EXPECT_GE(hs.ghostsFound, c.ghostsAtLeast) << c.track;
        if (c.ghostsAtLeast == 0)
        {
            EXPECT_TRUE(l.listen.ghosts.empty()) << c.track;
        }
    }
}

// With the snare's microphone as the sidechain, a hat stroke played with
// the snare is the hat's own: its level in the hat's band says so, and the
// listen keeps every one of them.
TEST_F(DrumBleed, AHatStrokeOnASidechainHitIsKeptByItsOwnLevel)
{
    for (const char* name : {"bja-hat-124-quarters-b-8-sc", "colombo-hat-90-quarters-b-16-sc"})
    {
        const auto t = track(name);
        EQProcessor p;
        applyPresetRow(p, t.presetRow);
        const auto l = listenOnly(t, p);
        ASSERT_FALSE(l.listen.sidechainHits.empty()) << name;
        std::vector<int> found;
        for (const auto& h : l.listen.hits)
            found.push_back((int) h.at);
        const auto hs = scoreHits(t, found, l.judgedSamples);
        EXPECT_GE(hs.truth, 10) << name;
        EXPECT_EQ(hs.truthFound, hs.truth) << name;
    }
}

// Target. Fast doubles and a snare under loud kick bleed: onsets judged
// against the decay of the hit before, and the instrument's band guessed
// from the listen, make the hits (and a snare's ghost notes) found.
// Not met yet: forzee-snare-120-ghosts-b0 finds 2 of its 21 strokes and
// bja-tom-120-doubles-b-3 has 82 % precision (the kick 160 doubles: 100 %).
TEST_F(DrumBleed, DISABLED_ListenFindsDoublesAndHitsUnderLoudBleed)
{
    for (const char* name :
         {"forzee-kick-160-doubles-b-6", "forzee-snare-120-ghosts-b0", "bja-tom-120-doubles-b-3"})
    {
        const auto t = track(name);
        EQProcessor p;
        const auto l = learn(t, p);
        std::vector<int> found;
        for (const auto& h : l.listen.hits)
            found.push_back((int) h.at);
        for (const auto& g : l.listen.ghosts)
            found.push_back((int) g.at);
        const auto hs = scoreHits(t, found, l.judgedSamples);
        EXPECT_GE(hs.recall(), 0.95) << name;
        EXPECT_GE(hs.precision(), 0.95) << name;
    }
}

// Learned by trying, with the preset row among the candidates, the
// proposal keeps the own hits as the row does and takes out no less bleed.
TEST_F(DrumBleed, LearnedIsNoWorseThanThePresetRow)
{
    for (const char* name : {"forzee-kick-120-groove-b-12", "bja-snare-92-ghosts-b-20"})
    {
        const auto t = track(name);
        EQProcessor p;
        const auto l = learn(t, p);
        ASSERT_TRUE(l.applied) << name << ": " << l.text;
        SystemRun run;
        std::string error;
        ASSERT_TRUE(runOurs(t, p, t.recipe.sidechain, run, error)) << error;
        const auto learned = score(t, run), preset = presetScores(t);
        EXPECT_LE(learned.bleedDb, preset.bleedDb + 1.0) << name;
        EXPECT_GE(learned.own5WorstDb, std::min(preset.own5WorstDb, 0.0) - 1.0) << name;
        EXPECT_GE(learned.ghost5WorstDb, std::min(preset.ghost5WorstDb, 0.0) - 1.0) << name;
    }
}

// An open zone leaves the hit untouched: with nothing ducked, the own hits of
// every kick, snare and tom microphone keep their first 5 and 30 ms, as a
// broadband gate's do. The all-pass split that sessions saved before keep
// turns the phase and costs the attack its peak; the table shows both.
TEST_F(DrumBleed, OpenZoneLeavesTheAttackAlone)
{
    std::printf("  range 0, worst own hit over 5 / 30 ms:  all-pass split     untouched\n");
    int tracks = 0;
    for (const auto& spec : benchmarkSet())
    {
        if (spec.bass || (spec.instrument != Instrument::kick && spec.instrument != Instrument::snare &&
                          spec.instrument != Instrument::tom))
            continue;
        Track t;
        std::string error;
        ASSERT_TRUE(build(spec, t, error)) << error;
        const auto before = presetScores(t, true, true), after = presetScores(t, true);
        std::printf("  %-34s %+7.2f / %+5.2f dB   %+5.2f / %+5.2f dB\n", trackName(spec).c_str(),
                    before.own5WorstDb, before.own30WorstDb, after.own5WorstDb, after.own30WorstDb);
        EXPECT_GT(after.own5WorstDb, -0.01) << trackName(spec);
        EXPECT_GT(after.own30WorstDb, -0.01) << trackName(spec);
        EXPECT_GT(after.ghost5WorstDb, -0.01) << trackName(spec);
        ++tracks;
    }
    EXPECT_GE(tracks, 9);
}

// Where gating in time cannot help (hats on every eighth, a room
// microphone), the listen says so and nothing is applied.
TEST_F(DrumBleed, NoProposalWhereGatingCannotHelp)
{
    for (const char* name : {"forzee-hat-120-eighths-b-10-sc", "forzee-room-110-groove-b0"})
    {
        const auto t = track(name);
        EQProcessor p;
        const auto l = learn(t, p);
        EXPECT_FALSE(l.applied) << name << ": " << l.text;
        EXPECT_LT(p.apvts.getRawParameterValue("ab_on")->load(), 0.5f) << name;
    }
}

// A fast kick whose listen misses a double's second stroke hears one rise as
// loud as the hits among the quieter bleed: that is no reason to refuse. The
// learning goes on and takes the bleed out with the hits kept.
TEST_F(DrumBleed, AStrokeTheListenMissedIsNotBleedAsLoudAsTheHits)
{
    const auto t = track("bja-kick-150-doubles-b-10");
    EQProcessor p;
    const auto l = learn(t, p);
    ASSERT_TRUE(l.applied) << l.text;
    SystemRun run;
    std::string error;
    ASSERT_TRUE(runOurs(t, p, t.recipe.sidechain, run, error)) << error;
    const auto learned = score(t, run);
    EXPECT_LT(learned.bleedDb, -12.0);
    EXPECT_GT(learned.own5WorstDb, -1.0);
    EXPECT_GT(learned.own30WorstDb, -1.0);
}
} // namespace

namespace
{
// The learned proposal on tracks where the gate set as an engineer would set
// it (threshold halfway between the loudest bleed and the quietest hit, 5 ms
// lookahead, -30 dB; the benchmark measures it) takes out gateDb: it takes
// out as much, within 1 dB, with the own hits and ghost notes within 1 dB.
TEST_F(DrumBleed, LearnedTakesOutWhatTheGateDoesAndKeepsHitsAndGhostNotes)
{
    struct Row
    {
        const char* name;
        double gateDb;
    };
    const Row rows[] = {
        {"bja-kick-110-groove-b-18", -17.4},    // the kick's own ringing long after each hit
        {"bja-snare-92-ghosts-b-20", -24.1},    // ghost notes the listen does not find
        {"colombo-tom-112-groove-b-12", -21.8}, // kick bleed in the tom's band
        {"bja-tom-98-groove-b-24", -29.7}, // a threshold that opens only just in time for the listen's hits
        {"forzee-snare-100-ghosts-b-14", -5.1}, // ghost notes, and a zone whose edges reach the snare's body
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.name);
        const auto t = track(row.name);
        EQProcessor p;
        const auto l = learn(t, p);
        ASSERT_TRUE(l.applied) << l.text;
        SystemRun run;
        std::string error;
        ASSERT_TRUE(runOurs(t, p, t.recipe.sidechain, run, error)) << error;
        const auto s = score(t, run);
        EXPECT_LE(s.bleedDb, row.gateDb + 1.0);
        EXPECT_GE(s.own5WorstDb, -1.0);
        EXPECT_GE(s.own30WorstDb, -1.0);
        if (s.ghosts > 0)
        {
            EXPECT_GE(s.ghost5WorstDb, -1.0);
        }
    }
}
} // namespace
