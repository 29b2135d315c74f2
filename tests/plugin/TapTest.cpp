/*
 * Exercises the processor's Tap, a ring that push fills from one or two channels and pull empties
 * in order. The tests fix how much it holds, what a short or empty read leaves in the destination,
 * and how two channels become one. The last test goes through processBlock, which feeds both taps
 * once tapEnabled is set.
 */
#include "processor/EQProcessor.h"

#include <gtest/gtest.h>

#include <memory>
#include <numeric>

TEST(Tap, HoldsAtMostCapacityMinusOne)
{
    auto tap = std::make_unique<EQProcessor::Tap>();
    std::vector<float> in(40000);
    std::iota(in.begin(), in.end(), 0.0f);
    tap->push(in.data(), nullptr, (int) in.size());

    std::vector<float> out(40000, -1.0f);
    // The oldest 32767 samples are kept and the rest of the push is dropped, so the last one read
    // is 32766 and the slot after it still holds -1.
    EXPECT_EQ(tap->pull(out.data(), (int) out.size()), 32767);
    EXPECT_EQ(out[0], 0.0f);
    EXPECT_EQ(out[32766], 32766.0f);
    EXPECT_EQ(out[32767], -1.0f);
}

TEST(Tap, EmptyPullLeavesDestinationAlone)
{
    auto tap = std::make_unique<EQProcessor::Tap>();
    float dest[4] = {5, 5, 5, 5};
    EXPECT_EQ(tap->pull(dest, 4), 0);
    EXPECT_EQ(dest[0], 5.0f);
}

TEST(Tap, StereoStoresTheAverageAndOrderSurvivesTheWrap)
{
    auto tap = std::make_unique<EQProcessor::Tap>();
    const float l[3] = {1, 2, 3}, r[3] = {3, 4, 5};
    // Stored as (1 + 3) / 2 = 2 up to (3 + 5) / 2 = 4. A null second channel, as in the other
    // pushes, means mono.
    tap->push(l, r, 3);
    float out[3];
    ASSERT_EQ(tap->pull(out, 3), 3);
    EXPECT_EQ(out[0], 2.0f);
    EXPECT_EQ(out[2], 4.0f);

    // Walk the indices across the end of the ring in uneven steps.
    std::vector<float> block(10000), got(10000);
    float next = 0.0f, expect = 0.0f;
    // Rounds of 7000 to 7247 samples move 142470 in all, over four times what the ring holds, so
    // the wrap falls at different places within a block.
    for (int round = 0; round < 20; ++round)
    {
        for (auto& v : block)
            v = next++;
        tap->push(block.data(), nullptr, 7000 + round * 13);
        const int n = tap->pull(got.data(), 10000);
        for (int i = 0; i < n; ++i)
            ASSERT_EQ(got[(size_t) i], expect++);
        next = expect; // samples beyond what was pushed were never stored
    }
}

TEST(Tap, FedOnlyWhileEnabled)
{
    EQProcessor p;
    p.prepareToPlay(48000.0, 256);
    juce::AudioBuffer<float> buffer(2, 256);
    buffer.clear();
    juce::MidiBuffer midi;
    p.processBlock(buffer, midi);
    EXPECT_EQ(p.preTap.available(), 0);
    p.tapEnabled = true;
    p.processBlock(buffer, midi);
    // Two channels of 256 samples count as 256, because each pair is stored as one.
    EXPECT_EQ(p.preTap.available(), 256);
    EXPECT_EQ(p.postTap.available(), 256);
}
