/*
 * Builds drum microphone tracks whose own hits and bleed hits lie at known samples, runs
 * keq::listenToDrums over them and compares the hits it reports with the known ones. The learned
 * proposal is then turned into anti-bleed parameters, the track is rendered with them, and the
 * change in own hits and in bleed is measured. Output is read params.lookSamples later than input
 * throughout, so the two line up. The parameterised suites share a fixture that builds a fresh
 * track per case and skips when the kit folder is missing. Two further tests compare corrections
 * drawn from hits with those drawn from the whole sound, and check that a held bass tone yields no
 * hits.
 */
#include "support/DrumTracks.h"

#include "analysis/Analyse.h"
#include "analysis/DrumListen.h"
#include "dsp/AntiBleed.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace
{
struct Case
{
    const char* mic;
    double bpm;
    float bleedDb;
    float detLo, detHi; // the instrument's detector band, as chosen in the panel
};

// A new microphone name needs its own branch here, because whatever is neither kick nor snare gets
// the tom track.
bool build(const Case& c, drumtracks::Track& t)
{
    // Copied into a std::string so that the comparisons below look at the text and not at
    // pointers.
    const std::string mic = c.mic;
    if (mic == "kick")
        return drumtracks::kickMic(t, c.bpm, c.bleedDb);
    if (mic == "snare")
        return drumtracks::snareMic(t, c.bpm, c.bleedDb);
    return drumtracks::tomMic(t, c.bpm, c.bleedDb);
}

// GoogleTest accepts only letters, digits and underscores in these names and wants them unique, so
// the bleed level loses its minus sign: {"snare", 140, -10} becomes snare_140bpm_bleed10. The
// tests also call this with a hand-made info to label their printouts.
std::string caseName(const ::testing::TestParamInfo<Case>& p)
{
    return std::string(p.param.mic) + "_" + std::to_string((int) p.param.bpm) + "bpm_bleed" +
           std::to_string((int) -p.param.bleedDb);
}

// Whether no own hit starts within `before` samples ahead of b or `after`
// samples behind it: a bleed window there measures bleed alone.
bool clearOfOwnHits(const std::vector<int>& own, int b, int before, int after)
{
    // Both ends are exclusive. With b = 100000, before = 7200 and after = 2880, an own hit
    // anywhere from 92801 to 102879 rules the window out, while one at 92800 does not. An empty
    // list of own hits leaves every window clear.
    return std::none_of(own.begin(), own.end(), [&](int t) { return t > b - before && t < b + after; });
}

// The scan needs no sorted list. The position is cast to double before subtracting, since an
// unsigned difference would wrap to a huge number for a detection ahead of the true hit.
bool within(const std::vector<int>& truth, std::size_t at, double tolerance)
{
    for (int t : truth)
        if (std::fabs((double) at - t) <= tolerance)
            return true;
    return false;
}

// The stretch the listen judged: the heard one but for its last 300 ms,
// where a hit cannot be told from a held note.
std::size_t heard(const keq::DrumListen& r)
{
    // The subtraction is unsigned, so at least 300 ms must have been heard; at 48 kHz it takes
    // 14400 samples off.
    return r.spectra.heard - (std::size_t)(0.3 * r.sampleRate);
}

class DrumListenRecordings : public ::testing::TestWithParam<Case>
{
  protected:
    // A skip or a fatal failure in SetUp keeps GoogleTest from running the test body, so the tests
    // can rely on a built track.
    void SetUp() override
    {
        if (!drumfixture::kitFolder().isDirectory())
            GTEST_SKIP() << "*** install hydrogen-drumkits to run the drum listen on real drums ***";
        ASSERT_TRUE(build(GetParam(), track));
    }
    drumtracks::Track track;
};

TEST_P(DrumListenRecordings, FindsTheOwnHitsAndNotTheBleed)
{
    const auto& c = GetParam();
    // The null sidechain leaves the listen with the microphone signal alone.
    const auto r =
        keq::listenToDrums(track.mono.data(), track.mono.size(), track.rate, nullptr, c.detLo, c.detHi);
    const double tolerance = 0.010 * track.rate;
    const std::size_t end = heard(r);

    int truthHeard = 0, found = 0;
    double worstMs = 0.0;
    // A true hit counts only if it starts more than 50 ms before the judged stretch ends, so one
    // cut off by the end is not held against the detector.
    for (int t : track.own)
        if ((std::size_t) t + (std::size_t)(0.05 * track.rate) < end)
        {
            ++truthHeard;
            // The loop stops at the first detection in tolerance, so a true hit adds at most one
            // to found and the ratio below cannot exceed 1.
            for (const auto& h : r.hits)
                if (std::fabs((double) h.at - t) <= tolerance)
                {
                    ++found;
                    const double offMs = 1000.0 * ((double) h.at - t) / track.rate;
                    // Compares magnitudes but keeps the sign, so the printout tells whether the
                    // worst detection came early or late.
                    worstMs = std::fabs(offMs) > std::fabs(worstMs) ? offMs : worstMs;
                    break;
                }
        }
    int bleedHeard = 0, falseHits = 0;
    for (int b : track.bleed)
        bleedHeard += (std::size_t) b < end ? 1 : 0;
    // Detections are checked against all own hits, including those left out of truthHeard near the
    // end, so finding one of those is not called false.
    for (const auto& h : r.hits)
        falseHits += within(track.own, h.at, tolerance) ? 0 : 1;

    std::printf(
        "  %-24s hits %d/%d found (worst %+.1f ms off), %d false on %d bleed hits, hit-between %.1f dB, %s\n",
        caseName({c, 0}).c_str(), found, truthHeard, worstMs, falseHits, bleedHeard, r.hitDb - r.betweenDb,
        r.clearHits ? "clear" : "not clear");
    // Keeps the ratios below meaningful. With 8 true hits the 95 % limit is 7.6, so all 8 must be
    // found; with 20 it is 19, so one may be missed.
    ASSERT_GE(truthHeard, 8);
    EXPECT_GE(found, 0.95 * truthHeard);
    // With fewer than 50 bleed hits heard the limit stays below 1, so not a single false hit is
    // accepted.
    EXPECT_LE(falseHits, 0.02 * bleedHeard);
    EXPECT_TRUE(r.clearHits);
}

// Renders the track (as a stereo pair of the mono) through the anti-bleed.
std::vector<float> render(const std::vector<float>& mono, double rate, const keq::AntiBleed::Params& p,
                          const std::vector<float>* sidechain = nullptr)
{
    keq::AntiBleed ab;
    ab.prepare(rate);
    std::vector<float> l = mono, r = mono;
    // Feeds the processor in blocks as a host would, overwriting both copies in place; 1000
    // samples go through as 256, 256, 256 and 232.
    for (std::size_t at = 0; at < l.size(); at += 256)
    {
        const int n = (int) std::min<std::size_t>(256, l.size() - at);
        // The sidechain is read at the same offsets as the track, so it must be at least as long.
        // One pointer serves both channels.
        const float* sc = sidechain != nullptr ? sidechain->data() + at : nullptr;
        ab.process(l.data() + at, r.data() + at, n, sc, sc, p);
    }
    return l;
}

keq::AntiBleed::Params paramsOf(const keq::AntiBleedProposal& p, double rate)
{
    keq::AntiBleed::Params a;
    a.on = true;
    a.detLo = p.detLo;
    a.detHi = p.detHi;
    a.zoneLo = p.zoneLo;
    a.zoneHi = p.zoneHi;
    a.thrDb = p.thrDb;
    a.rangeDb = p.rangeDb;
    a.holdMs = p.holdMs;
    a.relMs = p.relMs;
    a.mode = p.sidechain ? 1 : 0;
    a.scThrDb = p.scThrDb;
    static const int lookMs[] = {0, 2, 5, 10};
    // lookIndex must lie between 0 and 3. Index 2 means 5 ms, which is 240 samples at 48 kHz.
    a.lookSamples = (int) std::lround(lookMs[p.lookIndex] * 0.001 * rate);
    return a;
}

double energyOver(const std::vector<float>& x, std::size_t from, std::size_t to)
{
    double e = 0.0;
    // The end is clamped to the signal, and a range starting past it gives zero.
    for (std::size_t i = from; i < std::min(to, x.size()); ++i)
        e += (double) x[i] * x[i];
    return e;
}

// The largest power of a window sliding over [from, from + span), in dB.
double powerPeakDb(const std::vector<float>& x, std::size_t from, std::size_t span, std::size_t window)
{
    double best = 0.0;
    // Windows overlap by three quarters and must fit whole into the span. For a 50 ms span and a
    // 20 ms window they start at 0, 5 and so on up to 30 ms, seven in all. A window under 4
    // samples would make the step zero.
    for (std::size_t at = from; at + window <= std::min(from + span, x.size()); at += window / 4)
        best = std::max(best, energyOver(x, at, at + window) / (double) window);
    // The tiny offset keeps the logarithm finite: silence, or a span too short for one window,
    // reads as -300 dB.
    return 10.0 * std::log10(best + 1e-30);
}

TEST_P(DrumListenRecordings, LearnedAntiBleedKeepsTheHitsAndLowersTheBleed)
{
    const auto& c = GetParam();
    const auto r =
        keq::listenToDrums(track.mono.data(), track.mono.size(), track.rate, nullptr, c.detLo, c.detHi);
    const auto& p = r.proposal;
    ASSERT_TRUE(p.valid);
    std::printf(
        "  %-24s strumento %g-%g Hz, zona %g-%g Hz, soglia %.1f dB, riduzione %.0f dB, tenuta %.0f ms, "
        "rilascio %.0f ms\n",
        caseName({c, 0}).c_str(), p.detLo, p.detHi, p.zoneLo, p.zoneHi, p.thrDb, p.rangeDb, p.holdMs,
        p.relMs);
    const auto params = paramsOf(p, track.rate);
    const auto out = render(track.mono, track.rate, params);
    // The zone split's all-pass phase alone reshapes a hit's waveform, so
    // sample peaks are compared with the same split that never ducks.
    auto open = params;
    open.rangeDb = 0.0f;
    const auto split = render(track.mono, track.rate, open);
    const std::size_t delay = (std::size_t) params.lookSamples;
    const auto ms = [&](double v) { return (std::size_t)(v * 0.001 * track.rate); };

    // Own hits: the peak of the first 50 ms of every hit, as samples against
    // the split alone and as 20 ms power against the input.
    double worstPeak = 0.0, worstPower = 0.0;
    for (int t : track.own)
    {
        const auto from = (std::size_t) t + delay;
        // Both signals went through the same look-ahead, so one start position serves both; the
        // power check below reads the input without the delay.
        const float before = keq::peakDbOver(split.data(), split.size(), from, from + ms(50));
        const float after = keq::peakDbOver(out.data(), out.size(), from, from + ms(50));
        worstPeak = std::max(worstPeak, (double) std::fabs(after - before));
        worstPower =
            std::max(worstPower, std::fabs(powerPeakDb(out, from, ms(50), ms(20)) -
                                           powerPeakDb(track.mono, (std::size_t) t, ms(50), ms(20))));
    }

    // Bleed between hits, from an octave above the zone's lower edge up.
    const double hi = p.zoneHi >= 19000.0f ? 1.0e6 : p.zoneHi;
    // A zone reaching 19 kHz or more is measured with its upper edge at 1 MHz, far above the audio
    // range, so nothing at the top is left out.
    const auto inZone = keq::bandSignal(track.mono.data(), track.mono.size(), track.rate, 2.0 * p.zoneLo, hi);
    const auto outZone = keq::bandSignal(out.data(), out.size(), track.rate, 2.0 * p.zoneLo, hi);
    double eIn = 0.0, eOut = 0.0;
    int windows = 0;
    for (int b : track.bleed)
    {
        if (!clearOfOwnHits(track.own, b, (int) ms(150), (int) ms(60)))
            continue;
        // Energies are summed over all gaps before the ratio is taken, so loud bleed hits weigh
        // more than quiet ones.
        eIn += energyOver(inZone, (std::size_t) b, (std::size_t) b + ms(60));
        eOut += energyOver(outZone, (std::size_t) b + delay, (std::size_t) b + delay + ms(60));
        ++windows;
    }
    ASSERT_GT(windows, 4);
    // The 12 dB asked for below mean that the bleed keeps about one sixteenth of its energy.
    const double fall = 10.0 * std::log10(eIn / (eOut + 1e-30));
    std::printf("  %-24s own peaks within %.2f dB (power %.2f dB), bleed falls %.1f dB over %d gaps\n",
                caseName({c, 0}).c_str(), worstPeak, worstPower, fall, windows);
    EXPECT_LE(worstPeak, 1.0);
    EXPECT_LE(worstPower, 1.0);
    EXPECT_GE(fall, 12.0);
}

// A ride on every eighth leaves a sidechain of it no gaps to find, so this
// runs on the kick and snare microphones.
class DrumListenSidechain : public DrumListenRecordings
{
};

TEST_P(DrumListenSidechain, TheBleedGapsAreTheSidechainsHits)
{
    const auto& c = GetParam();
    const auto r = keq::listenToDrums(track.mono.data(), track.mono.size(), track.rate,
                                      track.sidechain.data(), c.detLo, c.detHi);
    const auto& p = r.proposal;
    ASSERT_TRUE(p.valid);
    EXPECT_TRUE(p.sidechain);
    ASSERT_FALSE(r.sidechainHits.empty());
    // Every bleed peak sits on a hit of the sidechain, and the sidechain's
    // quietest hit clears its threshold.
    for (const auto& b : r.bleed)
        EXPECT_TRUE(std::any_of(r.sidechainHits.begin(), r.sidechainHits.end(),
                                [&](const keq::Onset& h) { return h.at == b.at; }));
    // Starting at 0 dB means that peaks above full scale cannot raise the bound which the
    // threshold has to stay under.
    float quietest = 0.0f;
    for (const auto& h : r.sidechainHits)
        quietest = std::min(quietest, h.peakDb);
    EXPECT_LT(p.scThrDb, quietest);

    const auto params = paramsOf(p, track.rate);
    const auto out = render(track.mono, track.rate, params, &track.sidechain);
    const std::size_t delay = (std::size_t) params.lookSamples;
    const auto ms = [&](double v) { return (std::size_t)(v * 0.001 * track.rate); };
    const double hi = p.zoneHi >= 19000.0f ? 1.0e6 : p.zoneHi;
    const auto inZone = keq::bandSignal(track.mono.data(), track.mono.size(), track.rate, 2.0 * p.zoneLo, hi);
    const auto outZone = keq::bandSignal(out.data(), out.size(), track.rate, 2.0 * p.zoneLo, hi);
    double eIn = 0.0, eOut = 0.0;
    // The gaps come from the hits found in the sidechain, not from the known bleed positions used
    // in the test above.
    for (const auto& h : r.sidechainHits)
    {
        const int b = (int) h.at;
        if (!clearOfOwnHits(track.own, b, (int) ms(150), (int) ms(60)))
            continue;
        eIn += energyOver(inZone, (std::size_t) b, (std::size_t) b + ms(60));
        eOut += energyOver(outZone, (std::size_t) b + delay, (std::size_t) b + delay + ms(60));
    }
    // If no hit were clear of the own ones, eIn would be 0 and the fall minus infinity, so the
    // check below fails instead of passing on nothing.
    const double fall = 10.0 * std::log10(eIn / (eOut + 1e-30));
    std::printf("  %-24s sidechain: %zu hits, soglia SC %.0f dB, zona %g-%g Hz, its bleed falls %.1f dB\n",
                caseName({c, 0}).c_str(), r.sidechainHits.size(), p.scThrDb, p.zoneLo, p.zoneHi, fall);
    EXPECT_GE(fall, 12.0);
}

const Case cases[] = {
    {"kick", 90, -20, 40, 100},   {"kick", 140, -20, 40, 100},   {"kick", 90, -10, 40, 100},
    {"kick", 140, -10, 40, 100},  {"snare", 90, -20, 170, 350},  {"snare", 140, -20, 170, 350},
    {"snare", 90, -10, 170, 350}, {"snare", 140, -10, 170, 350}, {"tom", 90, -20, 60, 160},
    {"tom", 140, -20, 60, 160},   {"tom", 90, -10, 60, 160},     {"tom", 140, -10, 60, 160},
};
INSTANTIATE_TEST_SUITE_P(Mics, DrumListenRecordings, ::testing::ValuesIn(cases), caseName);
// Takes the first eight rows, which are the kick and snare ones. Rows added to the table must keep
// the toms last, or this count has to change.
INSTANTIATE_TEST_SUITE_P(Mics, DrumListenSidechain, ::testing::ValuesIn(cases, cases + 8), caseName);
} // namespace

