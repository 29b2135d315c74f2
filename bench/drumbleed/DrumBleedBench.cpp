// The drum-bleed benchmark: close-mic tracks built from three recorded kits,
// each through the learned anti-bleed proposal, the instrument's preset row
// ("Microfono:") and Debian's LSP gate set as an engineer would set it, with
// every EQ band off. It prints per track how many hits each lets through and
// how early, what it does to the own hits' attack, how much bleed it takes
// out of the gaps and how often it opens again inside them; then a summary.
//
//   kesso_drum_bleed_bench [--only TEXT]...   tracks whose name holds TEXT
//   kesso_drum_bleed_bench --tracks           what the tracks are made of
//   kesso_drum_bleed_bench --try ZLO,ZHI,THR,RANGE,HOLD,REL,LOOK[,DLO,DHI]
//                                             this setting instead of the learned one
//                                             (what the learning's trial makes of it too)
//   kesso_drum_bleed_bench --true-hits        the listen is handed the true onsets:
//                                             what the learning makes of perfect hits
//   kesso_drum_bleed_bench --hits [--picked]  the listen's hit finding alone
//                                             (fast), with every hit it
//                                             missed and every false one;
//                                             --picked: the "Microfono:" row
//                                             picked, nothing guessed
//   kesso_drum_bleed_bench --kits independent the same kinds of tracks from three
//                                             other kits: independent checks only,
//                                             never to tune on (--kits all: both)

#include "DrumBleedMeasure.h"
#include "LspGate.h"

