// Several bands changed by one host update, and the A/B switch between the
// same settings: the output passes from one setting to the other without
// rising far above either held still.

#include "processor/EQProcessor.h"
#include "support/HostBlocks.h"
#include "support/TestParams.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace
{
using testsupport::setBand;

constexpr double rate = 48000.0;

// Pink noise (Kellet's filter on white noise), peaking at -6 dBFS.
std::vector<float> pink(int n, unsigned seed)
{
    std::mt19937 rng(seed);
    std::normal_distribution<double> white(0.0, 1.0);
    std::vector<double> v((size_t) n);
    double b0 = 0, b1 = 0, b2 = 0, b3 = 0, b4 = 0, b5 = 0, b6 = 0, peak = 0;
    for (auto& x : v)
    {
        const double w = white(rng);
        b0 = 0.99886 * b0 + w * 0.0555179;
        b1 = 0.99332 * b1 + w * 0.0750759;
        b2 = 0.96900 * b2 + w * 0.1538520;
        b3 = 0.86650 * b3 + w * 0.3104856;
        b4 = 0.55000 * b4 + w * 0.5329522;
        b5 = -0.7616 * b5 - w * 0.0168980;
        x = b0 + b1 + b2 + b3 + b4 + b5 + b6 + w * 0.5362;
        b6 = w * 0.115926;
        peak = std::max(peak, std::abs(x));
    }
    std::vector<float> out((size_t) n);
    for (size_t i = 0; i < v.size(); ++i)
        out[i] = (float) (v[i] / peak * 0.5);
    return out;
}

struct BandValues
{
    int band; // from 0
    float gain, q, shape;
};
using BandSetting = std::vector<BandValues>;

// Bands 2, 4, 7 and 8 at their default frequencies, as a host's update sets them.
const BandSetting settingA{
    {1, -24.0f, 0.1f, 0}, {3, -24.0f, 18.0f, 0}, {6, 24.0f, 18.0f, 0}, {7, 24.0f, 1.0f, 0}};
const BandSetting settingB{
    {1, -24.0f, 0.1f, 1}, {3, 24.0f, 1.0f, 1}, {6, 24.0f, 0.1f, 1}, {7, -24.0f, 0.1f, 3}};

void applySetting(EQProcessor& p, const BandSetting& s)
{
    for (const auto& v : s)
        setBand(p, v.band, {{"on", 1.0f}, {"type", 0.0f}, {"gain", v.gain}, {"q", v.q}, {"shape", v.shape}});
}

// The peak of the output from `from` on, the input fed in host blocks; at
// frame `switchAt` (a block boundary) the change is made.
template <class Change>
double peakDb(EQProcessor& p, const std::vector<float>& in, int block, int from, int switchAt,
              Change&& change)
{
    std::vector<float> l(in), r(in);
    double peak = 0.0;
    for (int at = 0; at < (int) in.size(); at += block)
    {
        const int n = std::min(block, (int) in.size() - at);
        if (at == switchAt)
            change();
        testsupport::processBlock(p, l.data() + at, r.data() + at, n);
        for (int i = at; i < at + n; ++i)
            if (i >= from)
                peak = std::max(peak, (double) std::max(std::abs(l[(size_t) i]), std::abs(r[(size_t) i])));
    }
    return 20.0 * std::log10(peak + 1e-30);
}

double heldStillDb(const BandSetting& s, const std::vector<float>& in, int block)
{
    EQProcessor p;
    p.prepareToPlay(rate, block);
    applySetting(p, s);
    return peakDb(p, in, block, (int) rate, -1, [] {});
}

class ManyBands : public ::testing::TestWithParam<int>
{
};
} // namespace

// All four bands change gain, Q and shape in one update: the passage from A
// to B stays within 6 dB of the louder setting held still, at every block
// length a host may use, and so does the A/B switch between the same two.
TEST_P(ManyBands, OneUpdateStaysNearTheSettingsHeldStill)
{
    const int block = GetParam();
    const auto in = pink((int) (2.5 * rate), 7);
    const double bound = std::max(heldStillDb(settingA, in, block), heldStillDb(settingB, in, block)) + 6.0;
    const int switchAt = (int) rate / block * block;

    EQProcessor host;
    host.prepareToPlay(rate, block);
    applySetting(host, settingA);
    const double hostPeak =
        peakDb(host, in, block, switchAt, switchAt, [&] { applySetting(host, settingB); });
    EXPECT_LT(hostPeak, bound) << "one host update from A to B, blocks of " << block;

    // The same two settings as the A/B slots: B stored, A live, then B chosen.
    EQProcessor ab;
    ab.prepareToPlay(rate, block);
    applySetting(ab, settingB);
    ab.compareSlots.select(1);
    applySetting(ab, settingA);
    const double abPeak = peakDb(ab, in, block, switchAt, switchAt, [&] { ab.compareSlots.select(0); });
    EXPECT_LT(abPeak, bound) << "the A/B switch, blocks of " << block;
}

INSTANTIATE_TEST_SUITE_P(Blocks, ManyBands, ::testing::Values(64, 512, 2048));

// A sound recalled while playing (the sounds menu, a host loading a session)
// is the same kind of update.
TEST(ManyBandsRecall, ASoundRecalledWhilePlayingStaysNearBoth)
{
    const int block = 512;
    const auto in = pink((int) (2.5 * rate), 11);
    const double bound = std::max(heldStillDb(settingA, in, block), heldStillDb(settingB, in, block)) + 6.0;
    EQProcessor source;
    applySetting(source, settingB);
    juce::MemoryBlock soundB;
    source.getCurrentProgramStateInformation(soundB);

    EQProcessor p;
    p.prepareToPlay(rate, block);
    applySetting(p, settingA);
    const int switchAt = (int) rate / block * block;
    const double peak =
        peakDb(p, in, block, switchAt, switchAt,
               [&] { p.setCurrentProgramStateInformation(soundB.getData(), (int) soundB.getSize()); });
    EXPECT_LT(peak, bound);
}

// The hand-over's two weights sum to one, and a band the switch leaves alone
// sounds on as it was: between two settings that differ only by bands at
// 0 dB, every sample through the cross-fade is what the unchanged band gives
// without any switch.
TEST(ManyBandsRecall, CrossFadeWeightsSumToOneAndKeepAnUnchangedBand)
{
    const int block = 256;
    const auto in = pink((int) (0.5 * rate), 3);
    const BandSetting kept{{2, 12.0f, 10.0f, 0}}; // a narrow boost that rings for longer than the fade
    EQProcessor reference, p;
    for (auto* q : {&reference, &p})
    {
        q->prepareToPlay(rate, block);
        applySetting(*q, kept);
        setBand(*q, 2, {{"freq", 100.0f}});
    }
    p.compareSlots.copyAToB();
    p.compareSlots.select(1);
    applySetting(p, BandSetting{{0, 0.0f, 1.0f, 0}, {4, 0.0f, 4.0f, 2}}); // B: two bells at 0 dB more
    p.compareSlots.select(0);
    std::vector<float> l(in), r(in), refL(in), refR(in);
    for (int at = 0; at < (int) in.size(); at += block)
    {
        if (at == 8 * block)
            p.compareSlots.select(1);
        const int n = std::min(block, (int) in.size() - at);
        testsupport::processBlock(p, l.data() + at, r.data() + at, n);
        testsupport::processBlock(reference, refL.data() + at, refR.data() + at, n);
    }
    for (size_t i = 0; i < in.size(); ++i)
        ASSERT_EQ(l[i], refL[i]) << "frame " << i;
}
