/*
 * Runs whole EQProcessor instances with the anti-bleed section switched on and judges them from
 * outside, by their output samples, their reported latency and their taps. Parameters go in
 * through setPlain and audio through processBlock, which works in place on the vectors handed to
 * it. A change of the sidechain bus comes before prepareToPlay, and latency is read after
 * handleAsyncUpdate. Output is compared with input only after shifting it by that latency, with
 * the small level helpers measuring both sides alike.
 */
#include "dsp/Maths.h"
#include "processor/EQProcessor.h"
#include "support/DrumFixture.h"
#include "support/HostBlocks.h"
#include "support/TestParams.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace
{
using keq::pi;

using testsupport::processBlock;
using testsupport::setPlain;
using testsupport::setSidechainBus;

// Sums squares without dividing by the length, so two results compare only if their windows are
// equally long. The end is clamped to the vector, and the 1e-30 floor makes silence or an empty
// window read -300 dB instead of taking the log of zero.
double energyDb(const std::vector<double>& x, std::size_t from, std::size_t to)
{
    double e = 1e-30;
    for (std::size_t i = from; i < std::min(to, x.size()); ++i)
        e += x[i] * x[i];
    return 10.0 * std::log10(e);
}

// The largest magnitude in the range, with a floor that reads -240 dB for silence.
double peakDb(const float* x, int from, int to)
{
    double p = 1e-12;
    for (int i = from; i < to; ++i)
        p = std::max(p, (double) std::abs(x[i]));
    return 20.0 * std::log10(p);
}

// The part of a signal above freq, through an eighth-order high-pass.
std::vector<double> above(double freq, const float* x, int n, double fs)
{
    // Dividing the sine by the square root of two sets a Q of 0.707, so each pass is 3 dB down at
    // freq and the four passes together 12 dB down.
    const double w = 2.0 * pi * freq / fs, c = std::cos(w), alpha = std::sin(w) / std::sqrt(2.0);
    const double a0 = 1.0 + alpha;
    const double b0 = 0.5 * (1.0 + c) / a0, b1 = -(1.0 + c) / a0, a1 = -2.0 * c / a0, a2 = (1.0 - alpha) / a0;
    std::vector<double> y(x, x + n);
    for (int pass = 0; pass < 4; ++pass)
    {
        // Each pass starts from silence and filters the previous pass's output in place; x1 must
        // take v before v is overwritten.
        double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
        for (auto& v : y)
        {
            const double out = b0 * v + b1 * x1 + b0 * x2 - a1 * y1 - a2 * y2;
            x2 = x1;
            x1 = v;
            y2 = y1;
            y1 = out;
            v = out;
        }
    }
    return y;
}
} // namespace

TEST(AntiBleedProcessor, ReportsTheLookaheadAsLatencyOnlyWhileOn)
{
    const double rates[] = {44100.0, 48000.0, 96000.0};
    for (double rate : rates)
        for (int look = 0; look < 4; ++look)
            for (bool on : {false, true})
            {
                SCOPED_TRACE(testing::Message() << rate << " Hz, lookahead index " << look << ", on " << on);
                EQProcessor p;
                p.prepareToPlay(rate, 256);
                // The section is switched after prepareToPlay, so the latency has to follow a
                // parameter change picked up by a block, not just the preparation.
                setPlain(p, "ab_on", on ? 1.0f : 0.0f);
                setPlain(p, "ab_look", (float) look);
                std::vector<float> l(256, 0.0f), r(256, 0.0f);
                processBlock(p, l.data(), r.data(), 256);
                p.handleAsyncUpdate();
                const int expected = on ? (int) std::lround(EQProcessor::abLookMs[look] * 0.001 * rate) : 0;
                EXPECT_EQ(p.getLatencySamples(), expected);
                // A check against a literal: 10 ms at 48 kHz is 480 samples. The comparison above
                // reads the same table as the processor and would not notice a changed entry.
                if (on && rate == 48000.0 && look == 3)
                {
                    EXPECT_EQ(expected, 480);
                }
            }
}

TEST(AntiBleedProcessor, SidechainFlagNeedsTheBusAndASignal)
{
    struct Case
    {
        const char* name;
        bool bus;
        float level;
        bool expected;
    };
    // The first case supplies a loud sidechain signal without a bus, so a flag derived from the
    // level alone would fail it.
    const Case cases[] = {{"no sidechain bus", false, 0.5f, false},
                          {"bus, silence", true, 0.0f, false},
                          {"bus, signal", true, 0.2f, true}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        EQProcessor p;
        setSidechainBus(p, c.bus);
        setPlain(p, "ab_on", 1.0f);
        setPlain(p, "ab_mode", 1.0f);
        p.prepareToPlay(48000.0, 512);
        // This answer follows the bus layout alone, so it is true for the silent case as well.
        EXPECT_EQ(p.hasSidechainInput(), c.bus);
        std::vector<float> l(512, 0.0f), r(512, 0.0f), sc(512, c.level);
        processBlock(p, l.data(), r.data(), 512, sc.data(), sc.data());
        EXPECT_EQ(p.antiBleed.publishedSidechain.load(), c.expected);
    }
}