#include "analysis/AntiBleedTrial.h"
#include "processor/EQProcessor.h"
#include "processor/LearnedAntiBleed.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace
{
using namespace drumbleed;

// Which kits the tracks come from: the three the work is tuned on, or the
// independent ones, kept apart so that they show how it generalises.
std::vector<TrackRecipe> chosenSet = benchmarkSet();

// Key band per instrument, threshold halfway in dB between the loudest bleed
// peak and the quietest own hit (both in the key band), attack 0.5 ms,
// release 100 ms, lookahead 5 ms, reduction -30 dB; the rest as it comes.
float gateThresholdDb(const Track& t)
{
    // Bleed peaking at -40 dB and a quietest hit at -20 dB give a threshold of -30 dB. The clamp
    // keeps the result within -60 to 0 dB, so -80 and -50 give -60 rather than -65. runGate turns
    // the value into a linear gain, and main prints it in each track's heading.
    return std::clamp(0.5f * (t.loudestBleedKeyDb + t.quietestHitKeyDb), -60.0f, 0.0f);
}

// The gate hears only the mix, yet own hits and bleed have to be measured apart, so the track goes
// through twice. The first pass carries the own signal as the difference between the two sides,
// the second a constant from which the gain curve is read. Both are keyed by the same middle, the
// microphone, so both get the same gain. On false, error holds the reason.
bool runGate(const Track& t, SystemRun& out, std::string& error)
{
    const int n = (int) t.mic.size();
    // Both passes share these buffers. The second overwrites outL and outR, so out.own and
    // out.bleed have to be worked out before it runs.
    std::vector<float> l, r, outL, outR;
    auto pass = [&](const std::vector<float>& side, float scale, int& latency)
    {
        // Each pass loads its own instance, so the second starts with no envelope or lookahead
        // left over from the first.
        auto gate = LspGate::load(t.rate, error);
        if (gate == nullptr)
            return false;
        // The gate takes its reduction and threshold as linear gains, not dB: -30 dB becomes about
        // 0.0316. out.rangeDb at the end has to state the same reduction.
        const float rangeGain = std::pow(10.0f, -30.0f / 20.0f);
        // The chain stops at the first symbol the plug-in does not have, and the pass fails rather
        // than measure a gate that is only partly set.
        const bool ok = gate->set("enabled", 1) && gate->set("scm", 0) && gate->set("scs", 0) &&
                        gate->set("shpm", 2) && gate->set("shpf", t.keyLo) && gate->set("slpm", 2) &&
                        gate->set("slpf", t.keyHi) && gate->set("sla", 5) && gate->set("at", 0.5f) &&
                        gate->set("rt", 100) && gate->set("gr", rangeGain) &&
                        gate->set("gt", std::pow(10.0f, gateThresholdDb(t) / 20.0f));
        if (!ok)
        {
            error = "the gate lacks a port this benchmark sets";
            return false;
        }
        // Half a second of silence, 24000 samples at 48 kHz, lets the gate take in its settings
        // before the track starts. It also gives latency() the run it needs before its value can
        // be read; the sound that comes out is dropped.
        const int preroll = (int) (0.5 * t.rate);
        std::vector<float> silence((size_t) preroll, 0.0f), sink((size_t) preroll);
        gate->run(silence.data(), silence.data(), sink.data(), sink.data(), preroll);
        latency = gate->latency();
        // The output trails the input by the latency, so that many zeros follow the track to push
        // its end out. Output sample i + latency then answers input sample i right up to n - 1.
        const int total = n + latency;
        l.assign((size_t) total, 0.0f);
        r.assign((size_t) total, 0.0f);
        outL.assign((size_t) total, 0.0f);
        outR.assign((size_t) total, 0.0f);
        // Left mic + x, right mic - x: the gate's key is their middle, the
        // microphone itself, and both sides get its gain.
        for (int i = 0; i < n; ++i)
        {
            // An empty side selects the constant probe in scale; with a real side signal scale is
            // not used.
            const float x = side.empty() ? scale : side[(size_t) i];
            l[(size_t) i] = t.mic[(size_t) i] + x;
            r[(size_t) i] = t.mic[(size_t) i] - x;
        }
        gate->run(l.data(), r.data(), outL.data(), outR.data(), total);
        return true;
    };
    int latency = 0;
    if (!pass(t.own, 0.0f, latency))
        return false;
    out.own.assign((size_t) n, 0.0f);
    out.bleed.assign((size_t) n, 0.0f);
    for (int i = 0; i < n; ++i)
    {
        const float a = outL[(size_t) (i + latency)], b = outR[(size_t) (i + latency)];
        // Half the difference is the gated own signal, half the sum the gated microphone, and what
        // remains of the latter is bleed. With mic 0.3, own 0.2 and gain 0.5 the sides leave as
        // 0.25 and 0.05: own is 0.1 and bleed 0.15 - 0.1 = 0.05, half of the 0.1 that went in.
        out.own[(size_t) i] = 0.5f * (a - b);
        out.bleed[(size_t) i] = 0.5f * (a + b) - out.own[(size_t) i];
    }
    // A small constant as the difference: what comes out of it is the gain.
    constexpr float probe = 0.01f;
    if (!pass({}, probe, latency))
        return false;
    out.gainDb.assign((size_t) n, 0.0f);
    for (int i = 0; i < n; ++i)
    {
        // The microphone cancels in the difference, and dividing by the probe leaves the bare
        // gain. Sides that differ by 0.01 at the output mean a gain of 0.5, about -6 dB. The floor
        // of 1e-6 keeps the logarithm finite and ends the scale at -120 dB.
        const float g = 0.5f * (outL[(size_t) (i + latency)] - outR[(size_t) (i + latency)]) / probe;
        out.gainDb[(size_t) i] = 20.0f * std::log10(std::max(std::abs(g), 1e-6f));
    }
    out.rangeDb = -30.0f;
    return true;
}

// The result is five characters wide for percentages up to 9999, and so is the dash for an empty
// total, which keeps the columns in line: 19 of 20 gives "  95%".
std::string pct(int a, int b)
{
    if (b == 0)
        return "    -";
    char s[16];
    std::snprintf(s, sizeof s, "%4d%%", (int) std::lround(100.0 * a / b));
    return s;
}

// The column widths match the heading main prints just before the rows, so the two have to change
// together. A track without ghost notes shows a dash, since a number there would read as a
// measurement.
void printRow(const char* name, const Scores& s)
{
    char ghost[16] = "     -";
    if (s.ghosts > 0)
        std::snprintf(ghost, sizeof ghost, "%6.1f", s.ghost5WorstDb);
    char late[24];
    std::snprintf(late, sizeof late, "%4.1f/%4.1f", s.lateMedianMs, s.lateWorstMs);
    std::printf("  %-9s %s %s %9s %6.1f %6.1f %s %6.1f%s %3d/%-3d %3d/%-3d\n", name,
                pct(s.hitsOpened, s.hits).c_str(), pct(s.openingsOnHits, s.openings).c_str(), late,
                s.own5WorstDb, s.own30WorstDb, ghost, s.bleedDb, s.bleedInGaps ? " " : "*", s.gapsReopened,
                s.gaps, s.gapsClosed, s.gaps);
}

// Own hits kept: the worst main hit over 5 and 30 ms and the worst ghost note
// within 1 dB.
bool ownKept(const Scores& s)
{
    // The limit is one-sided: a loss of 0.8 dB passes, 1.2 dB fails, and a rise passes. Ghost
    // notes are held to it over 5 ms only, and a track without them is not marked down.
    return s.own5WorstDb >= -1.0 && s.own30WorstDb >= -1.0 && (s.ghosts == 0 || s.ghost5WorstDb >= -1.0);
}

// Totals over the tracks that were run. Index 0 of the arrays is the learned setting, 1 the preset
// row and 2 the gate, in the order main fills runs and s. The worst values start at 0 and only
// move down, so 0.0 means that no track lost level.
struct Summary
{
    int drumTracks = 0, listenGood = 0, listenMainGood = 0;
    int nonHat = 0, learnedMatchesGate = 0, learnedOwnKept = 0, gateOwnKept = 0;
    int learnedBetterThanPreset = 0, learnedWorseThanPreset = 0;
    int scored = 0, scoreBelowRow = 0;
    int refused = 0, tracks = 0, cannotHelp = 0, refusedWhereCannotHelp = 0;
    double bleed[3] = {0, 0, 0};
    double worstOwn5[3] = {0, 0, 0};
    int reopened[3] = {0, 0, 0}, gaps = 0;
};

// One matching text is enough, so several --only options widen the choice. The match is a
// case-sensitive substring, and an empty list lets every track through.
bool wanted(const std::string& name, const std::vector<std::string>& only)
{
    bool w = only.empty();
    for (const auto& o : only)
        w = w || name.find(o) != std::string::npos;
    return w;
}

// Builds each wanted track and prints its figures without running a processor or the gate. The
// first track that fails to build ends the listing with exit code 1.
int printTracks(const std::vector<std::string>& only)
{
    std::printf("%-38s %5s %6s %8s %5s %8s %6s %9s %9s %6s\n", "track", "hits", "ghosts", "hit ms", "gaps",
                "gap ms", "gaps %", "bleed key", "quiet key", "peak");
    for (const auto& recipe : chosenSet)
    {
        if (!wanted(trackName(recipe), only))
            continue;
        Track t;
        std::string error;
        if (!build(recipe, t, error))
        {
            std::printf("%s: %s\n", trackName(recipe).c_str(), error.c_str());
            return 1;
        }
        // Lengths are summed in samples and turned into mean milliseconds when printed. The gap
        // sum also serves for the share of the track that lies in gaps: 96000 samples of 480000
        // are 20%.
        double gapLength = 0.0, hitLength = 0.0;
        int ghosts = 0;
        for (const auto& g : t.gaps)
            gapLength += g.to - g.from;
        for (const auto& h : t.hits)
        {
            hitLength += h.end - h.onset;
            ghosts += h.ghost ? 1 : 0;
        }
        float peak = 0.0f;
        for (float v : t.mic)
            peak = std::max(peak, std::abs(v));
        const double ms = 1000.0 / t.rate;
        // A track without hits or gaps prints 0 for their mean length instead of dividing by zero,
        // and the floor under the peak gives -180 dB for a silent one.
        std::printf("%-38s %5d %6d %8.0f %5d %8.0f %6.0f %9.1f %9.1f %6.1f\n", t.name.c_str(),
                    (int) t.hits.size(), ghosts,
                    t.hits.empty() ? 0.0 : hitLength / (double) t.hits.size() * ms, (int) t.gaps.size(),
                    t.gaps.empty() ? 0.0 : gapLength / (double) t.gaps.size() * ms,
                    100.0 * gapLength / (double) t.mic.size(), (double) t.loudestBleedKeyDb,
                    (double) t.quietestHitKeyDb, 20.0 * std::log10(std::max(peak, 1e-9f)));
    }
    return 0;
}

// The hit finding alone on the kick, snare and tom tracks: recall and
// precision as the full run counts them, and what was missed or found
// wrongly, so that a change to the finding can be judged in seconds.
int printHits(const std::vector<std::string>& only, bool picked)
{
    int drumTracks = 0, good = 0, mainGood = 0;
    for (const auto& recipe : chosenSet)
    {
        const auto name = trackName(recipe);
        const bool drum = recipe.instrument == Instrument::kick || recipe.instrument == Instrument::snare ||
                          recipe.instrument == Instrument::tom;
        if (!drum || !wanted(name, only))
            continue;
        Track t;
        std::string error;
        if (!build(recipe, t, error))
        {
            std::printf("%s: %s\n", name.c_str(), error.c_str());
            return 1;
        }
        // Each track gets a new processor, so neither a picked row nor anything else set on it
        // carries over to the next one.
        EQProcessor proc;
        if (picked)
            applyPresetRow(proc, t.presetRow);
        const auto l = listenOnly(t, proc);
        // The true hits include ghost notes, so what the listen filed as ghosts has to go in as
        // well. Leaving them out would count a ghost it did find as missed.
        std::vector<int> found;
        for (const auto& h : l.listen.hits)
            found.push_back((int) h.at);
        for (const auto& h : l.listen.ghosts)
            found.push_back((int) h.at);
        const auto hs = scoreHits(t, found, l.judgedSamples);
        ++drumTracks;
        // Both tallies ask for the same precision and differ only in recall: a track that finds
        // all its main hits but few of its ghost notes can still count in mainGood.
        good += hs.recall() >= 0.95 && hs.precision() >= 0.95 ? 1 : 0;
        mainGood += hs.mainRecall() >= 0.95 && hs.precision() >= 0.95 ? 1 : 0;
        std::printf("%-34s R %s (main %s, ghost %d/%d) P %s  %d found, band %.0f-%.0f Hz%s\n", name.c_str(),
                    pct(hs.truthFound, hs.truth).c_str(),
                    pct(hs.truthFound - hs.ghostsFound, hs.truth - hs.ghosts).c_str(), hs.ghostsFound,
                    hs.ghosts, pct(hs.matched, hs.found).c_str(), hs.found, l.listen.detLo, l.listen.detHi,
                    l.listen.instrumentGuessed ? " (guessed)" : "");
        // The 10 ms tolerance in samples, 480 at 48 kHz, used for both the missed and the false
        // hits below.
        const int ms10 = (int) (0.010 * t.rate);
        const double ms = 1000.0 / t.rate;
        for (const auto& h : t.hits)
        {
            // Hits past the judged stretch are not reported as missed. Leaving the loop here
            // relies on t.hits being in order of onset.
            if (h.onset >= l.judgedSamples)
                break;
            // -1 means that nothing was found at all; every true hit then counts as missed, with a
            // distance printed as 0. Two true hits may share the same nearest find, as no pairing
            // is made here.
            int nearest = -1;
            for (int f : found)
                if (nearest < 0 || std::abs(f - h.onset) < std::abs(nearest - h.onset))
                    nearest = f;
            if (nearest < 0 || std::abs(nearest - h.onset) > ms10)
                std::printf("    missed %7.3f s %+6.1f dB%s (nearest found %+.0f ms)\n", h.onset / t.rate,
                            (double) h.levelDb, h.ghost ? " ghost" : "",
                            nearest < 0 ? 0.0 : (nearest - h.onset) * ms);
        }
        // The lists are walked by pointer so that the address tells which one a false hit came
        // from. Finds are held against all true hits, also those past the judged stretch.
        for (const auto* list : {&l.listen.hits, &l.listen.ghosts})
            for (const auto& o : *list)
            {
                bool match = false;
                for (const auto& h : t.hits)
                    match = match || std::abs((int) o.at - h.onset) <= ms10;
                if (!match)
                    std::printf("    false  %7.3f s %+6.1f dB in the band%s\n", o.at / t.rate,
                                (double) o.peakDb, list == &l.listen.ghosts ? " (as a ghost)" : "");
            }
    }
    std::printf("hits: recall and precision >= 95%% on %d of %d kick/snare/tom tracks (%d counting main hits "
                "only)\n",
                good, drumTracks, mainGood);
    return 0;
}

// Better: more bleed out (by 1 dB or more) without the own hits changing more
// than 1 dB; worse the other way round.
int compare(const Scores& a, const Scores& b)
{
    // Own hits come first: a setting that takes out 20 dB of bleed but damages them loses to one
    // that keeps them and takes out 5. Bleed decides only when both keep them or neither does.
    // More negative is better there, so -12 beats -10.5, while -11 against -10.5 is a draw.
    const bool aKept = ownKept(a), bKept = ownKept(b);
    if (aKept && !bKept)
        return 1;
    if (!aKept && bKept)
        return -1;
    if (a.bleedDb <= b.bleedDb - 1.0)
        return 1;
    if (a.bleedDb >= b.bleedDb + 1.0)
        return -1;
    return 0;
}
} // namespace

