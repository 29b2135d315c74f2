/*
 * Checks the spectrum match from its bare functions up to the processor's state and the
 * command-line tool. A track and a reference are each listened to and turned into a curve, the two
 * curves give a target correction, and bands are fitted to that target. The end-to-end test then
 * plays the track through a processor carrying those bands and compares third-octave levels with
 * the reference. Most references are made here from the track itself with separately written
 * filters, so the right correction is known beforehand. Tests built on the drum loop skip when the
 * kit is not installed.
 */
#include "analysis/Match.h"
#include "analysis/DrumListen.h"
#include "dsp/Maths.h"
#include "presets/PresetFiles.h"
#include "processor/AutoBands.h"
#include "processor/EQProcessor.h"
#include "processor/MatchReference.h"
#include "processor/Params.h"
#include "support/DrumTracks.h"
#include "support/HostBlocks.h"
#include "support/RenderTool.h"

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <random>

namespace
{
using keq::pi;
// The snare row's detector band: where a snare's hits are found.
constexpr double detLo = 170.0, detHi = 350.0;

// A second-order section in transposed direct form II, with coefficients already divided by a0.
// Building it from five values leaves z1 and z2 at zero. They carry the signal's past, so one
// object serves one signal.
struct Biquad
{
    double b0, b1, b2, a1, a2;
    double z1 = 0.0, z2 = 0.0;
    double run(double x)
    {
        const double y = b0 * x + z1;
        // z1 needs the z2 of the previous sample, so it must be updated before z2 is overwritten.
        z1 = b1 * x - a1 * y + z2;
        z2 = b2 * x - a2 * y;
        return y;
    }
};

// The textbook peaking and high-shelf sections, none of the plug-in's own
// designs: the match has to find a curve it did not make.
Biquad peaking(double fs, double f, double db, double q)
{
    // A is the square root of the linear gain, because boost and cut share it between numerator
    // and denominator: for 6 dB A is 1.41, and the gain at the centre is A * A = 2.0. At 0 dB A is
    // 1, both halves are equal and the section passes the signal unchanged.
    const double A = std::pow(10.0, db / 40.0), w = 2.0 * pi * f / fs, alpha = std::sin(w) / (2.0 * q);
    const double a0 = 1.0 + alpha / A;
    return {(1.0 + alpha * A) / a0, -2.0 * std::cos(w) / a0, (1.0 - alpha * A) / a0, -2.0 * std::cos(w) / a0,
            (1.0 - alpha / A) / a0};
}

Biquad highShelf(double fs, double f, double db)
{
    const double A = std::pow(10.0, db / 40.0), w = 2.0 * pi * f / fs, c = std::cos(w);
    // The factor sqrt(2) is the shelf slope of 1, the steepest without a bump. The gain is 1 at
    // DC, A * A at the top, and half the decibels at f itself: 2 of the 4 dB at 6 kHz in knownEq.
    const double alpha = std::sin(w) / 2.0 * std::sqrt(2.0);
    const double s = 2.0 * std::sqrt(A) * alpha;
    const double a0 = (A + 1.0) - (A - 1.0) * c + s;
    return {A * ((A + 1.0) + (A - 1.0) * c + s) / a0, -2.0 * A * ((A - 1.0) + (A + 1.0) * c) / a0,
            A * ((A + 1.0) + (A - 1.0) * c - s) / a0, 2.0 * ((A - 1.0) - (A + 1.0) * c) / a0,
            ((A + 1.0) - (A - 1.0) * c - s) / a0};
}

// +6 dB at 200 Hz, -5 dB at 2.5 kHz (both Q 1), +4 dB above 6 kHz.
std::vector<float> knownEq(const std::vector<float>& x, double fs)
{
    // Built anew on each call, so no filter memory passes from one signal to the next.
    Biquad stages[] = {peaking(fs, 200.0, 6.0, 1.0), peaking(fs, 2500.0, -5.0, 1.0),
                       highShelf(fs, 6000.0, 4.0)};
    std::vector<float> y(x.size());
    for (std::size_t i = 0; i < x.size(); ++i)
    {
        double v = x[i];
        for (auto& s : stages)
            v = s.run(v);
        y[i] = (float) v;
    }
    return y;
}

// The curve the match is fitted from, taken from the listen's matchSpectrum. thirdOctaves reads
// the whole average of the same kind of listen, so a result is judged by a different spectrum from
// the one it was fitted to.
std::vector<float> trackCurve(const std::vector<float>& mono, double fs)
{
    const auto drums = keq::listenToDrums(mono.data(), mono.size(), fs, nullptr, detLo, detHi, 8.0,
                                          keq::customInstrument, false);
    return keq::matchCurve(drums.matchSpectrum(), fs);
}

// Uses the same detector band as trackCurve, so that hits are looked for in the same range on both
// sides of the comparison.
keq::ReferenceListen reference(const std::vector<float>& mono, double fs)
{
    return keq::listenToReference(mono.data(), mono.size(), fs, detLo, detHi);
}

// The track through the processor with the bands written as AUTO bands at
// the given weight.
std::vector<float> process(const std::vector<float>& mono, double fs,
                           const std::vector<keq::Suggestion>& bands, float amountPercent)
{
    // A new processor for each call, so neither bands nor filter memory remain from an earlier
    // run.
    EQProcessor p;
    p.prepareToPlay(fs, 512);
    Params params(p);
    autobands::writeAutoBands(params, bands, keq::numBands);
    auto* amount = p.apvts.getParameter("autoamt");
    // Hosts set parameters on a 0 to 1 scale, so the percentage has to go through the parameter's
    // own range first.
    amount->setValueNotifyingHost(amount->convertTo0to1(amountPercent));
    std::vector<float> left(mono), right(mono);
    for (std::size_t at = 0; at < mono.size(); at += 512)
    {
        // The last block may be shorter: 1300 samples are played as 512, 512 and 276.
        const int n = (int) std::min<std::size_t>(512, mono.size() - at);
        testsupport::processBlock(p, left.data() + at, right.data() + at, n);
    }
    for (std::size_t i = 0; i < mono.size(); ++i)
        left[i] = 0.5f * (left[i] + right[i]);
    return left;
}

// Third-octave levels from 100 Hz to 10 kHz of the listen's whole average.
std::vector<double> thirdOctaves(const std::vector<float>& mono, double fs)
{
    const auto drums = keq::listenToDrums(mono.data(), mono.size(), fs, nullptr, detLo, detHi, 8.0,
                                          keq::customInstrument, false);
    const auto& s = drums.spectra.whole;
    std::vector<double> out;
    // 21 bands, three to the octave: k = 3 is 200 Hz and k = 20 is about 10.16 kHz. The edges lie
    // a sixth of an octave either side, 89 to 112 Hz for the first, so neighbours meet without
    // overlapping.
    for (int k = 0; k <= 20; ++k)
    {
        const double fc = 100.0 * std::pow(2.0, k / 3.0);
        out.push_back(keq::bandLevelDb(s, fs, fc * std::pow(2.0, -1.0 / 6.0), fc * std::pow(2.0, 1.0 / 6.0)));
    }
    return out;
}

// The largest difference of two level lists once their means are matched.
double worstAfterLevelMatch(const std::vector<double>& a, const std::vector<double>& b, int* at = nullptr)
{
    double mean = 0.0;
    for (std::size_t i = 0; i < a.size(); ++i)
        mean += a[i] - b[i];
    mean /= (double) a.size();
    double worst = 0.0;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::abs(a[i] - b[i] - mean) > worst)
        {
            worst = std::abs(a[i] - b[i] - mean);
            if (at != nullptr)
                *at = (int) i;
        }
    return worst;
}