// Events a host may cause while audio plays must not click: the largest step of
// the output stays within twice the largest step of the input (the zone gain
// smoothing moves far slower than that).
TEST(AntiBleedProcessor, HostEventsDoNotClick)
{
    using Event = std::function<void(EQProcessor&, int block, double& rate)>;
    struct Case
    {
        const char* name;
        Event event;
    };
    const Case cases[] = {
        {"ab_on toggled every block",
         [](EQProcessor& p, int block, double&) { setPlain(p, "ab_on", block % 2 == 0 ? 1.0f : 0.0f); }},
        {"sidechain bus switched and prepared",
         [](EQProcessor& p, int block, double& rate)
         {
             if (block % 40 == 20)
             {
                 setSidechainBus(p, !p.hasSidechainInput());
                 p.prepareToPlay(rate, 512);
             }
         }},
        {"lookahead changed",
         [](EQProcessor& p, int block, double&) { setPlain(p, "ab_look", (float) ((block / 15) % 4)); }},
        {"sample rate changed",
         [](EQProcessor& p, int block, double& rate)
         {
             if (block % 60 == 30)
             {
                 // Cycles 48000, 96000, 44100 and back to 48000, changing at blocks 30, 90, 150
                 // and so on.
                 rate = rate == 48000.0 ? 96000.0 : rate == 96000.0 ? 44100.0 : 48000.0;
                 p.prepareToPlay(rate, 512);
             }
         }},
    };
    for (const auto& c : cases)
        for (int look : {0, 2, 3})
        {
            SCOPED_TRACE(testing::Message() << c.name << ", lookahead index " << look);
            EQProcessor p;
            double rate = 48000.0;
            p.prepareToPlay(rate, 512);
            setPlain(p, "ab_on", 1.0f);
            setPlain(p, "ab_look", (float) look);

            double t = 0.0, maxIn = 0.0, maxOut = 0.0;
            float prevIn = 0.0f, prevOut = 0.0f;
            // True while there is no previous sample to measure a step from: at the start and
            // after a change of rate.
            bool fresh = true;
            std::vector<float> l(512), r(512);
            const std::size_t blockLength = l.size();
            for (int block = 0; block < 400; ++block)
            {
                const double before = rate;
                c.event(p, block, rate);
                if (rate != before)
                    fresh = true; // a new stream at the new rate
                // Time advances by 1/rate and is never reset, so the input itself stays continuous
                // across blocks, events and changes of rate.
                for (std::size_t i = 0; i < blockLength; ++i, t += 1.0 / rate)
                    l[i] = r[i] =
                        (float) (0.4 * std::sin(2 * pi * 80 * t) + 0.15 * std::sin(2 * pi * 1100 * t));
                const std::vector<float> in = l;
                processBlock(p, l.data(), r.data(), 512);
                for (std::size_t i = 0; i < blockLength; ++i)
                {
                    if (!fresh)
                    {
                        maxIn = std::max(maxIn, (double) std::abs(in[i] - prevIn));
                        maxOut = std::max(maxOut, (double) std::abs(l[i] - prevOut));
                        // The steepest step two sines can make together, from their amplitudes
                        // times frequencies: 32 + 165 = 197, so about 0.0258 per sample at 48 kHz
                        // and an allowed output step of about 0.0516. At 96 kHz the limit halves.
                        const double inputSlope = 2 * pi * (0.4 * 80 + 0.15 * 1100) / rate;
                        ASSERT_LE(std::abs(l[i] - prevOut), 2.0 * inputSlope)
                            << "block " << block << ", sample " << i;
                    }
                    fresh = false;
                    prevIn = in[i];
                    prevOut = l[i];
                }
            }
            // Repeats the check with the measured input steps. These maxima span all rates of the
            // run, so the limit inside the loop is the stricter one at high rates.
            EXPECT_LE(maxOut, 2.0 * maxIn);
        }
}

