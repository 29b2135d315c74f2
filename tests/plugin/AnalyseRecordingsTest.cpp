/*
 * Runs the spectrum analysis on real drum recordings and checks that its suggestions could be
 * applied as equaliser bands. Each recording is loaded, averaged to mono and repeated into a long
 * loop, from which averageSpectrum makes one spectrum. That spectrum goes to analyse once per
 * target with room for eight bands, then again with room for two, to check which suggestions
 * survive the smaller limit. The expectations are ranges and signs rather than exact values.
 */
#include "analysis/Analyse.h"
#include "analysis/SpectrumCapture.h"

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace
{

// Close-miked one-shots from an acoustic kit of the hydrogen-drumkits package
// (BJA_Pacific, CC-BY-SA-3.0-us), read where the package installs them.
const char* const kitDir = "/usr/share/hydrogen/data/drumkits/BJA_Pacific/";

// What load fills in; a failed load may leave it untouched, so the test stops there.
struct Recording
{
    std::vector<float> mono; // channel average, as the analyzer tap stores it
    double sampleRate = 0.0;
};

// Returns false if the file can't be opened, is empty, has no channels or fails to read. Success
// therefore means at least one sample, which repeatedHits relies on.
bool load(const std::string& path, Recording& out)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader(formats.createReaderFor(juce::File(path)));
    if (reader == nullptr || reader->lengthInSamples <= 0 || reader->numChannels == 0)
        return false;
    const int length = static_cast<int>(reader->lengthInSamples);
    const int channels = static_cast<int>(reader->numChannels);
    juce::AudioBuffer<float> buffer(channels, length);
    if (!reader->read(&buffer, 0, length, 0, true, true))
        return false;
    out.sampleRate = reader->sampleRate;
    out.mono.assign(static_cast<std::size_t>(length), 0.0f);
    // Each channel is divided by the channel count before it is added, so two channels of 0.4 and
    // 0.2 give 0.3 and the sum can't exceed the loudest channel.
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < length; ++i)
            out.mono[static_cast<std::size_t>(i)] += buffer.getSample(c, i) / static_cast<float>(channels);
    return true;
}

// The hit played over and over, as a drummer would on a loop, long enough for
// the 8 s of audible signal a listening run collects.
std::vector<float> repeatedHits(const std::vector<float>& hit, double sampleRate)
{
    std::vector<float> out;
    const auto wanted = static_cast<std::size_t>(20.0 * sampleRate);
    // Appends whole hits until 20 s is reached, so the last one may run past it: a 0.75 s hit is
    // repeated 27 times, for 20.25 s. An empty hit would never end the loop.
    while (out.size() < wanted)
        out.insert(out.end(), hit.begin(), hit.end());
    return out;
}

// One test case: the file to load and which kinds of boost would be wrong for that drum.
struct Instrument
{
    const char* name;
    const char* file;
    bool heavyLows;  // a kick: never asks for more lows
    bool heavyHighs; // a hi-hat: never asks for more highs
};

class AnalyseRecordings : public ::testing::TestWithParam<Instrument>
{
};

