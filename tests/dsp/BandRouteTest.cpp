/*
 * Tests a band behind its route, which picks the signal the band works on (stereo, mid, side, left
 * or right) and the key that drives its dynamics. A small harness owns the engine, the band state
 * and the route, and feeds them host-sized blocks; its state lasts across calls, so a test can
 * change settings between two calls and look at the transition. The tests compare the output with
 * the untouched input, the static response, a frame-by-frame reference or the same settings held
 * still. Those on dynamics read the published gain movement after a block instead of the audio.
 */
#include "dsp/BandRoute.h"
#include "dsp/Maths.h"
#include "dsp/Response.h"
#include "support/FastForms.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <random>
#include <string>
#include <vector>

namespace
{
using keq::pi;
using Frames = std::vector<std::array<double, 2>>;
namespace ch = keq::channels;
namespace trig = keq::trigger;

// Indexed by a band's chan value, so the order has to follow the constants in keq::channels.
const char* const chanNames[] = {"stereo", "mid", "side", "left", "right"};
const double rates[] = {44100.0, 48000.0, 96000.0};

// Fields not set here, among them chan, trig, dyn and sat, keep the defaults of keq::Band; tests
// switch them on as needed.
keq::Band bell(float freq, float gain, float q = 1.0f, int shape = 1)
{
    keq::Band b;
    b.on = true;
    b.type = keq::bandType::bell;
    b.freq = freq;
    b.gain = gain;
    b.q = q;
    b.shape = shape;
    return b;
}

// One band behind its route, driven the way the audio path drives it: calls
// of one host block each, a retired band taken out of play.
struct RoutedBand
{
    // The state is reset once, here, and not in run, so filters, fades and glides continue from
    // one run call to the next.
    explicit RoutedBand(double fs, double colourAmount = 0.0,
                        keq::LaneChoice lanes = keq::Engine::bestLanes())
        : engine(lanes)
    {
        engine.fs = fs;
        colour = colourAmount;
        keq::Engine::resetState(st);
    }

    // Frames [from, to) of x in blocks of `block`; key points at frame 0.
    void run(const keq::Band& band, Frames& x, int channels, int block, size_t from = 0, size_t to = SIZE_MAX,
             const keq::KeyInput& key = {})
    {
        // Lets the default SIZE_MAX mean the end of x, and lets callers step in whole blocks past
        // the end.
        to = std::min(to, x.size());
        for (size_t start = from; start < to; start += (size_t) block)
        {
            // The last block is shorter when the range is no multiple of block; 3001 frames in
            // blocks of 97 end with one of 91.
            const int n = (int) std::min<size_t>((size_t) block, to - start);
            // Built anew for each block, while the settings and the published value it points to
            // belong to this object and outlive it.
            keq::Engine::RunContext run;
            run.settings = &settings;
            run.channels = channels;
            run.kFade = keq::Smoothing::at(engine.fs).fade;
            run.kGain = keq::Smoothing::at(engine.fs).gain;
            run.colour = colour;
            run.published = &published;
            // The route may handle fewer frames than it is offered and returns how many it did, so
            // the rest is offered again until the block is used up.
            for (int done = 0; done < n;)
            {
                // The key is advanced by the same frame count as the audio. Without that, a run
                // that stops inside a block would continue with key samples from the block's
                // start.
                done += route.run(engine, st, band, frames(x, start + (size_t) done), n - done, run,
                                  key.at((int) start + done));
                // Checked after each partial run, not once per block. A band that has been turned
                // off and has finished becomes inactive, and its last gain movement is cleared so
                // that readers don't see a stale value.
                if (st.active && keq::Engine::retired(st))
                {
                    st.active = false;
                    published.store(0.0f);
                }
            }
        }
    }

    // Views the arrays as the plain double pairs the engine takes, without copying, so processing
    // happens in place. x must have a frame at this index.
    static double (*frames(Frames& x, size_t at))[2] { return reinterpret_cast<double(*)[2]>(x[at].data()); }

