// AUTO "sui colpi" on drum tracks built from the recorded kits: the bleed
// that sounds inside the hit frames is left out of the own sound, so a
// microphone with bleed asks for the corrections its drum alone asks for,
// and a clean track's corrections stay as they were.

#include "DrumBleedTracks.h"

#include "analysis/Analyse.h"
#include "analysis/DrumListen.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <cmath>
#include <cstdio>

namespace
{
using namespace drumbleed;

bool kitsInstalled()
{
    return juce::File(kitRoot()).getChildFile("ForzeeStereo").isDirectory();
}

// The listen as AUTO-CORREZIONE runs it on a snare microphone: the snare
// row, on for up to 20 s until the hits are heard.
keq::DrumListen listen(const std::vector<float>& x, double rate)
{
    return keq::listenToDrums(x.data(), x.size(), rate, nullptr, 170.0, 350.0, keq::longestListenSec, 1,
                              false);
}

void print(const char* what, const std::vector<keq::Suggestion>& list)
{
    std::printf("  %-5s:", what);
    for (const auto& s : list)
        std::printf(" %s %.0f Hz %+.1f dB;", s.label.c_str(), s.freq, s.gain);
    std::printf("\n");
}

// Mean distance of two spectra in third octaves from 100 Hz to 16 kHz, once
// their levels are matched.
double distanceDb(const std::vector<float>& a, const std::vector<float>& b, double fs)
{
    std::vector<double> d;
    for (int k = 0; k <= 21; ++k)
    {
        const double fc = 100.0 * std::pow(2.0, k / 3.0), edge = std::pow(2.0, 1.0 / 6.0);
        d.push_back(keq::bandLevelDb(a, fs, fc / edge, fc * edge) -
                    keq::bandLevelDb(b, fs, fc / edge, fc * edge));
    }
    double mean = 0.0, sum = 0.0;
    for (double v : d)
        mean += v / (double) d.size();
    for (double v : d)
        sum += std::abs(v - mean) / (double) d.size();
    return sum;
}

const keq::Suggestion* find(const std::vector<keq::Suggestion>& list, const char* label, double lo, double hi)
{
    for (const auto& s : list)
        if (s.label == label && s.freq >= lo && s.freq <= hi)
            return &s;
    return nullptr;
}
} // namespace

// A snare with the hi-hat on every eighth, the hat's hits on the snare's
// own: the hat sounds in every hit frame. Against the clean snare's own AUTO
// bands the hat's resonance must go, and the whole sound come near the clean
// one's, on all three kits.
TEST(AutoOnHits, ASnareWithHatBleedAsksForWhatTheCleanSnareAsksFor)
{
    if (!kitsInstalled())
        GTEST_SKIP() << "*** install hydrogen-drumkits to run AUTO on real drums ***";
    unsigned seed = 900;
    for (const char* kit : {"ForzeeStereo", "BJA_Pacific", "ColomboAcousticDrumkit"})
        for (float bleedDb : {-14.0f, -6.0f})
        {
            TrackRecipe recipe{kit,   Instrument::snare, Pattern::groove, 100, bleedDb, false, false, 24.0,
                               seed++};
            recipe.bleedOnly = {Instrument::hat};
            Track t;
            std::string error;
            ASSERT_TRUE(build(recipe, t, error)) << error;
            SCOPED_TRACE(t.name);
            const auto mic = listen(t.mic, t.rate), clean = listen(t.own, t.rate);
            ASSERT_TRUE(mic.clearHits && clean.clearHits);
            const auto fromMic = keq::analyse(mic.analysisSpectrum(), t.rate, keq::targetBilanciato, 8);
            const auto fromClean = keq::analyse(clean.analysisSpectrum(), t.rate, keq::targetBilanciato, 8);
            const auto before = keq::analyse(mic.matchSpectrum(), t.rate, keq::targetBilanciato, 8);
            std::printf("%s: distance to the clean snare %.2f dB (bleed between the hits only: %.2f dB)\n",
                        t.name.c_str(), distanceDb(mic.own, clean.own, t.rate),
                        distanceDb(mic.ownBetween, clean.own, t.rate));
            print("mic", fromMic);
            print("old", before);
            print("clean", fromClean);

            for (const auto& s : fromMic)
                if (s.label == "risonanza" && s.freq > 8000.0)
                {
                    EXPECT_NE(find(fromClean, "risonanza", s.freq / 1.26, s.freq * 1.26), nullptr)
                        << "the hat's resonance at " << s.freq << " Hz";
                }
            const double now = distanceDb(mic.own, clean.own, t.rate);
            EXPECT_LE(now, distanceDb(mic.ownBetween, clean.own, t.rate) + 0.05);
            EXPECT_LE(now, 2.0);
            const auto* lowsMic = find(fromMic, "bassi", 20.0, 300.0);
            const auto* lowsClean = find(fromClean, "bassi", 20.0, 300.0);
            EXPECT_EQ(lowsMic != nullptr, lowsClean != nullptr);
            if (lowsMic != nullptr && lowsClean != nullptr)
            {
                EXPECT_LE(std::abs(std::log2(lowsMic->freq / lowsClean->freq)), 1.0 / 3.0)
                    << lowsMic->freq << " against " << lowsClean->freq << " Hz";
            }
        }
}

// What a clean track's AUTO asks for does not move: with nothing bleeding,
// nothing is taken out of the hits (the kits' own ringing and the
// recordings' noise are not bleed).
TEST(AutoOnHits, ACleanDrumKeepsItsCorrections)
{
    if (!kitsInstalled())
        GTEST_SKIP() << "*** install hydrogen-drumkits to run AUTO on real drums ***";
    for (const auto& recipe : benchmarkSet())
    {
        if (recipe.instrument == Instrument::hat || recipe.instrument == Instrument::room || recipe.sidechain)
            continue;
        Track t;
        std::string error;
        ASSERT_TRUE(build(recipe, t, error)) << error;
        const auto clean = keq::listenToDrums(t.own.data(), t.own.size(), t.rate, nullptr, t.keyLo, t.keyHi,
                                              keq::longestListenSec, t.presetRow, false);
        const auto now = keq::analyse(clean.analysisSpectrum(), t.rate, keq::targetBilanciato, 8);
        const auto before = keq::analyse(clean.matchSpectrum(), t.rate, keq::targetBilanciato, 8);
        ASSERT_EQ(now.size(), before.size()) << t.name;
        for (std::size_t i = 0; i < now.size(); ++i)
        {
            EXPECT_EQ(now[i].label, before[i].label) << t.name;
            EXPECT_NEAR(now[i].freq, before[i].freq, 0.01f * before[i].freq) << t.name;
            EXPECT_NEAR(now[i].gain, before[i].gain, 0.1f) << t.name << " " << before[i].freq << " Hz";
        }
    }
}
