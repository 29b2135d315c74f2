/*
 * Feeds signals through a complete EQProcessor and holds its output against independent
 * references: the response computed for the display, the same signal cut into other block sizes,
 * and a plain rebuild of the chain that runs in step with it. That rebuild, FrameByFramePath,
 * carries filter states, fades and gain from block to block, so it must be given the same settings
 * and input as the processor for every block, in the same order. The other tests cover empty
 * blocks, non-finite input, the bypass fade and heap use in the callback. Random material is
 * seeded, so a failure repeats.
 */
#include "AllocationCounter.h"
#include "dsp/Maths.h"
#include "dsp/Response.h"
#include "processor/EQProcessor.h"
#include "processor/ParameterLayout.h"
#include "processor/Params.h"
#include "support/FastForms.h"
#include "support/TestParams.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <complex>
#include <cstdlib>
#include <limits>
#include <new>
#include <string>
#include <vector>

namespace
{
using keq::pi;

using testsupport::setPlain;

// Bands count from 0, and plain is in the parameter's own units, not the 0 to 1 range a host uses.
void setBand(EQProcessor& p, int b, const char* suffix, float plain)
{
    setPlain(p, EQProcessor::pid(b, suffix), plain);
}

// Reads the stored value back in plain units, after any rounding or limiting the parameter applied
// to it.
float raw(EQProcessor& p, int b, const char* suffix)
{
    return p.apvts.getRawParameterValue(EQProcessor::pid(b, suffix))->load();
}

// Runs a stereo signal through the processor in blocks of blockSize.
void processSignal(EQProcessor& p, std::vector<float>& l, std::vector<float>& r, int blockSize)
{
    juce::MidiBuffer midi;
    for (size_t start = 0; start < l.size(); start += (size_t) blockSize)
    {
        const int n = (int) std::min<size_t>((size_t) blockSize, l.size() - start);
        // The buffer only refers to the vectors' memory, so the output replaces the input in l and
        // r.
        float* chans[2] = {l.data() + start, r.data() + start};
        juce::AudioBuffer<float> buffer(chans, 2, n);
        p.processBlock(buffer, midi);
    }
}

// Lets fades and smoothing settle before a measurement. The length follows the processor's own
// sample rate, so callers prepare it first: one second at 48 kHz is 93 blocks of 512 and a last
// one of 384.
void processSilence(EQProcessor& p, double seconds, int blockSize = 512)
{
    std::vector<float> l((size_t) (seconds * p.getCurrentSampleRate()), 0.0f), r = l;
    processSignal(p, l, r, blockSize);
}

// Uniform between -0.5 and 0.5. The same seed gives the same samples, so separate calls can supply
// identical input to two processors.
std::vector<float> noise(size_t n, unsigned seed)
{
    juce::Random rng((juce::int64) seed);
    std::vector<float> x(n);
    for (auto& v : x)
        v = rng.nextFloat() - 0.5f;
    return x;
}

// Evaluates the spectrum at one arbitrary frequency by multiplying each sample with a phasor that
// turns by a fixed angle per sample, so freq need not fall on the bin of an FFT.
std::complex<double> dtft(const std::vector<float>& x, double freq, double fs)
{
    const std::complex<double> step = std::polar(1.0, -2.0 * pi * freq / fs);
    std::complex<double> rot(1.0, 0.0), sum(0.0, 0.0);
    for (size_t i = 0; i < x.size(); ++i)
    {
        sum += (double) x[i] * rot;
        rot *= step;
        // Repeated multiplication lets rounding errors change the phasor's length; every 1024
        // samples it is brought back to 1.
        if ((i & 1023) == 0)
            rot /= std::abs(rot);
    }
    return sum;
}

// A band of every kind: bells of each shape, both shelves, both cuts at every slope.
struct Kind
{
    const char* what;
    int type, shape, slope;
    float freq, gain, q;
};
// Other tests pick entries by index, so reordering this table changes what they run. Among the
// cuts, slope 0, 1 and 2 stand for 12, 24 and 48; the other kinds all carry slope 1.
const Kind kinds[] = {
    {"airwindows bell", 0, 0, 1, 1000.0f, 12.0f, 1.0f}, {"steep bell 12", 0, 1, 1, 300.0f, -9.0f, 2.0f},
    {"steep bell 24", 0, 2, 1, 2500.0f, 10.0f, 0.7f},   {"steep bell 48", 0, 3, 1, 6000.0f, -12.0f, 4.0f},
    {"low shelf", 1, 1, 1, 150.0f, 8.0f, 1.0f},         {"high shelf", 2, 1, 1, 5000.0f, -7.0f, 3.0f},
    {"low cut 12", 3, 1, 0, 100.0f, 0.0f, 1.0f},        {"low cut 24", 3, 1, 1, 200.0f, 0.0f, 1.0f},
    {"low cut 48", 3, 1, 2, 60.0f, 0.0f, 1.0f},         {"high cut 12", 4, 1, 0, 8000.0f, 0.0f, 1.0f},
    {"high cut 24", 4, 1, 1, 15000.0f, 0.0f, 1.0f},     {"high cut 48", 4, 1, 2, 4000.0f, 0.0f, 1.0f},
};

// An impulse sent through a settled band gives its impulse response, whose spectrum must equal the
// curve computed from the stored parameters.
TEST(AudioPath, SettledImpulseResponseMatchesTheDrawnResponse)
{
    std::vector<double> freqs;
    // Three test frequencies per octave: 20, 25.2, 31.7, 40 Hz and so on.
    for (double f = 20.0; f <= 20000.0 * 1.001; f *= std::pow(2.0, 1.0 / 3.0))
        freqs.push_back(std::min(f, 20000.0));

    for (double fs : {44100.0, 48000.0, 96000.0})
        for (const auto& k : kinds)
        {
            SCOPED_TRACE(std::string(k.what) + " at " + std::to_string(fs));
            EQProcessor p;
            // Takes the colour stage's amount to zero, which would otherwise add to the response
            // of the band under test.
            setPlain(p, "air", 0.0f);
            testsupport::setBandFilter(p, 2, k);
            p.prepareToPlay(fs, 512);
            // The band must have stopped moving before the impulse arrives, or the recording would
            // mix several responses.
            processSilence(p, 1.0);

            std::vector<float> l(1 << 16, 0.0f), r = l;
            // The channels get different levels and signs, so swapped or mixed channels show up;
            // the right result is doubled below to undo its -0.5.
            l[0] = 1.0f;
            r[0] = -0.5f;
            processSignal(p, l, r, 512);

            const auto band = Params(p).band(2); // as the display builds it, from the stored values
            const double gain = raw(p, 2, "gain");
            for (double f : freqs)
            {
                const double expected = std::abs(keq::response(band, gain, f, fs));
                const double left = std::abs(dtft(l, f, fs));
                const double right = std::abs(dtft(r, f, fs)) * 2.0;
                // Down to -60 dB the error is judged in decibels, where 0.05 dB is a deviation of
                // about 0.6 percent. Below that a ratio would mostly measure rounding, so only an
                // upper bound of 2e-3, or -54 dB, applies.
                if (expected > 1e-3)
                {
                    EXPECT_NEAR(20.0 * std::log10(left / expected), 0.0, 0.05) << f << " Hz";
                    EXPECT_NEAR(20.0 * std::log10(right / expected), 0.0, 0.05) << f << " Hz";
                }
                else // deep in a cut's stop band float output carries no finer detail
                {
                    EXPECT_LT(left, 2e-3) << f << " Hz";
                    EXPECT_LT(right, 2e-3) << f << " Hz";
                }
            }
        }
}

// Eight bands without dynamics, with colour and saturation.
void configureMix(EQProcessor& p)
{
    // Indices into kinds, one per band: band 0 is the steepest low cut, band 2 the Airwindows
    // bell, band 4 the steepest bell and band 7 the steepest high cut. Bands 2 and 4 get
    // saturation below.
    const int picks[keq::numBands] = {8, 4, 0, 1, 3, 5, 2, 11};
    for (int b = 0; b < keq::numBands; ++b)
        testsupport::setBandFilter(p, b, kinds[picks[b]]);
    setBand(p, 2, "sat", 1.0f);
    setBand(p, 2, "drive", 70.0f);
    setBand(p, 4, "sat", 1.0f);
    setBand(p, 4, "sattype", 1.0f);
    setPlain(p, "out", -3.0f);
}

TEST(AudioPath, OutputDoesNotDependOnTheBlockSize)
{
    const double fs = 48000.0;
    const std::vector<float> inL = noise(40000, 1), inR = noise(40000, 2);
    std::vector<float> refL, refR;
    // The first size gives the reference. Sizes 1 and 7 end blocks in the middle of a 16-sample
    // chunk, while 8192 and 20000 exceed the announced maximum.
    for (int blockSize : {512, 1, 7, 64, 8192, 20000}) // announced 512 every time
    {
        SCOPED_TRACE("block size " + std::to_string(blockSize));
        EQProcessor p;
        configureMix(p);
        p.prepareToPlay(fs, 512);
        // The warm-up uses the size under test too, so settling also has to be independent of it.
        processSilence(p, 1.0, blockSize);
        std::vector<float> l = inL, r = inR;
        processSignal(p, l, r, blockSize);
        if (refL.empty())
        {
            refL = l;
            refR = r;
            continue;
        }
        for (size_t i = 0; i < l.size(); ++i)
        {
            ASSERT_NEAR(l[i], refL[i], 1e-6) << i;
            ASSERT_NEAR(r[i], refR[i], 1e-6) << i;
        }
    }
}

// The audio path in its plainest form: per chunk of 16 the eight designs, then
// frame by frame every active band in order, the output gain and the guard
// against non-finite output. The processor reorders this work for speed; its
// output has to stay identical to the last bit.
struct FrameByFramePath
{
    explicit FrameByFramePath(double fs)
    {
        engine.fs = fs;
        antiBleed.prepare(fs);
        resetBands();
    }