    keq::Engine engine;
    keq::Engine::BandState st;
    keq::BandRoute route;
    keq::Settings settings;
    // The band's current gain movement in dB as the engine reports it; the dynamics tests compare
    // it with the band's range.
    std::atomic<float> published{0.0f};
    double colour = 0.0;
};

// The fixed seed gives the same samples for every call with equal arguments, so two runs can be
// compared bit by bit. Left and right are separate draws and thus unrelated.
Frames noise(size_t n, unsigned seed, double amp = 0.5)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> d(-amp, amp);
    Frames x(n);
    for (auto& f : x)
        f = {d(rng), d(rng)};
    return x;
}

// Discrete-time Fourier transform of one signal of the frames at one frequency.
template <class Signal> std::complex<double> dtft(const Frames& x, Signal signal, double freq, double fs)
{
    // The phasor is advanced by multiplication instead of calling sine and cosine per frame. For a
    // unit impulse at frame 0 going through a filter, the sum over the output is the filter's
    // response at freq.
    const std::complex<double> step = std::polar(1.0, -2.0 * pi * freq / fs);
    std::complex<double> rot(1.0, 0.0), sum(0.0, 0.0);
    for (size_t i = 0; i < x.size(); ++i)
    {
        sum += signal(x[i]) * rot;
        rot *= step;
        // Rounding slowly changes the phasor's length, so it is brought back to 1 every 1024
        // frames; the angle is untouched.
        if ((i & 1023) == 0)
            rot /= std::abs(rot);
    }
    return sum;
}

// With the half here, left = mid + side and right = mid - side. The frame {1, 1} has mid 1 and
// side 0, and {1, -1} has mid 0 and side 1.
double midOf(const std::array<double, 2>& f)
{
    return 0.5 * (f[0] + f[1]);
}
double sideOf(const std::array<double, 2>& f)
{
    return 0.5 * (f[0] - f[1]);
}

TEST(BandRoute, EachChoiceShapesOnlyItsSignal)
{
    // input kinds: the same on both channels, side only, and unrelated channels
    enum Input
    {
        same,
        sideOnly,
        unrelated
    };
    struct Case
    {
        int chan;
        Input input;
        // A true value demands bit identity, while false demands nothing: the channel may or may
        // not differ.
        bool leftExact, rightExact; // that channel comes out bit-identical to its input
        // Stricter than the two flags above: true demands that the signal stays put, and false
        // demands that it moves.
        bool midKept, sideKept;     // that signal keeps its value (to rounding)
    };
    // Side on equal channels has nothing to work on, so even the bits must survive. A band on left
    // alone moves both mid and side, since left is part of both, yet right must stay exact. Stereo
    // treats equal channels alike, so side stays zero.
    const Case cases[] = {
        {ch::side, same, true, true, true, true},         {ch::side, unrelated, false, false, true, false},
        {ch::mid, sideOnly, true, true, true, true},      {ch::mid, unrelated, false, false, false, true},
        {ch::left, unrelated, false, true, false, false}, {ch::right, unrelated, true, false, false, false},
        {ch::stereo, same, false, false, false, true},
    };
    const int blocks[] = {1, 3, 64, 500, 4096};
    for (double fs : rates)
        for (const auto& c : cases)
            for (int block : blocks)
            {
                SCOPED_TRACE(std::string(chanNames[c.chan]) + " input " + std::to_string((int) c.input) +
                             " at " + std::to_string(fs) + " block " + std::to_string(block));
                Frames input = noise(12000, 5);
                // Copying left to right makes side zero; negating it makes mid zero, as 0.5 * (f -
                // f) = 0.
                for (auto& f : input)
                    f[1] = c.input == same ? f[0] : c.input == sideOnly ? -f[0] : f[1];
                keq::Band band = bell(1000.0f, 12.0f);
                band.chan = c.chan;
                band.sat = true; // every stage of the band, saturation included
                band.dyn = true;
                band.thr = -40.0f;
                RoutedBand r(fs);
                Frames x = input;
                r.run(band, x, 2, block);
                bool leftSame = true, rightSame = true;
                double midMoved = 0.0, sideMoved = 0.0;
                for (size_t i = 0; i < x.size(); ++i)
                {
                    leftSame = leftSame && x[i][0] == input[i][0];
                    rightSame = rightSame && x[i][1] == input[i][1];
                    midMoved = std::max(midMoved, std::abs(midOf(x[i]) - midOf(input[i])));
                    sideMoved = std::max(sideMoved, std::abs(sideOf(x[i]) - sideOf(input[i])));
                }
                EXPECT_TRUE(leftSame || !c.leftExact);
                EXPECT_TRUE(rightSame || !c.rightExact);
                // Going to mid and side and back costs rounding, so the kept signal is held to
                // 1e-15 instead of exact equality.
                EXPECT_EQ(midMoved < 1e-15, c.midKept) << midMoved;
                EXPECT_EQ(sideMoved < 1e-15, c.sideKept) << sideMoved;
            }
}

