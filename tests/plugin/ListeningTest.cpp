#include "DrumBleedTracks.h"
#include "support/DrumTracks.h"
#include "support/EditorTestSupport.h"

#include "analysis/Analyse.h"
#include "analysis/DrumListen.h"
#include "analysis/SpectrumCapture.h"
#include "dsp/Maths.h"
#include "editor/EditorSnapshot.h"
#include "editor/HostInput.h"
#include "editor/ListeningRun.h"
#include "processor/AutoBands.h"
#include "processor/LearnedAntiBleed.h"
#include "processor/NoteText.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace edtest;

namespace
{
constexpr double fs = 48000.0;
constexpr int tickSamples = 1600; // one 33 ms timer step of audio at 48 kHz
constexpr double twoPi = 2.0 * keq::pi;
constexpr double gateMs = 3.162277660168379e-6;

const char* const writeOrder[] = {"type",  "freq", "gain", "q",   "slope", "shape", "dyn",  "thr",
                                  "range", "att",  "rel",  "sat", "chan",  "trig",  "auto", "on"};

juce::String utf8(const char* s)
{
    return juce::String(juce::CharPointer_UTF8(s));
}

// What the result message ends with when the hits were not clear.
const juce::String wholeTrack = " (su tutta la traccia)";

using Signal = std::function<float(long long n)>;

// Deterministic white noise, the same value for a given sample index.
float noiseAt(long long n, unsigned seed)
{
    unsigned x = (unsigned) n * 2654435761u ^ seed * 40503u;
    x ^= x >> 15;
    x *= 2246822519u;
    x ^= x >> 13;
    x *= 3266489917u;
    x ^= x >> 16;
    return (float) ((double) x / 4294967295.0 * 2.0 - 1.0);
}

// Broadband noise with a ringing tone in it: enough for the analysis to find
// something to correct at more than one place.
Signal resonantNoise(double toneHz, unsigned seed = 1)
{
    return [toneHz, seed](long long n)
    {
        const double t = (double) n / fs;
        return (float) (0.05 * noiseAt(n, seed) + 0.3 * std::sin(twoPi * toneHz * t) +
                        0.08 * std::sin(twoPi * 3.7 * toneHz * t));
    };
}

Signal constant(float v)
{
    return [v](long long) { return v; };
}

Signal sine(double hz, double amplitude)
{
    return [hz, amplitude](long long n)
    { return (float) (amplitude * std::sin(twoPi * hz * (double) n / fs)); };
}

// Every parameter's normalised value, to show that nothing moved.
std::vector<float> snapshot(EQProcessor& p)
{
    std::vector<float> v;
    for (auto* param : p.getParameters())
        v.push_back(param->getValue());
    return v;
}

float raw(EQProcessor& p, int b, const char* suffix)
{
    return p.apvts.getRawParameterValue(EQProcessor::pid(b, suffix))->load();
}

// An editor on a processor prepared for 1600-sample blocks; each step plays
// one block through the processor, so the real taps carry it, and then runs
// the editor's timer step once.
struct Rig
{
    Rig()
    {
        proc.prepareToPlay(fs, tickSamples);
        editor = std::make_unique<EQEditor>(proc);
    }

    void step(const Signal& s, int blockSize = tickSamples)
    {
        juce::AudioBuffer<float> buffer(2, blockSize);
        for (int i = 0; i < blockSize; ++i)
        {
            const float v = s(played + i);
            buffer.setSample(0, i, v);
            buffer.setSample(1, i, v);
            input.push_back(v);
        }
        played += blockSize;
        juce::MidiBuffer midi;
        proc.processBlock(buffer, midi);
        const int framesBefore = editor->listeningRun.frames;
        editor->tick();
        if (editor->listeningRun.frames != framesBefore)
            frameEnds.push_back(played);
    }

    void steps(const Signal& s, int n)
    {
        for (int i = 0; i < n; ++i)
            step(s);
    }

    void click() { editor->learnButton.onClick(); }

    // Plays until the run ends (or a limit well past any run) and says whether it did.
    bool runToEnd(const Signal& s, int limit = 2000)
    {
        for (int i = 0; i < limit && editor->listeningRun.listening; ++i)
            step(s);
        return !editor->listeningRun.listening;
    }

    // A whole run: the track already playing, then the button, then listening to the end.
    void fullRun(const Signal& s)
    {
        steps(s, 6);
        frameEnds.clear();
        click();
        ASSERT_TRUE(runToEnd(s));
    }

    // What the analysis proposes for the analyzer's own capture.
    std::vector<keq::Suggestion> expected(int nFree, int target = 0) const
    {
        const auto& a = editor->listeningRun;
        return keq::analyse(autobands::average(a.accum, a.frames), fs, target, nFree);
    }

    std::vector<int> autoBands() const
    {
        std::vector<int> out;
        for (int b = 0; b < keq::numBands; ++b)
            if (editor->params.band(b).isAuto)
                out.push_back(b);
        return out;
    }

    void expectBandIs(int b, const keq::Suggestion& s) const
    {
        const auto k = editor->params.band(b);
        EXPECT_TRUE(k.on) << b;
        EXPECT_TRUE(k.isAuto) << b;
        EXPECT_EQ(k.type, s.type) << b;
        EXPECT_NEAR(k.freq, s.freq, 0.002 * s.freq) << b;
        EXPECT_NEAR(k.gain, s.gain, 0.02) << b;
        EXPECT_NEAR(k.q, s.q, 0.01 * s.q) << b;
        EXPECT_EQ(k.shape, s.shape) << b;
        EXPECT_EQ(k.dyn, s.dyn) << b;
    }