    // Runs at construction and after non-finite output. It clears the filter states and published
    // values and drops a running hand-over, but keeps the routes, the applied settings and the
    // frame count.
    void resetBands()
    {
        for (int b = 0; b < keq::numBands; ++b)
        {
            keq::Engine::resetState(st[b]);
            published[b].store(0.0f);
        }
        // A real gain is above zero, so a negative value marks it as unset; the next sample then
        // takes the target at once instead of gliding to it.
        outGain = -1.0;
        handOver.stop();
    }

    static keq::Settings settingsOf(EQProcessor& p)
    {
        keq::Settings s;
        const Params params(p);
        for (int b = 0; b < keq::numBands; ++b)
            s.bands[b] = params.band(b);
        s.outDb = p.apvts.getRawParameterValue("out")->load();
        // Stored as a percentage, used as a fraction: 50 becomes 0.5. The same holds for air.
        s.autoAmt = p.apvts.getRawParameterValue("autoamt")->load() / 100.0f;
        s.air = p.apvts.getRawParameterValue("air")->load() / 100.0f;
        return s;
    }

    // Each band runs behind its keq::BandRoute in its frame-by-frame form (the
    // route cross-fades a change of type, slope or shape), band after band
    // over each chunk (the bands only meet through the frames, so the order of
    // the work gives the same numbers); with routes keyed by the sidechain sc
    // (or none) and by the anti-bleed's detector run as the processor runs it.
    // The anti-bleed's values as the processor holds them (the section itself
    // stays off here, so no lookahead).
    static keq::AntiBleed::Params antiBleedOf(EQProcessor& p)
    {
        auto raw = [&p](const char* id) { return p.apvts.getRawParameterValue(id)->load(); };
        keq::AntiBleed::Params a;
        // A switch is stored as a float, so anything above 0.5 counts as on.
        a.on = raw("ab_on") > 0.5f;
        a.mode = (int) raw("ab_mode");
        a.detLo = raw("ab_detlo");
        a.detHi = raw("ab_dethi");
        a.zoneLo = raw("ab_zonelo");
        a.zoneHi = raw("ab_zonehi");
        a.thrDb = raw("ab_thr");
        a.scThrDb = raw("ab_scthr");
        a.rangeDb = raw("ab_range");
        a.holdMs = raw("ab_hold");
        a.relMs = raw("ab_rel");
        return a;
    }

