#include "analysis/DrumListen.h"
#include "dsp/Maths.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

// With a sidechain connected, a rise of the track that comes with a
// sidechain hit is the sidechain drum's bleed unless the track's own level
// then says otherwise: a kick mic where a floor tom in the same band bleeds
// in as loud as the kick on its loud strokes.
namespace
{
constexpr double fs = 48000.0;

// A struck low tone: 2 ms rise, then an exponential decay.
void strike(std::vector<float>& x, std::size_t at, double hz, double peak, double decaySec)
{
    for (std::size_t i = 0; at + i < x.size() && i < (std::size_t)(0.5 * fs); ++i)
    {
        const double t = (double) i / fs;
        const double env = std::min(1.0, t / 0.002) * std::exp(-t / decaySec);
        x[at + i] += (float) (peak * env * std::sin(2.0 * keq::pi * hz * t));
    }
}

struct Fixture
{
    std::vector<float> mono, sidechain;
    std::vector<std::size_t> own, bleed, together; // together: an own stroke on a tom stroke
};

// Kick strokes every 500 ms; the tom every 1000 ms in between, loud and soft
// in turn (its loud strokes as loud in the kick's band as the kick), once on
// a kick stroke. The sidechain is the tom's own microphone: the tom at full
// level, the kick 10 dB down.
Fixture kickWithTomBleed()
{
    Fixture f;
    const auto n = (std::size_t)(9.0 * fs);
    f.mono.assign(n, 0.0f);
    f.sidechain.assign(n, 0.0f);
    for (int k = 0; k < 17; ++k)
    {
        const auto at = (std::size_t)((0.3 + 0.5 * k) * fs);
        strike(f.mono, at, 60.0, 0.5, 0.08);
        strike(f.sidechain, at, 60.0, 0.16, 0.08);
        f.own.push_back(at);
    }
    for (int k = 0; k < 8; ++k)
    {
        const bool loud = k % 2 == 0, onKick = k == 5;
        const auto at = (std::size_t)((onKick ? 0.3 + 0.5 * 11 : 0.55 + 1.0 * k) * fs);
        const double peak = loud ? 0.45 : 0.1;
        strike(f.mono, at, 75.0, peak, 0.1);
        strike(f.sidechain, at, 75.0, 2.0 * peak, 0.1);
        (onKick ? f.together : f.bleed).push_back(at);
    }
    return f;
}

bool anyNear(const std::vector<keq::Onset>& list, std::size_t at)
{
    for (const auto& o : list)
        if (std::llabs((long long) o.at - (long long) at) <= (long long) (0.01 * fs))
            return true;
    return false;
}
} // namespace

TEST(SidechainBleed, ARiseWithASidechainHitIsBleedUnlessTheTracksLevelSaysOtherwise)
{
    const auto f = kickWithTomBleed();
    const auto alone = keq::listenToDrums(f.mono.data(), f.mono.size(), fs, nullptr, 40, 100, 8.0,
                                          keq::customInstrument, false);
    const auto keyed = keq::listenToDrums(f.mono.data(), f.mono.size(), fs, f.sidechain.data(), 40, 100, 8.0,
                                          keq::customInstrument, false);
    // Without the sidechain the tom's loud strokes pass for kicks.
    int bleedTakenAlone = 0, bleedTakenKeyed = 0;
    for (const auto at : f.bleed)
        if (at < keyed.judged)
        {
            bleedTakenAlone += anyNear(alone.hits, at) ? 1 : 0;
            bleedTakenKeyed += anyNear(keyed.hits, at) ? 1 : 0;
        }
    EXPECT_GE(bleedTakenAlone, 3);
    EXPECT_EQ(bleedTakenKeyed, 0);
    // Every kick stays, the one on a tom stroke too: louder against the
    // sidechain than the tom's bleed ever is.
    for (const auto at : f.own)
    {
        if (at < keyed.judged)
        {
            EXPECT_TRUE(anyNear(keyed.hits, at)) << at / fs << " s";
        }
    }
    for (const auto at : f.together)
        EXPECT_TRUE(anyNear(keyed.hits, at)) << at / fs << " s";
}
