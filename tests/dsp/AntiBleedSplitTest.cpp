#include "dsp/AntiBleed.h"
#include "dsp/Maths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <random>
#include <vector>

// The two zone splits side by side: the untouched one gives an open zone back
// as the delayed input, ducks at least as deep as the all-pass one and lifts
// nothing above the input; a change between them fades.
namespace
{
using keq::pi;
using Split = keq::AntiBleed::ZoneSplit;
using Signal = std::vector<float>;

struct Stereo
{
    Signal l, r;
    explicit Stereo(std::size_t n = 0) : l(n, 0.0f), r(n, 0.0f) {}
    std::size_t size() const { return l.size(); }
};

keq::AntiBleed::Params onParams(Split split)
{
    keq::AntiBleed::Params p;
    p.on = true;
    p.split = split;
    return p;
}

void runBlocks(keq::AntiBleed& ab, Stereo& s, const keq::AntiBleed::Params& p, int block, bool mono = false)
{
    for (std::size_t start = 0; start < s.size(); start += (std::size_t) block)
    {
        const int n = (int) std::min<std::size_t>((std::size_t) block, s.size() - start);
        ab.process(s.l.data() + start, mono ? nullptr : s.r.data() + start, n, nullptr, nullptr, p);
    }
}

// The transform of an impulse response at one frequency, its phasor turned
// by one step per sample.
std::complex<double> responseAt(const Signal& h, std::size_t from, double freq, double fs, double scale)
{
    std::complex<double> sum = 0.0, turn = 1.0;
    const std::complex<double> step = std::polar(1.0, -2.0 * pi * freq / fs);
    for (std::size_t n = from; n < h.size(); ++n)
    {
        sum += (double) h[n] * turn;
        turn *= step;
    }
    return sum / scale;
}

double db(double v)
{
    return 20.0 * std::log10(v);
}

// A kick: a falling low sine with a bright click, peaking in its first ms.
void addKick(Stereo& s, std::size_t at, double amp, double fs, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> noise(-1.0, 1.0);
    double phase = 0.0;
    for (std::size_t i = 0; i < (std::size_t)(0.3 * fs) && at + i < s.size(); ++i)
    {
        const double t = (double) i / fs;
        phase += 2.0 * pi * (50.0 + 90.0 * std::exp(-t / 0.012)) / fs;
        const double v =
            amp * (0.7 * std::sin(phase) * std::exp(-t / 0.09) + 0.5 * noise(rng) * std::exp(-t / 0.001));
        s.l[at + i] += (float) v;
        s.r[at + i] += (float) (0.9 * v);
    }
}

double peakOver(const Signal& x, std::size_t from, std::size_t to)
{
    double p = 0.0;
    for (std::size_t i = from; i < std::min(to, x.size()); ++i)
        p = std::max(p, (double) std::abs(x[i]));
    return p;
}
} // namespace

