/*
 * Checks that moving a parameter during playback does not leave the output much louder than its
 * settings do when held still. A move is an Automation, which applies a position x to a processor,
 * and a Timeline, which says where x stands at a given time. renderPeak plays a signal through a
 * new processor with both and returns the peak. runReproducers runs scripted moves and also checks
 * them against what the filter designs allow; runTable then tries each variant from rows() in both
 * directions, with three signals and four update intervals.
 */
#include "AutomationSweep.h"

#include "DesignBound.h"
#include "SoakSupport.h"
#include "dsp/Maths.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

namespace soak
{
namespace
{
constexpr double fs = 48000.0;
using keq::pi;
// The limit for both measures, over the held settings and over the designs; 6 dB is about a factor
// of two in amplitude.
constexpr double boundDb = 6.0;
// Samples between two host updates, used as the block size too: at 48 kHz from 0.67 ms (32) to
// 10.7 ms (512).
const int intervals[] = {32, 64, 256, 512};

// Both channels must have the same length: renderPeak takes its end from l alone and then reads r
// up to the same place.
struct Signal
{
    std::vector<float> l, r;
};

// Full scale and identical in both channels, so the peak of a held setting shows its gain at hz
// directly.
Signal sine(double hz, double seconds)
{
    Signal s;
    s.l.resize((size_t) (seconds * fs));
    for (size_t i = 0; i < s.l.size(); ++i)
        s.l[i] = (float) std::sin(2.0 * pi * hz * (double) i / fs);
    s.r = s.l;
    return s;
}

// Pink noise from white through a bank of one-pole sections, about -10 dBFS RMS.
Signal pink(double seconds)
{
    Signal s;
    s.l.resize((size_t) (seconds * fs));
    s.r.resize(s.l.size());
    for (int c = 0; c < 2; ++c)
    {
        // Each channel has its own fixed seed, 11 and 12, so left and right carry different noise.
        Rng rng(11 + (uint64_t) c);
        double b[6] = {};
        auto& x = c == 0 ? s.l : s.r;
        for (auto& v : x)
        {
            const double w = rng.bipolar();
            // The closer a factor is to 1, the lower the frequencies its section adds: 0.99886
            // fades over some 877 samples, about 18 ms, while the negative one adds to the top.
            // The sections keep their state from sample to sample, so the order of the samples
            // matters.
            b[0] = 0.99886 * b[0] + w * 0.0555179;
            b[1] = 0.99332 * b[1] + w * 0.0750759;
            b[2] = 0.96900 * b[2] + w * 0.1538520;
            b[3] = 0.86650 * b[3] + w * 0.3104856;
            b[4] = 0.55000 * b[4] + w * 0.5329522;
            b[5] = -0.7616 * b[5] - w * 0.0168980;
            v = (float) (0.11 * (b[0] + b[1] + b[2] + b[3] + b[4] + b[5] + w * 0.5362));
        }
    }
    return s;
}

Signal drums(double seconds)
{
    Signal s;
    s.l.resize((size_t) (seconds * fs));
    s.r.resize(s.l.size());
    // A new source for each call, so every drum signal starts from the source's beginning.
    DrumSource src(3);
    src.render(s.l.data(), s.r.data(), (int) s.l.size());
    return s;
}

// The values of one move: x = 0 is the setting before it, 1 the one after.
using Automation = std::function<void(EQProcessor&, double x)>;
// Where the move stands at a time (seconds).
using Timeline = std::function<double(double t)>;

// The setting at x for the whole run: the still reference that a moving run is compared with.
Timeline held(double x)
{
    return [x](double) { return x; };
}

// From `from` to `to` over `seconds` starting at `at` (a step when 0).
Timeline ramp(double at, double seconds, double from, double to)
{
    // ramp(0.5, 0.05, 0, 1) gives 0.4 at 0.52 s. renderPeak asks only at block starts, so this
    // move of 2400 samples reaches the processor in 75 steps at an interval of 32 but in about
    // five at 512. A zero length returns before the division.
    return [=](double t)
    {
        if (t < at)
            return from;
        if (seconds <= 0.0 || t >= at + seconds)
            return to;
        return from + (to - from) * (t - at) / seconds;
    };
}

// The peak over [from, to) seconds of both output channels, with the host
// sending the setting before every block of `interval` samples. overBound,
// when given, receives the largest excess in dB of a block's peak over what
// the designs used in it and the block before allow (the session's check).
double renderPeak(const Automation& setting, const Timeline& where, const Signal& in, int interval,
                  double from, double to, double* overBound = nullptr)
{
    // A new processor for every run, so nothing rings over from the one before. The setting at
    // time 0 is applied before prepareToPlay, which makes the run start in it instead of moving to
    // it.
    EQProcessor p;
    neutral(p);
    setting(p, where(0.0));
    auto bound = std::make_unique<DesignBound>(fs);
    auto history = std::make_unique<InputHistory>();
    if (overBound != nullptr)
    {
        *overBound = -1e9;
        // Registered before prepareToPlay, so that designs made there are reported as well. The
        // callback holds bound by reference and is good only while this function runs.
        p.watchDesigns([&bound](int b, const keq::Engine::BandState& st) { bound->designed(b, st); });
    }
    p.prepareToPlay(fs, interval);
    juce::AudioBuffer<float> buf(2, interval);
    juce::MidiBuffer midi;
    double peak = 0.0, outBefore = -1e9;
    // Starts at 2^30, far beyond the 12000 samples tested below, so a run that never uses the
    // bypass gets no allowance for the dry signal.
    int64_t sinceBypass = 1 << 30; // samples since the bypass was last on
    const size_t end = std::min(in.l.size(), (size_t) (to * fs));
    for (size_t start = 0; start < end; start += (size_t) interval)
    {
        // The last block may be short: 124800 samples in blocks of 512 leave 384 for it.
        const int n = (int) std::min<size_t>((size_t) interval, end - start);
        // Sent before processBlock with the time of the block's first sample, as one host update;
        // the value then stays put until the next block.
        setting(p, where((double) start / fs));
        // Resized without giving up the allocation, then filled afresh, because processBlock puts
        // its output where the input was.
        buf.setSize(2, n, false, false, true);
        buf.copyFrom(0, 0, in.l.data() + start, n);
        buf.copyFrom(1, 0, in.r.data() + start, n);
        const double outDb = p.apvts.getRawParameterValue("out")->load();
        sinceBypass = p.apvts.getRawParameterValue("bypass")->load() >= 0.5f ? 0 : sinceBypass + n;
        if (overBound != nullptr)
        {
            history->add(in.l.data() + start, in.r.data() + start, n);
            // Has to follow the automation block by block: air at 100 gives 0.25, at 50 it gives
            // 0.125, and values above 100 count as 100.
            bound->setColour(std::min(p.apvts.getRawParameterValue("air")->load() / 100.0, 1.0) * 0.25);
            // Opens the block before processBlock, so designs reported during it are booked to
            // this block; endBlock closes it afterwards.
            bound->startBlock();
        }
        p.processBlock(buf, midi);
        double blockPeak = 0.0;
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < n; ++i)
            {
                // The block's peak takes in every sample, the returned peak only those from `from`
                // on. So overBound judges the whole run, the move included, while the result can
                // leave the move out.
                blockPeak = std::max(blockPeak, (double) std::abs(buf.getSample(c, i)));
                if ((double) (start + (size_t) i) >= from * fs)
                    peak = std::max(peak, (double) std::abs(buf.getSample(c, i)));
            }
        if (overBound != nullptr)
        {
            // as the session's check: the designs at the output gain, or
            // the input itself while the bypass may still be heard
            const double designs = bound->endBlock(n) * std::pow(10.0, std::max(outDb, outBefore) / 20.0);
            // For a quarter of a second, 12000 samples, after the bypass was last on, the input at
            // unity gain is allowed too.
            const bool dryHeard = sinceBypass < (int64_t) (0.25 * fs);
            // The allowed gain times the input that can still be heard. The span handed to heard
            // is two blocks plus 20 ms: at an interval of 512 that is 1024 + 960 = 1984 samples.
            const double allowed =
                std::max(designs, dryHeard ? 1.0 : 0.0) *
                history->heard(2 * interval + (int64_t) (0.02 * fs), n, bound->longestMemory(), fs);
            *overBound = std::max(*overBound, toDb(blockPeak) - toDb(allowed));
        }
        outBefore = outDb;
    }
    return peak;
}

// One band in plain units. The numbers for type and shape follow the tables in describe: types 0
// to 4 run from bell to high cut. A slope of 0, 1 or 2 stands for 12, 24 or 48 dB per octave.
struct BandValues
{
    int type = 0;
    float freq = 1000.0f, gain = 0.0f, q = 1.0f;
    int slope = 1, shape = 1;
};

// Writes each field on every call, changed or not, to the first band, and always switches it on.
// Whatever should turn the band off has to run after this.
void setBandValues(EQProcessor& p, const BandValues& v)
{
    setBand(p, 0, keq::BandParam::on, 1);
    setBand(p, 0, keq::BandParam::type, (float) v.type);
    setBand(p, 0, keq::BandParam::freq, v.freq);
    setBand(p, 0, keq::BandParam::gain, v.gain);
    setBand(p, 0, keq::BandParam::q, v.q);
    setBand(p, 0, keq::BandParam::slope, (float) v.slope);
    setBand(p, 0, keq::BandParam::shape, (float) v.shape);
}

// Linear, for values in dB or percent: a quarter of the way from -24 to 24 is -12.
float between(double x, float a, float b)
{
    return (float) (a + (b - a) * x);
}

// Equal steps of x give equal frequency ratios: halfway from 20 to 20000 Hz is 632 Hz. Both ends
// must be above zero.
float betweenLog(double x, float a, float b)
{
    return (float) (a * std::pow(b / a, x));
}

// One setting of a row and the band frequency before and after its move.
struct Variant
{
    // setting must cope with any x from 0 to 1, though steps only ever ask for the ends. The two
    // sine frequencies serve the two directions: a forward run uses sineBefore, a backward one
    // sineAfter.
    Automation setting;
    double sineBefore = 1000.0, sineAfter = 1000.0;
    juce::String name;
};

// One row of the table: a value that moves, on one or several bands.
struct Row
{
    juce::String name;
    double seconds; // length of the move; 0 for a step
    std::vector<Variant> variants;
};

// Describes the values handed in, not the moved ones, so the variants of the gain row read "0 dB".
// The bell's shape and Q, and the cuts' slope, are named only for the types that show them.
juce::String describe(const BandValues& v)
{
    static const char* types[] = {"bell", "low shelf", "high shelf", "low cut", "high cut"};
    static const char* shapes[] = {"Airwindows", "12 dB/ott", "24 dB/ott", "48 dB/ott"};
    juce::String s = juce::String(types[v.type]) + " " + juce::String(v.freq, 0) + " Hz";
    if (v.type == 0)
        s << " " << shapes[v.shape] << " Q " << juce::String(v.q, 1);
    if (v.type >= 3)
        s << " " << juce::String(12 << v.slope) << " dB/ott";
    else
        s << " " << juce::String(v.gain, 0) << " dB";
    return s;
}

// The band moved by `move` from its values v; the sine sits at the band's
// frequency before and after the move.
Variant bandMove(const BandValues& v, std::function<void(BandValues&, double)> move,
                 std::function<void(EQProcessor&, double)> extra = nullptr)
{
    // The move is tried at both ends just to learn the band's frequencies: the 20 Hz to 20 kHz
    // sweep gives 20 and 20000, a gain move the same frequency twice.
    BandValues before = v, after = v;
    move(before, 0.0);
    move(after, 1.0);
    return {[v, move, extra](EQProcessor& p, double x)
            {
                // Starts again from v each time, so x alone decides the result and no earlier call
                // leaves a trace. extra comes after setBandValues because that switches the band
                // on: in the other order, the on/off row would never be off.
                BandValues w = v;
                move(w, x);
                setBandValues(p, w);
                if (extra)
                    extra(p, x);
            },
            before.freq, after.freq, describe(v)};
}

// Ramps interpolate over x; steps choose a side at x < 0.5, which also makes the backward run the
// exact reverse.
std::vector<Row> rows()
{
    std::vector<Row> all;
    const BandValues airBell{0, 1000.0f, 12.0f, 1.0f, 1, 0};

    {
        // 16 bells (four shapes, two frequencies, two Qs) and two shelves. The gain passes through
        // 0 dB halfway, turning a deep cut into a boost.
        Row r{"gain -24..+24 dB in 50 ms", 0.05, {}};
        for (int shape = 0; shape <= 3; ++shape)
            for (float freq : {60.0f, 1000.0f})
                for (float q : {1.0f, 8.0f})
                    r.variants.push_back(bandMove(BandValues{0, freq, 0.0f, q, 1, shape},
                                                  [](BandValues& w, double x)
                                                  { w.gain = between(x, -24, 24); }));
        for (int type : {1, 2})
            r.variants.push_back(bandMove(BandValues{type, type == 1 ? 100.0f : 5000.0f, 0.0f, 1.0f, 1, 1},
                                          [](BandValues& w, double x) { w.gain = between(x, -24, 24); }));
        all.push_back(r);
    }
    {
        Row r{"freq 20 Hz..20 kHz in 100 ms", 0.1, {}};
        auto sweep = [](BandValues& w, double x) { w.freq = betweenLog(x, 20, 20000); };
        for (int shape = 0; shape <= 3; ++shape)
            for (float q : {0.3f, 2.0f, 18.0f})
                for (float gain : {-24.0f, 24.0f})
                    r.variants.push_back(bandMove(BandValues{0, 1000.0f, gain, q, 1, shape}, sweep));
        for (int type : {1, 2})
            r.variants.push_back(bandMove(BandValues{type, 1000.0f, 12.0f, 1.0f, 1, 1}, sweep));
        for (int type : {3, 4})
            r.variants.push_back(bandMove(BandValues{type, 1000.0f, 0.0f, 1.0f, 2, 1}, sweep));
        all.push_back(r);
    }
    {
        // The Q jumps between its two values within one update, at low frequencies above all,
        // where a filter's memory is longest in samples.
        Row r{"Q 0.1..18 step", 0.0, {}};
        for (int shape = 0; shape <= 3; ++shape)
            for (float freq : {20.0f, 40.0f, 100.0f, 1000.0f})
                for (float gain : {-24.0f, 24.0f})
                    r.variants.push_back(bandMove(BandValues{0, freq, gain, 1.0f, 1, shape},
                                                  [](BandValues& w, double x)
                                                  { w.q = x < 0.5 ? 0.1f : 18.0f; }));
        for (int type : {1, 2})
            r.variants.push_back(bandMove(BandValues{type, type == 1 ? 40.0f : 5000.0f, 24.0f, 1.0f, 1, 1},
                                          [](BandValues& w, double x) { w.q = x < 0.5 ? 0.1f : 18.0f; }));
        all.push_back(r);
    }
    {
        Row r{"type switch", 0.0, {}};
        // Pairs of types before and after; the backward direction covers the reverse. A pair that
        // begins with a low shelf or low cut sits at 100 Hz, the others at 3000 Hz.
        const int pairs[][2] = {{0, 2}, {0, 1}, {1, 3}, {2, 4}, {3, 4}, {0, 3}};
        for (const auto& pr : pairs)
            for (float gain : {-24.0f, 24.0f})
            {
                const int a = pr[0], b = pr[1];
                r.variants.push_back(
                    bandMove(BandValues{a, a == 1 || a == 3 ? 100.0f : 3000.0f, gain, 1.0f, 2, 0},
                             [a, b](BandValues& w, double x) { w.type = x < 0.5 ? a : b; }));
            }
        all.push_back(r);
    }
    {
        Row r{"bell shape switch", 0.0, {}};
        const int pairs[][2] = {{0, 3}, {1, 2}, {0, 1}, {2, 3}};
        for (const auto& pr : pairs)
            for (float gain : {-24.0f, 24.0f})
            {
                const int a = pr[0], b = pr[1];
                r.variants.push_back(bandMove(BandValues{0, 60.0f, gain, 2.0f, 1, a},
                                              [a, b](BandValues& w, double x)
                                              { w.shape = x < 0.5 ? a : b; }));
            }
        all.push_back(r);
    }
    {
        Row r{"cut slope switch", 0.0, {}};
        // Slopes 0 and 1 each switch to 2, so a cut goes from 12 or 24 to 48 dB per octave and
        // back.
        for (int type : {3, 4})
            for (int slope : {0, 1})
                r.variants.push_back(
                    bandMove(BandValues{type, type == 3 ? 100.0f : 3000.0f, 0.0f, 1.0f, slope, 1},
                             [slope](BandValues& w, double x) { w.slope = x < 0.5 ? slope : 2; }));
        all.push_back(r);
    }
    {
        Row r{"on/off", 0.0, {}};
        for (const BandValues& v :
             {airBell, BandValues{0, 60.0f, 24.0f, 8.0f, 1, 3}, BandValues{0, 20.0f, -24.0f, 0.1f, 1, 1},
              BandValues{3, 200.0f, 0.0f, 1.0f, 2, 1}})
            r.variants.push_back(bandMove(
                v, [](BandValues&, double) {},
                [](EQProcessor& p, double x) { setBand(p, 0, keq::BandParam::on, x < 0.5 ? 0.0f : 1.0f); }));
        all.push_back(r);
    }
    {
        Row r{"dynamics off/on (thr -40 dB, range +-12 dB, attack 0.5 ms)", 0.0, {}};
        for (float range : {-12.0f, 12.0f})
            for (int shape : {0, 3})
                r.variants.push_back(bandMove(
                    BandValues{0, 100.0f, 6.0f, 2.0f, 1, shape}, [](BandValues&, double) {},
                    [range](EQProcessor& p, double x)
                    {
                        // Only dyn depends on x. Threshold, range and attack are the same on both
                        // sides, so the switch is the one thing that changes.
                        setBand(p, 0, keq::BandParam::dyn, x < 0.5 ? 0.0f : 1.0f);
                        setBand(p, 0, keq::BandParam::thr, -40);
                        setBand(p, 0, keq::BandParam::range, range);
                        setBand(p, 0, keq::BandParam::att, 0.5f);
                    }));
        all.push_back(r);
    }
    {
        Row r{"saturation off/on (drive 100 %)", 0.0, {}};
        for (int character = 0; character <= 2; ++character)
            for (int type : {0, 1})
                r.variants.push_back(bandMove(
                    BandValues{type, 100.0f, 12.0f, 1.0f, 1, 0}, [](BandValues&, double) {},
                    [character](EQProcessor& p, double x)
                    {
                        // As in the dynamics row, drive and character are set on both sides and
                        // only the switch moves.
                        setBand(p, 0, keq::BandParam::sat, x < 0.5 ? 0.0f : 1.0f);
                        setBand(p, 0, keq::BandParam::drive, 100);
                        setBand(p, 0, keq::BandParam::satType, (float) character);
                    }));
        all.push_back(r);
    }
    {
        Row r{"AUTO amount 0..150 % in 50 ms", 0.05, {}};
        for (const BandValues& v : {airBell, BandValues{0, 60.0f, 24.0f, 8.0f, 1, 3}})
            r.variants.push_back(bandMove(
                v, [](BandValues&, double) {},
                [](EQProcessor& p, double x)
                {
                    setBand(p, 0, keq::BandParam::isAuto, 1);
                    setPlain(p, "autoamt", between(x, 0, 150));
                }));
        all.push_back(r);
    }
    {
        Row r{"colour 0..100 % in 50 ms", 0.05, {}};
        for (float gain : {-24.0f, 24.0f})
            r.variants.push_back(bandMove(
                BandValues{0, 1000.0f, gain, 1.0f, 1, 0}, [](BandValues&, double) {},
                [](EQProcessor& p, double x) { setPlain(p, "air", between(x, 0, 100)); }));
        all.push_back(r);
    }
    {
        Row r{"bypass off/on", 0.0, {}};
        // One side of this move is the untouched input. For the -24 dB bell that is the louder
        // side on its sine, and so the reference.
        for (const BandValues& v : {airBell, BandValues{0, 60.0f, -24.0f, 8.0f, 1, 3}})
            r.variants.push_back(bandMove(
                v, [](BandValues&, double) {},
                [](EQProcessor& p, double x) { setPlain(p, "bypass", x < 0.5 ? 0.0f : 1.0f); }));
        all.push_back(r);
    }
    {
        Row r{"anti-bleed edge jump", 0.0, {}};
        struct Edge
        {
            const char* id;
            float a, b;
            double hz;
        };
        // Each sine lies between the two positions of its edge, so the jump carries it from one
        // side of the edge to the other: 100 Hz lies between 21 and 1000.
        const Edge edges[] = {{"ab_zonelo", 1000.0f, 21.0f, 100.0},
                              {"ab_zonehi", 18000.0f, 200.0f, 1000.0},
                              {"ab_detlo", 20.0f, 2000.0f, 100.0},
                              {"ab_dethi", 20000.0f, 60.0f, 100.0}};
        for (const auto& e : edges)
            r.variants.push_back({[e](EQProcessor& p, double x)
                                  {
                                      setPlain(p, "ab_on", 1);
                                      setPlain(p, e.id, x < 0.5 ? e.a : e.b);
                                  },
                                  e.hz, e.hz, e.id});
        all.push_back(r);
    }
    // Moves the output gain with all bands left neutral; the reference is the +24 dB end.
    all.push_back({"output -24..+24 dB in 50 ms",
                   0.05,
                   {{[](EQProcessor& p, double x) { setPlain(p, "out", between(x, -24, 24)); }, 1000.0,
                     1000.0, "no band"}}});
    return all;
}

// The overshoot of one scripted run over the louder of its two settings held still.
struct Figure
{
    // Below any real level, so the first run measured replaces it and where gets filled.
    double excessDb = -1e9;
    juce::String where;
};

bool runTable()
{
    constexpr double moveAt = 0.5, measured = 2.0;
    bool ok = true;
    for (const auto& row : rows())
    {
        // The window opens 50 ms after the move has ended and lasts two seconds: for a 50 ms ramp
        // from 0.6 to 2.6 s. The table thus judges what a move leaves behind, not the passage
        // itself.
        const double from = moveAt + row.seconds + 0.05, to = from + measured;
        Figure worst;
        for (const auto& v : row.variants)
            for (int direction = 0; direction < 2; ++direction)
            {
                // Backward runs start at x = 1 and end at 0. The sine is tuned to the band's
                // frequency at the start of the run.
                const double x0 = direction == 0 ? 0.0 : 1.0, x1 = 1.0 - x0;
                const double hz = direction == 0 ? v.sineBefore : v.sineAfter;
                const Signal inputs[] = {sine(hz, to), pink(to), drums(to)};
                const char* names[] = {"sine", "pink noise", "drums"};
                for (int k = 0; k < 3; ++k)
                {
                    // The louder of the two settings is the reference, so a move that ends in a
                    // loud setting is not blamed for that setting's own gain. Nothing moves here,
                    // so one block size is enough for all intervals.
                    const double still = std::max(renderPeak(v.setting, held(x0), inputs[k], 512, from, to),
                                                  renderPeak(v.setting, held(x1), inputs[k], 512, from, to));
                    for (int interval : intervals)
                    {
                        const double peak = renderPeak(v.setting, ramp(moveAt, row.seconds, x0, x1),
                                                       inputs[k], interval, from, to);
                        const double excess = toDb(peak) - toDb(still);
                        if (excess > worst.excessDb)
                            worst = {excess, v.name + ", " + (direction == 0 ? "forward" : "back") + ", " +
                                                 names[k] + ", every " + juce::String(interval)};
                    }
                }
            }
        // One line per row, with its worst run. The 24 is two directions times three signals times
        // four intervals, per variant. A failed row clears ok but the loop goes on, so the other
        // rows are still reported.
        ok &= report(worst.excessDb <= boundDb, row.name.toRawUTF8(),
                     juce::String(worst.excessDb, 1) + " dB worst of " +
                         juce::String((int) row.variants.size() * 24) + " (" + worst.where + ")");
    }
    return ok;
}

// band counts from 0, so the 1, 3, 6 and 7 below are bands 2, 4, 7 and 8. shape is a float because
// it goes to setBand as it is.
struct ManyBandValues
{
    int band;
    float gain, q, shape;
};
// Both tables must name the same bands: setManyBands writes only those listed, so a band missing
// from one would keep the other's values after a switch.
const ManyBandValues manyA[] = {{1, -24, 0.1f, 0}, {3, -24, 18, 0}, {6, 24, 18, 0}, {7, 24, 1, 0}};
const ManyBandValues manyB[] = {{1, -24, 0.1f, 1}, {3, 24, 1, 1}, {6, 24, 0.1f, 1}, {7, -24, 0.1f, 3}};

// The parameter is a reference to an array of exactly four, so a table of another length does not
// compile.
void setManyBands(EQProcessor& p, const ManyBandValues (&values)[4])
{
    for (const auto& v : values)
    {
        setBand(p, v.band, keq::BandParam::on, 1);
        setBand(p, v.band, keq::BandParam::type, 0);
        setBand(p, v.band, keq::BandParam::gain, v.gain);
        setBand(p, v.band, keq::BandParam::q, v.q);
        setBand(p, v.band, keq::BandParam::shape, v.shape);
    }
}

// x < 0.5: setting A, else B, as one host update.
void manyBands(EQProcessor& p, double x)
{
    setManyBands(p, x < 0.5 ? manyA : manyB);
}

// The same with B in slot A and A in slot B, the A/B buttons choosing.
void compareSwitch(EQProcessor& p, double x)
{
    // A marker in the processor's state, so that the slots are filled on the first call only. That
    // call writes B to the live slot, selects slot 1 and writes A there; it counts on a new
    // processor starting with slot 0 live.
    const juce::Identifier ready{"soakSlots"};
    if (!p.apvts.state.hasProperty(ready))
    {
        p.apvts.state.setProperty(ready, true, nullptr);
        setManyBands(p, manyB);
        p.compareSlots.select(1);
        setManyBands(p, manyA);
    }
    const int slot = x < 0.5 ? 1 : 0;
    // Called before every block, so it selects only on a change; otherwise each block would count
    // as a press of the button.
    if (p.compareSlots.live() != slot)
        p.compareSlots.select(slot);
}

// The four moves that once threw the output tens of dB up.
bool runReproducers()
{
    bool ok = true;
    const std::vector<int> hostIntervals(std::begin(intervals), std::end(intervals));
    // Compares one scripted move with the loudest of the settings in stillAt and, through
    // overBound, with what its designs allow. Both worst figures must keep within boundDb. blocks
    // replaces the usual intervals when it is not empty.
    auto figure = [&](const char* what, const Automation& setting, const Timeline& where,
                      std::vector<double> stillAt, const Signal& in, double from, double to,
                      const std::vector<int>& blocks = {})
    {
        double still = 0.0;
        for (double x : stillAt)
            still = std::max(still, renderPeak(setting, held(x), in, 512, from, to));
        double worst = -1e9, worstOverDesigns = -1e9;
        for (int interval : blocks.empty() ? hostIntervals : blocks)
        {
            // renderPeak overwrites this with the figure for the whole run, so it also catches a
            // burst before `from` that the returned peak leaves out.
            double overDesigns = 0.0;
            worst = std::max(worst, toDb(renderPeak(setting, where, in, interval, from, to, &overDesigns)) -
                                        toDb(still));
            worstOverDesigns = std::max(worstOverDesigns, overDesigns);
        }
        ok &= report(worst <= boundDb && worstOverDesigns <= boundDb, what,
                     juce::String(worst, 1) + " dB over held still, " + juce::String(worstOverDesigns, 1) +
                         " dB over the designs used (worst interval)");
    };

    const Automation steepCut = [](EQProcessor& p, double x) {
        setBandValues(p, BandValues{0, 20.0f, -24.0f, x < 0.5 ? 18.0f : 0.1f, 1, 1});
    };
    figure("12 dB/ott bell 20 Hz -24 dB, Q 18 to 0.1, 20 Hz sine", steepCut, ramp(0.5, 0.0, 0.0, 1.0),
           {0.0, 1.0}, sine(20.0, 3.0), 0.55, 3.0);
    figure(
        "the same, Q toggled every 100 ms", steepCut,
        [](double t) { return t < 0.5 ? 0.0 : (double) ((int) (t * 10.0) % 2); }, {0.0, 1.0}, sine(20.0, 3.0),
        0.55, 3.0);

    // against the last place held still from half a second after the drag
    const Automation drag = [](EQProcessor& p, double x) {
        setBandValues(p, BandValues{0, betweenLog(x, 1000, 20), 24.0f, 18.0f, 1, 3});
    };
    // Only the end of the drag is a reference. At its start the bell lifts this very sine by 24
    // dB, and that as a reference would hide nearly any ringing left behind.
    figure("48 dB/ott bell +24 dB Q 18 dragged 1 kHz to 20 Hz in 100 ms, 1 kHz sine", drag,
           ramp(0.5, 0.1, 0.0, 1.0), {1.0}, sine(1000.0, 3.6), 1.1, 3.6);

    // 0 shelf +24, 1 cut, 2 cut at -24, 3 shelf at -24
    const Automation shelfCut = [](EQProcessor& p, double x)
    {
        // x comes in thirds and is rounded to the nearest stage, so a product that falls just
        // short of a whole number does not slip back a stage.
        const int stage = (int) std::lround(x * 3.0);
        setBandValues(p, BandValues{stage == 1 || stage == 2 ? 4 : 2, 3000.0f, stage >= 2 ? -24.0f : 24.0f,
                                    1.0f, 1, 1});
    };
    // The stages change at 0.5, 0.7 and 1.0 s. Measuring begins with the return to the shelf and
    // compares with that last setting alone, so anything the cut kept from the earlier boost would
    // show.
    figure(
        "high shelf +24 dB to a cut, -24 dB there, back to the shelf, drums", shelfCut,
        [](double t) {
            return t < 0.5 ? 0.0 : t < 0.7 ? 1.0 / 3.0 : t < 1.0 ? 2.0 / 3.0 : 1.0;
        },
        {1.0}, drums(2.0), 1.0, 2.0);

    const Automation zone = [](EQProcessor& p, double x)
    {
        setPlain(p, "ab_on", 1);
        setPlain(p, "ab_zonelo", x < 0.5 ? 1000.0f : 21.0f);
    };
    // The table has this jump too, but here the window opens at 0.5 s, with the move itself, so
    // the passage is judged as well.
    figure("anti-bleed zone from 1 kHz to 21 Hz in one block, 100 Hz sine", zone, ramp(0.5, 0.0, 0.0, 1.0),
           {0.0, 1.0}, sine(100.0, 2.0), 0.5, 2.0);
    figure("the same on drums", zone, ramp(0.5, 0.0, 0.0, 1.0), {0.0, 1.0}, drums(2.0), 0.5, 2.0);

    // Gain, Q and shape of four bands in one update: each band's own mends
    // keep their own time, so the chain once passed through a mixture of the
    // two settings 16 dB above both.
    figure("bands 2, 4, 7, 8: gain, Q and shape in one update, pink noise", manyBands,
           ramp(0.5, 0.0, 0.0, 1.0), {0.0, 1.0}, pink(2.0), 0.5, 2.0, {64, 512, 2048});
    // The bands get the same values as in the run before, now by way of the compare slots. Both
    // runs include blocks of 2048, larger than any in the table.
    figure("the same two settings as A and B, switched", compareSwitch, ramp(0.5, 0.0, 0.0, 1.0), {0.0, 1.0},
           pink(2.0), 0.5, 2.0, {64, 512, 2048});
    return ok;
}
} // namespace

bool runAutomation()
{
    std::printf("automation: known blow-ups, then single-parameter moves at host updates every 32, 64, 256 "
                "and 512 samples (bound +%.0f dB over the louder setting held still)\n",
                boundDb);
    bool ok = runReproducers();
    // &= evaluates its right side in any case, so the table runs even after a failed reproducer.
    ok &= runTable();
    return ok;
}
} // namespace soak