    EQProcessor proc;
    std::unique_ptr<EQEditor> editor;
    long long played = 0;
    std::vector<float> input;         // every sample played, as the input tap stores it
    std::vector<long long> frameEnds; // input position at each counted frame
};

struct ListenFixture : ::testing::Test, Rig
{
};

juce::String itemsOf(const std::vector<keq::Suggestion>& s)
{
    juce::StringArray items;
    for (const auto& x : s)
        items.add(utf8(x.label.c_str()) + " " + keq::hzText((double) x.freq) +
                  (x.label == "risonanza" ? utf8(" \xc2\xb7 ") + noteOf(x.freq, true) : juce::String()));
    return items.joinIntoString(", ");
}
} // namespace

// ---------------------------------------------------------------------------
// The pure steps

TEST(ListeningText, ButtonShowsWholePercentWithTiesToEven)
{
    const struct
    {
        double progress;
        const char* text;
    } cases[] = {
        {0.0, "ANALISI  0%"},     {0.125, "ANALISI  12%"},       {0.375, "ANALISI  38%"},
        {0.5, "ANALISI  50%"},    {0.625, "ANALISI  62%"},       {0.4994, "ANALISI  50%"},
        {0.4949, "ANALISI  49%"}, {1.0, "ANALISI  100%"},        {1.0027, "ANALISI  100%"},
        {-0.2, "ANALISI  0%"},    {std::nan(""), "ANALISI  0%"},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(listening::buttonText(c.progress), c.text) << c.progress;
    }
}

TEST(ListeningText, StatusAsksForAudioUntilAFifthOfASecond)
{
    const struct
    {
        double captured;
        const char* text;
    } cases[] = {
        {0.0, "ANALISI: fai suonare la traccia"},
        {0.1999, "ANALISI: fai suonare la traccia"},
        {0.2, "ANALISI della traccia..."},
        {7.9, "ANALISI della traccia..."},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(listening::statusText(c.captured), c.text) << c.captured;
    }
}

TEST(ListeningAverage, DividesByFramesAndSurvivesNone)
{
    const std::vector<double> accum{3.0, 6.0, 0.0};
    EXPECT_EQ(autobands::average(accum, 3), (std::vector<float>{1.0f, 2.0f, 0.0f}));
    EXPECT_EQ(autobands::average(accum, 0), (std::vector<float>{3.0f, 6.0f, 0.0f}));
}

namespace
{
keq::Suggestion suggestion(int type, float freq, float gain, float q, int shape, bool dyn, float thr,
                           float range, const char* label)
{
    keq::Suggestion s;
    s.type = type;
    s.freq = freq;
    s.gain = gain;
    s.q = q;
    s.shape = shape;
    s.dyn = dyn;
    s.thr = thr;
    s.range = range;
    s.label = label;
    return s;
}
} // namespace

TEST(ListeningWrite, FillsFreeBandsAndWordsTheResult)
{
    const auto reso = suggestion(0, 440.0f, -5.0f, 6.0f, 2, true, -30.0f, -6.0f, "risonanza");
    const auto highs = suggestion(2, 8000.0f, 2.5f, 0.7f, 1, false, -24.0f, 0.0f, "alti");
    const auto mud = suggestion(0, 250.0f, -3.0f, 1.2f, 1, false, -24.0f, 0.0f, "fango");
    const struct
    {
        std::vector<int> manual; // bands switched on by hand beforehand
        std::vector<keq::Suggestion> suggestions;
        int nFree;
        std::vector<int> written;
        const char* message;
    } cases[] = {
        {{}, {reso, highs}, 8, {0, 1}, "Corrette 2 zone: risonanza 440 Hz \xc2\xb7 A4 +0, alti 8.00 kHz"},
        {{0, 2},
         {reso, highs, mud},
         6,
         {1, 3, 4},
         "Corrette 3 zone: risonanza 440 Hz \xc2\xb7 A4 +0, alti 8.00 kHz, fango 250 Hz"},
        {{0, 1, 2, 3, 4, 5, 6}, {reso, highs}, 1, {7}, "Corrette 1 zone: risonanza 440 Hz \xc2\xb7 A4 +0"},
        {{}, {}, 8, {}, "Il suono \xc3\xa8 gi\xc3\xa0 bilanciato: nessuna correzione necessaria"},
        {{0, 1, 2, 3, 4, 5, 6, 7}, {}, 0, {}, "Nessuna banda libera: elimina qualche banda e riprova"},
        {{0, 1, 2, 3, 4, 5, 6, 7}, {reso}, 0, {}, "Nessuna banda libera: elimina qualche banda e riprova"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.message);
        Fixture fx;
        Params params(fx.proc);
        for (int b : c.manual)
            setBand(fx.proc, b, {{"on", 1.0f}, {"freq", 100.0f + 100.0f * b}, {"att", 40.0f}});
        const auto before = snapshot(fx.proc);

        const auto w = autobands::writeAutoBands(params, c.suggestions, c.nFree);

        EXPECT_EQ(w.message, utf8(c.message));
        EXPECT_EQ(w.count, (int) c.written.size());
        EXPECT_EQ(w.firstBand, c.written.empty() ? -1 : c.written.front());
        if (c.written.empty())
        {
            EXPECT_EQ(snapshot(fx.proc), before);
        }
        for (size_t i = 0; i < c.written.size(); ++i)
        {
            const int b = c.written[i];
            const auto& s = c.suggestions[i];
            const auto k = params.band(b);
            EXPECT_TRUE(k.on && k.isAuto) << b;
            EXPECT_EQ(k.type, s.type);
            EXPECT_NEAR(k.freq, s.freq, 0.002 * s.freq);
            EXPECT_NEAR(k.gain, s.gain, 0.02);
            EXPECT_NEAR(k.q, s.q, 0.01 * s.q);
            EXPECT_EQ(k.slope, 1);
            EXPECT_EQ(k.shape, s.shape);
            EXPECT_EQ(k.dyn, s.dyn);
            EXPECT_NEAR(k.thr, s.thr, 0.05);
            EXPECT_NEAR(k.range, s.range, 0.05);
            EXPECT_FLOAT_EQ(raw(fx.proc, b, "att"), 15.0f);
            EXPECT_FLOAT_EQ(raw(fx.proc, b, "rel"), 200.0f);
            EXPECT_FALSE(k.sat);
        }
        for (int b : c.manual)
        {
            EXPECT_FALSE(params.band(b).isAuto) << b;
            EXPECT_FLOAT_EQ(raw(fx.proc, b, "att"), 40.0f) << b;
        }
    }
}