// The snare on the eighths 2, 5 and 6 of each bar; with bleed, the kick and
// the hi-hat on the eighths between its hits, bleedDb under their own level.
bool snareLoop(drumtracks::Track& t, float bleedDb)
{
    // Any level below -100 dB means no bleed at all: the callers pass -200 for the clean loop, and
    // the other instruments are then left out rather than mixed in very quietly.
    if (bleedDb < -100.0f)
        return drumtracks::make(t, "snare", {"Snare-3.wav", {2, 5, 6}}, {}, 100.0, 0.0f);
    // Neither bleeding part uses the eighths 2, 5 or 6, so no kick or hi-hat starts together with
    // a snare hit.
    return drumtracks::make(t, "snare", {"Snare-3.wav", {2, 5, 6}},
                            {{"Kick-3.wav", {0, 3, 4}}, {"HiHatClosed-3.wav", {0, 1, 3, 4, 7}}}, 100.0,
                            bleedDb);
}
} // namespace

TEST(Match, ASnareLoopMatchedToItselfThroughAKnownEqComesOutAsTheReference)
{
    drumtracks::Track t;
    if (!snareLoop(t, -200.0f))
        GTEST_SKIP() << "the ForzeeStereo kit (hydrogen-drumkits) is not installed";
    const auto ref = knownEq(t.mono, t.rate);
    const auto r = reference(ref, t.rate);
    ASSERT_EQ(r.outcome, keq::ReferenceListen::ok);

    // The track comes first and the reference second: the target is what has to be added to the
    // track to reach the reference. Swapped, the bands would double the difference instead of
    // closing it.
    const auto target = keq::matchTarget(trackCurve(t.mono, t.rate), r.curve);
    const auto bands = keq::fitTarget(target, t.rate, keq::numBands);
    ASSERT_FALSE(bands.empty());
    for (const auto& b : bands)
    {
        EXPECT_LE(std::abs(b.gain), keq::matchLimitDb) << b.freq;
        EXPECT_EQ(b.label, "abbina");
    }

    const auto matched = process(t.mono, t.rate, bands, 100.0f);
    // Stays -1 if no third octave differs at all; otherwise it names the worst one for the failure
    // message.
    int at = -1;
    const double worst = worstAfterLevelMatch(thirdOctaves(matched, t.rate), thirdOctaves(ref, t.rate), &at);
    EXPECT_LE(worst, 1.5) << "third octave at " << 100.0 * std::pow(2.0, at / 3.0) << " Hz";

    // "QUANTITÀ" scales the match: at 0 % the track stays as it was.
    const auto untouched = process(t.mono, t.rate, bands, 0.0f);
    // Compared with the track and not with the reference: at 0 % the bands are still written, but
    // they must not be heard.
    EXPECT_LT(worstAfterLevelMatch(thirdOctaves(untouched, t.rate), thirdOctaves(t.mono, t.rate)), 0.05);
}