TEST(BandRoute, TheChosenSignalGetsTheBandsResponse)
{
    // Covers two bell shapes, a shelf and a cut. The saturation and dynamics settings are left at
    // their defaults, as the comparison is with the linear response.
    const keq::Band kinds[] = {bell(1000.0f, 12.0f, 1.0f, 0), bell(400.0f, -9.0f, 2.0f, 2),
                               []
                               {
                                   keq::Band b = bell(6000.0f, 8.0f);
                                   b.type = keq::bandType::highShelf;
                                   return b;
                               }(),
                               []
                               {
                                   keq::Band b = bell(150.0f, 0.0f);
                                   b.type = keq::bandType::lowCut;
                                   b.slope = 2;
                                   return b;
                               }()};
    const double freqs[] = {40.0, 150.0, 400.0, 1000.0, 3000.0, 9000.0};
    for (double fs : rates)
        for (const auto& kind : kinds)
            for (int chan = 0; chan < ch::count; ++chan)
            {
                SCOPED_TRACE(std::string(chanNames[chan]) + " type " + std::to_string(kind.type) + " at " +
                             std::to_string(fs));
                keq::Band band = kind;
                band.chan = chan;
                RoutedBand r(fs);
                // One second of silence. Without it the impulse would meet a band still fading in,
                // and its output would not be the settled response.
                Frames rest((size_t) fs, {0.0, 0.0});
                r.run(band, rest, 2, 512); // glides arrive, the fade completes
                // an impulse on the chosen signal only, the other at rest
                const std::array<double, 2> impulse[] = {
                    {1.0, 1.0}, {1.0, 1.0}, {1.0, -1.0}, {1.0, 0.0}, {0.0, 1.0}};
                // 65536 frames, from 0.68 s at 96 kHz to 1.49 s at 44.1 kHz, leave the filters
                // time to ring out before the sum is cut off.
                Frames x(1 << 16, {0.0, 0.0});
                x[0] = impulse[chan];
                r.run(band, x, 2, 256);
                // Reads back the signal that the impulse was put on. There it has height 1, so the
                // transform needs no scaling.
                auto chosen = [chan](const std::array<double, 2>& f)
                {
                    switch (chan)
                    {
                        case ch::mid:
                            return midOf(f);
                        case ch::side:
                            return sideOf(f);
                        case ch::right:
                            return f[1];
                        default:
                            return f[0];
                    }
                };
                for (double f : freqs)
                {
                    const double want =
                        20.0 * std::log10(std::abs(keq::response(band, band.gain, f, fs)) + 1e-12);
                    // Both sides carry the same 1e-12 floor, so a deep stop-band value is compared
                    // on equal terms.
                    const double got = 20.0 * std::log10(std::abs(dtft(x, chosen, f, fs)) + 1e-12);
                    EXPECT_NEAR(got, want, 0.05) << f << " Hz";
                }
            }
}

// A single channel has no mid or side, so the route must ignore the choice and report stereo.
// Whole frames are compared, so the second lane has to match bit by bit too.
TEST(BandRoute, OnAMonoInputTheChoiceChangesNothing)
{
    for (int chan = 1; chan < ch::count; ++chan)
    {
        SCOPED_TRACE(chanNames[chan]);
        keq::Band band = bell(800.0f, 9.0f);
        RoutedBand plain(48000.0), routed(48000.0);
        Frames a = noise(20000, 9), b = a;
        plain.run(band, a, 1, 333);
        band.chan = chan;
        routed.run(band, b, 1, 333);
        ASSERT_EQ(a, b);
        EXPECT_EQ(routed.route.routing(), ch::stereo);
    }
}

