// Bands keyed by something other than their own signal, through the whole
// processor: the sidechain bus, and the anti-bleed's detector between hits.

#include "dsp/Maths.h"
#include "processor/EQProcessor.h"
#include "support/DrumFixture.h"
#include "support/HostBlocks.h"
#include "support/TestParams.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using keq::pi;
using testsupport::processBlock;
using testsupport::setBand;
using testsupport::setPlain;
using testsupport::setSidechainBus;

void skipWithoutKit()
{
    GTEST_SKIP() << "\n\n*** The drum recordings of Debian's hydrogen-drumkits package are missing ("
                 << drumfixture::kitFolder().getFullPathName()
                 << "). Install hydrogen-drumkits to run this test. ***\n";
}
} // namespace

// A bass whose 60 Hz dips while the kick plays in the sidechain, but never for
// the bass's own louder notes.
TEST(BandKey, ASidechainKeyedLowBandDipsOnTheKicksOnly)
{
    drumfixture::CloseMic kick;
    if (!drumfixture::makeKickMic(kick))
        return skipWithoutKit();
    const double fs = kick.rate;
    const int n = kick.track.getNumSamples();
    const int loudFrom = n - (int) fs; // the last second: the bass alone, much louder, no kick
    std::vector<float> sc(kick.track.getReadPointer(0), kick.track.getReadPointer(0) + n);
    for (int i = loudFrom; i < n; ++i)
        sc[(size_t) i] = 0.0f;

    for (bool connected : {true, false})
    {
        SCOPED_TRACE(connected ? "sidechain connected" : "no sidechain bus");
        EQProcessor p;
        setSidechainBus(p, connected);
        p.prepareToPlay(fs, 256);
        setBand(p, 0,
                {{"on", 1},
                 {"type", 0},
                 {"freq", 60},
                 {"gain", 0},
                 {"q", 1},
                 {"dyn", 1},
                 {"thr", -30},
                 {"range", -9},
                 {"att", 5},
                 {"rel", 60},
                 {"trig", 1}});

        std::vector<float> l(n), r(n);
        for (int i = 0; i < n; ++i)
            l[(size_t) i] = r[(size_t) i] =
                (i < loudFrom ? 0.05f : 0.8f) * (float) std::sin(2.0 * pi * 60.0 * i / fs);

        double deepestOnKicks = 0.0, deepestOnOwnPeaks = 0.0, deepestBeforeFirstKick = 0.0;
        for (int start = 0; start < n; start += 256)
        {
            const int len = std::min(256, n - start);
            processBlock(p, l.data() + start, r.data() + start, len, sc.data() + start);
            const double d = p.publishedDyn[0].load();
            const int end = start + len;
            bool onKick = false;
            for (int at : kick.kicks)
                onKick = onKick || (end > at && end < at + (int) (0.08 * fs));
            if (onKick)
                deepestOnKicks = std::min(deepestOnKicks, d);
            if (start > loudFrom + (int) (0.3 * fs))
                deepestOnOwnPeaks = std::min(deepestOnOwnPeaks, d);
            if (end < kick.kicks.front())
                deepestBeforeFirstKick = std::min(deepestBeforeFirstKick, d);
        }
        if (connected)
            EXPECT_NEAR(deepestOnKicks, -9.0, 0.5) << "the dip on the kicks";
        else
            EXPECT_EQ(deepestOnKicks, 0.0);
        EXPECT_EQ(deepestOnOwnPeaks, 0.0);
        // the snare in the kick microphone's sidechain is far weaker at 60 Hz
        EXPECT_GT(deepestBeforeFirstKick, -3.0);
    }
}

// A snare microphone's hi-hat zone closes between the snare hits, keyed by the
// anti-bleed's detector, which runs for it with the section itself off.
TEST(BandKey, ABetweenHitsBandDucksTheHatZoneOnlyBetweenSnareHits)
{
    drumfixture::CloseMic snare;
    if (!drumfixture::makeSnareMic(snare))
        return skipWithoutKit();
    const double fs = snare.rate;
    for (bool antiBleedOn : {false, true})
    {
        SCOPED_TRACE(antiBleedOn ? "anti-bleed on" : "anti-bleed off");
        EQProcessor p;
        p.prepareToPlay(fs, 128);
        setPlain(p, "ab_on", antiBleedOn ? 1.0f : 0.0f);
        setPlain(p, "ab_range", 0.0f); // the section itself lowers nothing here
        setPlain(p, "ab_look", 0.0f);
        setPlain(p, "ab_detlo", 150.0f);
        setPlain(p, "ab_dethi", 400.0f);
        setPlain(p, "ab_thr", -30.0f);
        setBand(p, 0,
                {{"on", 1},
                 {"type", 2},
                 {"freq", 7000},
                 {"gain", 0},
                 {"q", 1},
                 {"dyn", 1},
                 {"range", -12},
                 {"att", 20},
                 {"rel", 5},
                 {"trig", 2}});

        const int n = snare.track.getNumSamples();
        juce::AudioBuffer<float> out(snare.track);
        double deepestInHits = 0.0, shallowestBetween = -24.0;
        for (int start = 0; start < n; start += 128)
        {
            const int len = std::min(128, n - start);
            processBlock(p, out.getWritePointer(0, start), out.getWritePointer(1, start), len);
            const double d = p.publishedDyn[0].load();
            const int end = start + len;
            for (int at : snare.snares)
            {
                // from a few release times after the hit reaches the detector until the hold ends
                if (end > at + (int) (0.045 * fs) && end < at + (int) (0.08 * fs))
                    deepestInHits = std::min(deepestInHits, d);
                if (end > at + (int) (0.35 * fs) && end < at + (int) (0.49 * fs))
                    shallowestBetween = std::max(shallowestBetween, d);
            }
        }
        EXPECT_GT(deepestInHits, -1.0) << "the band rests while a hit holds the zone open";
        EXPECT_NEAR(shallowestBetween, -12.0, 0.5) << "the band moves by its range between the hits";

        // the hat zone of the output itself: quieter between the hits by about the range
        auto hatEnergy = [&](const juce::AudioBuffer<float>& b, int from, int to)
        {
            double e = 1e-30, prev = b.getSample(0, from);
            for (int i = from + 1; i < to; ++i)
            {
                const double d = b.getSample(0, i) - prev; // a first difference: the highs
                prev = b.getSample(0, i);
                e += d * d;
            }
            return 10.0 * std::log10(e);
        };
        const int last = snare.snares.back();
        const int from = last - (int) (0.12 * fs), to = last - (int) (0.01 * fs);
        EXPECT_LT(hatEnergy(out, from, to) - hatEnergy(snare.track, from, to), -6.0);
    }
}