TEST(Match, ATrackMatchedToItselfGetsNoBandsAtAnyRate)
{
    drumtracks::Track t;
    if (!snareLoop(t, -15.0f))
        GTEST_SKIP() << "the ForzeeStereo kit (hydrogen-drumkits) is not installed";
    // A curve against itself differs by nothing at any point, so the zeros below can be exact. The
    // later checks go through separate listens, where small differences are allowed as long as
    // they give no bands.
    const auto own = trackCurve(t.mono, t.rate);
    const auto same = keq::matchTarget(own, own);
    for (float v : same)
        EXPECT_EQ(v, 0.0f);
    EXPECT_TRUE(keq::fitTarget(same, t.rate, keq::numBands).empty());
    // As a reference, heard as the listen hears a track.
    const auto r = reference(t.mono, t.rate);
    ASSERT_EQ(r.outcome, keq::ReferenceListen::ok);
    EXPECT_TRUE(keq::fitTarget(keq::matchTarget(own, r.curve), t.rate, keq::numBands).empty());

    // The same loop taken at 44.1 kHz as the reference of the 48 kHz track.
    const double rate = 44100.0;
    // One second of the track, 48000 samples, becomes 44100.
    std::vector<float> resampled((std::size_t)((double) t.mono.size() * rate / t.rate));
    juce::WindowedSincInterpolator sinc;
    // The ratio is input samples per output sample, 48000 / 44100 = 1.088, and the count is that
    // of the output. The inverse would shift the pitch the wrong way.
    sinc.process(t.rate / rate, t.mono.data(), resampled.data(), (int) resampled.size());
    const auto other = reference(resampled, rate);
    ASSERT_EQ(other.outcome, keq::ReferenceListen::ok);
    const auto across = keq::matchTarget(own, other.curve);
    // matchFreq takes no sample rate, so point k is the same frequency in both curves and they can
    // be compared directly. The extremes are left out of the 1 dB check, but the fit below still
    // sees the whole curve and has to find nothing worth a band.
    for (int k = 0; k < keq::matchPoints; ++k)
        if (keq::matchFreq(k) >= 40.0 && keq::matchFreq(k) <= 16000.0)
        {
            EXPECT_LE(std::abs(across[(size_t) k]), 1.0f) << keq::matchFreq(k) << " Hz";
        }
    EXPECT_TRUE(keq::fitTarget(across, t.rate, keq::numBands).empty());
}