// A script of settings over noise, run through the route's frame reference and
// through its run path: every channel choice and trigger, switches between
// them, a band turned off and on, over blocks that do not fall on chunks.
TEST(BandRoute, RunsGiveExactlyWhatTheFrameReferenceGives)
{
    const size_t length = 24000;
    const Frames sidechain = noise(length, 21, 0.8);
    std::vector<float> scL(length), scR(length), between(length);
    for (size_t i = 0; i < length; ++i)
    {
        // 1500 loud frames out of 6000, the others 40 dB lower, make the sidechain cross the
        // threshold in both directions.
        scL[i] = (float) sidechain[i][0] * (i % 6000 < 1500 ? 1.0f : 0.01f); // hits and quiet
        scR[i] = (float) sidechain[i][1];
        // The between-hits key drops to 0 for 2000 of every 4800 frames, a period that differs
        // from the sidechain's, so the two don't change in step.
        between[i] = i % 4800 < 2000 ? 0.0f : 1.0f;
    }
    // The three key pointers start at frame 0 and stay valid for the whole script; which one
    // matters depends on the band's trigger.
    const keq::KeyInput key{scL.data(), scR.data(), between.data()};

    keq::Band kinds[] = {bell(900.0f, 6.0f, 1.5f, 0), bell(300.0f, -5.0f, 0.7f, 3), bell(120.0f, 4.0f)};
    kinds[2].type = keq::bandType::lowShelf;
    for (int channels : {1, 2})
        for (auto band : kinds)
            for (int t = 0; t < trig::count; ++t)
                for (bool sat : {true, false})
                {
                    SCOPED_TRACE("type " + std::to_string(band.type) + " shape " +
                                 std::to_string(band.shape) + " trigger " + std::to_string(t) + " channels " +
                                 std::to_string(channels) + " sat " + std::to_string(sat));
                    band.dyn = true;
                    band.thr = -30.0f;
                    band.range = -9.0f;
                    band.sat = sat;
                    band.drive = 60.0f;
                    band.trig = t;
                    // Copies made after the dynamics, drive and trigger are set, so the steps of
                    // the script differ just in channel, in mid's frequency and in off's switch.
                    keq::Band mid = band, side = band, left = band, right = band, off = band;
                    mid.chan = ch::mid;
                    side.chan = ch::side;
                    left.chan = ch::left;
                    right.chan = ch::right;
                    mid.freq *= 1.4f; // a glide under the fade
                    off.on = false;
                    // Each entry holds a band and the frame where it ends. Side first lasts 293
                    // frames, about 6 ms, less than a fade, so the change to left is asked for
                    // while the previous one is still running. The last entry turns the band on
                    // again after it was off.
                    const std::pair<const keq::Band*, size_t> script[] = {
                        {&band, 3001},   {&mid, 6007},  {&side, 6300},  {&left, 11000},
                        {&right, 14013}, {&off, 19000}, {&side, length}};

                    // the reference in the same host blocks, and chunk by chunk against
                    // blocks of the largest run (a change asked for during a fade must
                    // not wait for the next block)
                    for (const auto& [referenceBlock, block] : {std::pair{97, 97}, std::pair{16, 512}})
                        for (const auto& form : testsupport::fastForms())
                        {
                            SCOPED_TRACE("blocks " + std::to_string(referenceBlock) + " and " +
                                         std::to_string(block));
                            const Frames input = noise(length, 7);
                            Frames reference = input, x = input;
                            // Both bands share rate and colour. They differ in the path taken and
                            // in the lanes, so a mismatch points to the run code.
                            RoutedBand single(48000.0, 0.1), runs(48000.0, 0.1, form.lanes);
                            // Set before the first frame, so the reference path also handles the
                            // band's start.
                            single.route.frameReference = true;
                            size_t from = 0;
                            // Both bands go through a step before either moves on, with the same
                            // frame range and key. Each step starts where the one before ended,
                            // with no gap or overlap.
                            for (const auto& [b, to] : script)
                            {
                                single.run(*b, reference, channels, referenceBlock, from, to, key);
                                runs.run(*b, x, channels, block, from, to, key);
                                from = to;
                            }
                            // The form decides how close a match has to be. The published value is
                            // compared as well, since equal audio alone would not show a wrong
                            // gain report.
                            ASSERT_TRUE(testsupport::matchesReference(form, x, reference));
                            EXPECT_TRUE(testsupport::publishesAsReference(form, runs.published.load(),
                                                                          single.published.load()));
                        }
                }
}

