#include "AllocationCounter.h"
#include "dsp/Loudness.h"
#include "dsp/Maths.h"
#include "processor/EQProcessor.h"
#include "support/DrumFixture.h"
#include "support/PlainValue.h"
#include "support/TestParams.h"

#include <juce_dsp/juce_dsp.h>

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace
{
using keq::pi;

void set(EQProcessor& p, const juce::String& id, float plain)
{
    ASSERT_TRUE(testsupport::trySetPlain(p, id, plain)) << id;
}

void setBand(EQProcessor& p, int b, const char* suffix, float plain)
{
    set(p, EQProcessor::pid(b, suffix), plain);
}

void setLayout(EQProcessor& p, int channels, bool sidechain)
{
    auto layout = p.getBusesLayout();
    const auto main = channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    layout.getChannelSet(true, 0) = main;
    layout.getChannelSet(false, 0) = main;
    layout.getChannelSet(true, 1) =
        sidechain ? juce::AudioChannelSet::stereo() : juce::AudioChannelSet::disabled();
    ASSERT_TRUE(p.setBusesLayout(layout));
}

struct Signal
{
    std::vector<float> ch[2];
    std::vector<float> sc[2]; // empty: no sidechain
    size_t size() const { return ch[0].size(); }
};

// Runs a signal through in host blocks, the sidechain after the main channels.
Signal run(EQProcessor& p, const Signal& in, int block = 512,
           const std::function<void(int)>& beforeBlock = nullptr)
{
    Signal out = in;
    const int channels = p.getMainBusNumInputChannels();
    juce::AudioBuffer<float> buffer(std::max(p.getTotalNumInputChannels(), 2), block);
    juce::MidiBuffer midi;
    const int sc = p.hasSidechainInput() ? p.getChannelIndexInProcessBlockBuffer(true, 1, 0) : -1;
    int index = 0;
    for (size_t at = 0; at < in.size(); at += (size_t) block, ++index)
    {
        const int n = (int) std::min<size_t>((size_t) block, in.size() - at);
        buffer.setSize(buffer.getNumChannels(), n, false, false, true);
        buffer.clear();
        for (int c = 0; c < channels; ++c)
            buffer.copyFrom(c, 0, in.ch[c].data() + at, n);
        if (sc >= 0 && !in.sc[0].empty())
            for (int c = 0; c < 2; ++c)
                buffer.copyFrom(sc + c, 0, in.sc[c].data() + at, n);
        if (beforeBlock)
            beforeBlock(index);
        p.processBlock(buffer, midi);
        for (int c = 0; c < channels; ++c)
            std::copy(buffer.getReadPointer(c), buffer.getReadPointer(c) + n, out.ch[c].data() + at);
    }
    return out;
}

std::vector<float> pink(size_t n, unsigned seed, float level = 0.25f)
{
    juce::Random rng((juce::int64) seed);
    std::vector<float> x(n);
    double b[7] = {};
    for (auto& v : x)
    {
        const double w = rng.nextFloat() * 2.0 - 1.0;
        b[0] = 0.99886 * b[0] + w * 0.0555179;
        b[1] = 0.99332 * b[1] + w * 0.0750759;
        b[2] = 0.96900 * b[2] + w * 0.1538520;
        b[3] = 0.86650 * b[3] + w * 0.3104856;
        b[4] = 0.55000 * b[4] + w * 0.5329522;
        b[5] = -0.7616 * b[5] - w * 0.0168980;
        v = (float) (level * 0.11 * (b[0] + b[1] + b[2] + b[3] + b[4] + b[5] + b[6] + w * 0.5362));
        b[6] = w * 0.115926;
    }
    return x;
}

Signal pinkSignal(double seconds, double fs, int channels)
{
    Signal s;
    s.ch[0] = pink((size_t) (seconds * fs), 3);
    s.ch[1] = channels > 1 ? pink(s.ch[0].size(), 4) : std::vector<float>(s.ch[0].size(), 0.0f);
    return s;
}

// Averaged power spectrum (Hann, half overlap) from sample `from` on.
std::vector<double> spectrum(const std::vector<float>& x, size_t from)
{
    constexpr int order = 15, size = 1 << order;
    juce::dsp::FFT fft(order);
    std::vector<float> work(2 * size);
    std::vector<double> power(size / 2 + 1, 0.0);
    for (size_t at = from; at + size <= x.size(); at += size / 2)
    {
        for (int i = 0; i < size; ++i)
            work[(size_t) i] = x[at + (size_t) i] * (float) (0.5 - 0.5 * std::cos(2 * pi * i / size));
        std::fill(work.begin() + size, work.end(), 0.0f);
        fft.performFrequencyOnlyForwardTransform(work.data());
        for (int k = 0; k <= size / 2; ++k)
            power[(size_t) k] += (double) work[(size_t) k] * work[(size_t) k];
    }
    return power;
}

// Level of out against in in the third octave around f, in dB.
double thirdOctaveDb(const std::vector<double>& in, const std::vector<double>& out, double f, double fs)
{
    const double bin = fs / (double) ((in.size() - 1) * 2);
    double a = 1e-30, b = 1e-30;
    for (size_t k = (size_t) std::ceil(f * std::pow(2.0, -1.0 / 6.0) / bin);
         k <= (size_t) (f * std::pow(2.0, 1.0 / 6.0) / bin) && k < in.size(); ++k)
    {
        a += in[k];
        b += out[k];
    }
    return 10.0 * std::log10(b / a);
}

struct BandSetting
{
    const char* what;
    int type, shape, slope;
    float freq, gain, q;
    double passHz, passDb; // heard at passDb where the band acts most
    double stopHz[2];      // and at least 15 dB down here
};

// Everything the audition leaves out, set so that it would show: another band
// boosting the same region, the output gain, the anti-bleed gating it all.
void surroundings(EQProcessor& p, int auditioned)
{
    const int other = (auditioned + 1) % keq::numBands;
    setBand(p, other, "on", 1.0f);
    setBand(p, other, "type", 0.0f);
    setBand(p, other, "freq", 1000.0f);
    setBand(p, other, "gain", 12.0f);
    setBand(p, other, "q", 0.5f);
    set(p, "out", -9.0f);
    set(p, "ab_on", 1.0f);
    set(p, "ab_zonelo", 20.0f);
    set(p, "ab_zonehi", 20000.0f);
    set(p, "ab_thr", 0.0f);
    set(p, "ab_range", -30.0f);
    set(p, "ab_look", 2.0f);
}

TEST(Monitoring, BandAuditionHearsTheBandsRegionAlone)
{
    const BandSetting rows[] = {
        {"bell Airwindows", 0, 0, 1, 1000, 0, 2, 1000, 0, {125, 8000}},
        {"bell 48 dB", 0, 3, 1, 1000, 0, 2, 1000, 0, {125, 8000}},
        {"bell 12 dB boosted", 0, 1, 1, 1000, 6, 2, 1000, 6, {125, 8000}},
        {"bell 24 dB cut", 0, 2, 1, 2500, -6, 1, 2500, -6, {200, 12000}},
        {"low shelf", 1, 1, 1, 300, 4, 1, 50, 4, {4000, 10000}},
        {"high shelf", 2, 1, 1, 3000, -3, 1, 12000, -3, {200, 80}},
        {"low cut 12", 3, 1, 0, 100, 0, 1, 50, 0, {1000, 4000}},
        {"low cut 48", 3, 1, 2, 100, 0, 1, 50, 0, {1000, 4000}},
        {"high cut 24", 4, 1, 1, 4000, 0, 1, 10000, 0, {400, 100}},
    };
    const double fs = 48000.0;
    for (int channels : {1, 2})
        for (const auto& row : rows)
        {
            SCOPED_TRACE(std::string(row.what) + (channels == 1 ? " mono" : " stereo"));
            EQProcessor p;
            setLayout(p, channels, false);
            const int b = 5;
            testsupport::setBandFilter(p, b, row);
            surroundings(p, b);
            p.prepareToPlay(fs, 512);
            p.monitoring.auditionBand(b, true);
            const auto in = pinkSignal(6.0, fs, channels);
            const auto out = run(p, in);
            for (int c = 0; c < channels; ++c)
            {
                const auto si = spectrum(in.ch[c], 4800), so = spectrum(out.ch[c], 4800);
                EXPECT_NEAR(thirdOctaveDb(si, so, row.passHz, fs), row.passDb, 1.5);
                for (double f : row.stopHz)
                    EXPECT_LT(thirdOctaveDb(si, so, f, fs), row.passDb - 15.0) << f << " Hz";
            }
        }
}

// The band's own dynamics and saturation are heard inside its region.
TEST(Monitoring, BandAuditionKeepsTheBandsDynamicsAndSaturation)
{
    const double fs = 48000.0;
    auto render = [&](const Signal& in, bool dyn, bool sat)
    {
        EQProcessor p;
        const BandSetting bell{"bell", 0, 1, 1, 1000, 0, 1, 1000, 0, {125, 8000}};
        testsupport::setBandFilter(p, 0, bell);
        setBand(p, 0, "dyn", dyn ? 1.0f : 0.0f);
        setBand(p, 0, "thr", -60.0f); // always over: the full range applies
        setBand(p, 0, "range", -12.0f);
        setBand(p, 0, "sat", sat ? 1.0f : 0.0f);
        setBand(p, 0, "drive", 100.0f);
        surroundings(p, 0);
        p.prepareToPlay(fs, 512);
        p.monitoring.auditionBand(0, true);
        return run(p, in);
    };
    const auto noise = pinkSignal(4.0, fs, 2);
    const auto si = spectrum(noise.ch[0], (size_t) fs);
    EXPECT_NEAR(thirdOctaveDb(si, spectrum(render(noise, false, false).ch[0], (size_t) fs), 1000, fs), 0.0,
                1.5);
    EXPECT_NEAR(thirdOctaveDb(si, spectrum(render(noise, true, false).ch[0], (size_t) fs), 1000, fs), -12.0,
                1.5);

    // The second harmonic of a 1 kHz sine, inside the band's skirt, is there
    // only when the band saturates.
    Signal sine;
    sine.ch[0].resize((size_t) fs);
    for (size_t i = 0; i < sine.size(); ++i)
        sine.ch[0][i] = (float) (0.3 * std::sin(2 * pi * 1000.0 * (double) i / fs));
    sine.ch[1] = sine.ch[0];
    auto harmonicDb = [&](const Signal& out)
    {
        const auto sp = spectrum(out.ch[0], (size_t) (0.2 * fs));
        const double bin = fs / (double) ((sp.size() - 1) * 2);
        double h = 1e-30, f = 1e-30;
        for (int d = -3; d <= 3; ++d)
        {
            h += sp[(size_t) (std::lround(2000.0 / bin) + d)];
            f += sp[(size_t) (std::lround(1000.0 / bin) + d)];
        }
        return 10.0 * std::log10(h / f);
    };
    EXPECT_LT(harmonicDb(render(sine, false, false)), -80.0);
    EXPECT_GT(harmonicDb(render(sine, false, true)), -30.0);
}

// The processor set up on the recorded kick microphone with the snare's as
// the sidechain.
struct DrumSetup
{
    drumfixture::CloseMic fx;
    Signal in;
    bool ok = false;

    DrumSetup()
    {
        ok = drumfixture::makeKickMic(fx, -17.0f, 6);
        if (!ok)
            return;
        for (int c = 0; c < 2; ++c)
        {
            in.ch[c].assign(fx.track.getReadPointer(c),
                            fx.track.getReadPointer(c) + fx.track.getNumSamples());
            in.sc[c].assign(fx.sidechain.getReadPointer(c),
                            fx.sidechain.getReadPointer(c) + fx.sidechain.getNumSamples());
        }
    }

    void configure(EQProcessor& p, int mode, int look, bool wholeSignal, float range = -18.0f) const
    {
        setLayout(p, 2, true);
        set(p, "ab_on", 1.0f);
        set(p, "ab_mode", (float) mode);
        set(p, "ab_look", (float) look);
        set(p, "ab_range", range);
        if (wholeSignal)
        {
            set(p, "ab_zonelo", 20.0f);
            set(p, "ab_zonehi", 20000.0f);
        }
        p.prepareToPlay(fx.rate, 512);
    }
};

double peakOf(const Signal& s)
{
    double m = 0.0;
    for (const auto& c : s.ch)
        for (float v : c)
            m = std::max(m, (double) std::abs(v));
    return m;
}

TEST(Monitoring, RemovedPlusOutputIsTheUnreducedSignal)
{
    DrumSetup drums;
    if (!drums.ok)
        GTEST_SKIP() << "hydrogen-drumkits is not installed";
    const double fs = drums.fx.rate;
    for (int mode : {0, 1})
        for (int look = 0; look < 4; ++look)
            for (bool whole : {true, false})
            {
                SCOPED_TRACE("mode " + std::to_string(mode) + " look " + std::to_string(look) +
                             (whole ? " whole signal" : " split zone"));
                EQProcessor normal, removed, unreduced;
                drums.configure(normal, mode, look, whole);
                drums.configure(removed, mode, look, whole);
                drums.configure(unreduced, mode, look, whole, 0.0f);
                removed.monitoring.monitorRemoved(true);
                const auto a = run(normal, drums.in), b = run(removed, drums.in),
                           u = run(unreduced, drums.in);

                // With the whole signal gated the reference is the delayed dry
                // input itself; with a split zone it carries the crossover's phase.
                const int latency = (int) std::lround(EQProcessor::abLookMs[look] * 0.001 * fs);
                double worst = 0.0, removedPeak = 0.0;
                const int skip = (int) (0.02 * fs); // the removed mode fading in
                for (int c = 0; c < 2; ++c)
                    for (size_t i = (size_t) (skip + latency); i < a.size(); ++i)
                    {
                        const double ref = whole ? drums.in.ch[c][i - (size_t) latency] : u.ch[c][i];
                        worst = std::max(worst, std::abs((double) a.ch[c][i] + b.ch[c][i] - ref));
                        removedPeak = std::max(removedPeak, (double) std::abs(b.ch[c][i]));
                    }
                const double peak = peakOf(drums.in);
                EXPECT_LT(20.0 * std::log10(worst / peak + 1e-30), -60.0);
                // what is taken away is the snare bleed: far from nothing
                EXPECT_GT(20.0 * std::log10(removedPeak / peak), -30.0);
            }
}

// With the latency kept while the anti-bleed is off, switching it on mid-play
// fades from the delayed dry sound: what is taken away still adds up.
TEST(Monitoring, RemovedAddsUpWhileTheAntiBleedSwitchesOnWithAFixedLatency)
{
    DrumSetup drums;
    if (!drums.ok)
        GTEST_SKIP() << "hydrogen-drumkits is not installed";
    auto setup = [&](EQProcessor& p, float range)
    {
        drums.configure(p, 0, 2, false, range);
        p.apvts.state.setProperty(EQProcessor::fixedLatencyProperty, true, nullptr);
        set(p, "ab_on", 0.0f);
    };
    EQProcessor normal, removed, unreduced;
    setup(normal, -18.0f);
    setup(removed, -18.0f);
    setup(unreduced, 0.0f);
    removed.monitoring.monitorRemoved(true);
    const int switchBlock = (int) (0.76 * drums.fx.rate) / 512; // as a snare hit rings
    auto switchOn = [switchBlock](EQProcessor& p)
    {
        return [&p, switchBlock](int block)
        {
            if (block == switchBlock)
                set(p, "ab_on", 1.0f);
        };
    };
    const auto a = run(normal, drums.in, 512, switchOn(normal));
    const auto b = run(removed, drums.in, 512, switchOn(removed));
    const auto u = run(unreduced, drums.in, 512, switchOn(unreduced));
    double worst = 0.0, taken = 0.0;
    for (int c = 0; c < 2; ++c)
        for (size_t i = (size_t) (0.02 * drums.fx.rate); i < a.size(); ++i)
        {
            worst = std::max(worst, std::abs((double) a.ch[c][i] + b.ch[c][i] - u.ch[c][i]));
            taken = std::max(taken, (double) std::abs(b.ch[c][i]));
        }
    const double peak = peakOf(drums.in);
    EXPECT_LT(20.0 * std::log10(worst / peak + 1e-30), -60.0);
    EXPECT_GT(20.0 * std::log10(taken / peak), -40.0);
}

// The detector band as the anti-bleed designs it: two Butterworth high-passes
// at the lower edge and two low-passes at the upper one.
std::vector<double> detectorBand(const std::vector<double>& x, double lo, double hi, double fs)
{
    auto section = [fs](bool high, double f)
    {
        const double w = 2.0 * pi * f / fs, c = std::cos(w), alpha = std::sin(w) / std::sqrt(2.0);
        const double a0 = 1.0 + alpha;
        std::array<double, 5> s{};
        s[0] = (high ? 0.5 * (1.0 + c) : 0.5 * (1.0 - c)) / a0;
        s[1] = (high ? -(1.0 + c) : 1.0 - c) / a0;
        s[2] = s[0];
        s[3] = -2.0 * c / a0;
        s[4] = (1.0 - alpha) / a0;
        return s;
    };
    std::vector<double> y = x;
    for (const auto& s : {section(true, lo), section(true, lo), section(false, hi), section(false, hi)})
    {
        double z1 = 0.0, z2 = 0.0;
        for (auto& v : y)
        {
            const double o = s[0] * v + z1;
            z1 = s[1] * v - s[3] * o + z2;
            z2 = s[2] * v - s[4] * o;
            v = o;
        }
    }
    return y;
}

TEST(Monitoring, DetectorListenIsTheDetectorBandOfTrackOrSidechain)
{
    DrumSetup drums;
    if (!drums.ok)
        GTEST_SKIP() << "hydrogen-drumkits is not installed";
    const double fs = drums.fx.rate;
    for (int mode : {0, 1})
        for (int look : {0, 3})
        {
            SCOPED_TRACE("mode " + std::to_string(mode) + " look " + std::to_string(look));
            EQProcessor p;
            drums.configure(p, mode, look, false);
            set(p, "ab_detlo", 150.0f);
            set(p, "ab_dethi", 400.0f);
            // the detector band is heard as it is: no band or output gain
            setBand(p, 0, "on", 1.0f);
            setBand(p, 0, "gain", 12.0f);
            set(p, "out", 6.0f);
            p.monitoring.monitorDetector(true);
            const auto out = run(p, drums.in);

            const auto& src = mode == 1 ? drums.in.sc : drums.in.ch;
            std::vector<double> mono(src[0].size());
            for (size_t i = 0; i < mono.size(); ++i)
                mono[i] = 0.5 * ((double) src[0][i] + src[1][i]);
            const auto want = detectorBand(mono, 150.0, 400.0, fs);
            const int latency = (int) std::lround(EQProcessor::abLookMs[look] * 0.001 * fs);
            double worst = 0.0, peak = 0.0;
            for (size_t i = (size_t) (0.03 * fs); i < out.size(); ++i)
            {
                const double w = i >= (size_t) latency ? want[i - (size_t) latency] : 0.0;
                peak = std::max(peak, std::abs(w));
                for (int c = 0; c < 2; ++c)
                    worst = std::max(worst, std::abs(out.ch[c][i] - w));
            }
            EXPECT_GT(peak, 0.01);
            EXPECT_LT(20.0 * std::log10(worst / peak), -60.0);
        }

    // A mono track is its own mono signal.
    EQProcessor p;
    setLayout(p, 1, false);
    set(p, "ab_detlo", 40.0f);
    set(p, "ab_dethi", 100.0f);
    p.prepareToPlay(fs, 512);
    p.monitoring.monitorDetector(true);
    const auto out = run(p, drums.in);
    std::vector<double> mono(drums.in.ch[0].begin(), drums.in.ch[0].end());
    const auto want = detectorBand(mono, 40.0, 100.0, fs);
    double worst = 0.0, peak = 0.0;
    for (size_t i = (size_t) (0.03 * fs); i < out.size(); ++i)
    {
        peak = std::max(peak, std::abs(want[i]));
        worst = std::max(worst, std::abs(out.ch[0][i] - want[i]));
    }
    EXPECT_LT(20.0 * std::log10(worst / peak), -60.0);
}

double loudnessOf(const Signal& s, size_t from, size_t to, double fs)
{
    keq::ShortTermLoudness m;
    m.prepare(fs);
    m.push(s.ch[0].data() + from, s.ch[1].data() + from, (int) (to - from));
    return m.lufs();
}

TEST(Monitoring, CompareMatchesTheLoudnessAndLeavesTheProcessedSoundAlone)
{
    const double fs = 48000.0;
    const auto in = pinkSignal(10.0, fs, 2);
    auto setup = [&](EQProcessor& p)
    {
        setBand(p, 0, "on", 1.0f);
        setBand(p, 0, "type", 2.0f);
        setBand(p, 0, "freq", 2000.0f);
        setBand(p, 0, "gain", 6.0f);
        p.prepareToPlay(fs, 512);
    };
    EQProcessor processed, compared, comparedOn;
    setup(processed);
    setup(compared);
    setup(comparedOn);
    set(compared, "bypass", 1.0f);
    compared.monitoring.setCompare(true);
    comparedOn.monitoring.setCompare(true);
    const auto a = run(processed, in), b = run(compared, in), c = run(comparedOn, in);

    const size_t end = in.size(), from = end - (size_t) (3 * fs);
    const double lp = loudnessOf(a, from, end, fs), ld = loudnessOf(b, from, end, fs);
    const double dryLufs = loudnessOf(in, from, end, fs);
    EXPECT_GT(lp - dryLufs, 2.0); // the shelf makes it clearly louder...
    EXPECT_NEAR(ld, lp, 0.5);     // ...and the compared dry sound matches it
    EXPECT_NEAR(compared.monitoring.compareDb(), lp - dryLufs, 0.5);
    // with bypass off the processed sound is heard exactly as without comparing
    for (int ch = 0; ch < 2; ++ch)
        for (size_t i = 0; i < end; ++i)
            ASSERT_EQ(a.ch[ch][i], c.ch[ch][i]) << i;

    // the difference is measured all along: a shelf turned to a cut is followed
    setBand(compared, 0, "gain", -6.0f);
    const auto later = run(compared, pinkSignal(8.0, fs, 2));
    EXPECT_LT(compared.monitoring.compareDb(), -2.0);

    // silence holds the last difference
    const float held = compared.monitoring.compareDb();
    Signal quiet;
    quiet.ch[0].assign((size_t) (5 * fs), 0.0f);
    quiet.ch[1] = quiet.ch[0];
    run(compared, quiet);
    EXPECT_NEAR(compared.monitoring.compareDb(), held, 0.05); // at most the last 100 ms of glide
}
} // namespace