// The match listens to the hits: a snare with the kick and hi-hat bleeding
// in between its hits asks for the correction the clean one asks for.
TEST(Match, TheCorrectionFollowsTheHitsNotTheBleedBetweenThem)
{
    drumtracks::Track clean, bleeding;
    if (!snareLoop(clean, -200.0f) || !snareLoop(bleeding, -12.0f))
        GTEST_SKIP() << "the ForzeeStereo kit (hydrogen-drumkits) is not installed";
    // Both tracks are matched to this one reference, made from the clean loop, so a difference
    // between a and b can come only from the bleed.
    const auto r = reference(knownEq(clean.mono, clean.rate), clean.rate);
    ASSERT_EQ(r.outcome, keq::ReferenceListen::ok);
    const auto a = keq::matchTarget(trackCurve(clean.mono, clean.rate), r.curve);
    const auto b = keq::matchTarget(trackCurve(bleeding.mono, bleeding.rate), r.curve);
    for (int k = 0; k < keq::matchPoints; ++k)
        if (keq::matchFreq(k) >= 100.0 && keq::matchFreq(k) <= 10000.0)
        {
            EXPECT_NEAR(a[(size_t) k], b[(size_t) k], 1.0f) << keq::matchFreq(k) << " Hz";
        }
}

TEST(Match, AReferenceWithoutSoundOrHitsIsRefused)
{
    const double fs = 48000.0;
    std::vector<float> silence((std::size_t)(3 * fs), 0.0f);
    EXPECT_EQ(reference(silence, fs).outcome, keq::ReferenceListen::silent);
    // A constant of 1e-5 is -100 dB from full scale. It is not zero, so looking for exact zeros
    // would not be enough to refuse it.
    std::vector<float> whisper(silence.size(), 1e-5f);
    EXPECT_EQ(reference(whisper, fs).outcome, keq::ReferenceListen::silent) << "under the capture gate";

    // A steady hum (faded in, as a recording of one starts) has sound but no hit.
    std::vector<float> hum(silence.size());
    // The ramp lasts half a second. Started at full level, the hum would open with a jump that
    // resembles a hit.
    for (std::size_t i = 0; i < hum.size(); ++i)
        hum[i] = 0.3f * (float) (std::sin(2.0 * pi * 220.0 * (double) i / fs) *
                                 std::min(1.0, (double) i / (0.5 * fs)));
    EXPECT_EQ(reference(hum, fs).outcome, keq::ReferenceListen::noHits);

    // No samples at all must be answered like silence, without reading through the null pointer.
    EXPECT_EQ(keq::listenToReference(nullptr, 0, fs, detLo, detHi).outcome, keq::ReferenceListen::silent);
    // The same hum gave noHits at a real rate, so the different answer here comes from the rate
    // alone. A NaN makes every ordered comparison false, so a plain "rate <= 0" test would let it
    // through.
    EXPECT_EQ(reference(hum, std::nan("")).outcome, keq::ReferenceListen::silent);
}

