/*
 * Feeds a heavily loaded processor two seconds of noise and then a minute of zeros, counting
 * subnormal samples in its output. The floating-point mode is changed first, on the same thread
 * that later calls processBlock. The two stretches share one processor without a new
 * prepareToPlay, so the silence starts from whatever the noise left in the filters. Subnormal
 * samples alone decide the result; the tail and the cost are only printed.
 */
#include "SilenceCheck.h"

#include "SoakSupport.h"

#if defined(__SSE__) || defined(__x86_64__)
#include <xmmintrin.h>
#endif

namespace soak
{
namespace
{
// Hosts differ: many leave flush-to-zero off on their audio threads, so the
// processor must not rely on the caller's floating-point mode.
void denormalsOn()
{
#if defined(__SSE__) || defined(__x86_64__)
    // This register belongs to the calling thread, so the change reaches only processing done
    // there. The other bits are kept, and the mode stays changed after the check returns.
    _mm_setcsr(_mm_getcsr() & ~(0x8000u | 0x0040u)); // FTZ and DAZ off
#endif
}

// Every kind of band that keeps a long memory: a resonant low bell, a
// dynamic band with slow release, a saturating band, cuts and shelves.
void busySetting(EQProcessor& p)
{
    // neutral sets air to 0, so the line that raises it has to follow.
    neutral(p);
    setPlain(p, "air", 100);
    const struct
    {
        // As in the rate sweep, types 3 and 4 read variant as a slope and the others as a shape.
        int type;
        float freq, gain, q;
        int variant;
        bool dyn, sat;
    } bands[] = {
        {3, 25, 0, 0.7f, 2, false, false}, {0, 45, 12, 18, 0, false, false},
        {1, 120, 6, 1, 0, true, false},    {0, 400, -9, 8, 3, true, false},
        {0, 2500, 6, 2, 2, false, true},   {2, 9000, 4, 1, 0, false, true},
        {0, 15000, -6, 12, 1, true, true}, {4, 19000, 0, 0.7f, 0, false, false},
    };
    // The count must match the rows of the table above.
    for (int b = 0; b < 8; ++b)
    {
        const auto& d = bands[b];
        setBand(p, b, keq::BandParam::on, 1);
        setBand(p, b, keq::BandParam::type, (float) d.type);
        setBand(p, b, keq::BandParam::freq, d.freq);
        setBand(p, b, keq::BandParam::gain, d.gain);
        setBand(p, b, keq::BandParam::q, d.q);
        setBand(p, b, d.type >= 3 ? keq::BandParam::slope : keq::BandParam::shape, (float) d.variant);
        setBand(p, b, keq::BandParam::dyn, d.dyn ? 1.0f : 0.0f);
        setBand(p, b, keq::BandParam::rel, 1000);
        setBand(p, b, keq::BandParam::sat, d.sat ? 1.0f : 0.0f);
        setBand(p, b, keq::BandParam::drive, 80);
    }
}
} // namespace

bool runSilenceCheck()
{
    std::printf(
        "silence: 2 s of loud noise, then 60 s of digital silence, flush-to-zero off in the caller\n");
    denormalsOn();
    constexpr double fs = 48000.0;
    constexpr int block = 256;
    EQProcessor p;
    busySetting(p);
    p.prepareToPlay(fs, block);
    juce::AudioBuffer<float> buf(2, block);
    juce::MidiBuffer midi;
    Rng rng(9);

    const auto runFor =
        [&](double seconds, bool noise, uint64_t& subnormal, uint64_t& nonZero, double& msPerSec)
    {
        // 2 s make 375 blocks and 60 s make 11250; a part block would be dropped.
        const int blocks = (int) (seconds * fs / block);
        // The time includes filling and scanning the buffer, not just processBlock.
        const double t0 = juce::Time::getMillisecondCounterHiRes();
        for (int k = 0; k < blocks; ++k)
        {
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < block; ++i)
                    buf.setSample(c, i, noise ? rng.bipolar() : 0.0f);
            p.processBlock(buf, midi);
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < block; ++i)
                {
                    const float y = buf.getSample(c, i);
                    // A subnormal sample is counted here and among the non-zero ones.
                    subnormal += std::fpclassify(y) == FP_SUBNORMAL ? 1 : 0;
                    nonZero += y != 0.0f ? 1 : 0;
                }
        }
        msPerSec = (juce::Time::getMillisecondCounterHiRes() - t0) / seconds;
    };

    uint64_t subLoud = 0, nzLoud = 0, subQuiet = 0, nzQuiet = 0;
    double msLoud = 0, msQuiet = 0;
    runFor(2.0, true, subLoud, nzLoud, msLoud);
    runFor(60.0, false, subQuiet, nzQuiet, msQuiet);
    bool ok = report(subLoud + subQuiet == 0, "subnormal output samples",
                     juce::String((juce::int64) subQuiet) + " in silence, " +
                         juce::String((juce::int64) subLoud) + " in noise");
    report(true, "silence tail",
           juce::String((juce::int64) nzQuiet) + " non-zero samples of " +
               juce::String((juce::int64)(60 * fs * 2)) + "; cost " + juce::String(msQuiet, 2) +
               " ms per audio second in silence vs " + juce::String(msLoud, 2) + " in noise");
    // With 4 ms in noise, up to 13 ms passes. The extra millisecond keeps tiny timings from being
    // judged by their ratio alone.
    reportTiming(msQuiet <= 3.0 * msLoud + 1.0, "no slow-down in silence",
                 juce::String(msQuiet / msLoud, 2) + "x");
    return ok;
}
} // namespace soak