TEST(BandRoute, SwitchingEveryBlockNeverJumpsBeyondTheFade)
{
    // A boost on a low tone whose channels differ, so every choice changes the
    // output; without the fade a switch jumps by about the boost.
    for (double fs : rates)
        for (int block : {1, 16, 100, 480})
        {
            SCOPED_TRACE(std::to_string(fs) + " block " + std::to_string(block));
            const size_t length = (size_t) fs;
            Frames input(length);
            for (size_t i = 0; i < length; ++i)
            {
                const double t = (double) i / fs;
                // Level and phase differ between the channels, so left, right, mid and side are
                // four different tones and no switch goes unnoticed.
                input[i] = {0.3 * std::sin(2.0 * pi * 200.0 * t), 0.2 * std::sin(2.0 * pi * 200.0 * t + 1.3)};
            }
            keq::Band band = bell(200.0f, 12.0f, 0.7f);
            // the steepest step of each routing held still
            double steady = 0.0;
            // The first half is left out because the band is still fading and gliding in. The
            // largest step over the five choices becomes the yardstick.
            for (int chan = 0; chan < ch::count; ++chan)
            {
                band.chan = chan;
                RoutedBand r(fs);
                Frames x = input;
                r.run(band, x, 2, block);
                for (size_t i = length / 2; i < length; ++i)
                    for (int c = 0; c < 2; ++c)
                        steady = std::max(steady, std::abs(x[i][(size_t) c] - x[i - 1][(size_t) c]));
            }
            RoutedBand r(fs);
            Frames x = input;
            int switches = 0;
            for (size_t start = 0; start < length; start += (size_t) block)
            {
                // Asks for the next of the five choices at each block. With blocks of 1 frame that
                // is one request per frame, far faster than the fades can follow.
                band.chan = (int) ((start / (size_t) block) % ch::count);
                // The routing in use is compared around the run, because a request may have to
                // wait. Counting requests would say nothing about the switches that took place.
                const int before = r.route.routing();
                r.run(band, x, 2, block, start, start + (size_t) block);
                switches += r.route.routing() != before;
            }
            double worst = 0.0;
            for (size_t i = 1; i < length; ++i)
                for (int c = 0; c < 2; ++c)
                    worst = std::max(worst, std::abs(x[i][(size_t) c] - x[i - 1][(size_t) c]));
            // The whole second counts here, the band's start included. The 30 % margin leaves room
            // for two routings overlapping in a fade.
            EXPECT_LT(worst, 1.3 * steady);
            // a switch waits for the fade before it, so they come about 10 ms apart
            EXPECT_GT(switches, 60);
            // One second holds at most about 100 fades of 10 ms. The lower bound catches a route
            // that stops following requests, the upper one a switch that cuts a fade short.
            EXPECT_LT(switches, 101);
        }
}

// Kick-like hits: a decaying 60 Hz tone every half second.
std::vector<float> kicks(double fs, size_t length, double amp)
{
    std::vector<float> k(length, 0.0f);
    const size_t beat = (size_t) (0.5 * fs);
    for (size_t i = 0; i < length; ++i)
    {
        // Time starts over at each beat. By 0.45 s the envelope is e^(-11.25), about -98 dB, so a
        // key made of these hits is as good as silent before the next one.
        const double t = (double) (i % beat) / fs;
        k[i] = (float) (amp * std::exp(-t / 0.04) * std::sin(2.0 * pi * 60.0 * t));
    }
    return k;
}