namespace
{
void printSuggestions(const char* what, const std::vector<keq::Suggestion>& list)
{
    std::printf("  %s:", what);
    for (const auto& s : list)
        std::printf(" %s %.0f Hz %+.1f dB;", s.label.c_str(), s.freq, s.gain);
    std::printf("\n");
}

// Same corrections: the same kinds in the same order, each within a sixth of
// an octave and 1.5 dB.
bool sameBands(const std::vector<keq::Suggestion>& a, const std::vector<keq::Suggestion>& b)
{
    if (a.size() != b.size())
        return false;
    // Bands are paired by position. A sixth of an octave is a factor of about 1.12, so 100 Hz
    // matches 112 Hz but not 113 Hz.
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i].label != b[i].label || std::fabs(std::log2(a[i].freq / b[i].freq)) > 1.0 / 6.0 ||
            std::fabs(a[i].gain - b[i].gain) > 1.5f)
            return false;
    return true;
}

TEST(DrumListenAuto, HitsChangeTheCorrectionOnlyWhereThereIsBleed)
{
    if (!drumfixture::kitFolder().isDirectory())
        GTEST_SKIP() << "*** install hydrogen-drumkits to run the drum listen on real drums ***";
    struct Row
    {
        const char* name;
        bool bleed;
    };
    for (const Row row : {Row{"loud bleed", true}, Row{"no bleed", false}})
    {
        SCOPED_TRACE(row.name);
        drumtracks::Track t;
        // Stays empty in the row without bleed, so that track holds the kick alone.
        std::vector<drumtracks::Part> bleeds;
        if (row.bleed)
            bleeds = {{"Snare-3.wav", {2, 6}}, {"HiHatClosed-3.wav", {0, 1, 2, 3, 4, 5, 6, 7}}};
        ASSERT_TRUE(drumtracks::make(t, "kick", {"Kick-3.wav", {0, 3, 4}}, bleeds, 120, -6.0f));
        const auto r = keq::listenToDrums(t.mono.data(), t.mono.size(), t.rate, nullptr, 40, 100);
        ASSERT_TRUE(r.clearHits);
        const auto fromHits = keq::analyse(r.analysisSpectrum(), t.rate, keq::targetBilanciato, 8);
        const auto fromAll = keq::analyse(r.spectra.whole, t.rate, keq::targetBilanciato, 8);
        printSuggestions(row.bleed ? "loud bleed, hits" : "no bleed, hits", fromHits);
        printSuggestions(row.bleed ? "loud bleed, all " : "no bleed, all ", fromAll);
        // Checks both directions: with loud bleed the two corrections must differ, and without it
        // they must agree. A listen that ignored its hits would fail the first row.
        EXPECT_EQ(sameBands(fromHits, fromAll), !row.bleed);
    }
}