namespace
{
// Each mode switched in and out at every block: no output step is larger than
// the signals' own steps plus what a 10 ms fade between them allows, and the
// audio thread allocates nothing.
TEST(Monitoring, SwitchingEveryBlockFadesAndAllocatesNothing)
{
    const double fs = 48000.0;
    enum Mode
    {
        band,
        removed,
        detector,
        compare
    };
    for (Mode mode : {band, removed, detector, compare})
        for (int block : {64, 300})
        {
            SCOPED_TRACE("mode " + std::to_string((int) mode) + " block " + std::to_string(block));
            // Every mode hears something far from the normal output of a
            // 100 Hz sine: the high shelf's region leaves it out, the bell
            // boosts it 12 dB, the gate removes it all, the detector hears it
            // unboosted, the compared dry sound is 12 dB quieter.
            auto setup = [&](EQProcessor& p)
            {
                setLayout(p, 2, false);
                setBand(p, 2, "on", 1.0f);
                setBand(p, 2, "type", 2.0f);
                setBand(p, 2, "freq", 5000.0f);
                setBand(p, 3, "on", 1.0f);
                setBand(p, 3, "freq", 100.0f);
                setBand(p, 3, "gain", 12.0f);
                set(p, "ab_on", mode == removed ? 1.0f : 0.0f);
                set(p, "ab_zonelo", 20.0f);
                set(p, "ab_zonehi", 20000.0f);
                set(p, "ab_thr", 0.0f); // never opens
                set(p, "ab_range", -6.0f);
                set(p, "ab_look", 3.0f);
                set(p, "ab_detlo", 50.0f);
                set(p, "ab_dethi", 200.0f);
                set(p, "bypass", mode == compare ? 1.0f : 0.0f);
                p.prepareToPlay(fs, block);
            };
            EQProcessor p, reference;
            setup(p);
            setup(reference);

            // Four seconds with the mode on (the compare finds its difference),
            // then a second switching it at every block.
            const size_t warm = (size_t) (4 * fs);
            Signal in;
            in.ch[0].resize(warm + (size_t) fs);
            for (size_t i = 0; i < in.size(); ++i)
                in.ch[0][i] = (float) (0.25 * std::sin(2 * pi * 100.0 * (double) i / fs));
            in.ch[1] = in.ch[0];

            auto toggle = [&](bool on)
            {
                switch (mode)
                {
                    case band:
                        p.monitoring.auditionBand(2, on);
                        break;
                    case removed:
                        p.monitoring.monitorRemoved(on);
                        break;
                    case detector:
                        p.monitoring.monitorDetector(on);
                        break;
                    case compare:
                        p.monitoring.setCompare(on);
                        break;
                }
            };
            Signal out = in;
            uint64_t allocations = 0;
            juce::AudioBuffer<float> buffer(2, block);
            juce::MidiBuffer midi;
            int index = 0;
            for (size_t at = 0; at + (size_t) block <= in.size(); at += (size_t) block, ++index)
            {
                for (int c = 0; c < 2; ++c)
                    buffer.copyFrom(c, 0, in.ch[c].data() + at, block);
                toggle(at < warm || index % 2 == 0);
                const auto before = heap::allocationsWhileArmed();
                {
                    heap::AllocationScope armed;
                    p.processBlock(buffer, midi);
                }
                allocations += heap::allocationsWhileArmed() - before;
                for (int c = 0; c < 2; ++c)
                    std::copy(buffer.getReadPointer(c), buffer.getReadPointer(c) + block,
                              out.ch[c].data() + at);
            }
            EXPECT_EQ(allocations, 0u);
            const auto normal = run(reference, in, block);

            // The signals swing by up to 1.0 (0.25 boosted 12 dB): a fade over
            // 480 samples moves at most 1 / 480 per sample on top of their own
            // slopes.
            const double ownStep = 1.0 * 2 * pi * 100.0 / fs;
            const size_t end = warm + (size_t) fs - (size_t) (2 * block);
            double worst = 0.0, apart = 0.0;
            for (size_t i = warm; i < end; ++i)
            {
                worst = std::max(worst, (double) std::abs(out.ch[0][i] - out.ch[0][i - 1]));
                apart = std::max(apart, (double) std::abs(out.ch[0][i] - normal.ch[0][i]));
            }
            EXPECT_LT(worst, ownStep + 1.2 / (0.01 * fs));
            EXPECT_GT(apart, 0.1); // the switches did change what was heard
        }
}

TEST(Monitoring, NewPreparationAndResetEndEveryMode)
{
    EQProcessor p;
    p.prepareToPlay(48000.0, 512);
    p.monitoring.auditionBand(3, true);
    p.monitoring.setCompare(true);
    EXPECT_EQ(p.monitoring.auditionedBand(), 3);
    p.prepareToPlay(44100.0, 256);
    EXPECT_EQ(p.monitoring.auditionedBand(), -1);
    EXPECT_FALSE(p.monitoring.isComparing());

    p.monitoring.monitorDetector(true);
    p.monitoring.monitorRemoved(true); // one mode at a time: the last asked wins
    EXPECT_FALSE(p.monitoring.isMonitoringDetector());
    EXPECT_TRUE(p.monitoring.isMonitoringRemoved());
    p.monitoring.monitorDetector(false); // switching off another mode leaves this one
    EXPECT_TRUE(p.monitoring.isMonitoringRemoved());
    p.reset();
    EXPECT_FALSE(p.monitoring.isMonitoringRemoved());

    p.monitoring.auditionBand(99, true); // out of range: ignored
    p.monitoring.auditionBand(-1, true);
    EXPECT_EQ(p.monitoring.auditionedBand(), -1);
}
} // namespace

