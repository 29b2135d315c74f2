#include "processor/EQProcessor.h"
#include "support/TestParams.h"

#include <gtest/gtest.h>

#include <vector>

// The design watch is what the soak measures overshoot against: it must see
// every design a band passes through, and hear when a band stops.
namespace
{
using testsupport::setBand;

void run(EQProcessor& p, double seconds)
{
    juce::AudioBuffer<float> buffer(2, 256);
    juce::MidiBuffer midi;
    for (int done = 0; done < (int) (seconds * 48000.0); done += 256)
    {
        buffer.clear();
        p.processBlock(buffer, midi);
    }
}

struct Told
{
    int band;
    bool active;
    double freq;
};
} // namespace

TEST(DesignWatch, SeesAGlideThroughAndTheBandRetired)
{
    EQProcessor p;
    for (int b = 0; b < keq::numBands; ++b)
        setBand(p, b, {{"on", 0}});
    setBand(p, 2, {{"on", 1}, {"freq", 1000}});
    std::vector<Told> told;
    told.reserve(100000);
    p.watchDesigns(
        [&told](int b, const keq::Engine::BandState& st) {
            told.push_back({b, st.active, st.curFreq});
        });
    p.prepareToPlay(48000.0, 256);
    run(p, 0.2);
    ASSERT_FALSE(told.empty());

    // held still: settled, nothing more to tell
    const size_t settled = told.size();
    run(p, 0.2);
    EXPECT_EQ(told.size(), settled);

    setBand(p, 2, {{"freq", 4000}});
    run(p, 1.0);
    double last = 1000.0;
    size_t steps = 0;
    for (size_t i = settled; i < told.size(); ++i)
    {
        ASSERT_EQ(told[i].band, 2);
        EXPECT_GE(told[i].freq, last);
        last = told[i].freq;
        ++steps;
    }
    EXPECT_GT(steps, 100u); // one design per chunk of the glide
    // arrived exactly where the parameter is
    EXPECT_EQ(last, (double) p.apvts.getRawParameterValue(EQProcessor::pid(2, "freq"))->load());
    EXPECT_NEAR(last, 4000.0, 0.01);

    setBand(p, 2, {{"on", 0}});
    run(p, 0.5);
    ASSERT_FALSE(told.empty());
    EXPECT_EQ(told.back().band, 2);
    EXPECT_FALSE(told.back().active);
}
