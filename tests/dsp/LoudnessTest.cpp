/*
 * Checks the K-weighted short-term loudness meter against published filter coefficients and sine
 * tones of known level. A meter is first given its sample rate through prepare, then takes float
 * buffers through push, and its reading is compared in LUFS. The window test relies on the meter
 * keeping its state from one push to the next.
 */
#include "dsp/Loudness.h"
#include "dsp/Maths.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
using keq::pi;

TEST(Loudness, WeightingAt48kHzIsThePublishedOne)
{
    keq::BQ shelf, hp;
    keq::kWeighting(48000.0, shelf, hp);
    const double want[10] = {1.53512485958697,
                             -2.69169618940638,
                             1.19839281085285,
                             -1.69065929318241,
                             0.73248077421585,
                             1.0,
                             -2.0,
                             1.0,
                             -1.99004745483398,
                             0.99007225036621};
    // Same order as want: the shelf's five coefficients, then the high-pass's.
    const double got[10] = {shelf.b0, shelf.b1, shelf.b2, shelf.a1, shelf.a2,
                            hp.b0,    hp.b1,    hp.b2,    hp.a1,    hp.a2};
    for (int i = 0; i < 10; ++i)
        EXPECT_NEAR(got[i], want[i], 1e-8) << i;
}

std::vector<float> sine(double f, double amp, double seconds, double fs)
{
    std::vector<float> x((size_t) (seconds * fs));
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = (float) (amp * std::sin(2 * pi * f * (double) i / fs));
    return x;
}

TEST(Loudness, SineLevelsAtSeveralRates)
{
    struct Row
    {
        double f, amp;
        bool stereo;
        double lufs, tol;
    };
    // A full-scale 997 Hz sine in one channel reads -3.01, in both 0; the
    // high frequencies weigh about 4 dB more.
    const Row rows[] = {
        {997, 1.0, false, -3.01, 0.05},  {997, 1.0, true, 0.0, 0.05}, {997, 0.1, true, -20.0, 0.05},
        {10000, 0.1, true, -16.69, 0.1}, {30, 0.1, true, -30.0, 4.0},
    };
    for (double fs : {44100.0, 48000.0, 96000.0})
        for (const auto& r : rows)
        {
            SCOPED_TRACE(std::to_string(r.f) + " Hz at " + std::to_string(fs));
            keq::ShortTermLoudness m;
            m.prepare(fs);
            // 3.5 s outlasts the three-second window, so the reading comes from a full window that
            // the tone's onset has already left.
            const auto x = sine(r.f, r.amp, 3.5, fs);
            // A null right channel makes the signal one-channel. The channels' powers add, so the
            // same sine in both reads 3.01 dB higher.
            m.push(x.data(), r.stereo ? x.data() : nullptr, (int) x.size());
            EXPECT_NEAR(m.lufs(), r.lufs, r.tol);
        }
}

TEST(Loudness, RemembersThreeSecondsAndNoMore)
{
    const double fs = 48000.0;
    keq::ShortTermLoudness m;
    m.prepare(fs);
    EXPECT_EQ(m.lufs(), -200.0);
    const auto loud = sine(997, 0.5, 3.0, fs);
    // 1.5 s is half the window: one push halves the power (10·log10(0.5) = -3.01 dB), a second
    // pushes the tone out.
    const std::vector<float> quiet((size_t) (1.5 * fs), 0.0f);
    m.push(loud.data(), loud.data(), (int) loud.size());
    const double full = m.lufs();
    m.push(quiet.data(), quiet.data(), (int) quiet.size());
    EXPECT_NEAR(m.lufs(), full - 3.01, 0.05); // half the window is silent now
    m.push(quiet.data(), quiet.data(), (int) quiet.size());
    EXPECT_LT(m.lufs(), full - 50.0); // only the weighting filters' ringing is left
    // A NaN kept in a recursive filter or running sum would never leave it, so the power must
    // still be finite after these samples.
    const std::vector<float> bad(100, std::nanf(""));
    m.push(bad.data(), nullptr, 100);
    EXPECT_TRUE(std::isfinite(m.power()));
}
} // namespace