TEST(DrumListenAuto, AHeldBassLineHasNoHits)
{
    // A bass-like tone: a sawtooth fading in over 20 ms, then changing note
    // every half second with a dip to -4 dB and back, never decaying.
    const double rate = 48000.0;
    std::vector<float> x((std::size_t)(12 * rate));
    const double notes[] = {41.2, 55.0, 49.0, 61.7};
    double phase = 0.0;
    for (std::size_t i = 0; i < x.size(); ++i)
    {
        const double t = (double) i / rate;
        const int note = (int) (t / 0.5) % 4;
        const double inNote = std::fmod(t, 0.5);
        // Later notes start at 0.6 of full level, about -4.4 dB, and are back at full after 8 ms;
        // only the very first rises from silence over 20 ms.
        const double level = 0.5 * std::min(1.0, inNote / 0.02 + (t < 0.5 ? 0.0 : 0.6));
        // The phase is accumulated and not computed from t, so a change of note bends the pitch
        // without adding a jump to the waveform.
        phase += notes[note] / rate;
        phase -= std::floor(phase);
        x[i] = (float) (level * (2.0 * phase - 1.0));
    }
    const auto r = keq::listenToDrums(x.data(), x.size(), rate, nullptr, 40, 100);
    EXPECT_TRUE(r.hits.empty()) << r.hits.size() << " hits claimed"
                                << (r.hits.empty() ? 0.0 : r.hits[0].at / rate) << " "
                                << (r.hits.empty() ? 0.0f : r.hits[0].peakDb);
    EXPECT_FALSE(r.clearHits);
    EXPECT_FALSE(r.proposal.valid);
    // Finding no hits must not stop the capture: at least 8 of the 12 seconds still have to be
    // counted.
    EXPECT_GE(r.spectra.capturedSec, 8.0);
}
} // namespace