TEST(Match, ASingleHitIsAReference)
{
    drumtracks::Track t;
    if (!snareLoop(t, -200.0f))
        GTEST_SKIP() << "the ForzeeStereo kit (hydrogen-drumkits) is not installed";
    juce::AudioBuffer<float> hit;
    double rate = 0.0;
    ASSERT_TRUE(drumfixture::load(drumfixture::kitFolder().getChildFile("Snare-3.wav"), hit, rate));
    std::vector<float> mono((std::size_t) hit.getNumSamples());
    // The sample is read as stereo and averaged to mono, the form the listen takes.
    for (int i = 0; i < hit.getNumSamples(); ++i)
        mono[(size_t) i] = 0.5f * (hit.getSample(0, i) + hit.getSample(1, i));
    const auto r = reference(mono, rate);
    // The hit keeps the rate of its own file. The curves can still be compared, since their points
    // are fixed frequencies.
    ASSERT_EQ(r.outcome, keq::ReferenceListen::ok);
    EXPECT_EQ(r.hits, 1);
    // The loop is made of that hit: there is little to correct.
    const auto target = keq::matchTarget(trackCurve(t.mono, t.rate), r.curve);
    for (int k = 0; k < keq::matchPoints; ++k)
        if (keq::matchFreq(k) >= 100.0 && keq::matchFreq(k) <= 10000.0)
        {
            EXPECT_LE(std::abs(target[(size_t) k]), 3.0f) << keq::matchFreq(k) << " Hz";
        }
}

TEST(Match, TheTargetIsLimitedAndLeftAloneWhereEitherSpectrumIsFaint)
{
    // Two flat curves at -20 dB, so each point changed below stands out alone against its
    // neighbours.
    std::vector<float> track((size_t) keq::matchPoints, -20.0f), ref = track;
    ref[30] = 0.0f;      // 20 dB over: limited to 9
    ref[60] = -45.0f;    // the track is fine there, the reference 25 dB under... but within 40 of its peak
    ref[90] = -70.0f;    // more than 40 dB under the reference's peak: no correction
    track[100] = -80.0f; // more than 40 dB under the track's peak
    ref[120] = keq::matchAbsent;
    const auto t = keq::matchTarget(track, ref);
    EXPECT_NEAR(t[30], keq::matchLimitDb, 1e-4);
    EXPECT_NEAR(t[60], -keq::matchLimitDb, 1e-4);
    // The three zeros are exact: a point left alone does not receive the level offset either,
    // unlike the unchanged points compared below.
    EXPECT_EQ(t[90], 0.0f);
    EXPECT_EQ(t[100], 0.0f);
    EXPECT_EQ(t[120], 0.0f);
    // These two points are equal in both curves, yet the test asks that they agree with each
    // other, not that they are zero: the changed points may move the common level.
    EXPECT_NEAR(t[10], t[50], 1e-4) << "every other point by the same level offset";

    // Curves the match cannot use give no correction, never garbage.
    EXPECT_EQ(keq::matchTarget({}, ref), std::vector<float>((size_t) keq::matchPoints, 0.0f));
    std::vector<float> nan((size_t) keq::matchPoints, std::nanf(""));
    EXPECT_EQ(keq::matchTarget(nan, ref), std::vector<float>((size_t) keq::matchPoints, 0.0f));
    // fitTarget is given the NaN curve directly, because it has to reject one by itself and not
    // rely on matchTarget having turned it into zeros.
    EXPECT_TRUE(keq::fitTarget(nan, 48000.0, 8).empty());
    EXPECT_TRUE(keq::fitTarget(t, 48000.0, 0).empty());
    // Two is an upper bound: the target has corrections to fit, but fewer bands are accepted.
    EXPECT_LE(keq::fitTarget(t, 48000.0, 2).size(), 2u);
}