TEST_P(AnalyseRecordings, SuggestionsAreUsableBands)
{
    const Instrument& inst = GetParam();
    const std::string path = std::string(kitDir) + inst.file;
    // An absent recording skips the test, so machines without the package still pass; a file that
    // exists but can't be read fails it.
    if (!juce::File(path).existsAsFile())
        GTEST_SKIP() << "\n*** MISSING RECORDING " << path
                     << " ***\n*** install hydrogen-drumkits to run the analysis on real drums ***";
    Recording rec;
    ASSERT_TRUE(load(path, rec)) << "unreadable: " << path;
    ASSERT_GT(rec.sampleRate, 0.0);

    const std::vector<float> signal = repeatedHits(rec.mono, rec.sampleRate);
    int frames = 0;
    std::vector<float> average = keq::averageSpectrum(signal.data(), signal.size(), &frames);
    // Only the audible part of each hit is captured, yet a hit loop this long
    // must give at least the 8 s a listening run waits for.
    ASSERT_GE(frames * static_cast<double>(keq::captureHop) / rec.sampleRate, 8.0);
    // Checked before the analysis, so that a bad spectrum is reported here and not as a strange
    // suggestion later.
    ASSERT_TRUE(
        std::all_of(average.begin(), average.end(), [](float v) { return std::isfinite(v) && v >= 0; }));

    // The complete set of labels expected from the analysis; a new or renamed one fails until it
    // is added here.
    static const std::set<std::string> labels{"risonanza", "fango", "asprezza", "bassi", "alti", "aria"};
    for (int target : {keq::targetBilanciato, keq::targetBrillante, keq::targetCaldo})
    {
        SCOPED_TRACE(target);
        const std::vector<keq::Suggestion> all = keq::analyse(average, rec.sampleRate, target, 8);
        // Also guards the end of the loop, where the scores are indexed by two.size() - 1 and an
        // empty list would wrap around.
        ASSERT_FALSE(all.empty()) << "a raw close-miked " << inst.name << " is never perfectly balanced";
        ASSERT_LE(all.size(), 8u);
        int resonances = 0;
        for (const auto& s : all)
        {
            SCOPED_TRACE(s.label);
            // The table is printed for one target only, to keep the log short; the checks run for
            // all three.
            if (target == keq::targetBilanciato)
                std::printf("  %-6s %-9s %8.1f Hz %+6.2f dB q %5.2f thr %6.1f score %5.2f\n", inst.name,
                            s.label.c_str(), s.freq, s.gain, s.q, s.thr, s.score);
            EXPECT_TRUE(std::isfinite(s.freq) && std::isfinite(s.gain) && std::isfinite(s.q) &&
                        std::isfinite(s.thr) && std::isfinite(s.range) && std::isfinite(s.score));
            EXPECT_EQ(labels.count(s.label), 1u);
            EXPECT_GE(s.freq, 20.0f);
            EXPECT_LE(s.freq, 20000.0f);
            // This and the limits around it match the band parameters' ranges in ParameterTable.h,
            // so a suggestion fits its band without clamping.
            EXPECT_GE(s.gain, -24.0f);
            EXPECT_LE(s.gain, 24.0f);
            EXPECT_GE(s.q, 0.1f);
            EXPECT_LE(s.q, 18.0f);
            EXPECT_GE(s.thr, -60.0f);
            EXPECT_LE(s.thr, 0.0f);
            // Corrections are gentle: nothing past the analysis' own caps.
            EXPECT_GE(s.gain, -8.0f);
            EXPECT_LE(s.gain, 4.0f);
            // A resonance is only ever cut, and dynamically; the count is checked against its own
            // limit after the loop.
            if (s.label == "risonanza")
            {
                ++resonances;
                EXPECT_LT(s.gain, 0.0f);
                EXPECT_TRUE(s.dyn);
            }
            // ParameterTable.h lists type 1 as "Scaffale bassi" and type 2 as "Scaffale alti".
            // Such a band may still be suggested for a drum already heavy there, but only as a
            // cut.
            if (inst.heavyLows && s.type == 1)
            {
                EXPECT_LT(s.gain, 0.0f);
            }
            if (inst.heavyHighs && s.type == 2)
            {
                EXPECT_LT(s.gain, 0.0f);
                // The label matters too: a cut on the highs must not be presented as "aria".
                EXPECT_EQ(s.label, "alti");
            }
        }
        EXPECT_LE(resonances, 4);
        // The list comes back in order of frequency, not strength, which is why the next check has
        // to sort a copy by score.
        EXPECT_TRUE(std::is_sorted(all.begin(), all.end(),
                                   [](const keq::Suggestion& a, const keq::Suggestion& b)
                                   { return a.freq < b.freq; }));

        // Two free bands take the two strongest of the full list.
        std::vector<keq::Suggestion> byScore = all;
        std::stable_sort(byScore.begin(), byScore.end(),
                         [](const keq::Suggestion& a, const keq::Suggestion& b)
                         { return a.score > b.score; });
        const std::vector<keq::Suggestion> two = keq::analyse(average, rec.sampleRate, target, 2);
        ASSERT_EQ(two.size(), std::min<std::size_t>(2, all.size()));
        // Compares scores, not the suggestions themselves, so ties may go either way. With scores
        // 5, 3, 3 and 1 the bar is 3 and either of the equal ones passes. If the full list holds a
        // single suggestion, the bar is that one's score.
        for (const auto& s : two)
            EXPECT_GE(s.score, byScore[two.size() - 1].score);
    }
}

// The lambda makes each drum's name the test's suffix, so names must be unique and contain only
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Drums, AnalyseRecordings,
                         ::testing::Values(Instrument{"kick", "BD_05.aiff", true, false},
                                           Instrument{"snare", "SN_05.aiff", false, false},
                                           Instrument{"hihat", "HH_03.aiff", false, true}),
                         [](const ::testing::TestParamInfo<Instrument>& p) { return p.param.name; });

} // namespace