// ---------------------------------------------------------------------------
// Through the processor's taps and the editor's timer step

TEST_F(ListenFixture, TakesAFrameEveryThirdTickAndFinishesAfterNinetyFourFrames)
{
    const auto s = resonantNoise(330.0);
    steps(s, 6); // the track is already playing when the button is pressed
    frameEnds.clear();
    click();
    auto& a = editor->listeningRun;
    for (int t = 1; t < 282; ++t)
    {
        step(s);
        ASSERT_TRUE(a.listening) << t;
        // More than 4095 new samples arrive with every third 1600-sample tick.
        ASSERT_EQ(a.frames, t / 3) << t;
        ASSERT_NEAR(a.capturedSec, a.frames * 4096.0 / fs, 1e-9);
        EXPECT_FLOAT_EQ(editor->display.progress, (float) (a.capturedSec / 8.0));
        EXPECT_EQ(editor->display.status,
                  a.frames < 3 ? "ANALISI: fai suonare la traccia" : "ANALISI della traccia...")
            << t;
        if (a.frames == 46)
        {
            EXPECT_EQ(editor->learnButton.getButtonText(), "ANALISI  49%");
        }
        if (a.frames == 47) // 4.01 s captured
        {
            EXPECT_EQ(editor->learnButton.getButtonText(), "ANALISI  50%");
        }
    }
    step(s);
    EXPECT_FALSE(a.listening);
    EXPECT_EQ(a.frames, 94);
    EXPECT_GE(a.capturedSec, 8.0);
    EXPECT_EQ(editor->learnButton.getButtonText(), "AUTO-CORREZIONE");
    EXPECT_TRUE(editor->display.status.isEmpty());

    // Each frame is the windowed power spectrum of the newest 8192 input
    // samples; an independent double-precision transform of the same frames
    // must agree with what was summed.
    ASSERT_EQ(frameEnds.size(), 94u);
    keq::PowerSpectrum reference;
    std::vector<double> sum(keq::captureBins, 0.0);
    std::vector<float> one(keq::captureBins);
    for (long long end : frameEnds)
    {
        reference.compute(input.data() + end - 8192, one.data());
        for (size_t k = 0; k < one.size(); ++k)
            sum[k] += one[k];
    }
    ASSERT_EQ(a.accum.size(), sum.size());
    double peak = 0.0;
    for (double v : sum)
        peak = std::max(peak, v);
    for (size_t k = 0; k < sum.size(); ++k)
        ASSERT_NEAR(a.accum[k], sum[k], 2e-4 * sum[k] + 1e-7 * peak) << "bin " << k;

    // The bands written are what the analysis proposes for that capture.
    const auto want = expected(8);
    ASSERT_GE(want.size(), 2u);
    EXPECT_EQ(autoBands().size(), want.size());
    for (size_t i = 0; i < want.size(); ++i)
        expectBandIs((int) i, want[i]);
    editor->tick();
    EXPECT_EQ(editor->display.message,
              "Corrette " + juce::String((int) want.size()) + " zone: " + itemsOf(want) + wholeTrack);
    const double left = editor->messageUntil - juce::Time::getMillisecondCounterHiRes();
    EXPECT_GT(left, 11000.0);
    EXPECT_LE(left, 12000.0);
}

TEST(Listening, FramesUnderTheGateDoNotCount)
{
    const float atGate = (float) std::sqrt(gateMs);
    const struct
    {
        float level;
        int frames;
    } cases[] = {{0.98f * atGate, 0}, {1.02f * atGate, 10}, {0.0f, 0}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.level);
        Rig fx;
        fx.steps(constant(c.level), 6);
        fx.click();
        fx.steps(constant(c.level), 30);
        EXPECT_EQ(fx.editor->listeningRun.frames, c.frames);
        EXPECT_NEAR(fx.editor->listeningRun.capturedSec, c.frames * 4096.0 / fs, 1e-9);
        EXPECT_TRUE(fx.editor->listeningRun.listening);
    }
}

TEST_F(ListenFixture, TheFirstFrameWaitsForAFullWindowOfInput)
{
    // Pressed before any audio: the ring must hold 8192 real samples before a
    // frame is taken, so no frame is half made of the silence it started with.
    const auto s = resonantNoise(330.0);
    click();
    const int framesAfter[] = {0, 0, 0, 0, 0, 1, 1, 1, 2, 2, 2, 3};
    for (int t = 0; t < (int) std::size(framesAfter); ++t)
    {
        step(s);
        EXPECT_EQ(editor->listeningRun.frames, framesAfter[t]) << "tick " << t + 1;
    }
    EXPECT_EQ(frameEnds, (std::vector<long long>{6 * 1600, 9 * 1600, 12 * 1600}));
}

