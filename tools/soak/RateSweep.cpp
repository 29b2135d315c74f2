/*
 * Runs the processor at a list of sample rates and prints two verdicts per rate. The first drives
 * band 0 to the corners of its ranges with half-scale noise and checks that the output stays
 * finite, bounded and not growing. The second sends sines through bells and compares the measured
 * gain with keq::response. Both set parameters, call prepareToPlay, push a Run through render and
 * analyse what lands in its out vector. One processor serves a whole rate, so neutral has to clear
 * the previous case first.
 */
#include "RateSweep.h"

#include "SoakSupport.h"
#include "dsp/Maths.h"
#include "dsp/Response.h"

#include <complex>
#include <vector>

namespace soak
{
namespace
{
// In Hz. The heading printed by runRateSweep spells the same rates out by hand, so the two must
// change together.
const double rates[] = {8000, 22050, 44100, 48000, 88200, 96000, 192000, 384000};
constexpr int block = 512;

struct Run
{
    std::vector<float> in, out;
};

// Renders `in` (mono, copied to both channels) through p in blocks.
void render(EQProcessor& p, Run& r)
{
    juce::AudioBuffer<float> buf(2, block);
    juce::MidiBuffer midi;
    r.out.resize(r.in.size());
    for (size_t start = 0; start < r.in.size(); start += block)
    {
        // The last block may be short: 5512 samples of input leave 392 after ten full blocks of
        // 512.
        const int n = (int) std::min<size_t>(block, r.in.size() - start);
        buf.setSize(2, n, false, false, true);
        for (int c = 0; c < 2; ++c)
            buf.copyFrom(c, 0, r.in.data() + start, n);
        // The buffer is processed in place, which is why it is refilled from the input on each
        // pass. Keeping channel 0 alone is enough for a mono measurement.
        p.processBlock(buf, midi);
        std::copy(buf.getReadPointer(0), buf.getReadPointer(0) + n, r.out.begin() + (long) start);
    }
}

struct Extreme
{
    // variant is a slope for types 3 and 4 and a shape for the others. type also indexes the names
    // in describe, so it must stay within 0 to 4.
    int type, variant;
    float freq, q, gain;
    bool dyn, sat;
    juce::String describe() const
    {
        static const char* names[] = {"bell", "low shelf", "high shelf", "low cut", "high cut"};
        return juce::String(names[type]) + " v" + juce::String(variant) + " " + juce::String(freq, 0) +
               " Hz q " + juce::String(q, 1) + " " + juce::String(gain, 0) + " dB" + (dyn ? " dyn" : "") +
               (sat ? " sat" : "");
    }
};

// Each variant gives 2 x 2 x 2 x 2 = 16 corners, and there are 4 + 1 + 1 + 3 + 3 = 12 variants, so
// 192 cases. Dynamics and saturation are switched on together, not separately.
std::vector<Extreme> extremes()
{
    std::vector<Extreme> all;
    for (int type = 0; type <= 4; ++type)
    {
        const int variants = type == 0 ? 4 : type >= 3 ? 3 : 1;
        for (int v = 0; v < variants; ++v)
            for (float freq : {20.0f, 20000.0f})
                for (float q : {0.1f, 18.0f})
                    for (float gain : {-24.0f, 24.0f})
                        for (int mode = 0; mode < 2; ++mode)
                            all.push_back({type, v, freq, q, gain, mode == 1, mode == 1});
    }
    return all;
}

void applyBand(EQProcessor& p, const Extreme& e)
{
    // Must come first: it puts parameters back to their defaults and would wipe the settings
    // below.
    neutral(p);
    setBand(p, 0, keq::BandParam::on, 1);
    setBand(p, 0, keq::BandParam::type, (float) e.type);
    setBand(p, 0, keq::BandParam::freq, e.freq);
    setBand(p, 0, keq::BandParam::q, e.q);
    setBand(p, 0, keq::BandParam::gain, e.gain);
    setBand(p, 0, e.type >= 3 ? keq::BandParam::slope : keq::BandParam::shape, (float) e.variant);
    setBand(p, 0, keq::BandParam::dyn, e.dyn ? 1.0f : 0.0f);
    setBand(p, 0, keq::BandParam::thr, -60);
    // The range takes the sign and size of the gain, so a 24 dB boost can be pushed by another 24
    // dB.
    setBand(p, 0, keq::BandParam::range, e.gain);
    setBand(p, 0, keq::BandParam::att, 0.5f);
    setBand(p, 0, keq::BandParam::rel, 10);
    setBand(p, 0, keq::BandParam::sat, e.sat ? 1.0f : 0.0f);
    setBand(p, 0, keq::BandParam::drive, 100);
}

// Covers from up to but not including to; an empty stretch gives 0 instead of a division by zero.
double rms(const std::vector<float>& x, size_t from, size_t to)
{
    double s = 0.0;
    for (size_t i = from; i < to; ++i)
        s += (double) x[i] * x[i];
    return std::sqrt(s / (double) std::max<size_t>(1, to - from));
}

// Amplitude of the component at f over a whole number of its periods.
double amplitudeAt(const std::vector<float>& x, size_t from, double f, double fs)
{
    // Cuts the stretch to whole periods, since a leftover part of one would upset the sums. For
    // example, 15000 samples at 48 kHz hold 312.5 periods of 1 kHz, so 312 periods, or 14976
    // samples, are used.
    const auto n = (size_t) (std::floor((double) (x.size() - from) * f / fs) * fs / f);
    double c = 0.0, s = 0.0;
    for (size_t i = 0; i < n; ++i)
    {
        const double ph = 2.0 * keq::pi * f * (double) (from + i) / fs;
        c += x[from + i] * std::cos(ph);
        s += x[from + i] * std::sin(ph);
    }
    // Squaring and adding both sums removes the phase, so a filter's phase shift does not change
    // the result. The factor 2 / n turns the sums into the sine's amplitude.
    return 2.0 * std::sqrt(c * c + s * s) / (double) n;
}
} // namespace

bool runRateSweep()
{
    std::printf(
        "sample rates: band extremes and bell accuracy at 8, 22.05, 44.1, 48, 88.2, 96, 192, 384 kHz\n");
    bool ok = true;
    const auto cases = extremes();
    for (double fs : rates)
    {
        EQProcessor p;
        p.setRateAndBufferSizeDetails(fs, block);

        // Extremes: a quarter second of noise; finite, no filter restart
        // (an output sample of exactly 0 under noise input), no growth.
        int unstable = 0;
        juce::String firstBad;
        Rng rng(3);
        Run r;
        r.in.resize((size_t) (0.25 * fs));
        for (auto& v : r.in)
            v = 0.5f * rng.bipolar();
        for (const auto& e : cases)
        {
            applyBand(p, e);
            p.prepareToPlay(fs, block);
            render(p, r);
            size_t zeros = 0, bad = 0;
            for (float y : r.out)
            {
                bad += std::isfinite(y) ? 0 : 1;
                zeros += y == 0.0f ? 1 : 0;
            }
            // A stable band stays within its largest possible gain (two full
            // boosts, band and dynamics, plus room for the saturation) and
            // does not keep growing; a boost at 20 Hz with q 0.1 legitimately
            // takes a while to settle, so only a tenfold rise counts.
            const size_t q = r.out.size() / 4;
            const double early = rms(r.out, q, 2 * q), late = rms(r.out, 3 * q, 4 * q);
            // A NaN never wins the comparison in std::max, so it leaves this figure alone and is
            // caught by the bad count instead.
            double peak = 0.0;
            for (float y : r.out)
                peak = std::max(peak, (double) std::abs(y));
            // The noise peaks at 0.5 and the limit allows 60 dB on top, while two 24 dB boosts
            // make 48 dB, about 251 times. The 1e-6 keeps a nearly silent early stretch from
            // failing on tiny values.
            const bool stable = bad == 0 && zeros < 4 && peak <= 0.5 * 1000.0 && late <= 10.0 * early + 1e-6;
            if (!stable)
            {
                if (unstable++ == 0)
                    firstBad = e.describe() + " (" + juce::String((int) zeros) + " zeros, peak " +
                               juce::String(peak, 2) + ", rms " + juce::String(early, 3) + " -> " +
                               juce::String(late, 3) + ")";
            }
        }
        ok &= report(unstable == 0, (juce::String(fs / 1000.0, 2) + " kHz extremes").toRawUTF8(),
                     juce::String(unstable) + " of " + juce::String((int) cases.size()) + " unstable" +
                         (unstable ? ", first: " + firstBad : juce::String()));

        // Bells: measured gain at the centre against keq::response.
        double worst = 0.0;
        juce::String worstCase;
        int measured = 0;
        // Keeps the highest bell well below half the sample rate: 2400 Hz at 8 kHz, and 12000 Hz
        // from 44.1 kHz upwards.
        const double top = std::min(12000.0, 0.3 * fs);
        for (double f0 : {100.0, 1000.0, top})
            for (float gain : {-12.0f, -6.0f, 6.0f, 12.0f})
                for (float q : {0.7f, 4.0f})
                    for (int shape = 1; shape <= 3; ++shape)
                    {
                        neutral(p);
                        setBand(p, 0, keq::BandParam::on, 1);
                        setBand(p, 0, keq::BandParam::type, 0);
                        setBand(p, 0, keq::BandParam::shape, (float) shape);
                        setBand(p, 0, keq::BandParam::freq, (float) f0);
                        setBand(p, 0, keq::BandParam::gain, gain);
                        setBand(p, 0, keq::BandParam::q, q);
                        p.prepareToPlay(fs, block);
                        Run s;
                        s.in.resize((size_t) (fs * 0.6));
                        for (size_t i = 0; i < s.in.size(); ++i)
                            s.in[i] = 0.25f * (float) std::sin(2.0 * keq::pi * f0 * (double) i / fs);
                        render(p, s);
                        // The first half of the 0.6 s tone is left for the filter to settle. Input
                        // and output are measured over the same stretch, so the tone's level
                        // cancels out.
                        const size_t from = (size_t) (fs * 0.3);
                        const double got =
                            toDb(amplitudeAt(s.out, from, f0, fs) / amplitudeAt(s.in, from, f0, fs));
                        keq::Band b;
                        b.on = true;
                        b.type = 0;
                        b.shape = shape;
                        // Read back from the processor, so that the expected curve uses the values
                        // it really holds, including any rounding by the parameters.
                        b.freq = p.apvts.getRawParameterValue("b1_freq")->load();
                        b.q = p.apvts.getRawParameterValue("b1_q")->load();
                        b.gain = p.apvts.getRawParameterValue("b1_gain")->load();
                        const double want = toDb(std::abs(keq::response(b, b.gain, f0, fs)));
                        ++measured;
                        if (std::abs(got - want) > worst)
                        {
                            worst = std::abs(got - want);
                            worstCase = juce::String(f0, 0) + " Hz " + juce::String(gain, 0) + " dB q " +
                                        juce::String(q, 1) + " shape " + juce::String(shape) + ": measured " +
                                        juce::String(got, 3) + ", response " + juce::String(want, 3);
                        }
                    }
        ok &= report(worst <= 0.1, (juce::String(fs / 1000.0, 2) + " kHz bell gain").toRawUTF8(),
                     "worst error " + juce::String(worst, 4) + " dB over " + juce::String(measured) +
                         " bells (" + worstCase + ")");
    }
    return ok;
}
} // namespace soak