    // An update that moves several bands at once hands the whole chain over
    // by a cross-fade, and the values stay as they were until it has ended.
    void process(const keq::Settings& given, float* l, float* r, int numSamples, bool routes = false,
                 const float* scL = nullptr, const float* scR = nullptr,
                 const keq::AntiBleed::Params& ab = {})
    {
        // The very first settings are taken as they are, since there is no earlier sound to fade
        // from.
        if (!appliedKnown)
            applied = given;
        else if (!handOver.active())
        {
            // The hand-over needs both the outgoing and the new settings, so it starts before
            // applied is overwritten. If it is already running, given is ignored in this call, and
            // a later call after its end picks up whatever is current then.
            if (keq::ChainFade::severalBandsJump(applied, given))
            {
                keq::Engine::RunContext run;
                run.channels = r != nullptr ? 2 : 1;
                run.kFade = keq::Smoothing::at(engine.fs).fade;
                run.kGain = keq::Smoothing::at(engine.fs).gain;
                run.colour = std::min(given.air, 1.0f) * 0.25;
                handOver.start(engine, st, route, published, applied, given, run);
            }
            applied = given;
        }
        appliedKnown = true;
        const keq::Settings& set = applied;
        const juce::ScopedNoDenormals noDenormals; // as the audio path runs
        const auto smoothing = keq::Smoothing::at(engine.fs);
        const double kGain = smoothing.gain;
        const double targetGain = std::pow(10.0, set.outDb / 20.0);
        const int channels = r != nullptr ? 2 : 1;
        keq::Engine::RunContext run;
        run.settings = &set;
        run.channels = channels;
        run.kFade = smoothing.fade;
        run.kGain = smoothing.gain;
        run.colour = std::min(set.air, 1.0f) * 0.25;
        std::vector<float> between((size_t) numSamples, 0.0f);
        bool keyedBetween = false;
        // The between-hits key is needed if a band with dynamics uses that trigger and is on, or
        // is switched off but still active because its fade has not finished.
        for (int b = 0; b < keq::numBands; ++b)
            keyedBetween =
                keyedBetween || (set.bands[b].dyn && set.bands[b].trig == keq::trigger::betweenHits &&
                                 (set.bands[b].on || st[b].active));
        if (routes)
        {
            // The section works on copies because only its detector matters here; the frames l and
            // r must reach the bands unchanged.
            std::vector<float> dl(l, l + numSamples),
                dr(r != nullptr ? r : l, (r != nullptr ? r : l) + numSamples);
            // Runs over the whole block before the chunks, as they read the key it writes. It also
            // runs when no band uses that key, so that the detector's state has followed the
            // signal once one does.
            antiBleed.process(dl.data(), r != nullptr ? dr.data() : nullptr, numSamples, scL, scR, ab,
                              nullptr, nullptr, keyedBetween ? between.data() : nullptr);
        }
        const keq::KeyInput key{scL, scR, keyedBetween ? between.data() : nullptr};
        // Chunks are counted from the start of each block, so 37 samples give chunks of 16, 16 and
        // 5.
        for (int c0 = 0; c0 < numSamples; c0 += 16)
        {
            const int n = std::min(16, numSamples - c0);
            {
                double frames[16][2];
                // In mono the second channel is filled with zeros, as the frames are always two
                // wide.
                for (int i = 0; i < n; ++i)
                    frames[i][0] = l[c0 + i], frames[i][1] = r != nullptr ? r[c0 + i] : 0.0;
                // Must see the frames before any band has changed them; framesIn + c0 is their
                // position counted from the first block.
                handOver.record(frames, n, framesIn + c0);
                const bool fading = handOver.active();
                // The outgoing chain needs the same untouched input as the new one, so it runs
                // before the bands overwrite frames. The flag is read once per chunk, so mix below
                // happens exactly when this ran.
                if (fading)
                    handOver.runOutgoing(engine, frames, n, run, key.at(c0));
                for (int b = 0; b < keq::numBands; ++b)
                {
                    // Selects the route's frame-by-frame form, which is what makes this a
                    // reference.
                    route[b].frameReference = true;
                    run.published = &published[b];
                    route[b].run(engine, st[b], set.bands[b], frames, n, run, key.at(c0));
                }
                if (fading)
                    handOver.mix(frames, n, channels);
                for (int i = 0; i < n; ++i)
                    routed[i][0] = frames[i][0], routed[i][1] = frames[i][1];
            }
            bool reset = false;
            for (int i = c0; i < c0 + n; ++i)
            {
                double frame[2] = {routed[i - c0][0], routed[i - c0][1]};
                if (outGain < 0.0)
                    outGain = targetGain;
                // Moves a fixed fraction of the remaining distance per sample, so the gain
                // approaches its target without a step.
                outGain += (targetGain - outGain) * kGain;
                for (int c = 0; c < channels; ++c)
                {
                    const float y = (float) (outGain * frame[c]);
                    float& dst = c == 0 ? l[i] : r[i];
                    // Only the bad sample is replaced by zero. The reset waits until the chunk is
                    // done, so the remaining samples of the chunk still come from the old state.
                    dst = std::isfinite(y) ? y : 0.0f;
                    reset = reset || !std::isfinite(y);
                }
            }
            // A band whose fade-out is complete is dropped between chunks, never inside one, and
            // its published value returns to zero.
            for (int b = 0; b < keq::numBands; ++b)
                if (st[b].active && keq::Engine::retired(st[b]))
                {
                    st[b].active = false;
                    published[b].store(0.0f);
                }
            if (reset)
                resetBands();
        }
        framesIn += numSamples;
    }