TEST(BandRoute, ASidechainKeyedBandDipsOnTheKeysHitsOnly)
{
    for (double fs : rates)
    {
        SCOPED_TRACE(fs);
        const size_t length = (size_t) (3.0 * fs);
        const std::vector<float> kick = kicks(fs, length, 0.9);
        // the bass: a steady 60 Hz tone, much louder in its last second (its own peaks)
        Frames bass(length);
        for (size_t i = 0; i < length; ++i)
        {
            // Even the quiet part peaks at about -26 dB, above the -30 dB threshold, so a band
            // that listened to the bass instead of its key could show itself there too.
            const double v = (i < 2 * length / 3 ? 0.05 : 0.9) * std::sin(2.0 * pi * 60.0 * (double) i / fs);
            bass[i] = {v, v};
        }
        keq::Band band = bell(60.0f, 0.0f, 1.0f);
        band.dyn = true;
        band.thr = -30.0f;
        band.range = -9.0f;
        band.att = 5.0f;
        band.rel = 30.0f;
        band.trig = trig::sidechain;
        const size_t beat = (size_t) (0.5 * fs);

        for (bool connected : {true, false})
        {
            SCOPED_TRACE(connected ? "sidechain" : "no sidechain");
            std::vector<float> sc = kick;
            // Covers the last of the three seconds, so there any dip could come from nothing but
            // the bass itself.
            for (size_t i = 2 * length / 3; i < length; ++i)
                sc[i] = 0.0f; // the key rests while the bass peaks
            // Just the left key is given. In the unconnected case all three pointers are null, and
            // the band must then rest instead of falling back on its own input.
            const keq::KeyInput key{connected ? sc.data() : nullptr, nullptr, nullptr};
            RoutedBand r(fs);
            Frames x = bass;
            // Minima that start at 0, so upward movement would not show in them; the range here is
            // negative.
            double deepestOnHits = 0.0, deepestBetween = 0.0, deepestOnOwnPeaks = 0.0;
            // Blocks of 256 frames give a reading of the published value about every 5 ms at 48
            // kHz.
            for (size_t start = 0; start < length; start += 256)
            {
                r.run(band, x, 2, 256, start, start + 256, key);
                const double d = r.published.load();
                // The value read belongs to the end of the block, so the windows are tested at
                // start + 256.
                const size_t inBeat = (start + 256) % beat;
                // Begins a quarter second after the key falls silent, more than eight release
                // times of 30 ms, so what is left of the last hit's dip has gone.
                if (start + 256 >= 2 * length / 3 + beat / 2)
                    deepestOnOwnPeaks = std::min(deepestOnOwnPeaks, d);
                else if (start + 256 < 2 * length / 3 && inBeat > (size_t) (0.01 * fs) &&
                         inBeat < (size_t) (0.06 * fs))
                    deepestOnHits = std::min(deepestOnHits, d);
                else if (start + 256 < 2 * length / 3 && inBeat > (size_t) (0.45 * fs))
                    deepestBetween = std::min(deepestBetween, d);
            }
            // A hit must pull the band down by its full range of 9 dB; without a sidechain it must
            // not move.
            EXPECT_NEAR(deepestOnHits, connected ? -9.0 : 0.0, 0.2);
            EXPECT_GT(deepestBetween, -1.0);
            EXPECT_GT(deepestOnOwnPeaks, -0.01);
        }
    }
}

TEST(BandRoute, ABandKeyedBetweenHitsMovesByItsRangeWhileTheZoneIsClosed)
{
    const double fs = 48000.0;
    const size_t length = 48000;
    std::vector<float> between(length);
    // A value of 1 means the zone is closed and the band should move; 0 means a hit holds it open
    // and the band returns to rest.
    for (size_t i = 0; i < length; ++i)
        between[i] = i < 12000 || i >= 36000 ? 1.0f : 0.0f; // a hit holds the zone open in the middle
    keq::Band band = bell(8000.0f, 0.0f);
    band.dyn = true;
    band.range = -12.0f;
    band.att = 10.0f;
    band.rel = 50.0f;
    band.thr = 0.0f; // the threshold plays no part
    band.trig = trig::betweenHits;
    RoutedBand r(fs);
    // The input is silent, so the movement can come from the between-hits key alone.
    Frames x(length, {0.0, 0.0});
    const keq::KeyInput key{nullptr, nullptr, between.data()};
    double at[4] = {};
    // one attack time in, settled closed, 40 ms after the hit opened it, settled open
    const size_t marks[4] = {480, 11904, 12000 + 1920, 35904};
    size_t done = 0;
    for (int m = 0; m < 4; ++m)
    {
        // Continues from the previous mark, so the published value is read exactly at the mark;
        // the last block before it is shortened when needed.
        r.run(band, x, 2, 64, done, marks[m], key);
        done = marks[m];
        at[m] = r.published.load();
    }
    // the attack: about 1 - 1/e of the range after one attack time
    EXPECT_NEAR(at[0], -12.0 * (1.0 - std::exp(-1.0)), 1.2);
    // -12 * (1 - 1/e) is about -7.6 dB for the first mark, and the third expects -12 * e^(-0.8),
    // about -5.4 dB. The settled marks are held to 0.01 dB, the moving ones to about 1 dB.
    EXPECT_NEAR(at[1], -12.0, 0.01);
    // the release: e^(-40/50) of the range left 40 ms after the hit
    EXPECT_NEAR(at[2], -12.0 * std::exp(-0.8), 1.0);
    EXPECT_NEAR(at[3], 0.0, 0.01);
}
} // namespace