// The reference travels in the state and in sounds as a child of the tree:
// recalled whole, replaced by a new choice, absent from older states.
TEST(Match, TheReferenceIsKeptInTheStateAndRecalled)
{
    EQProcessor p;
    std::vector<float> curve((size_t) keq::matchPoints, -30.0f);
    // One absent point among ordinary levels, because the marker has to come back from the saved
    // text exactly as it went in.
    curve[120] = keq::matchAbsent;
    std::vector<float> target((size_t) keq::matchPoints, 1.5f);
    // The empty target is a reference chosen but not yet listened with. The second write must
    // replace this child, not add another beside it.
    matchref::write(p.apvts.state, {"rullante.wav", curve, {}});
    matchref::write(p.apvts.state, {"secondo.wav", curve, target});
    int children = 0;
    for (const auto& c : p.apvts.state)
        children += c.hasType(matchref::treeType) ? 1 : 0;
    EXPECT_EQ(children, 1) << "one reference at most";

    juce::MemoryBlock session, sound;
    p.getStateInformation(session);
    p.getCurrentProgramStateInformation(sound);
    // Both kinds of saved data are loaded through setStateInformation, each into a new processor,
    // so nothing can be left over from p.
    for (const auto* blob : {&session, &sound})
    {
        EQProcessor q;
        q.setStateInformation(blob->getData(), (int) blob->getSize());
        matchref::Reference r;
        ASSERT_TRUE(matchref::read(q.apvts.state, r));
        EXPECT_EQ(r.name, "secondo.wav");
        EXPECT_EQ(r.curve, curve);
        EXPECT_EQ(r.target, target);
    }

    // A state saved before: loading it leaves no reference behind.
    EQProcessor old;
    juce::MemoryBlock plain;
    old.getStateInformation(plain);
    // p still holds the reference written above, so this fails if loading merges into the old tree
    // instead of replacing it.
    p.setStateInformation(plain.getData(), (int) plain.getSize());
    EXPECT_FALSE(matchref::present(p.apvts.state));

    // A hand-edited child is as good as none.
    for (const char* text : {"", "1 2 3", "nan", "x"})
    {
        juce::ValueTree state("KessoMorvaneEQ"), child(matchref::treeType);
        juce::String curveText = text;
        // Compared as juce::String, because == between two char pointers would compare addresses
        // and not text.
        if (juce::String(text) == "nan" || juce::String(text) == "x")
            curveText = matchref::encode(curve).replaceFirstOccurrenceOf("-30.0", text);
        child.setProperty("curve", curveText, nullptr);
        state.appendChild(child, nullptr);
        EXPECT_FALSE(matchref::present(state)) << text;
    }
}

namespace
{
// The base class supplies the scratch folder `dir`; this adds writing mono test files into it, at
// a rate chosen for each file.
class MatchTool : public testsupport::RenderScratch
{
  protected:
    MatchTool() : RenderScratch("kesso-match-test-") {}

    juce::File write(const char* name, const std::vector<float>& mono, double rate)
    {
        const auto f = dir.getChildFile(name);
        juce::AudioBuffer<float> b(1, (int) mono.size());
        b.copyFrom(0, 0, mono.data(), (int) mono.size());
        juce::WavAudioFormat wav;
        // The stream stays owned here until the writer exists, then passes to it. The writer goes
        // at the end of the function, which completes and closes the file before the tool is run
        // on it.
        auto stream = std::make_unique<juce::FileOutputStream>(f);
        std::unique_ptr<juce::AudioFormatWriter> w(wav.createWriterFor(stream.get(), rate, 1, 24, {}, 0));
        if (w == nullptr)
            return {};
        stream.release();
        w->writeFromAudioSampleBuffer(b, 0, b.getNumSamples());
        return f;
    }
};
} // namespace