    keq::Engine engine;
    keq::Engine::BandState st[keq::numBands];
    keq::BandRoute route[keq::numBands];
    keq::AntiBleed antiBleed;
    // The current chunk after all bands, waiting for the output gain.
    double routed[16][2] = {};
    std::atomic<float> published[keq::numBands];
    double outGain = -1.0;
    keq::ChainFade handOver;
    // Samples processed before the current block, used to give each recorded chunk its absolute
    // position.
    int64_t framesIn = 0;
    // The settings the bands actually run on. They lag behind the given ones while a hand-over is
    // active.
    keq::Settings applied;
    bool appliedKnown = false;
};

// Without routes the channel and trigger choices stay at their defaults, so
// that each band's route hands the engine the whole signal, keyed by nothing.
void randomiseBand(EQProcessor& p, int b, juce::Random& rng, bool routes = false)
{
    // The channel and trigger choices sit at the end of bandSuffixes, so stopping at
    // firstAppendedBandParam leaves them alone. Values are random in the host's 0 to 1 range, so
    // on, type and shape change as well.
    for (int k = 0; k < (routes ? keq::numBandParams : keq::firstAppendedBandParam); ++k)
        p.apvts.getParameter(EQProcessor::pid(b, keq::bandSuffixes[k]))
            ->setValueNotifyingHost(rng.nextFloat());
}

// Every fast form of the engine (tests/support/FastForms.h): bit for bit, or
// within the fused forms' tolerance.
TEST(AudioPath, OutputIsTheFrameByFramePathsOnEveryFastForm)
{
    struct Case
    {
        const char* what;
        int channels;
        unsigned seed;
        float onChance;      // how often a band is left on after each move
        int moveEvery;       // blocks between moves; long stretches let the bands settle
        bool detector;       // dynamics and saturation on at the start
        bool routes = false; // channel and trigger choices too, with a sidechain
        bool bells = false;  // every band an Airwindows bell at the start
    };
    const Case cases[] = {
        {"stereo", 2, 11, 0.8f, 1, true},
        {"stereo, bands switching", 2, 12, 0.5f, 1, true},
        {"mono", 1, 13, 0.8f, 1, true},
        {"stereo, everything on", 2, 14, 1.0f, 1, true},
        {"stereo, settling between moves", 2, 15, 0.8f, 40, false},
        {"mono, settling between moves", 1, 16, 0.8f, 40, false},
        {"stereo, routed and keyed", 2, 17, 0.8f, 1, true, true},
        {"mono, routed and keyed", 1, 18, 0.8f, 1, true, true},
        {"stereo, routed, settling between moves", 2, 19, 0.8f, 40, false, true},
        {"stereo, Airwindows bells", 2, 20, 0.7f, 1, false, false, true},
        {"stereo, Airwindows bells settling between moves", 2, 21, 0.9f, 40, false, false, true},
    };
    // Includes single samples, sizes that are no multiple of 16 and sizes far above the announced
    // 512.
    const int blockSizes[] = {512, 1, 7, 16, 37, 100, 333, 1024, 4000, 9000};
    const double fs = 48000.0;
    for (const auto& c : cases)
        for (const auto& form : testsupport::fastForms())
        {
            SCOPED_TRACE(std::string(c.what) + ", " + form.name);
            EQProcessor p;
            p.useLanes(form.lanes);
            if (c.channels == 1)
            {
                // One channel in and out, with the sidechain input disabled; the routed cases
                // switch it on again below.
                juce::AudioProcessor::BusesLayout mono;
                mono.inputBuses.add(juce::AudioChannelSet::mono());
                mono.inputBuses.add(juce::AudioChannelSet::disabled());
                mono.outputBuses.add(juce::AudioChannelSet::mono());
                ASSERT_TRUE(p.setBusesLayout(mono));
            }
            if (c.routes)
            {
                auto layout = p.getBusesLayout();
                layout.inputBuses.getReference(1) = juce::AudioChannelSet::stereo();
                ASSERT_TRUE(p.setBusesLayout(layout));
            }
            // Seeded anew for every fast form, so each one is put through the same sequence of
            // moves, levels and block sizes.
            juce::Random rng((juce::int64) c.seed);
            for (int b = 0; b < keq::numBands; ++b)
            {
                randomiseBand(p, b, rng, c.routes);
                // Must follow randomiseBand, which has just set these same parameters at random.
                setBand(p, b, "on", rng.nextFloat() < c.onChance ? 1.0f : 0.0f);
                setBand(p, b, "dyn", c.detector ? 1.0f : 0.0f);
                setBand(p, b, "sat", c.detector ? 1.0f : 0.0f);
                if (c.bells)
                {
                    setBand(p, b, "type", (float) keq::bandType::bell);
                    setBand(p, b, "shape", 0.0f);
                }
            }
            p.prepareToPlay(fs, 512);
            FrameByFramePath ref(fs);

            const std::vector<float> sourceL = noise(20000, c.seed), sourceR = noise(20000, c.seed + 100);
            // Either 60 blocks with a chance of moves before each one, or 24 moves with 40 blocks
            // between them, which makes 960 blocks.
            for (int block = 0; block < (c.moveEvery > 1 ? 24 : 60) * c.moveEvery; ++block)
            {
                // move a few values between blocks, as an automating host would
                for (int moves = block % c.moveEvery == 0 ? rng.nextInt(4) : 0; moves > 0; --moves)
                {
                    const int b = rng.nextInt(keq::numBands);
                    const char* suffix = keq::bandSuffixes[rng.nextInt(
                        c.routes ? keq::numBandParams : keq::firstAppendedBandParam)];
                    p.apvts.getParameter(EQProcessor::pid(b, suffix))->setValueNotifyingHost(rng.nextFloat());
                    if (rng.nextFloat() < 0.1f)
                        randomiseBand(p, b, rng, c.routes);
                    // Decides the switch afresh, since the random moves above may have changed it;
                    // onChance then really sets how often the band is on.
                    setBand(p, b, "on", rng.nextFloat() < c.onChance ? 1.0f : 0.0f);
                }
                for (const char* id : {"out", "autoamt", "air"})
                    if (block % c.moveEvery == 0 && rng.nextFloat() < 0.3f)
                        p.apvts.getParameter(id)->setValueNotifyingHost(rng.nextFloat());

                const int n = blockSizes[rng.nextInt((int) std::size(blockSizes))];
                // Leaves room for n samples after the start, so the copies below stay inside the
                // 20000 of the source.
                const size_t at = (size_t) rng.nextInt((int) sourceL.size() - n);
                std::vector<float> l(sourceL.begin() + (long) at, sourceL.begin() + (long) at + n);
                std::vector<float> r(sourceR.begin() + (long) at, sourceR.begin() + (long) at + n);
                // From 0.01 to 10, or -40 to +20 dB, so detectors and saturation meet both quiet
                // and very loud blocks.
                const float level = std::pow(10.0f, rng.nextFloat() * 3.0f - 2.0f);
                for (size_t i = 0; i < l.size(); ++i)
                    l[i] *= level, r[i] *= level;
                // Blocks 4, 22 and so on get a NaN, blocks 13, 31 and so on an infinity. The
                // reference input is copied afterwards, so both paths meet the same bad sample.
                if (block % 9 == 4) // a bad sample somewhere in the middle of the block
                    l[(size_t) rng.nextInt(n)] = block % 2 == 0 ? std::numeric_limits<float>::quiet_NaN()
                                                                : std::numeric_limits<float>::infinity();
                std::vector<float> refL = l, refR = r;

                // a sidechain of its own level, silent in some blocks
                std::vector<float> scL(l.size()), scR(l.size());
                const float scLevel = block % 5 == 2 ? 0.0f : std::pow(10.0f, rng.nextFloat() * 3.0f - 2.5f);
                // Swapped channels and different offsets keep the sidechain from being a scaled
                // copy of the main input, which would hide a key taken from the wrong signal.
                for (size_t i = 0; i < l.size(); ++i)
                    scL[i] = scLevel * sourceR[(at + i + 977) % sourceR.size()],
                    scR[i] = scLevel * sourceL[(at + i + 313) % sourceL.size()];

                // Read after the moves and before processBlock, so both paths work from the same
                // values.
                const keq::Settings set = FrameByFramePath::settingsOf(p);
                ref.process(set, refL.data(), c.channels > 1 ? refR.data() : nullptr, n, c.routes,
                            c.routes ? scL.data() : nullptr, c.routes ? scR.data() : nullptr,
                            FrameByFramePath::antiBleedOf(p));

                juce::MidiBuffer midi;
                // The sidechain channels follow directly after the main ones, so in mono they sit
                // at 1 and 2. The fourth pointer is then only a filler, as the buffer is given
                // three channels.
                float* chans[4] = {l.data(), c.channels > 1 ? r.data() : scL.data(),
                                   c.channels > 1 ? scL.data() : scR.data(), scR.data()};
                juce::AudioBuffer<float> buffer(chans, c.routes ? c.channels + 2 : c.channels, n);
                p.processBlock(buffer, midi);

                SCOPED_TRACE("block " + std::to_string(block) + " of " + std::to_string(n) + " samples");
                ASSERT_TRUE(testsupport::matchesReference(form, l, refL));
                if (c.channels > 1)
                {
                    ASSERT_TRUE(testsupport::matchesReference(form, r, refR));
                }
                // The published dynamics values are compared too, because an error there would not
                // show in the audio.
                for (int b = 0; b < keq::numBands; ++b)
                    ASSERT_TRUE(testsupport::publishesAsReference(form, p.publishedDyn[(size_t) b].load(),
                                                                  ref.published[b].load()))
                        << "band " << b;
            }
        }
}

// Blocks without samples or without channels are slipped in before each real block. The result
// must equal the undisturbed run exactly, so they may not advance any fade, smoothing or filter
// state.
TEST(AudioPath, EmptyBlocksAreHarmless)
{
    const std::vector<float> in = noise(4096, 3);
    std::vector<float> refL = in, refR = in, l = in, r = in;
    EQProcessor ref, p;
    configureMix(ref);
    configureMix(p);
    ref.prepareToPlay(48000.0, 512);
    p.prepareToPlay(48000.0, 512);
    processSignal(ref, refL, refR, 512);

    juce::MidiBuffer midi;
    for (size_t start = 0; start < in.size(); start += 512)
    {
        juce::AudioBuffer<float> noSamples(2, 0), noChannels(0, 0);
        p.processBlock(noSamples, midi);
        p.processBlock(noChannels, midi);
        float* chans[2] = {l.data() + start, r.data() + start};
        juce::AudioBuffer<float> buffer(chans, 2, 512);
        p.processBlock(buffer, midi);
    }
    EXPECT_EQ(l, refL);
    EXPECT_EQ(r, refR);
}

TEST(AudioPath, BadInputNeverGivesNonFiniteOutputAndRecovers)
{
    const double fs = 48000.0;
    // The last two values are finite, so a test for NaN or infinity at the input would not catch
    // them.
    const float bad[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                         -std::numeric_limits<float>::infinity(), 1e30f, -1e30f};
    for (float v : bad)
    {
        SCOPED_TRACE(std::to_string(v));
        EQProcessor p, ref;
        configureMix(p);
        configureMix(ref);
        p.prepareToPlay(fs, 512);
        ref.prepareToPlay(fs, 512);
        std::vector<float> l = noise(96000 * 2, 4), r = noise(96000 * 2, 5);
        std::vector<float> refL = l, refR = r;
        // For 100 samples the right channel is entirely bad and the left one at every third
        // sample. The reference gets silence there, so the two runs differ only through this
        // stretch and what it leaves behind.
        for (size_t i = 4000; i < 4100; ++i)
        {
            l[i] = (i % 3 == 0) ? v : l[i];
            r[i] = v;
            refL[i] = refR[i] = 0.0f;
        }
        processSignal(p, l, r, 512);
        processSignal(ref, refL, refR, 512);
        for (size_t i = 0; i < l.size(); ++i)
        {
            ASSERT_TRUE(std::isfinite(l[i]) && std::isfinite(r[i])) << i;
            // Recovery is given three seconds. From sample 148101 on, the last 0.9 seconds or so
            // must match the reference closely.
            if (i > 4100 + 3 * 48000)
            {
                ASSERT_NEAR(l[i], refL[i], 1e-4) << i;
                ASSERT_NEAR(r[i], refR[i], 1e-4) << i;
            }
        }
    }
}

TEST(AudioPath, BypassCrossfadesOverTwentyMilliseconds)
{
    const double fs = 48000.0;
    EQProcessor p;
    setPlain(p, "out", 12.0f);
    p.prepareToPlay(fs, 480);
    // A gain of 12 dB is a factor of about 3.98, so the wet and dry levels of the constant input
    // are far apart and their ratio reveals the mix.
    const float wet = std::pow(10.0f, 12.0f / 20.0f);
    std::vector<float> l(4800, 0.25f), r = l;
    processSignal(p, l, r, 480);
    EXPECT_NEAR(l.back(), 0.25f * wet, 1e-5);

    // Both directions on the same processor: the way back starts from the fully bypassed state the
    // first pass ended in.
    for (float target : {1.0f, 0.0f})
    {
        setPlain(p, "bypass", target);
        std::vector<float> a(9600, 0.25f), b = a;
        processSignal(p, a, b, 480);
        // mix after 20 ms: e^-1 of the way from where it started
        const float mix20 = target > 0.5f ? std::exp(-1.0f) : 1.0f - std::exp(-1.0f);
        // Sample 959 is the last of the first 20 ms. Going into bypass the wet share is down to
        // 0.368, a ratio of about 2.10; coming back it has risen to 0.632, a ratio of about 2.88.
        EXPECT_NEAR(a[959] / 0.25f, 1.0f + (wet - 1.0f) * mix20, 0.02f);
        // After 200 ms a pure exponential would still be about 3.4e-5 away, so the bound of 1e-6
        // also demands that the mix arrives at its end value.
        EXPECT_NEAR(a.back(), target > 0.5f ? 0.25f : 0.25f * wet, 1e-6);
        EXPECT_EQ(a.back(), b.back());
    }
}

TEST(AudioPath, AudioCallbackNeverAllocates)
{
    EQProcessor p;
    const Kind mix[keq::numBands] = {kinds[0], kinds[1], kinds[3],  kinds[4],
                                     kinds[5], kinds[8], kinds[11], kinds[2]};
    for (int b = 0; b < keq::numBands; ++b)
    {
        testsupport::setBandFilter(p, b, mix[b]);
        setBand(p, b, "dyn", 1.0f);
        // Far below the level of the noise, so that the dynamics really work during the test.
        setBand(p, b, "thr", -40.0f);
        setBand(p, b, "sat", 1.0f);
        setBand(p, b, "sattype", (float) (b % 3));
        setBand(p, b, "auto", b % 2 == 0 ? 1.0f : 0.0f);
    }
    // a sidechain for the bands keyed by it
    auto layout = p.getBusesLayout();
    layout.inputBuses.getReference(1) = juce::AudioChannelSet::stereo();
    ASSERT_TRUE(p.setBusesLayout(layout));
    // Recording into the taps belongs to the callback's work, so it is switched on to be counted
    // too.
    p.tapEnabled = true;
    p.prepareToPlay(48000.0, 512);

    std::vector<float> l = noise(512, 6), r = noise(512, 7);
    juce::MidiBuffer midi;
    juce::Random rng(9);
    uint64_t counted = 0;
    for (int block = 0; block < 200; ++block)
    {
        // move the parameters between blocks, as a host automating them would
        const int b = block % keq::numBands;
        // Spread evenly over the octaves from 20 Hz to 20 kHz.
        setBand(p, b, "freq", 20.0f * std::pow(1000.0f, rng.nextFloat()));
        setBand(p, b, "gain", rng.nextFloat() * 48.0f - 24.0f);
        setBand(p, b, "q", 0.1f + 10.0f * rng.nextFloat());
        if (block % 25 == 0)
            setBand(p, b, "type", (float) rng.nextInt(5));
        if (block % 40 == 0)
            setBand(p, b, "on", block % 80 == 0 ? 0.0f : 1.0f);
        setPlain(p, "bypass", block % 60 < 5 ? 1.0f : 0.0f);
        setPlain(p, "out", rng.nextFloat() * 12.0f - 6.0f);
        setPlain(p, "air", rng.nextFloat() * 100.0f);
        // every band's channels and trigger switched at every block: fades and keyed detectors
        for (int k = 0; k < keq::numBands; ++k)
        {
            setBand(p, k, "chan", (float) ((block + k) % keq::channels::count));
            setBand(p, k, "trig", (float) ((block / 3 + k) % keq::trigger::count));
        }

        // Every seventh block is short and no multiple of 16, so partial chunks are covered as
        // well.
        const int n = block % 7 == 0 ? 37 : 512;
        // Allocates, so it has to stay outside the armed scope, as do the parameter changes above.
        // Channels 0 and 1 are the main input, 2 and 3 the sidechain.
        juce::AudioBuffer<float> buffer(4, n);
        for (int c = 0; c < 4; ++c)
            buffer.copyFrom(c, 0, c % 2 == 0 ? l.data() : r.data(), n);

        const auto before = heap::allocationsWhileArmed();
        {
            // Only allocations made while this object lives are counted, so the scope encloses
            // processBlock alone.
            heap::AllocationScope armed;
            p.processBlock(buffer, midi);
        }
        counted += heap::allocationsWhileArmed() - before;

        float drain[4096];
        // Emptied after each block so that the next one finds room in these taps.
        p.preTap.pull(drain, 4096);
        p.postTap.pull(drain, 4096);
    }
    EXPECT_EQ(counted, 0u);

    // the counter itself counts
    const auto before = heap::allocationsWhileArmed();
    void* probe = nullptr;
    {
        heap::AllocationScope armed;
        // Calls the allocation function directly, because a compiler may remove an unused new
        // expression. Without this probe a counter that never counts would let the check above
        // pass.
        probe = ::operator new(64);
    }
    ::operator delete(probe);
    EXPECT_EQ(heap::allocationsWhileArmed() - before, 1u);
}
} // namespace