namespace
{
// A lookahead changed while a band is heard moves the heard signal's delay by
// a crossfade: no step beyond the signal's own.
TEST(Monitoring, ANewLookaheadWhileListeningDoesNotJump)
{
    const double fs = 48000.0;
    for (bool detector : {false, true})
    {
        SCOPED_TRACE(detector ? "detector" : "band");
        EQProcessor p;
        setLayout(p, 2, false);
        setBand(p, 0, "on", 1.0f);
        setBand(p, 0, "freq", 300.0f);
        setBand(p, 0, "q", 0.3f);
        set(p, "ab_on", 1.0f);
        set(p, "ab_range", 0.0f);
        set(p, "ab_detlo", 100.0f);
        set(p, "ab_dethi", 1000.0f);
        p.prepareToPlay(fs, 256);
        if (detector)
            p.monitoring.monitorDetector(true);
        else
            p.monitoring.auditionBand(0, true);

        Signal in;
        in.ch[0].resize((size_t) (2 * fs));
        for (size_t i = 0; i < in.size(); ++i)
            in.ch[0][i] = (float) (0.5 * std::sin(2 * pi * 275.0 * (double) i / fs)); // 10 ms: 2.75 periods
        in.ch[1] = in.ch[0];
        const auto out = run(p, in, 256,
                             [&](int block)
                             {
                                 if (block % 40 == 0) // every 213 ms: 0 ms and 10 ms in turn
                                     set(p, "ab_look", (block / 40) % 2 == 0 ? 3.0f : 0.0f);
                             });
        double worst = 0.0;
        for (size_t i = (size_t) (0.1 * fs); i < out.size(); ++i)
            worst = std::max(worst, (double) std::abs(out.ch[0][i] - out.ch[0][i - 1]));
        // a jump of 10 ms on this sine steps by up to its full swing
        EXPECT_LT(worst, 0.5 * 2 * pi * 275.0 / fs * 1.3);
    }
}
} // namespace