// Real recordings: a kick microphone with the snare bleeding in 17 dB lower.
TEST(AntiBleedProcessor, RemovesSnareBleedFromAKickMicrophone)
{
    drumfixture::CloseMic fx;
    if (!drumfixture::makeKickMic(fx))
        GTEST_SKIP() << "\n\n*** The drum recordings of Debian's hydrogen-drumkits package are missing ("
                     << drumfixture::kitFolder().getFullPathName()
                     << "). Install hydrogen-drumkits to run this test. ***\n";

    for (int mode : {0, 1})
    {
        SCOPED_TRACE(mode == 0 ? "own track" : "sidechain");
        EQProcessor p;
        if (mode == 1)
            setSidechainBus(p, true);
        p.prepareToPlay(fx.rate, 512);
        setPlain(p, "ab_on", 1.0f);
        setPlain(p, "ab_mode", (float) mode);
        const float rangeDb = p.apvts.getRawParameterValue("ab_range")->load();

        const int n = fx.track.getNumSamples();
        // A copy to process in place; fx.track stays untouched as the reference.
        juce::AudioBuffer<float> out(fx.track);
        for (int start = 0; start < n; start += 512)
        {
            const int len = std::min(512, n - start);
            processBlock(p, out.getWritePointer(0, start), out.getWritePointer(1, start), len,
                         fx.sidechain.getReadPointer(0, start), fx.sidechain.getReadPointer(1, start));
        }
        p.handleAsyncUpdate();
        const int latency = p.getLatencySamples();
        // The test leaves ab_look alone, so this also fixes the default lookahead at 5 ms.
        EXPECT_EQ(latency, (int) std::lround(0.005 * fx.rate));

        // Measured an octave inside the zone's lower edge, past the split's
        // crossover band where the zone and the low part overlap.
        const double measureFrom = 2.0 * p.apvts.getRawParameterValue("ab_zonelo")->load();
        const auto zoneIn = above(measureFrom, fx.track.getReadPointer(0), n, fx.rate);
        const auto zoneOut = above(measureFrom, out.getReadPointer(0), n, fx.rate);
        const int window = (int) (0.1 * fx.rate);
        for (int at : fx.snares)
        {
            // A window cut short by the end of the recording would hold less energy and pass for a
            // reduction, so such a snare is skipped.
            if (at + latency + window > n)
                continue;
            // Output minus input, hence negative when the bleed drops. The output window starts
            // later by the latency so that both cover the same hit. With a range of -20 dB, for
            // example, the fall would have to reach -17 dB.
            const double fall =
                energyDb(zoneOut, (std::size_t)(at + latency), (std::size_t)(at + latency + window)) -
                energyDb(zoneIn, (std::size_t) at, (std::size_t)(at + window));
            EXPECT_LE(fall, rangeDb + 3.0) << "snare at " << at;
        }
        // The first 30 ms of each kick, on the unfiltered signal of both channels: its peak may
        // move by at most 1 dB either way.
        const int hit = (int) (0.03 * fx.rate);
        for (int at : fx.kicks)
            for (int c = 0; c < 2; ++c)
            {
                EXPECT_NEAR(peakDb(out.getReadPointer(c), at + latency, at + latency + hit),
                            peakDb(fx.track.getReadPointer(c), at, at + hit), 1.0)
                    << "kick at " << at;
            }
    }
}

namespace
{
// The sidechain's tap runs beside the input's, sample for sample, so the
// listen's two recordings line up; without a sidechain it stays empty.
TEST(AntiBleedProcessor, SidechainTapRunsBesideTheInputTap)
{
    for (const bool bus : {false, true})
    {
        SCOPED_TRACE(bus);
        EQProcessor p;
        setSidechainBus(p, bus);
        p.prepareToPlay(48000.0, 512);
        p.tapEnabled = true; // as while an editor is open
        std::vector<float> l(300), r(300), scL(300), scR(300);
        // The right sidechain channel is a ramp, so a recording shifted by one sample would give
        // different values; the constant left channel shows that both channels enter the mean.
        for (int i = 0; i < 300; ++i)
        {
            l[(size_t) i] = r[(size_t) i] = 0.001f * (float) i;
            scL[(size_t) i] = 0.5f;
            scR[(size_t) i] = -0.1f + 0.001f * (float) i;
        }
        for (int block = 0; block < 3; ++block)
            processBlock(p, l.data(), r.data(), 300, scL.data(), scR.data());
        std::vector<float> in(4096), sc(4096);
        const int gotIn = p.preTap.pull(in.data(), 4096);
        const int gotSc = p.sidechainTap.pull(sc.data(), 4096);
        EXPECT_EQ(gotIn, 900);
        EXPECT_EQ(gotSc, bus ? gotIn : 0);
        // The tap holds the mean of the two channels: 0.2 at the start of a block and 0.3495 at
        // its last sample. The index wraps at 300 because the same block is sent three times.
        for (int i = 0; i < gotSc; ++i)
            ASSERT_FLOAT_EQ(sc[(size_t) i], 0.5f * (0.5f + (-0.1f + 0.001f * (float) (i % 300)))) << i;
    }
}
} // namespace