TEST(BandRoute, ChangingTypeSlopeOrShapeNeverOvershootsTheSettingsHeldStill)
{
    // A cutting band on a tone at its own frequency: a design that starts
    // from rest lets the tone through uncut until its sections have rung up,
    // tens of dB over either setting held still.
    struct Case
    {
        const char* what;
        keq::Band before, after;
        double toneHz;
    };
    // Leaves gain, Q and shape at their defaults; the slope index sets the steepness, 0 for 12 and
    // 2 for 48 dB per octave.
    auto cut = [](int type, float freq, int slope)
    {
        keq::Band b;
        b.on = true;
        b.type = type;
        b.freq = freq;
        b.slope = slope;
        return b;
    };
    auto lowShelf = [](float freq, float gain)
    {
        keq::Band b = bell(freq, gain, 2.0f);
        b.type = keq::bandType::lowShelf;
        return b;
    };
    // The rows change shape in both directions, type, and slope. The tone sits at the band's
    // frequency in each, before and after the change.
    const Case cases[] = {
        {"bell 48 dB/ott to Airwindows", bell(60.0f, -24.0f, 2.0f, 3), bell(60.0f, -24.0f, 2.0f, 0), 60.0},
        {"bell 12 dB/ott to Airwindows", bell(60.0f, -24.0f, 2.0f, 1), bell(60.0f, -24.0f, 2.0f, 0), 60.0},
        {"bell Airwindows to 48 dB/ott", bell(60.0f, -24.0f, 2.0f, 0), bell(60.0f, -24.0f, 2.0f, 3), 60.0},
        {"bell to low shelf", bell(60.0f, -24.0f, 2.0f, 1), lowShelf(60.0f, -24.0f), 60.0},
        {"low cut 12 to 48 dB/ott", cut(keq::bandType::lowCut, 100.0f, 0),
         cut(keq::bandType::lowCut, 100.0f, 2), 100.0},
        {"low cut to bell", cut(keq::bandType::lowCut, 100.0f, 1), bell(100.0f, -24.0f, 2.0f, 1), 100.0},
    };
    const double fs = 48000.0;
    const int block = 256;
    // A second on the first setting lets its filters settle, so what follows the switch comes from
    // the change alone.
    const size_t switchAt = (size_t) fs, length = 2 * (size_t) fs;
    Frames input(length);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        for (size_t i = 0; i < length; ++i)
            input[i][0] = input[i][1] = 0.5 * std::sin(2.0 * pi * c.toneHz * (double) i / fs);
        // Looks at the left channel only; both channels carry the same tone and the band's channel
        // choice is left at its default.
        auto peakAfterSwitch = [&](const Frames& x)
        {
            double p = 0.0;
            for (size_t i = switchAt; i < length; ++i)
                p = std::max(p, std::abs(x[i][0]));
            return p;
        };
        // The louder of the two settings is the reference, measured over the same stretch as the
        // switched run, since a fade between them may pass through either level.
        double still = 0.0;
        for (const keq::Band& b : {c.before, c.after})
        {
            RoutedBand r(fs);
            Frames x = input;
            r.run(b, x, 2, block);
            still = std::max(still, peakAfterSwitch(x));
        }
        // One object takes both settings, so the second call meets the filters, fades and glides
        // as the first left them.
        RoutedBand r(fs);
        Frames x = input;
        r.run(c.before, x, 2, block, 0, switchAt);
        r.run(c.after, x, 2, block, switchAt);
        // 1 dB is a factor of 1.12. A bell cutting by 24 dB holds the 0.5 tone near 0.032, so the
        // peak may reach about 0.035, while a tone let through uncut would come close to 0.5.
        EXPECT_LT(20.0 * std::log10(peakAfterSwitch(x) / still), 1.0);
    }
}