namespace
{
// While no mode is heard, the input ring and the lookahead glide are kept
// without producing the delayed signal. A mode switched on after a long
// silence of the modes must hear exactly what one heard right after another
// mode faded out, whose ring was read all along, even with the lookahead
// gliding across the switch.
TEST(Monitoring, AModeSwitchedOnAfterALongIdleHearsWhatAModeHeardAllAlongWould)
{
    const double fs = 48000.0;
    enum Source
    {
        band,
        detector,
        detectorOnSidechain
    };
    struct Case
    {
        const char* what;
        Source source;
        int block;
    };
    const Case cases[] = {
        {"band, 64", band, 64},
        {"band, 1", band, 1},
        {"detector, 100", detector, 100},
        {"detector, 1", detector, 1},
        {"detector on the sidechain, 64", detectorOnSidechain, 64},
        {"detector on the sidechain, 100", detectorOnSidechain, 100},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        const bool sidechain = c.source == detectorOnSidechain;
        auto setup = [&](EQProcessor& p)
        {
            setLayout(p, 2, sidechain);
            setBand(p, 0, "on", 1.0f);
            setBand(p, 0, "freq", 400.0f);
            setBand(p, 0, "gain", 9.0f);
            set(p, "ab_on", 1.0f);
            set(p, "ab_mode", sidechain ? 1.0f : 0.0f);
            set(p, "ab_look", 3.0f);
            set(p, "ab_range", -12.0f);
            set(p, "ab_detlo", 100.0f);
            set(p, "ab_dethi", 1000.0f);
            p.prepareToPlay(fs, c.block);
        };
        auto hear = [&](EQProcessor& p)
        {
            if (c.source == band)
                p.monitoring.auditionBand(0, true);
            else
                p.monitoring.monitorDetector(true);
        };

        Signal in = pinkSignal(1.0, fs, 2);
        if (sidechain)
        {
            in.sc[0] = pink(in.size(), 5);
            in.sc[1] = pink(in.size(), 6);
        }
        // Past the ring's length, so the idle stretch has overwritten it whole.
        const int switchFrom = (int) (0.4 * fs) / c.block;
        // The lookahead moves (10 ms to 2 ms, a 5 ms glide) about 3 ms before
        // the listened mode takes over from the fading one.
        const int lookBlock = switchFrom + (int) (0.0075 * fs) / c.block;
        auto moveLook = [&](EQProcessor& p, int block)
        {
            if (block == lookBlock)
                set(p, "ab_look", 1.0f);
        };

        // Heard all along: first what the anti-bleed takes away, then the mode.
        EQProcessor fedAlong;
        setup(fedAlong);
        int startsAt = -1;
        const auto along = run(fedAlong, in, c.block,
                               [&](int block)
                               {
                                   moveLook(fedAlong, block);
                                   if (block == 0)
                                       fedAlong.monitoring.monitorRemoved(true);
                                   if (block == switchFrom)
                                       hear(fedAlong);
                                   if (block > switchFrom && startsAt < 0 &&
                                       fedAlong.monitoring.currentSource() == Monitoring::normal)
                                       startsAt = block;
                               });
        ASSERT_GT(startsAt, lookBlock);

        // Nothing heard until that block.
        EQProcessor idle;
        setup(idle);
        const auto late = run(idle, in, c.block,
                              [&](int block)
                              {
                                  moveLook(idle, block);
                                  if (block == startsAt)
                                      hear(idle);
                              });

        EQProcessor never;
        setup(never);
        const auto normal = run(never, in, c.block, [&](int block) { moveLook(never, block); });

        const size_t from = (size_t) startsAt * (size_t) c.block;
        double apart = 0.0;
        for (size_t i = from; i < in.size(); ++i)
        {
            for (int ch = 0; ch < 2; ++ch)
                ASSERT_EQ(late.ch[ch][i], along.ch[ch][i]) << "sample " << i << " channel " << ch;
            apart = std::max(apart, (double) std::abs(late.ch[0][i] - normal.ch[0][i]));
        }
        EXPECT_GT(apart, 0.01); // the mode is heard, not the normal output
    }
}
} // namespace