// Nothing ducked: once the switch-on fade is over the untouched split hands
// back the input delayed by the lookahead, sample for sample, where the
// all-pass split takes decibels off a kick's first 5 ms.
TEST(AntiBleedUntouchedSplit, OpenZoneIsTheDelayedInput)
{
    struct Case
    {
        double fs, zoneLo, zoneHi, lookMs;
        bool mono;
        int block;
    };
    const Case cases[] = {
        {48000, 150, 20000, 5, false, 512},  {48000, 3500, 20000, 2, false, 64},
        {44100, 100, 5000, 10, true, 37},    {96000, 20, 1000, 0, false, 480},
        {48000, 1000, 1100, 5, false, 1},    {32000, 60, 12000, 5, false, 256},
        {192000, 200, 2000, 10, false, 999},
    };
    std::printf("  zone               rate    kick peak, first 5 ms: all-pass split   untouched\n");
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.fs << " Hz, zone " << c.zoneLo << ".." << c.zoneHi << ", look "
                                        << c.lookMs << " ms, block " << c.block);
        const int look = (int) std::lround(c.lookMs * 0.001 * c.fs);
        const std::size_t settle = (std::size_t)(0.05 * c.fs); // past the switch-on fade
        const std::size_t beat = (std::size_t)(0.5 * c.fs);
        Stereo in(settle + 6 * beat);
        for (int b = 0; b < 6; ++b)
            addKick(in, settle + (std::size_t) b * beat, 0.9 - 0.1 * b, c.fs, (unsigned) b + 1);

        double kickLoss[2] = {0.0, 0.0};
        for (Split split : {Split::allPass, Split::untouched})
        {
            keq::AntiBleed ab;
            ab.prepare(c.fs);
            auto p = onParams(split);
            p.rangeDb = 0.0f;
            p.zoneLo = (float) c.zoneLo;
            p.zoneHi = (float) c.zoneHi;
            p.lookSamples = look;
            p.keepDelay = true;
            Stereo out = in;
            runBlocks(ab, out, p, c.block, c.mono);

            for (int b = 0; b < 6; ++b)
            {
                const std::size_t at = settle + (std::size_t) b * beat;
                const double loss = db(peakOver(out.l, at + (std::size_t) look,
                                                at + (std::size_t) look + (std::size_t)(0.005 * c.fs)) /
                                       peakOver(in.l, at, at + (std::size_t)(0.005 * c.fs)));
                kickLoss[(int) split] = std::min(kickLoss[(int) split], loss);
            }
            if (split != Split::untouched)
                continue;
            for (std::size_t i = settle; i < in.size(); ++i)
            {
                ASSERT_EQ(out.l[i], in.l[i - (std::size_t) look]) << i;
                if (!c.mono)
                {
                    ASSERT_EQ(out.r[i], in.r[i - (std::size_t) look]) << i;
                }
            }
        }
        std::printf("  %6.0f..%-6.0f Hz  %6.0f  %+35.2f dB  %+9.2f dB\n", c.zoneLo, c.zoneHi, c.fs,
                    kickLoss[0], kickLoss[1]);
        EXPECT_EQ(kickLoss[1], 0.0);
    }
}

// Settled at a reduction, every frequency comes out of the untouched split no
// louder than out of the all-pass one and never above the input; three
// octaves inside a zone both sit at the reduction, three octaves outside it
// both pass. The table shows where the two differ: at the edges, and up to
// an octave and a half beyond them, the untouched split ducks deeper (the
// parts outside the zone, turned in phase by their filters, partly cancel
// the input there), most at small reductions.
TEST(AntiBleedUntouchedSplit, DucksAtLeastAsDeepAndLiftsNothing)
{
    struct Case
    {
        double fs, zoneLo, zoneHi;
    };
    const Case cases[] = {{48000, 150, 20000}, {48000, 3500, 20000}, {48000, 100, 5000}, {48000, 20, 1000},
                          {44100, 200, 2000},  {44100, 1000, 1100},  {96000, 60, 12000}, {96000, 7000, 16000},
                          {32000, 40, 14000},  {192000, 300, 3000},  {48000, 20, 20000}};
    const double ranges[] = {-6.0, -18.0, -48.0};
    std::printf("  all-pass/untouched split, dB\n"
                "  zone             rate   range  lower edge    upper edge    deepest inside  "
                "outside, within 1.5 oct\n");
    for (const auto& c : cases)
        for (double range : ranges)
        {
            SCOPED_TRACE(testing::Message()
                         << c.fs << " Hz, zone " << c.zoneLo << ".." << c.zoneHi << ", range " << range);
            const bool lowSplit = c.zoneLo > 20.0;
            const bool highSplit = c.zoneHi < 19000.0 && c.zoneHi < 0.45 * c.fs;
            std::vector<double> freqs;
            for (int k = 0; k < 160; ++k)
                freqs.push_back(20.0 * std::pow(std::min(20000.0, 0.45 * c.fs) / 20.0, k / 159.0));
            freqs.push_back(c.zoneLo);
            freqs.push_back(c.zoneHi);

            std::vector<double> answer[2];
            for (Split split : {Split::allPass, Split::untouched})
            {
                keq::AntiBleed ab;
                ab.prepare(c.fs);
                auto p = onParams(split);
                p.zoneLo = (float) c.zoneLo;
                p.zoneHi = (float) c.zoneHi;
                p.rangeDb = (float) range;
                // A second of silence settles the gain; the probe lies far
                // under the threshold, so from then on the section is linear.
                const std::size_t start = (std::size_t) c.fs;
                const float amp = 1e-4f;
                Stereo s(start + (std::size_t)(0.6 * c.fs));
                s.l[start] = s.r[start] = amp;
                runBlocks(ab, s, p, 256);
                ASSERT_NEAR(ab.publishedGainDb.load(), range, 1e-3);
                for (double f : freqs)
                    answer[(int) split].push_back(db(std::abs(responseAt(s.l, start, f, c.fs, amp))));
            }

            double deepestInside[2] = {0.0, 0.0}, nearOutside[2] = {0.0, 0.0};
            for (std::size_t k = 0; k < freqs.size(); ++k)
            {
                const double f = freqs[k], a = answer[0][k], u = answer[1][k];
                EXPECT_LE(u, a + 0.01) << f << " Hz";
                EXPECT_LE(u, 0.01) << f << " Hz";
                const bool inZone = f > c.zoneLo && f < c.zoneHi;
                const bool near = (lowSplit && f < c.zoneLo && f >= c.zoneLo / 2.83) ||
                                  (highSplit && f > c.zoneHi && f <= c.zoneHi * 2.83);
                for (int s = 0; s < 2; ++s)
                {
                    if (inZone)
                        deepestInside[s] = std::min(deepestInside[s], answer[s][k]);
                    if (near)
                        nearOutside[s] = std::min(nearOutside[s], answer[s][k]);
                }
                if (f > c.zoneLo * 8.0 && f < c.zoneHi / 8.0)
                {
                    EXPECT_NEAR(u, range, 0.6) << f << " Hz inside";
                }
                if ((lowSplit && f < c.zoneLo / 8.0) || (highSplit && f > c.zoneHi * 8.0))
                {
                    EXPECT_GT(u, -0.6) << f << " Hz outside";
                }
            }
            const std::size_t lo = freqs.size() - 2, hi = freqs.size() - 1;
            std::printf(
                "  %5.0f..%-5.0f Hz %6.0f %5.0f  %5.1f/%-6.1f  %5.1f/%-6.1f  %5.1f/%-6.1f    %5.1f/%-6.1f\n",
                c.zoneLo, c.zoneHi, c.fs, range, answer[0][lo], answer[1][lo], answer[0][hi], answer[1][hi],
                deepestInside[0], deepestInside[1], nearOutside[0], nearOutside[1]);
        }
}