TEST_F(ListenFixture, SilenceBetweenSongsHoldsTheProgressUntilAudioReturns)
{
    const auto song = resonantNoise(440.0);
    auto& a = editor->listeningRun;
    steps(song, 6);
    click();
    steps(song, 30);
    ASSERT_EQ(a.frames, 10);
    steps(constant(0.0f), 6); // the song's tail leaves the frame
    const int held = a.frames;
    const double heldSec = a.capturedSec;
    const auto heldText = editor->learnButton.getButtonText();
    steps(constant(0.0f), 90);
    EXPECT_EQ(a.frames, held);
    EXPECT_EQ(a.capturedSec, heldSec);
    EXPECT_EQ(editor->learnButton.getButtonText(), heldText);
    EXPECT_TRUE(a.listening);
    steps(song, 30);
    EXPECT_GE(a.frames, held + 9);
    EXPECT_NE(editor->learnButton.getButtonText(), heldText);
}

TEST(Listening, GivesUpAfterTwentyFiveSecondsWithLittleAudio)
{
    // A quiet tone: whole frames of it pass the gate, frames that are half
    // silence do not, so the captured time is exactly the frames played.
    const auto tone = sine(1000.0, std::sqrt(2.0 * 1.3 * gateMs));
    const struct
    {
        int audibleFrames;
        bool givesUp;
    } cases[] = {{0, true}, {5, true}, {6, false}}; // 0.43 s and 0.51 s captured
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.audibleFrames);
        Rig fx;
        auto& a = fx.editor->listeningRun;
        // An earlier AUTO band and a manual one that must survive the give-up.
        setBand(fx.proc, 2, {{"on", 1.0f}, {"auto", 1.0f}, {"freq", 300.0f}});
        setBand(fx.proc, 5, {{"on", 1.0f}, {"freq", 5000.0f}, {"gain", 3.0f}});
        fx.steps(c.audibleFrames > 0 ? tone : constant(0.0f), 6);
        fx.click();
        fx.steps(tone, 3 * c.audibleFrames);
        fx.steps(constant(0.0f), 749 - 3 * c.audibleFrames);
        ASSERT_EQ(a.frames, c.audibleFrames);
        ASSERT_TRUE(a.listening);
        const auto before = snapshot(fx.proc);

        fx.step(constant(0.0f)); // the 750th step: 25 s of ticks have gone by
        EXPECT_EQ(a.listening, !c.givesUp);
        EXPECT_EQ(snapshot(fx.proc), before);
        if (c.givesUp)
        {
            EXPECT_EQ(fx.editor->display.message,
                      "Non arriva audio: avvia la riproduzione e premi di nuovo AUTO-CORREZIONE");
            EXPECT_EQ(fx.editor->learnButton.getButtonText(), "AUTO-CORREZIONE");
            EXPECT_TRUE(fx.editor->display.status.isEmpty());
            const double left = fx.editor->messageUntil - juce::Time::getMillisecondCounterHiRes();
            EXPECT_GT(left, 7000.0);
            EXPECT_LE(left, 8000.0);
        }
        else
        {
            fx.steps(constant(0.0f), 100);
            EXPECT_TRUE(a.listening);
            EXPECT_TRUE(fx.editor->display.message.isEmpty());
        }
    }
}

TEST_F(ListenFixture, WithSixManualBandsAtMostTwoAreWrittenAndSelected)
{
    for (int b = 0; b < 6; ++b)
        setBand(proc, b, {{"on", 1.0f}, {"freq", 60.0f * (b + 1)}, {"gain", 2.0f}, {"q", 2.0f}});
    const auto before = snapshot(proc);
    fullRun(resonantNoise(330.0));
    ASSERT_GE(expected(8).size(), 2u) << "the signal should need more than two corrections";

    const auto want = expected(2);
    ASSERT_EQ(want.size(), 2u);
    EXPECT_EQ(autoBands(), (std::vector<int>{6, 7}));
    expectBandIs(6, want[0]);
    expectBandIs(7, want[1]);
    const auto after = snapshot(proc);
    for (int b = 0; b < 6; ++b)
        for (const char* suffix : writeOrder)
        {
            auto* p = proc.apvts.getParameter(EQProcessor::pid(b, suffix));
            EXPECT_EQ(p->getValue(), before[(size_t) p->getParameterIndex()]) << b << suffix;
        }
    EXPECT_EQ(editor->message, "Corrette 2 zone: " + itemsOf(want) + wholeTrack);

    // The first band written is shown.
    EXPECT_EQ(editor->display.sel, 6);
    EXPECT_EQ(editor->display.selMask, 1u << 6);
    EXPECT_EQ(editor->bandPanel.band, 6);
}

TEST_F(ListenFixture, NoFreeBandIsToldAtOnceWithoutListening)
{
    for (int b = 0; b < keq::numBands; ++b)
        setBand(proc, b, {{"on", 1.0f}, {"freq", 50.0f * (b + 1)}});
    const auto before = snapshot(proc);
    click();
    EXPECT_FALSE(editor->listeningRun.listening);
    EXPECT_EQ(editor->message, "Nessuna banda libera: elimina qualche banda e riprova");
    EXPECT_EQ(editor->learnButton.getButtonText(), "AUTO-CORREZIONE");
    EXPECT_EQ(snapshot(proc), before);
    EXPECT_EQ(editor->display.sel, -1);

    // An AUTO band is free for the run, which replaces it.
    setBand(proc, 7, {{"auto", 1.0f}});
    click();
    EXPECT_TRUE(editor->listeningRun.listening);
}

TEST_F(ListenFixture, AnInputThatCannotArriveIsToldAtOnce)
{
    const juce::String why = "Ingresso audio disattivato";
    hostinput::problem() = [why] { return why; };
    click();
    hostinput::problem() = nullptr;
    EXPECT_FALSE(editor->listeningRun.listening);
    EXPECT_EQ(editor->message, why);

    hostinput::problem() = [] { return juce::String(); }; // the input works
    click();
    hostinput::problem() = nullptr;
    EXPECT_TRUE(editor->listeningRun.listening);
}