// Reads the options, then lists the tracks, checks the hit finding or runs the full comparison. It
// returns 2 for bad usage, 1 when a track cannot be built or run or no track matches in the full
// comparison, and 0 otherwise.
int main(int argc, char** argv)
{
    std::vector<std::string> only;
    bool listTracks = false, trueHits = false, hitsOnly = false, picked = false;
    std::vector<float> trySetting;
    for (int i = 1; i < argc; ++i)
    {
        if (std::strcmp(argv[i], "--only") == 0 && i + 1 < argc)
            only.emplace_back(argv[++i]);
        else if (std::strcmp(argv[i], "--tracks") == 0)
            listTracks = true;
        else if (std::strcmp(argv[i], "--hits") == 0)
            hitsOnly = true;
        else if (std::strcmp(argv[i], "--picked") == 0)
            picked = true;
        else if (std::strcmp(argv[i], "--true-hits") == 0)
            trueHits = true;
        else if (std::strcmp(argv[i], "--kits") == 0 && i + 1 < argc &&
                 (std::strcmp(argv[i + 1], "tuning") == 0 || std::strcmp(argv[i + 1], "independent") == 0 ||
                  std::strcmp(argv[i + 1], "all") == 0))
        {
            // The set is replaced, not extended, so the last --kits given decides. For "all" the
            // tuning tracks come first and the independent ones are added after them.
            const std::string kits = argv[++i];
            chosenSet = kits == "tuning" ? benchmarkSet() : independentSet();
            if (kits == "all")
            {
                chosenSet = benchmarkSet();
                const auto more = independentSet();
                chosenSet.insert(chosenSet.end(), more.begin(), more.end());
            }
        }
        else if (std::strcmp(argv[i], "--try") == 0 && i + 1 < argc)
        {
            std::string v = argv[++i];
            // Splits at commas. In "80,200" the first comma is at 2, which gives 80 and moves on
            // to 3; no further comma is found, so the field ends at the length 6 and gives 200,
            // and 7 ends the loop. An empty field reads as 0.
            for (std::size_t at = 0; at <= v.size();)
            {
                const auto comma = std::min(v.find(',', at), v.size());
                trySetting.push_back(std::strtof(v.substr(at, comma - at).c_str(), nullptr));
                at = comma + 1;
            }
        }
        else
        {
            std::fprintf(stderr,
                         "usage: kesso_drum_bleed_bench [--only TEXT]... [--tracks | --hits [--picked]] "
                         "[--true-hits] [--try SETTING] [--kits tuning|independent|all]\n"
                         "  --kits independent: tracks from The Black Pearl 1.0, Millo_MultiLayered2 and\n"
                         "  Millo_MultiLayered3, independent checks only, never to tune on\n");
            return 2;
        }
    }
    // Has to be in place before the first EQProcessor is made and outlive the last one, so it
    // stands ahead of all three modes and lasts until main returns.
    juce::ScopedJuceInitialiser_GUI juceInit;
    if (listTracks)
        return printTracks(only);
    if (hitsOnly)
        return printHits(only, picked);
    const auto started = std::chrono::steady_clock::now();

    std::printf(
        "Drum-bleed benchmark: every EQ band off; learned = the listen of kesso-render analyse\n"
        "--antibleed from the default sound, preset = the instrument's \"Microfono:\" row, lsp gate =\n"
        "gate_stereo keyed in the row's detector band, threshold halfway between the loudest bleed\n"
        "and the quietest hit, attack 0.5 ms, release 100 ms, lookahead 5 ms, reduction -30 dB.\n"
        "listen: true hits it found within 10 ms, over the stretch it judges (what it heard but the\n"
        "last 300 ms, where a rise has no decay yet to tell it by), and found hits that are true.\n"
        "hitR: own hits the zone opens for (within 10 ms); hitP: openings that belong to a hit;\n"
        "late ms: median/worst time after a hit's onset until the zone is within 1 dB of open; own5/own30: "
        "worst main hit's\n"
        "peak change over its first 5/30 ms (dB); ghost5: worst ghost or grace note; bleed: bleed\n"
        "energy change in the gaps (* whole track: no gaps); reopen: gaps opened again after\n"
        "closing; shut: gaps it closed in.\n\n");

    Summary sum;
    for (const auto& recipe : chosenSet)
    {
        const auto name = trackName(recipe);
        if (!wanted(name, only))
            continue;
        Track t;
        std::string error;
        if (!build(recipe, t, error))
        {
            std::printf("%s: %s\n", name.c_str(), error.c_str());
            return 1;
        }

        // A new processor per track keeps one track's learned setting out of the next. learn still
        // runs when --try is given, because the trial needs the hits and the heard length it
        // brings back.
        EQProcessor learnedProc;
        auto learned = learn(t, learnedProc, trueHits);
        // Seven values are needed for a trial, and nine to move the detector band as well. Fields
        // not given here keep what the learning proposed. p is a copy, so the "learned setting"
        // line further down still shows the learned proposal.
        if (trySetting.size() >= 7)
        {
            auto p = learned.listen.proposal;
            p.valid = true;
            p.zoneLo = trySetting[0];
            p.zoneHi = trySetting[1];
            p.thrDb = trySetting[2];
            p.rangeDb = trySetting[3];
            p.holdMs = trySetting[4];
            p.relMs = trySetting[5];
            p.lookIndex = (int) trySetting[6];
            if (trySetting.size() >= 9)
            {
                p.detLo = trySetting[7];
                p.detHi = trySetting[8];
            }
            // Only the main hits go to the trial; the ghosts the listen found are left out.
            std::vector<std::size_t> hits;
            for (const auto& h : learned.listen.hits)
                hits.push_back(h.at);
            // The heard length is capped at the track's own, so the trial cannot read past the end
            // of the microphone.
            const auto heard = std::min<std::size_t>((std::size_t) learned.heardSamples, t.mic.size());
            // The last 300 ms are left out of the judged part: 480000 samples heard at 48 kHz give
            // an end at 465600. The comparison in the call keeps the unsigned subtraction from
            // wrapping when less than that was heard.
            const auto tail = (std::size_t)(0.3 * t.rate);
            const auto tr = keq::tryAntiBleed(t.mic.data(), heard, t.rate,
                                              p.sidechain && recipe.sidechain ? t.sidechain.data() : nullptr,
                                              hits, heard > tail ? heard - tail : 0, p);
            std::printf("  tried: score %.2f between %.1f hit5 %.1f hit30 %.1f tail %.1f worst %.1f late %d "
                        "reopen %.2f\n",
                        tr.score, tr.betweenDb, tr.hit5Db, tr.hit30Db, tr.tailDb, tr.worstHitDb, tr.lateHits,
                        tr.reopenPerGap);
            learnedProc.apvts.state.removeProperty("ab_inst", nullptr);
            // The trial above only scores the setting. This puts it into the processor that
            // runOurs is given below, and the track no longer counts as refused.
            applyLearnedAntiBleed(learnedProc, p);
            learned.applied = true;
        }
        std::vector<int> found;
        for (const auto& h : learned.listen.hits)
            found.push_back((int) h.at);
        for (const auto& h : learned.listen.ghosts)
            found.push_back((int) h.at);
        const auto hs = scoreHits(t, found, learned.judgedSamples);

        // The order learned, preset, gate holds for runs, s, the printed rows and the arrays in
        // Summary; a change has to be made in all of them.
        SystemRun runs[3];
        EQProcessor presetProc;
        applyPresetRow(presetProc, t.presetRow);
        // The calls run from left to right and stop at the first that fails, whose reason is then
        // printed. The sidechain goes to our two runs only; the gate is keyed by the microphone.
        if (!runOurs(t, learnedProc, recipe.sidechain, runs[0], error) ||
            !runOurs(t, presetProc, recipe.sidechain, runs[1], error) || !runGate(t, runs[2], error))
        {
            std::printf("%s: %s\n", name.c_str(), error.c_str());
            return 1;
        }
        Scores s[3];
        for (int k = 0; k < 3; ++k)
            s[k] = score(t, runs[k]);

        std::printf("%s  %.0f Hz, %d hits, %d gaps, bleed %+.0f dB%s%s; gate threshold %.1f dB\n",
                    name.c_str(), t.rate, (int) t.hits.size(), (int) t.gaps.size(), (double) recipe.bleedDb,
                    recipe.sidechain ? ", sidechain connected" : "",
                    gatingCannotHelp(t) ? ", gating in time cannot help" : "", (double) gateThresholdDb(t));
        std::printf(
            "  listen: %d of %d hits found (%s; main hits %s, ghost/grace %d of %d), %d of %d found are hits "
            "(%s); %s\n",
            hs.truthFound, hs.truth, pct(hs.truthFound, hs.truth).c_str(),
            pct(hs.truthFound - hs.ghostsFound, hs.truth - hs.ghosts).c_str(), hs.ghostsFound, hs.ghosts,
            hs.matched, hs.found, pct(hs.matched, hs.found).c_str(), learned.text.c_str());
        // The learned proposal's own score on the listen, against the row's.
        const auto& proposal = learned.listen.proposal;
        // A score at or below -1.0e8 counts as not computed, so the two are compared only when
        // both exist and a setting was applied.
        const bool scoredAgainstRow =
            learned.applied && proposal.score > -1.0e8 && proposal.rowScore > -1.0e8;
        if (scoredAgainstRow)
            std::printf("  learned's own score on the listen %.2f, the row's %.2f\n", proposal.score,
                        proposal.rowScore);
        if (proposal.valid)
            std::printf("  learned setting: detector %.0f-%.0f Hz, zone %.0f-%.0f Hz, threshold %.1f dB, "
                        "range %.0f dB, "
                        "hold %.0f ms, release %.0f ms, lookahead choice %d%s; between %.1f, level %.1f dB\n",
                        proposal.detLo, proposal.detHi, proposal.zoneLo, proposal.zoneHi, proposal.thrDb,
                        proposal.rangeDb, proposal.holdMs, proposal.relMs, proposal.lookIndex,
                        proposal.sidechain ? ", sidechain" : "", proposal.betweenDb, proposal.levelDb);
        std::printf("  %-9s %5s %5s %9s %6s %6s %6s %7s %7s %7s\n", "system", "hitR", "hitP", "late ms",
                    "own5", "own30", "ghost5", "bleed", "reopen", "shut");
        printRow("learned", s[0]);
        printRow("preset", s[1]);
        printRow("lsp gate", s[2]);
        std::printf("\n");

        ++sum.tracks;
        // Refused means that no setting was applied. The summary sets these against the tracks
        // where gating in time cannot help, where a refusal is the fitting answer.
        sum.refused += learned.applied ? 0 : 1;
        if (scoredAgainstRow)
        {
            ++sum.scored;
            sum.scoreBelowRow += proposal.score < proposal.rowScore ? 1 : 0;
        }
        if (gatingCannotHelp(t))
        {
            ++sum.cannotHelp;
            sum.refusedWhereCannotHelp += learned.applied ? 0 : 1;
        }
        const bool drum = recipe.instrument == Instrument::kick || recipe.instrument == Instrument::snare ||
                          recipe.instrument == Instrument::tom;
        // Hit finding and the match with the gate are tallied for kick, snare and tom alone, so
        // drumTracks and nonHat rise together. The comparison with the preset and the bleed
        // figures below take in every track that was run.
        if (drum)
        {
            ++sum.drumTracks;
            sum.listenGood += hs.recall() >= 0.95 && hs.precision() >= 0.95 ? 1 : 0;
            sum.listenMainGood += hs.mainRecall() >= 0.95 && hs.precision() >= 0.95 ? 1 : 0;
            ++sum.nonHat;
            // Also one-sided: with the gate at -18 dB, a learned -17.2 matches and -16.5 does not,
            // while anything lower passes. Only the learned run has to keep its own hits; whether
            // the gate did is counted separately.
            sum.learnedMatchesGate += s[0].bleedDb <= s[2].bleedDb + 1.0 && ownKept(s[0]) ? 1 : 0;
            sum.learnedOwnKept += ownKept(s[0]) ? 1 : 0;
            sum.gateOwnKept += ownKept(s[2]) ? 1 : 0;
        }
        const int c = compare(s[0], s[1]);
        sum.learnedBetterThanPreset += c > 0 ? 1 : 0;
        sum.learnedWorseThanPreset += c < 0 ? 1 : 0;
        for (int k = 0; k < 3; ++k)
        {
            sum.bleed[k] += s[k].bleedDb;
            sum.worstOwn5[k] = std::min(sum.worstOwn5[k], s[k].own5WorstDb);
            sum.reopened[k] += s[k].gapsReopened;
        }
        // The learned run's gap count serves as the total for all three systems in the last line.
        sum.gaps += s[0].gaps;
    }
    // Besides telling the user, this keeps the means below from dividing by zero.
    if (sum.tracks == 0)
    {
        std::printf("no track matches\n");
        return 1;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::printf("summary: %d tracks; listen recall and precision >= 95%% on %d of %d kick/snare/tom tracks "
                "(%d counting main hits only); ",
                sum.tracks, sum.listenGood, sum.drumTracks, sum.listenMainGood);
    std::printf(
        "learned within 1 dB of the gate's bleed with own hits kept on %d of %d (own kept: learned %d, "
        "gate %d); ",
        sum.learnedMatchesGate, sum.nonHat, sum.learnedOwnKept, sum.gateOwnKept);
    std::printf("learned's own score below the row's on %d of %d; ", sum.scoreBelowRow, sum.scored);
    std::printf(
        "learned better than the preset row on %d, worse on %d; refused %d (%d of the %d where gating "
        "cannot help); ",
        sum.learnedBetterThanPreset, sum.learnedWorseThanPreset, sum.refused, sum.refusedWhereCannotHelp,
        sum.cannotHelp);
    // These are means of the dB values, each track weighing the same: -10 and -20 give -15.
    std::printf("mean bleed learned %.1f, preset %.1f, gate %.1f dB; ", sum.bleed[0] / sum.tracks,
                sum.bleed[1] / sum.tracks, sum.bleed[2] / sum.tracks);
    std::printf("worst own5 learned %.1f, preset %.1f, gate %.1f dB; ", sum.worstOwn5[0], sum.worstOwn5[1],
                sum.worstOwn5[2]);
    std::printf("gaps reopened learned %d, preset %d, gate %d of %d; %.0f s\n", sum.reopened[0],
                sum.reopened[1], sum.reopened[2], sum.gaps, seconds);
    return 0;
}
