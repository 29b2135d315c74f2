#include "dsp/engine/Engine.h"

#include "dsp/Maths.h"
#include "support/DspBands.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <random>
#include <vector>

// Automation that moves a band the way hosts and fast node drags do must not
// throw the output far above what the settings give held still.
namespace
{
using keq::pi;
using testsupport::makeBand;
constexpr double fs = 48000.0;

// From `at` (frames) on, the band has these values: a host's automation points.
struct Step
{
    size_t at;
    keq::Band band;
};

// The input on the left channel only; runs of up to maxRun frames, each run
// given the band of its first frame, as the audio path does with host blocks.
std::vector<double> render(const std::vector<double>& input, const std::vector<Step>& steps)
{
    keq::Engine engine;
    engine.fs = fs;
    keq::Engine::BandState st;
    keq::Engine::resetState(st);
    keq::Settings settings;
    std::atomic<float> published{0.0f};
    const auto smoothing = keq::Smoothing::at(fs);
    keq::Engine::RunContext run;
    run.settings = &settings;
    run.kFade = smoothing.fade;
    run.kGain = smoothing.gain;
    run.published = &published;

    std::vector<double> out(input.size());
    std::vector<double> frames(2 * keq::Engine::maxRun);
    size_t next = 0;
    keq::Band band = steps.front().band;
    for (size_t start = 0; start < input.size();)
    {
        while (next < steps.size() && steps[next].at <= start)
            band = steps[next++].band;
        size_t end = std::min(input.size(), start + (size_t) keq::Engine::maxRun);
        if (next < steps.size())
            end = std::min(end, steps[next].at);
        const int n = (int) (end - start);
        for (int i = 0; i < n; ++i)
        {
            frames[2 * (size_t) i] = input[start + (size_t) i];
            frames[2 * (size_t) i + 1] = 0.0;
        }
        auto* f = reinterpret_cast<double(*)[2]>(frames.data());
        for (int done = 0; done < n;)
            done += engine.processRun(st, band, f + done, n - done, run);
        for (int i = 0; i < n; ++i)
            out[start + (size_t) i] = frames[2 * (size_t) i];
        start = end;
    }
    return out;
}

double peakDb(const std::vector<double>& x, double fromSeconds, double toSeconds)
{
    double p = 1e-30;
    for (size_t i = (size_t) (fromSeconds * fs); i < std::min(x.size(), (size_t) (toSeconds * fs)); ++i)
        p = std::max(p, std::abs(x[i]));
    return 20.0 * std::log10(p);
}

std::vector<double> sine(double freq, double seconds)
{
    std::vector<double> x((size_t) (seconds * fs));
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = std::sin(2.0 * pi * freq * (double) i / fs);
    return x;
}

// Kicks, snares and hats in a bar of 0.5 s, peaking near 0 dBFS.
std::vector<double> drums(double seconds)
{
    std::vector<double> x((size_t) (seconds * fs));
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> noise(-1.0, 1.0);
    for (size_t i = 0; i < x.size(); ++i)
    {
        const double t = std::fmod((double) i / fs, 0.5), s = std::fmod((double) i / fs + 0.25, 0.5);
        const double h = std::fmod((double) i / fs, 0.125);
        const double kick =
            std::exp(-t * 25.0) * std::sin(2.0 * pi * 55.0 * t * (1.0 + 2.0 * std::exp(-t * 40.0)));
        const double n = noise(rng);
        x[i] = 0.6 * kick + 0.3 * std::exp(-s * 35.0) * n + 0.1 * std::exp(-h * 300.0) * n;
    }
    return x;
}
} // namespace

TEST(Automation, MovedBandsStayNearTheirSettingsHeldStill)
{
    struct Case
    {
        const char* what;
        std::vector<double> input;
        std::vector<Step> steps;
        std::vector<keq::Band> heldStill; // the settings the automation moves between
        double from, to;                  // the stretch measured, in seconds
        double allowedDb;                 // over the loudest of heldStill
    };
    std::vector<Case> cases;

    // A steep bell that only cuts has its Q stepped from narrow to wide: its
    // poles move far faster than they decay.
    {
        const keq::Band narrow = makeBand(0, 20.0f, -24.0f, 18.0f, 1, 1);
        keq::Band wide = narrow;
        wide.q = 0.1f;
        cases.push_back({"steep cut, Q 18 to 0.1",
                         sine(20.0, 3.0),
                         {{0, narrow}, {24000, wide}},
                         {narrow, wide},
                         0.55,
                         3.0,
                         6.0});
        std::vector<Step> toggles;
        for (size_t at = 0; at < (size_t) (3.0 * fs); at += 4800)
            toggles.push_back({at, (at / 4800) % 2 == 0 ? narrow : wide});
        cases.push_back(
            {"steep cut, Q toggled every 100 ms", sine(20.0, 3.0), toggles, {narrow, wide}, 0.15, 3.0, 6.0});
    }

    // A narrow boost dragged down over a sine it leaves behind: held still at
    // its last place it does not touch the sine, so half a second after the
    // drag it must not ring there far above the sine (measured against the
    // last place only; the first one boosts the sine itself).
    {
        std::vector<Step> drag;
        for (int k = 0; k <= 75; ++k) // 100 ms at host updates of 64 frames
            drag.push_back({(size_t) (48000 + 64 * k),
                            makeBand(0, (float) (1000.0 * std::pow(0.02, k / 75.0)), 24.0f, 18.0f, 1, 3)});
        drag.front().at = 0;
        cases.push_back({"narrow boost dragged 1 kHz to 20 Hz",
                         sine(1000.0, 4.0),
                         drag,
                         {drag.back().band},
                         1.6,
                         4.0,
                         6.0});
    }

    // A shelf turned into a cut, its gain changed while a cut, and back: the
    // shelf must come back at its new gain, not the one it had before.
    {
        const keq::Band boost = makeBand(2, 3000.0f, 24.0f, 1.0f, 1, 1);
        keq::Band cut = boost;
        cut.type = 4;
        keq::Band cutLowered = cut;
        cutLowered.gain = -24.0f;
        keq::Band lowered = boost;
        lowered.gain = -24.0f;
        // back on a snare hit
        cases.push_back({"shelf to cut and back",
                         drums(2.5),
                         {{0, boost}, {48000, cut}, {57600, cutLowered}, {84000, lowered}},
                         {lowered},
                         1.75,
                         2.5,
                         3.0});
    }

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        double still = -1e9;
        for (const auto& b : c.heldStill)
            still = std::max(still, peakDb(render(c.input, {{0, b}}), c.from, c.to));
        EXPECT_LT(peakDb(render(c.input, c.steps), c.from, c.to) - still, c.allowedDb);
    }
}