TEST_F(ListenFixture, ASecondRunReplacesTheFirstRunsAutoBands)
{
    fullRun(resonantNoise(250.0, 1));
    const auto first = autoBands();
    ASSERT_GE(first.size(), 2u);

    // The user adds a band of their own after the first run.
    const int manual = editor->params.firstFree();
    ASSERT_GE(manual, 0);
    setBand(proc, manual, {{"on", 1.0f}, {"freq", 1234.0f}, {"gain", -4.0f}});

    fullRun(resonantNoise(2600.0, 7));
    const auto want = expected(keq::numBands - 1);
    ASSERT_FALSE(want.empty());
    std::vector<int> wantBands;
    for (int b = 0; b < keq::numBands && wantBands.size() < want.size(); ++b)
        if (b != manual)
            wantBands.push_back(b);
    EXPECT_EQ(autoBands(), wantBands);
    for (size_t i = 0; i < want.size(); ++i)
        expectBandIs(wantBands[i], want[i]);
    for (int b = 0; b < keq::numBands; ++b)
        if (b != manual && !editor->params.band(b).isAuto)
        {
            EXPECT_FALSE(editor->params.band(b).on) << "left over from the first run: band " << b;
        }
    const auto m = editor->params.band(manual);
    EXPECT_TRUE(m.on && !m.isAuto);
    EXPECT_NEAR(m.freq, 1234.0f, 1.0f);
}

TEST_F(ListenFixture, CancellingKeepsEarlierAutoBands)
{
    const auto s = resonantNoise(330.0);
    fullRun(s);
    ASSERT_FALSE(autoBands().empty());
    const auto before = snapshot(proc);

    click();
    steps(s, 120);
    ASSERT_TRUE(editor->listeningRun.listening);
    ASSERT_NE(editor->learnButton.getButtonText(), "AUTO-CORREZIONE");
    click();
    step(s);
    EXPECT_FALSE(editor->listeningRun.listening);
    EXPECT_EQ(editor->display.message, "ANALISI annullata");
    EXPECT_EQ(editor->learnButton.getButtonText(), "AUTO-CORREZIONE");
    EXPECT_TRUE(editor->display.status.isEmpty());
    const int frames = editor->listeningRun.frames;
    steps(s, 300); // long past where the run would have finished
    EXPECT_EQ(editor->listeningRun.frames, frames);
    EXPECT_EQ(snapshot(proc), before);
}

namespace
{
// Every gesture and value change the host would see, as "b3_freq begin" etc.
struct Recorder : juce::AudioProcessorListener
{
    explicit Recorder(EQProcessor& p) : proc(p) { proc.addListener(this); }
    ~Recorder() override { proc.removeListener(this); }

    juce::String idOf(int index) const
    {
        auto* p = dynamic_cast<juce::AudioProcessorParameterWithID*>(proc.getParameters()[index]);
        return p != nullptr ? p->paramID : juce::String("?");
    }
    void audioProcessorParameterChanged(juce::AudioProcessor*, int index, float value) override
    {
        events.push_back(idOf(index) + " set");
        values.push_back(value);
    }
    void audioProcessorParameterChangeGestureBegin(juce::AudioProcessor*, int index) override
    {
        events.push_back(idOf(index) + " begin");
    }
    void audioProcessorParameterChangeGestureEnd(juce::AudioProcessor*, int index) override
    {
        events.push_back(idOf(index) + " end");
    }
    void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails&) override {}

    EQProcessor& proc;
    std::vector<juce::String> events;
    std::vector<float> values;
};
} // namespace

TEST_F(ListenFixture, WritesEachBandInOneOrderWithGestures)
{
    // An earlier AUTO band at 2 and a manual band at 0.
    setBand(proc, 0, {{"on", 1.0f}, {"freq", 90.0f}});
    setBand(proc, 2, {{"on", 1.0f}, {"auto", 1.0f}, {"freq", 700.0f}});
    const auto s = resonantNoise(330.0);
    steps(s, 6);
    click();
    std::unique_ptr<Recorder> rec;
    while (editor->listeningRun.listening && played < (long long) (40 * fs))
    {
        rec = std::make_unique<Recorder>(proc); // keeps only the last step's writes
        step(s);
    }
    ASSERT_FALSE(editor->listeningRun.listening);
    const auto want = expected(7);
    ASSERT_GE(want.size(), 2u);

    std::vector<juce::String> order;
    const auto write = [&order](int b, const char* suffix)
    {
        for (const char* what : {" begin", " set", " end"})
            order.push_back(EQProcessor::pid(b, suffix) + what);
    };
    // The old AUTO band is switched off, then loses its mark...
    write(2, "on");
    write(2, "auto");
    // ...and the new bands fill the free ones from the lowest, the freed one first.
    std::vector<int> bands{1, 2, 3, 4, 5, 6, 7};
    bands.resize(want.size());
    for (int b : bands)
        for (const char* suffix : writeOrder)
            write(b, suffix);
    EXPECT_EQ(rec->events, order);

    // The values sent with the sets are the suggestions', in that order.
    size_t v = 2;
    for (size_t i = 0; i < bands.size(); ++i)
    {
        const auto& w = want[i];
        const float plain[] = {(float) w.type,
                               w.freq,
                               w.gain,
                               w.q,
                               1.0f,
                               (float) w.shape,
                               w.dyn ? 1.0f : 0.0f,
                               w.thr,
                               w.range,
                               15.0f,
                               200.0f,
                               0.0f,
                               0.0f,
                               0.0f,
                               1.0f,
                               1.0f};
        for (size_t j = 0; j < std::size(writeOrder); ++j, ++v)
        {
            auto* p = proc.apvts.getParameter(EQProcessor::pid(bands[i], writeOrder[j]));
            ASSERT_LT(v, rec->values.size());
            EXPECT_NEAR(rec->values[v], p->convertTo0to1(plain[j]), 1e-5) << bands[i] << writeOrder[j];
        }
    }
}