// Applying a learned setting or an undo changes the split while the audio
// runs: the output fades from the one to the other over the section's 5 ms
// instead of jumping between two differently phased signals, and then is
// the delayed input again.
TEST(AntiBleedUntouchedSplit, AChangeOfSplitWhileRunningFades)
{
    const double fs = 48000.0;
    const int look = 240;
    const std::size_t n = 48000, change = 24000;
    Stereo in(n);
    for (std::size_t i = 0; i < n; ++i)
    {
        const double t = (double) i / fs;
        in.l[i] = in.r[i] =
            (float) (0.45 * std::sin(2 * pi * 160.0 * t) + 0.3 * std::sin(2 * pi * 3100.0 * t));
    }
    for (auto [from, to] :
         {std::pair{Split::allPass, Split::untouched}, std::pair{Split::untouched, Split::allPass}})
    {
        SCOPED_TRACE(from == Split::allPass ? "to the untouched split" : "to the all-pass split");
        keq::AntiBleed ab;
        ab.prepare(fs);
        auto p = onParams(from);
        p.rangeDb = 0.0f;
        p.zoneLo = 400.0f;
        p.zoneHi = 2000.0f;
        p.lookSamples = look;
        Stereo out = in;
        for (std::size_t at = 0; at < n; at += 128)
        {
            p.split = at < change ? from : to;
            ab.process(out.l.data() + at, out.r.data() + at, 128, nullptr, nullptr, p);
        }
        // The largest step from one sample to the next, settled and around the change.
        double settled = 0.0, around = 0.0;
        for (std::size_t i = 4800; i < n; ++i)
        {
            const double step = std::abs((double) out.l[i] - out.l[i - 1]);
            double& largest = i >= change && i < change + 480 ? around : settled;
            largest = std::max(largest, step);
        }
        EXPECT_LT(around, 1.05 * settled);
        const std::size_t after = change + 480;
        for (std::size_t i = after; i < n && to == Split::untouched; ++i)
            ASSERT_EQ(out.l[i], in.l[i - look]) << i;
    }
}