// analyse --reference prints the bands, keeps the reference in the sound it
// writes, takes a reference at another rate and refuses one with nothing to match.
TEST_F(MatchTool, AnalyseMatchesToAReferenceAndWritesIt)
{
    using testsupport::runTool;
    drumtracks::Track t;
    if (!snareLoop(t, -200.0f))
        GTEST_SKIP() << "the ForzeeStereo kit (hydrogen-drumkits) is not installed";
    const auto track = write("snare.wav", t.mono, t.rate);
    const auto eqd = knownEq(t.mono, t.rate);
    // The reference is brought to 44.1 kHz while the track keeps its own rate, so the tool has to
    // match across rates.
    std::vector<float> ref44((std::size_t)((double) eqd.size() * 44100.0 / t.rate));
    juce::WindowedSincInterpolator sinc;
    sinc.process(t.rate / 44100.0, eqd.data(), ref44.data(), (int) ref44.size());
    const auto ref = write("riferimento.wav", ref44, 44100.0);
    const auto sound = dir.getChildFile("abbinato.kessosuono");

    // The two --set values repeat detLo and detHi, so the tool looks for hits in the same band as
    // the tests above.
    const auto r = runTool({"analyse", track.getFullPathName(), "--reference", ref.getFullPathName(), "--set",
                            "ab_detlo=170", "--set", "ab_dethi=350", "--write", sound.getFullPathName()});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_TRUE(r.output.contains("target Abbina")) << r.output;
    EXPECT_TRUE(r.output.contains("reference riferimento.wav")) << r.output;
    EXPECT_TRUE(r.output.contains("abbina     Campana")) << r.output;

    EQProcessor p;
    juce::String error;
    // A sound file is XML with the encoded state as its text. The white space around it is trimmed
    // before decoding, and the result is loaded as a host would load a program.
    const auto xml = juce::XmlDocument::parse(sound);
    ASSERT_NE(xml, nullptr);
    juce::MemoryBlock state;
    ASSERT_TRUE(kessopresets::decodeState(xml->getAllSubText().trim(), state));
    p.setCurrentProgramStateInformation(state.getData(), (int) state.getSize());
    matchref::Reference stored;
    ASSERT_TRUE(matchref::read(p.apvts.state, stored));
    EXPECT_EQ(stored.name, "riferimento.wav");
    EXPECT_EQ((int) stored.target.size(), keq::matchPoints);
    // The command named no target: giving --reference is enough to select this one, and the choice
    // has to be stored with the sound.
    EXPECT_EQ((int) p.apvts.state.getProperty("target"), matchref::targetIndex);
    int autoBands = 0;
    for (int b = 0; b < keq::numBands; ++b)
        autoBands += p.currentBand(b).isAuto ? 1 : 0;
    // The reference differs from the track by three filters, so a single band would not be a real
    // match.
    EXPECT_GE(autoBands, 2);

    const auto silent = write("silenzio.wav", std::vector<float>((size_t) t.rate * 2, 0.0f), t.rate);
    const auto refused = runTool({"analyse", track.getFullPathName(), "--reference", silent.getFullPathName(),
                                  "--write", dir.getChildFile("no.kessosuono").getFullPathName()});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_TRUE(refused.output.contains("silenzio.wav is silent")) << refused.output;
    // A refusal must leave nothing behind, even though --write named a file.
    EXPECT_FALSE(dir.getChildFile("no.kessosuono").exists());

    std::vector<float> hum((size_t) t.rate * 3);
    for (std::size_t i = 0; i < hum.size(); ++i)
        hum[i] = 0.3f * (float) (std::sin(2.0 * pi * 220.0 * (double) i / t.rate) *
                                 std::min(1.0, (double) i / (0.5 * t.rate)));
    const auto humFile = write("ronzio.wav", hum, t.rate);
    const auto noHits =
        runTool({"analyse", track.getFullPathName(), "--reference", humFile.getFullPathName()});
    EXPECT_EQ(noHits.exitCode, 1);
    EXPECT_TRUE(noHits.output.contains("no hits found in the reference ronzio.wav")) << noHits.output;

    // The two contradictions: the match target without a reference, and a reference together with
    // another target. Each must fail with a message that names the option concerned.
    for (const auto& args : {juce::StringArray{"analyse", track.getFullPathName(), "--target", "Abbina"},
                             juce::StringArray{"analyse", track.getFullPathName(), "--target", "Caldo",
                                               "--reference", ref.getFullPathName()}})
    {
        const auto bad = runTool(args);
        EXPECT_EQ(bad.exitCode, 1) << args.joinIntoString(" ");
        EXPECT_TRUE(bad.output.contains("--reference")) << bad.output;
    }
}