TEST_F(ListenFixture, ShowsTheFirstWrittenBandEvenFromTheAntiBleedPanel)
{
    editor->abButton.setToggleState(true, juce::dontSendNotification);
    editor->abButton.onClick();
    ASSERT_TRUE(editor->abPanel.isVisible());
    fullRun(resonantNoise(330.0));
    ASSERT_FALSE(autoBands().empty());
    EXPECT_EQ(editor->display.sel, autoBands().front());
    EXPECT_EQ(editor->bandPanel.band, autoBands().front());
    EXPECT_FALSE(editor->abButton.getToggleState());
    EXPECT_TRUE(editor->bandPanel.isVisible());
    EXPECT_FALSE(editor->abPanel.isVisible());
}

// ---------------------------------------------------------------------------
// On a real drum recording

namespace
{
const char* const grooveKit = "/usr/share/hydrogen/data/drumkits/ForzeeStereo/";

bool loadMono(const juce::File& f, std::vector<float>& out, double& rate)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader(formats.createReaderFor(f));
    if (reader == nullptr || reader->lengthInSamples <= 0 || reader->numChannels == 0)
        return false;
    const int n = (int) reader->lengthInSamples, ch = (int) reader->numChannels;
    juce::AudioBuffer<float> b(ch, n);
    if (!reader->read(&b, 0, n, 0, true, true))
        return false;
    rate = reader->sampleRate;
    out.assign((size_t) n, 0.0f);
    for (int c = 0; c < ch; ++c)
        for (int i = 0; i < n; ++i)
            out[(size_t) i] += b.getSample(c, i) / (float) ch;
    return true;
}

// Two bars of kick, snare and eighth-note hats at 110 bpm, looped: dense
// enough that the one-shots' quiet tails never leave a whole frame silent.
bool makeGroove(std::vector<float>& out)
{
    std::vector<float> kick, snare, hat;
    double rk = 0, rs = 0, rh = 0;
    const juce::File dir(grooveKit);
    if (!loadMono(dir.getChildFile("Kick-3.wav"), kick, rk) ||
        !loadMono(dir.getChildFile("Snare-3.wav"), snare, rs) ||
        !loadMono(dir.getChildFile("HiHatClosed-2.wav"), hat, rh) || rk != fs || rs != fs || rh != fs)
        return false;
    const int eighth = (int) std::lround(fs * 60.0 / 110.0 / 2.0);
    const int bars = 2, length = bars * 8 * eighth;
    out.assign((size_t) length, 0.0f);
    const auto add = [&out, length](const std::vector<float>& hit, int at, float gain)
    {
        for (size_t i = 0; i < hit.size(); ++i)
            out[(size_t) ((at + (int) i) % length)] += gain * hit[i];
    };
    for (int e = 0; e < bars * 8; ++e)
    {
        add(hat, e * eighth, e % 2 == 0 ? 0.5f : 0.3f);
        if (e % 8 == 0 || e % 8 == 5)
            add(kick, e * eighth, 0.9f);
        if (e % 8 == 2 || e % 8 == 6)
            add(snare, e * eighth, 0.7f);
    }
    return true;
}
} // namespace

TEST_F(ListenFixture, OnADrumGrooveWritesWhatTheAnalysisProposes)
{
    std::vector<float> groove;
    if (!makeGroove(groove))
        GTEST_SKIP() << "hydrogen-drumkits (ForzeeStereo) is not installed at " << grooveKit
                     << ": the recorded-groove check did not run";
    const Signal s = [&groove](long long n) { return groove[(size_t) (n % (long long) groove.size())]; };
    fullRun(s);
    auto& a = editor->listeningRun;
    // Its kick plays twice a bar: 7 hits in 8 s, so the run listens on a
    // second (about 12 frames) to hear the eighth.
    ASSERT_GE(a.frames, 94) << "the groove should be audible in every frame";
    ASSERT_LE(a.frames, 94 + 12);
    EXPECT_LT((double) played / fs, 11.0);

    // With its eight hits heard the corrections follow them, as the listen
    // of the same recording says.
    const std::vector<float> recording(input.begin() + 6 * tickSamples, input.end());
    const auto drums = keq::listenToDrums(recording.data(), recording.size(), fs, nullptr, 40, 100,
                                          a.capturedSec, keq::unknownInstrument);
    const auto whole = expected(8);
    const auto want = drums.clearHits ? keq::analyse(drums.own, fs, 0, 8) : whole;
    const auto got = autoBands();
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i)
        expectBandIs(got[i], want[i]);
    const juce::String how = drums.clearHits ? " (sui colpi)" : wholeTrack;
    if (want.empty())
        EXPECT_EQ(editor->message,
                  utf8("Il suono \xc3\xa8 gi\xc3\xa0 bilanciato: nessuna correzione necessaria") + how);
    else
        EXPECT_EQ(editor->message,
                  "Corrette " + juce::String((int) want.size()) + " zone: " + itemsOf(want) + how);

    // The same frames through the offline capture lead to the same corrections.
    keq::PowerSpectrum reference;
    std::vector<double> sum(keq::captureBins, 0.0);
    std::vector<float> one(keq::captureBins);
    for (long long end : frameEnds)
    {
        reference.compute(input.data() + end - 8192, one.data());
        for (size_t k = 0; k < one.size(); ++k)
            sum[k] += one[k];
    }
    const auto offline = keq::analyse(autobands::average(sum, (int) frameEnds.size()), fs, 0, 8);
    ASSERT_EQ(offline.size(), whole.size());
    for (size_t i = 0; i < whole.size(); ++i)
    {
        EXPECT_EQ(offline[i].label, whole[i].label);
        EXPECT_NEAR(offline[i].freq, whole[i].freq, 0.01 * whole[i].freq);
        EXPECT_NEAR(offline[i].gain, whole[i].gain, 0.1);
    }
    editor->tick();
    save(editorsnapshot::render(*editor, EQEditor::designW), "listening-groove");
}

