// "Latenza fissa" in the audio path: switching the anti-bleed on and off, as
// an automation lane would, must neither change the reported latency nor
// move or break the signal.

#include "processor/EQProcessor.h"
#include "support/TestParams.h"

#include <gtest/gtest.h>

#include <cmath>

using testsupport::setPlain;

namespace
{
constexpr double rate = 48000.0;
constexpr int block = 256;

// With the zone over the whole range and a reduction of 0 dB the section
// never ducks, so with the latency kept the output is the input delayed by
// exactly the reported latency, whatever the switch does.
TEST(FixedLatencyPath, SwitchingTheAntiBleedKeepsTheSignalDelayedByTheReportedLatency)
{
    for (const bool stereo : {false, true})
    {
        EQProcessor p;
        p.apvts.state.setProperty(EQProcessor::fixedLatencyProperty, 1, nullptr);
        p.prepareToPlay(rate, block);
        setPlain(p, "ab_look", 2.0f); // 5 ms
        setPlain(p, "ab_zonelo", 20.0f);
        setPlain(p, "ab_zonehi", 20000.0f);
        setPlain(p, "ab_range", 0.0f);
        const int latency = (int) std::lround(0.005 * rate);

        const auto input = [](int i) { return (float) (0.5 * std::sin(2.0 * M_PI * 313.0 * i / rate)); };
        juce::MidiBuffer midi;
        double worst = 0.0;
        int at = 0;
        for (int b = 0; b < 200; ++b)
        {
            // The switch flips every 20 blocks, the fades of each flip included.
            setPlain(p, "ab_on", (b / 20) % 2 == 1 ? 1.0f : 0.0f);
            juce::AudioBuffer<float> buffer(4, block);
            buffer.clear();
            for (int i = 0; i < block; ++i)
                for (int c = 0; c < (stereo ? 2 : 1); ++c)
                    buffer.setSample(c, i, input(at + i));
            p.processBlock(buffer, midi);
            p.handleAsyncUpdate();
            ASSERT_EQ(p.getLatencySamples(), latency) << "block " << b;
            for (int i = 0; i < block; ++i)
            {
                const int k = at + i - latency;
                const float expected = k >= 0 ? input(k) : 0.0f;
                worst = std::max(worst, (double) std::abs(buffer.getSample(0, i) - expected));
            }
            at += block;
        }
        EXPECT_LT(worst, 1e-5) << (stereo ? "stereo" : "mono");
    }
}
} // namespace