// A kick microphone with loud bleed: the hits are clear, so the AUTO bands
// are those of the track's own sound and the message says so; the panel
// offers the learned anti-bleed, and a listen started from the anti-bleed
// panel applies it at once.
TEST(ListenOnDrums, FollowsTheHitsAndLearnsTheAntiBleed)
{
    drumtracks::Track t;
    if (!drumfixture::kitFolder().isDirectory() || !drumtracks::kickMic(t, 120, -10.0f) || t.rate != fs)
        GTEST_SKIP() << "hydrogen-drumkits (ForzeeStereo) is not installed";
    const Signal s = [&t](long long n) { return t.mono[(size_t) (n % (long long) t.mono.size())]; };
    for (const bool fromPanel : {false, true})
    {
        SCOPED_TRACE(fromPanel);
        Rig rig;
        if (fromPanel)
        {
            rig.editor->abButton.setToggleState(true, juce::dontSendNotification);
            rig.editor->abButton.onClick();
        }
        ASSERT_EQ(rig.editor->abPanel.isVisible(), fromPanel);
        rig.click();
        ASSERT_TRUE(rig.runToEnd(s));

        // The recording began with the click, before the first block: it is
        // everything played. Offline, the same samples give the same result.
        const auto drums = keq::listenToDrums(rig.input.data(), rig.input.size(), fs, nullptr, 40, 100, 8.0,
                                              keq::unknownInstrument);
        ASSERT_TRUE(drums.clearHits);
        const auto want = keq::analyse(drums.own, fs, 0, 8);
        ASSERT_EQ(rig.autoBands().size(), want.size());
        for (size_t i = 0; i < want.size(); ++i)
            rig.expectBandIs((int) i, want[i]);
        EXPECT_TRUE(rig.editor->message.endsWith(" (sui colpi)")) << rig.editor->message;
        EXPECT_TRUE(rig.editor->abPanel.applyButton.isVisible());
        EXPECT_TRUE(rig.editor->listeningRun.input.empty()) << "the recording is let go";
        const auto& p = rig.editor->abPanel.suggestionShown();
        ASSERT_TRUE(p.valid);
        EXPECT_EQ(p.zoneLo, drums.proposal.zoneLo);
        EXPECT_EQ(p.thrDb, drums.proposal.thrDb);
        const auto ab = [&rig](const char* id) { return rig.proc.apvts.getRawParameterValue(id)->load(); };
        EXPECT_EQ(ab("ab_on") > 0.5f, fromPanel);
        if (fromPanel)
        {
            // As the line shows them.
            const auto shown = learnedAntiBleedAsShown(p);
            EXPECT_NEAR(ab("ab_zonelo"), shown.zoneLo, 0.5f);
            EXPECT_NEAR(ab("ab_thr"), shown.thrDb, 0.05f);
            EXPECT_NEAR(ab("ab_range"), p.rangeDb, 0.05f);
            // The AUTO bands and the anti-bleed came in one step, and go in one.
            ASSERT_TRUE(rig.proc.history.undo());
            EXPECT_LT(ab("ab_on"), 0.5f);
            EXPECT_TRUE(rig.autoBands().empty());
        }
        else
            EXPECT_NEAR(ab("ab_thr"), -24.0f, 1e-4f) << "shown, not applied";
    }
}

// Hats on every eighth, listened to from the anti-bleed panel: gating in
// time cannot help, so the panel stays in view with the line that says why,
// nothing is applied, and the AUTO bands are written as ever.
TEST(ListenOnDrums, FromTheAntiBleedPanelARefusalStaysInView)
{
    drumbleed::Track t;
    std::string error;
    drumbleed::TrackRecipe hats{"ForzeeStereo",
                                drumbleed::Instrument::hat,
                                drumbleed::Pattern::eighths,
                                120,
                                -10,
                                true,
                                false,
                                16.0,
                                25};
    if (!drumfixture::kitFolder().isDirectory() || !drumbleed::build(hats, t, error) || t.rate != fs)
        GTEST_SKIP() << "hydrogen-drumkits (ForzeeStereo) is not installed";
    const Signal s = [&t](long long n) { return t.mic[(size_t) (n % (long long) t.mic.size())]; };
    Rig rig;
    rig.editor->abButton.setToggleState(true, juce::dontSendNotification);
    rig.editor->abButton.onClick();
    rig.click();
    ASSERT_TRUE(rig.runToEnd(s));
    const auto& p = rig.editor->abPanel.suggestionShown();
    ASSERT_TRUE(p.valid);
    EXPECT_NE(p.refusal.find("pausa"), std::string::npos) << p.refusal;
    EXPECT_TRUE(rig.editor->abPanel.isVisible());
    EXPECT_EQ(rig.editor->abPanel.suggestionText(), juce::String::fromUTF8(p.refusal.c_str()));
    EXPECT_LT(rig.proc.apvts.getRawParameterValue("ab_on")->load(), 0.5f) << "nothing applied";
    ASSERT_FALSE(rig.autoBands().empty());
    EXPECT_EQ(rig.editor->bandPanel.band, rig.autoBands().front()) << "ready for when the bands come back";
}

// With the snare's microphone on the sidechain, the listen hears it through
// the processor's sidechain tap and learns a sidechain-mode anti-bleed.
TEST(ListenOnDrums, ASidechainWithSignalTeachesTheSidechainMode)
{
    drumtracks::Track t;
    if (!drumfixture::kitFolder().isDirectory() || !drumtracks::kickMic(t, 120, -10.0f) || t.rate != fs)
        GTEST_SKIP() << "hydrogen-drumkits (ForzeeStereo) is not installed";
    EQProcessor proc;
    auto layout = proc.getBusesLayout();
    layout.inputBuses.getReference(1) = juce::AudioChannelSet::stereo();
    ASSERT_TRUE(proc.setBusesLayout(layout));
    proc.prepareToPlay(fs, tickSamples);
    auto editor = std::make_unique<EQEditor>(proc);
    editor->learnButton.onClick();
    const int sc = proc.getChannelIndexInProcessBlockBuffer(true, 1, 0);
    juce::AudioBuffer<float> buffer(proc.getTotalNumInputChannels(), tickSamples);
    juce::MidiBuffer midi;
    long long played = 0;
    for (int tick = 0; tick < 2000 && editor->listeningRun.listening; ++tick)
    {
        for (int i = 0; i < tickSamples; ++i, ++played)
        {
            const auto at = (size_t) (played % (long long) t.mono.size());
            buffer.setSample(0, i, t.mono[at]);
            buffer.setSample(1, i, t.mono[at]);
            buffer.setSample(sc, i, t.sidechain[at]);
            buffer.setSample(sc + 1, i, t.sidechain[at]);
        }
        proc.processBlock(buffer, midi);
        editor->tick();
    }
    ASSERT_FALSE(editor->listeningRun.listening);
    const auto& p = editor->abPanel.suggestionShown();
    ASSERT_TRUE(p.valid);
    EXPECT_TRUE(p.sidechain);
    editor->abPanel.applySuggestion();
    EXPECT_GT(proc.apvts.getRawParameterValue("ab_mode")->load(), 0.5f);
}

// ---------------------------------------------------------------------------
// What the user sees

namespace
{
// Accent pixels along the middle row of the progress track, from its left end.
int filledTrackPixels(const juce::Image& img, const EQDisplay& d)
{
    const auto origin = d.getPosition().toFloat();
    const float x0 = origin.x + d.plot.getCentreX() - 160.0f;
    const int y = (int) (origin.y + d.plot.getCentreY() + 13.0f);
    int n = 0;
    for (int x = (int) x0 + 1; x < (int) x0 + 320; ++x)
        n += colourDistance(img.getPixelAt(x, y), juce::Colour(ui::col::accent)) < 40 ? 1 : 0;
    return n;
}
} // namespace

TEST_F(ListenFixture, DrawsTheStatusPanelWithItsProgressBar)
{
    const auto s = resonantNoise(330.0);
    steps(s, 6);
    click();
    steps(s, 3 * 47); // 4.01 s captured
    ASSERT_EQ(editor->listeningRun.frames, 47);
    auto img = editorsnapshot::render(*editor, EQEditor::designW);
    save(img, "listening-half");
    EXPECT_EQ(editor->learnButton.getButtonText(), "ANALISI  50%");
    EXPECT_NEAR(filledTrackPixels(img, editor->display), 0.501 * 320.0, 6.0);

    // When it is over the panel goes and the result is written on the graph.
    ASSERT_TRUE(runToEnd(s));
    editor->tick();
    img = editorsnapshot::render(*editor, EQEditor::designW);
    save(img, "listening-done");
    EXPECT_EQ(filledTrackPixels(img, editor->display), 0);

    editor->abButton.setToggleState(true, juce::dontSendNotification);
    editor->abButton.onClick();
    click();
    steps(s, 12);
    save(editorsnapshot::render(*editor, EQEditor::designW), "listening-antibleed");
}

TEST(ListenOnDrums, ASlowGrooveIsListenedToUntilItsHitsAreHeard)
{
    // A backbeat at 100 BPM: 7 snare hits in 8 s, under the 8 a correction
    // on the hits needs. The listen goes on, saying so, until it has them.
    drumtracks::Track t;
    if (!drumfixture::kitFolder().isDirectory() ||
        !drumtracks::make(t, "snare", {"Snare-3.wav", {2, 6}}, {{"Kick-3.wav", {0, 4}}}, 100, -20.0f, 30.0) ||
        t.rate != fs)
        GTEST_SKIP() << "hydrogen-drumkits (ForzeeStereo) is not installed";
    // A faint hiss under it keeps every frame audible, so 8 s of sound are
    // 8 s of the groove.
    const Signal s = [&t](long long n)
    {
        const auto i = (std::size_t)(n % (long long) t.mono.size());
        return t.mono[i] + 0.01f * (float) std::sin(0.7 * (double) i) * (float) std::sin(0.0013 * (double) i);
    };
    Rig rig;
    rig.click();
    bool saidSo = false;
    for (int i = 0; i < 2000 && rig.editor->listeningRun.listening; ++i)
    {
        rig.step(s);
        saidSo = saidSo || rig.editor->display.status.startsWith("Ascolto ancora: ");
    }
    ASSERT_FALSE(rig.editor->listeningRun.listening);
    EXPECT_TRUE(saidSo);
    const double captured = rig.editor->listeningRun.capturedSec;
    EXPECT_GT(captured, 8.5);
    EXPECT_LE(captured, keq::longestListenSec + 0.2);
    EXPECT_GE(keq::countOwnHits(rig.input.data(), rig.input.size(), fs, 40, 100, keq::unknownInstrument),
              keq::minClearHits);
    EXPECT_TRUE(rig.editor->message.endsWith(" (sui colpi)")) << rig.editor->message;
}

TEST(ListenOnDrums, WhatIsNoDrumTrackStopsAtEightSeconds)
{
    // Noise has no hits: nothing to wait for.
    Rig rig;
    juce::Random random(3);
    const Signal s = [&random](long long) { return 0.2f * (random.nextFloat() - 0.5f); };
    rig.click();
    ASSERT_TRUE(rig.runToEnd(s));
    EXPECT_LT(rig.editor->listeningRun.capturedSec, 8.5);
}
