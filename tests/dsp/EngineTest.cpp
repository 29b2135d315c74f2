#include "dsp/engine/Engine.h"
#include "dsp/BandDesign.h"
#include "dsp/Maths.h"
#include "dsp/Response.h"
#include "dsp/engine/Cascades.h"

#include "support/DspBands.h"
#include "support/FastForms.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <complex>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace
{
using keq::pi;
using testsupport::makeBand;

using Frames = std::vector<std::array<double, 2>>;

// One band driven the way the audio path drives it: a design per chunk of 16
// frames, then the frames.
struct Runner
{
    explicit Runner(double fs, double colourAmount = 0.0, keq::LaneChoice lanes = keq::Engine::bestLanes())
        : engine(lanes)
    {
        engine.fs = fs;
        kFade = keq::Smoothing::at(fs).fade;
        kGain = keq::Smoothing::at(fs).gain;
        colour = colourAmount;
        keq::Engine::resetState(st);
    }

    enum class Mode
    {
        chunk,    // prepareBand and processChunk per chunk of 16
        perFrame, // prepareBand per chunk, then processBand per frame
        run,      // processRun over runs of up to maxRun frames
    };

    // Runs frames [from, to) of x, in runs of the lengths of runLengths in
    // turn, each in chunks of 16 from its start.
    void run(const keq::Band& band, Frames& x, int channels, Mode mode = Mode::chunk, size_t from = 0,
             size_t to = SIZE_MAX)
    {
        to = std::min(to, x.size());
        for (size_t start = from; start < to;)
        {
            const size_t runEnd = std::min(to, start + (size_t) runLengths[nextRun++ % runLengths.size()]);
            // a run stops early where a faded band would be retired; this one carries on
            keq::Engine::RunContext context;
            context.settings = &settings;
            context.channels = channels;
            context.kFade = kFade;
            context.kGain = kGain;
            context.colour = colour;
            context.published = &published;
            while (mode == Mode::run && start < runEnd)
                start +=
                    (size_t) engine.processRun(st, band, frames(x, start), (int) (runEnd - start), context);
            for (; start < runEnd; start = std::min(runEnd, start + 16))
                chunk(band, x, channels, mode, start, (int) std::min<size_t>(16, runEnd - start));
        }
    }

    void chunk(const keq::Band& band, Frames& x, int channels, Mode mode, size_t start, int n)
    {
        if (fullDesigns)
            st.cache.settled = false;
        engine.prepareBand(st, band, settings, n, published);
        if (!st.active)
            return;
        if (mode == Mode::perFrame)
            for (int i = 0; i < n; ++i)
                engine.processBand(st, band, x[start + (size_t) i].data(), channels, kFade, kGain, colour);
        else
            engine.processChunk(st, band, frames(x, start), n, channels, kFade, kGain, colour);
    }

    static double (*frames(Frames& x, size_t at))[2] { return reinterpret_cast<double(*)[2]>(x[at].data()); }

    void silence(const keq::Band& band, double seconds, int channels = 2)
    {
        Frames x((size_t) (seconds * engine.fs), {0.0, 0.0});
        run(band, x, channels);
    }

    keq::Engine engine;
    keq::Engine::BandState st;
    keq::Settings settings;
    std::atomic<float> published{0.0f};
    double kFade = 0.0, kGain = 0.0, colour = 0.0;
    bool fullDesigns = false; // never take a design as settled
    std::vector<int> runLengths{keq::Engine::maxRun};
    size_t nextRun = 0;
};

Frames sine(double freq, double amp, double fs, size_t n)
{
    Frames x(n);
    for (size_t i = 0; i < n; ++i)
    {
        const double v = amp * std::sin(2.0 * pi * freq * (double) i / fs);
        x[i] = {v, v};
    }
    return x;
}

Frames noise(size_t n, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> d(-1.0, 1.0);
    Frames x(n);
    for (auto& f : x)
        f = {d(rng), d(rng)};
    return x;
}

// Discrete-time Fourier transform of channel ch at one frequency.
std::complex<double> dtft(const Frames& x, int ch, double freq, double fs, size_t from = 0)
{
    const std::complex<double> step = std::polar(1.0, -2.0 * pi * freq / fs);
    std::complex<double> rot(1.0, 0.0), sum(0.0, 0.0);
    for (size_t i = from; i < x.size(); ++i)
    {
        sum += x[i][(size_t) ch] * rot;
        rot *= step;
        if ((i & 1023) == 0)
            rot /= std::abs(rot);
    }
    return sum;
}

double amplitude(const Frames& x, int ch, double freq, double fs, size_t from)
{
    return 2.0 * std::abs(dtft(x, ch, freq, fs, from)) / (double) (x.size() - from);
}

const double rates[] = {44100.0, 48000.0, 96000.0};

TEST(Engine, SettledImpulseResponseMatchesTheAnalyticResponse)
{
    struct Setting
    {
        const char* what;
        keq::Band band;
    };
    const Setting settings[] = {
        {"air boost", makeBand(0, 1000.0f, 12.0f, 1.0f, 1, 0)},
        {"air cut narrow", makeBand(0, 3000.0f, -12.0f, 6.0f, 1, 0)},
        {"steep 12", makeBand(0, 1000.0f, 9.0f, 1.0f, 1, 1)},
        {"steep 24", makeBand(0, 400.0f, -9.0f, 0.5f, 1, 2)},
        {"steep 48", makeBand(0, 5000.0f, 15.0f, 3.0f, 1, 3)},
        {"low shelf", makeBand(1, 200.0f, 8.0f, 1.0f, 1, 1)},
        {"high shelf", makeBand(2, 6000.0f, -10.0f, 2.5f, 1, 1)},
        {"low cut 12", makeBand(3, 100.0f, 0.0f, 1.0f, 0, 1)},
        {"low cut 48", makeBand(3, 300.0f, 0.0f, 1.0f, 2, 1)},
        {"high cut 24", makeBand(4, 8000.0f, 0.0f, 1.0f, 1, 1)},
        {"high cut 48 above the limit", makeBand(4, 30000.0f, 0.0f, 1.0f, 2, 1)},
    };
    const double freqs[] = {20.0, 55.0, 150.0, 400.0, 1000.0, 2500.0, 6000.0, 12000.0, 20000.0};

    for (double fs : rates)
        for (const auto& s : settings)
        {
            SCOPED_TRACE(std::string(s.what) + " at " + std::to_string(fs));
            Runner r(fs);
            r.silence(s.band, 1.0);
            Frames x(1 << 16, {0.0, 0.0});
            x[0] = {1.0, 0.5};
            r.run(s.band, x, 2);
            keq::Band atLimit = s.band;
            atLimit.freq = std::min(s.band.freq, (float) (0.49 * fs));
            for (double f : freqs)
            {
                const auto expected = keq::response(atLimit, s.band.gain, f, fs);
                EXPECT_NEAR(std::abs(dtft(x, 0, f, fs) - expected), 0.0, 1e-7 + 1e-6 * std::abs(expected))
                    << f << " Hz";
                EXPECT_NEAR(std::abs(dtft(x, 1, f, fs) - 0.5 * expected), 0.0,
                            1e-7 + 1e-6 * std::abs(expected))
                    << f << " Hz";
            }
        }
}

// A band's settings, each until a frame.
using Script = std::vector<std::pair<keq::Band, size_t>>;

// Every fast form (chunks and runs, on every lane choice the processor runs)
// over a script against the reference run frame by frame, all in runs of the
// given lengths in turn: bit for bit, or within the fused forms' tolerance.
void expectFastFormsGiveSingleFrames(const Script& script, const Frames& input, int channels, double fs,
                                     double colour,
                                     const std::vector<int>& runLengths = {keq::Engine::maxRun})
{
    using Mode = Runner::Mode;
    Frames reference = input;
    Runner single(fs, colour);
    single.runLengths = runLengths;
    size_t from = 0;
    for (const auto& [band, to] : script)
    {
        single.run(band, reference, channels, Mode::perFrame, from, to);
        from = to;
    }
    for (const auto& form : testsupport::fastForms())
        for (Mode mode : {Mode::chunk, Mode::run})
        {
            Frames x = input;
            Runner r(fs, colour, form.lanes);
            r.runLengths = runLengths;
            from = 0;
            for (const auto& [band, to] : script)
            {
                r.run(band, x, channels, mode, from, to);
                from = to;
            }
            ASSERT_TRUE(testsupport::matchesReference(form, x, reference))
                << (mode == Mode::run ? "runs" : "chunks");
            EXPECT_TRUE(testsupport::publishesAsReference(form, r.published.load(), single.published.load()));
        }
}

TEST(Engine, ChunksAndRunsGiveWhatSingleFramesGiveOnEveryFastForm)
{
    // every band kind with dynamics, saturation, colour and moving parameters; the
    // last bell is open so wide near fs/4 that loud frames push its coloured
    // opening past the limit of 1
    const keq::Band bands[] = {
        makeBand(0, 900.0f, 10.0f, 1.5f, 1, 0),
        makeBand(0, 900.0f, -8.0f, 2.0f, 1, 1),
        makeBand(0, 300.0f, 6.0f, 0.7f, 1, 2),
        makeBand(0, 300.0f, 6.0f, 0.7f, 1, 3),
        makeBand(1, 120.0f, 5.0f, 1.0f, 1, 1),
        makeBand(2, 7000.0f, 4.0f, 1.0f, 1, 1),
        makeBand(3, 80.0f, 0.0f, 1.0f, 2, 1),
        makeBand(3, 200.0f, 0.0f, 1.0f, 1, 1),
        makeBand(4, 9000.0f, 0.0f, 1.0f, 0, 1),
        makeBand(4, 3000.0f, 0.0f, 1.0f, 2, 1),
        makeBand(0, 12000.0f, 6.0f, 0.1f, 1, 0),
        // narrow and low: it glides far slower than the 30 ms of the others
        makeBand(0, 30.0f, 9.0f, 12.0f, 1, 3),
    };
    struct Extras
    {
        bool dyn, sat;
        double colour;
        int harmonics = keq::harmonics::folded;
    };
    const Extras extras[] = {{true, true, 0.25},
                             {false, true, 0.0625},
                             {true, false, 0.0},
                             {false, false, 0.1},
                             {true, true, 0.25, keq::harmonics::clean},
                             {false, true, 0.0, keq::harmonics::clean},
                             // the clean colour, alone, with dynamics and with saturation
                             {false, false, 0.1, keq::harmonics::clean},
                             {true, false, 0.25, keq::harmonics::clean},
                             {false, true, 0.0625, keq::harmonics::clean}};
    const Frames input = noise(30000, 7);
    for (int channels : {1, 2})
        for (const auto& e : extras)
            for (auto band : bands)
            {
                SCOPED_TRACE("type " + std::to_string(band.type) + " shape " + std::to_string(band.shape) +
                             " slope " + std::to_string(band.slope) + " channels " +
                             std::to_string(channels) + " dyn " + std::to_string(e.dyn) + " sat " +
                             std::to_string(e.sat) + " colour " + std::to_string(e.colour) + " harmonics " +
                             std::to_string(e.harmonics));
                band.dyn = e.dyn;
                band.thr = -30.0f;
                band.range = -9.0f;
                band.sat = e.sat;
                band.drive = 80.0f;
                band.satType = 1;
                band.harmonics = e.harmonics;
                keq::Band moved = band;
                moved.freq *= 1.7f;
                moved.gain = -moved.gain;
                moved.q *= 0.6f;
                keq::Band retyped = moved;
                retyped.type = (band.type + 2) % 5;
                retyped.shape = (band.shape + 1) % 4;
                // the clean generator handing over to the folded one and back
                retyped.harmonics = keq::harmonics::folded;
                keq::Band off = retyped;
                off.on = false;
                // stretches that do not fall on chunk or run boundaries
                expectFastFormsGiveSingleFrames(
                    {{band, 5000}, {moved, 13000}, {retyped, 17003}, {off, 26000}, {band, 30000}}, input,
                    channels, 48000.0, e.colour);
            }
}

// Steep bells and cuts, whose sections take one wide pass over a long run and
// go section by section at its ends and over short runs; a settled band's
// chunks wait to the end of the run. At every rate, over runs of lengths
// around the ends of the pass and of the chunks, settled, gliding, fading out
// and in again.
TEST(Engine, SectionCascadesInRunsOfAnyLengthGiveWhatSingleFramesGive)
{
    const keq::Band bands[] = {
        makeBand(0, 1200.0f, 9.0f, 1.0f, 1, 1),  makeBand(0, 400.0f, -7.0f, 2.0f, 1, 2),
        makeBand(0, 3000.0f, 12.0f, 0.7f, 1, 3), makeBand(3, 120.0f, 0.0f, 1.0f, 0, 1),
        makeBand(3, 300.0f, 0.0f, 1.0f, 1, 1),   makeBand(3, 80.0f, 0.0f, 1.0f, 2, 1),
        makeBand(4, 6000.0f, 0.0f, 1.0f, 0, 1),  makeBand(4, 9000.0f, 0.0f, 1.0f, 1, 1),
        makeBand(4, 2500.0f, 0.0f, 1.0f, 2, 1),
    };
    const std::vector<int> runLengths[] = {
        {1, 3, 4, 7, 8, 9, 16, 17, 512}, {keq::Engine::maxRun}, {47, 48, 49, 23, 24, 25, 100, 33}};
    for (double fs : rates)
    {
        // long enough stretches for the fade and the glides to come to rest
        const size_t stretch = (size_t) (0.8 * fs);
        const Frames input = noise(3 * stretch + stretch / 4, 5);
        for (int channels : {1, 2})
            for (const auto& band : bands)
                for (const auto& lengths : runLengths)
                {
                    SCOPED_TRACE("type " + std::to_string(band.type) + " shape " +
                                 std::to_string(band.shape) + " slope " + std::to_string(band.slope) +
                                 " at " + std::to_string(fs) + " channels " + std::to_string(channels) +
                                 " runs from " + std::to_string(lengths[0]));
                    keq::Band moved = band;
                    moved.freq *= 1.5f;
                    moved.gain += 4.0f;
                    keq::Band off = moved;
                    off.on = false;
                    expectFastFormsGiveSingleFrames({{band, stretch},
                                                     {moved, 2 * stretch},
                                                     {off, 2 * stretch + stretch / 4},
                                                     {band, 3 * stretch + stretch / 4}},
                                                    input, channels, fs, 0.0, lengths);
                }
    }
}

keq::Band withDynamics(keq::Band b)
{
    b.dyn = true;
    b.thr = -20.0f;
    b.range = -6.0f;
    return b;
}

keq::Band withHarmonics(keq::Band b, int harmonics)
{
    b.harmonics = harmonics;
    return b;
}

// Bells and shelves whose mixes wait to the end of the run: a settled band's
// chunks go as one. At every rate, over runs of lengths around the chunks,
// settling at any chunk of a run, a new gain, a glide, a band retired after
// settled runs and back again; with dynamics, whose gain follows the detector
// at every chunk.
TEST(Engine, SettledBellsAndShelvesInRunsOfAnyLengthGiveWhatSingleFramesGive)
{
    const std::pair<keq::Band, double> bands[] = {
        {makeBand(0, 1000.0f, 6.0f, 1.0f, 1, 0), 0.0625},
        {makeBand(0, 150.0f, -6.0f, 0.5f, 1, 0), 0.0},
        {makeBand(1, 120.0f, 5.0f, 1.0f, 1, 1), 0.0},
        {makeBand(2, 7000.0f, -4.0f, 1.0f, 1, 1), 0.0},
        // settled but for the gain its detector asks for
        {withDynamics(makeBand(0, 1000.0f, 6.0f, 1.0f, 1, 0)), 0.0625},
        {withDynamics(makeBand(2, 5000.0f, 3.0f, 1.0f, 1, 1)), 0.0},
        // the clean colour, whose settled bell takes its own fused pass
        {withHarmonics(makeBand(0, 1000.0f, 6.0f, 1.0f, 1, 0), keq::harmonics::clean), 0.0625},
        {withHarmonics(withDynamics(makeBand(0, 1000.0f, 6.0f, 1.0f, 1, 0)), keq::harmonics::clean), 0.25},
    };
    const std::vector<int> runLengths[] = {{keq::Engine::maxRun}, {64}, {1, 3, 16, 17, 47, 48, 49, 100, 512}};
    for (double fs : {44100.0, 48000.0, 96000.0, 192000.0})
    {
        // long enough for the fade, the gain and the glides to come to rest
        const size_t settle = (size_t) fs;
        const Frames input = noise(3 * settle, 9);
        for (int channels : {1, 2})
            for (const auto& [band, colour] : bands)
                for (const auto& lengths : runLengths)
                {
                    SCOPED_TRACE("type " + std::to_string(band.type) + " at " + std::to_string(fs) +
                                 " channels " + std::to_string(channels) + " colour " +
                                 std::to_string(colour) + " runs from " + std::to_string(lengths[0]));
                    keq::Band louder = band;
                    louder.gain += 3.0f;
                    keq::Band moved = louder;
                    moved.freq *= 1.5f;
                    keq::Band off = moved;
                    off.on = false;
                    expectFastFormsGiveSingleFrames({{band, settle},
                                                     {louder, settle + settle / 4},
                                                     {moved, 2 * settle},
                                                     {off, 2 * settle + settle / 4},
                                                     {band, 3 * settle}},
                                                    input, channels, fs, colour, lengths);
                }
    }
}

// The sections run one after another over each frame, as the frame reference
// runs them.
void sectionAfterSection(const keq::BQ* q, int count, double (*mem)[2][2], Frames& x, int channels)
{
    for (auto& f : x)
        for (int j = 0; j < count; ++j)
            for (int c = 0; c < channels; ++c)
            {
                const double in = f[(size_t) c];
                const double y = q[j].b0 * in + mem[j][0][c];
                mem[j][0][c] = q[j].b1 * in - q[j].a1 * y + mem[j][1][c];
                mem[j][1][c] = q[j].b2 * in - q[j].a2 * y;
                f[(size_t) c] = y;
            }
}

// The section cascades of the fast forms on every count of sections and over
// runs of lengths around the ends of their skewed passes, in place and from
// another buffer (keeping a copy of what they read), one run after another on
// the memories the last left.
TEST(Engine, SectionCascadesGiveExactlyWhatSectionAfterSectionGives)
{
    using keq::detail::Pair;
    keq::BQ q[8];
    ASSERT_EQ(keq::steepBell(0.02, 1.3, 10.0, 3, q), 8);
    const int lengths[] = {1, 3, 4, 7, 8, 9, 16, 17, 23, 24, 47, 48, 49, 512, 5};
    size_t total = 0;
    for (int n : lengths)
        total += (size_t) n;
    const Frames input = noise(2 * total, 9);

    enum class Form
    {
        twoChannels,
        twoChannelsKeeping,
        mono,
        // the wide passes themselves, over the lengths runBQs hands to the section by section forms too
        wideDirect,
        monoWideDirect,
    };
    for (int count = 1; count <= 8; ++count)
        for (Form form : {Form::twoChannels, Form::twoChannelsKeeping, Form::mono, Form::wideDirect,
                          Form::monoWideDirect})
            // the sections are bit for bit on every lane choice (none fuses them)
            for (bool wide : {true, false})
            {
                SCOPED_TRACE(std::to_string(count) + " sections, form " + std::to_string((int) form) +
                             (wide ? "" : ", two lanes"));
                const bool wideExists = count >= 4 && keq::Engine::runs(keq::LaneChoice::wide);
                const bool direct = form == Form::wideDirect || form == Form::monoWideDirect;
                if (direct && !(wide && wideExists))
                    continue;
                const auto lanes = wide && wideExists ? keq::LaneChoice::wide : keq::LaneChoice::plain;
                const int channels = form == Form::mono || form == Form::monoWideDirect ? 1 : 2;
                Frames expected = input;
                double expectedMem[8][2][2] = {};
                sectionAfterSection(q, count, expectedMem, expected, channels);

                Frames x = input, kept(input.size(), {0.0, 0.0});
                Frames from = input;
                double mem[8][2][2] = {};
                size_t at = 0;
                for (int pass = 0; pass < 2; ++pass)
                    for (int n : lengths)
                    {
                        auto* io = Runner::frames(x, at);
                        if (form == Form::mono)
                            keq::detail::runBQs<double>(lanes, q, mem, count, io, nullptr, io, n);
                        else if (form == Form::twoChannels)
                            keq::detail::runBQs<Pair>(lanes, q, mem, count, io, nullptr, io, n);
                        else if (form == Form::twoChannelsKeeping)
                            keq::detail::runBQs<Pair>(lanes, q, mem, count, Runner::frames(from, at),
                                                      Runner::frames(kept, at), io, n);
#if KESSO_WIDE_LANES
                        else if (form == Form::wideDirect)
                            keq::detail::sectionsWide(q, mem, count, io, nullptr, io, n);
                        else
                            keq::detail::sectionsWideMono(q, mem, count, io, nullptr, io, n);
#endif
                        at += (size_t) n;
                    }
                if (form == Form::twoChannelsKeeping)
                {
                    EXPECT_EQ(kept, input);
                    EXPECT_EQ(from, input);
                }
                ASSERT_EQ(x, expected);
                for (int j = 0; j < 8; ++j)
                    for (int m = 0; m < 2; ++m)
                        for (int c = 0; c < 2; ++c)
                            EXPECT_EQ(mem[j][m][c], expectedMem[j][m][c]) << j << " " << m << " " << c;
            }
}

// A steep bell's band-pass cascade runs only while dynamics or saturation
// reads it. Switching them on and off in the middle of runs and chunks, the
// fast forms rest and wake it exactly where the reference does, with the same
// cleared memories on waking.
TEST(Engine, SteepBellBandPassRestsAndWakesAlikeInEveryPath)
{
    using Mode = Runner::Mode;
    for (int shape : {1, 3})
        for (int channels : {1, 2})
        {
            SCOPED_TRACE("shape " + std::to_string(shape) + " channels " + std::to_string(channels));
            keq::Band plain = makeBand(0, 700.0f, 7.0f, 1.2f, 1, shape);
            plain.thr = -30.0f;
            plain.range = -9.0f;
            plain.drive = 80.0f;
            keq::Band sat = plain, dyn = plain, both = plain;
            sat.sat = true;
            dyn.dyn = true;
            both.sat = both.dyn = true;
            // The harmonic weights take about a quarter second to fade below
            // the point where the cascade rests.
            struct Step
            {
                const keq::Band* band;
                size_t to;
                bool resting; // where the reference's cascade is at the end
            };
            const Step script[] = {{&plain, 6001, true}, {&sat, 9003, false},   {&plain, 29000, true},
                                   {&dyn, 31007, false}, {&plain, 33000, true}, {&both, 36011, false},
                                   {&sat, 37000, false}, {&plain, 60000, true}};
            const Frames input = noise(60000, 11);
            Frames reference = input;
            Runner single(48000.0);
            size_t from = 0;
            for (const auto& step : script)
            {
                single.run(*step.band, reference, channels, Mode::perFrame, from, step.to);
                EXPECT_EQ(single.st.bandPassResting, step.resting) << "at " << step.to;
                from = step.to;
            }
            for (const auto& form : testsupport::fastForms())
                for (Mode mode : {Mode::chunk, Mode::run})
                {
                    Frames x = input;
                    Runner r(48000.0, 0.0, form.lanes);
                    from = 0;
                    for (const auto& step : script)
                    {
                        r.run(*step.band, x, channels, mode, from, step.to);
                        from = step.to;
                    }
                    ASSERT_TRUE(testsupport::matchesReference(form, x, reference))
                        << (mode == Mode::run ? "runs" : "chunks");
                    EXPECT_TRUE(
                        testsupport::publishesAsReference(form, r.published.load(), single.published.load()));
                }
        }
}

TEST(Engine, ASettledBandDesignsWhatAFullDesignWould)
{
    const keq::Band bands[] = {
        makeBand(0, 700.0f, 9.0f, 1.2f, 1, 0),   makeBand(0, 700.0f, -7.0f, 2.0f, 1, 1),
        makeBand(0, 2500.0f, 5.0f, 0.8f, 1, 3),  makeBand(1, 150.0f, 6.0f, 1.0f, 1, 1),
        makeBand(2, 6000.0f, -4.0f, 1.0f, 1, 1), makeBand(3, 90.0f, 0.0f, 1.0f, 2, 1),
    };
    for (bool dyn : {false, true})
        for (auto band : bands)
        {
            SCOPED_TRACE("type " + std::to_string(band.type) + " shape " + std::to_string(band.shape) +
                         " dyn " + std::to_string(dyn));
            band.isAuto = true;
            band.dyn = dyn; // a dynamic band settles but for the gain its detector asks for
            band.thr = -12.0f;
            Runner settling(48000.0, 0.1), full(48000.0, 0.1);
            full.fullDesigns = true;
            Frames a = noise(48000 * 8, 3), b = a;
            // each stretch long enough for the glides to arrive, then one value moves;
            // the odd lengths end on shorter chunks
            size_t from = 0;
            auto stretch = [&](const keq::Band& k, float autoAmt, size_t length)
            {
                settling.settings.autoAmt = full.settings.autoAmt = autoAmt;
                settling.run(k, a, 2, Runner::Mode::chunk, from, from + length);
                full.run(k, b, 2, Runner::Mode::chunk, from, from + length);
                from += length;
            };
            stretch(band, 1.0f, 48000);
            stretch(band, 0.5f, 48000 + 5);
            keq::Band louder = band;
            louder.gain += 3.0f;
            stretch(louder, 0.5f, 48000 + 11);
            louder.q *= 1.5f;
            stretch(louder, 0.5f, 48000);
            louder.isAuto = false;
            stretch(louder, 0.5f, 48000 + 3);
            louder.sat = true;
            stretch(louder, 0.5f, 48000);
            louder.on = false;
            stretch(louder, 0.5f, 48000);
            ASSERT_EQ(a, b);
            EXPECT_EQ(settling.published.load(), full.published.load());
        }
}

TEST(Engine, DesignValuesAreClamped)
{
    struct Clamp
    {
        const char* what;
        float freq, q;     // as set
        float freqAt, qAt; // where they are designed
    };
    const Clamp clamps[] = {
        {"frequency above 0.49 fs", 30000.0f, 1.0f, 23520.0f, 1.0f},
        {"frequency below 10 Hz", 3.0f, 1.0f, 10.0f, 1.0f},
        {"frequency zero", 0.0f, 1.0f, 10.0f, 1.0f},
        {"q below 0.05", 1000.0f, 0.001f, 1000.0f, 0.05f},
        {"q above 30", 1000.0f, 90.0f, 1000.0f, 30.0f},
    };
    for (const auto& c : clamps)
        for (int type = 0; type <= 4; ++type)
        {
            SCOPED_TRACE(std::string(c.what) + " type " + std::to_string(type));
            Runner r(48000.0), ref(48000.0);
            Frames a = noise(4000, 3), b = a;
            r.run(makeBand(type, c.freq, 6.0f, c.q, 1, 2), a, 2);
            ref.run(makeBand(type, c.freqAt, 6.0f, c.qAt, 1, 2), b, 2);
            double err = 0.0; // 0.05 has no exact float, so allow for that one
            for (size_t i = 0; i < a.size(); ++i)
                err = std::max({err, std::abs(a[i][0] - b[i][0]), std::abs(a[i][1] - b[i][1])});
            EXPECT_LT(err, 1e-6);
        }
}

TEST(Engine, ZeroGainBellReturnsItsInputExactly)
{
    for (int shape = 0; shape <= 3; ++shape)
    {
        Runner r(48000.0, 0.25);
        const Frames in = noise(6000, 11);
        Frames x = in;
        r.run(makeBand(0, 2000.0f, 0.0f, 3.0f, 1, shape), x, 2); // fading in all along the first 20 ms
        EXPECT_EQ(x, in) << "shape " << shape;
    }
}

TEST(Engine, ColourZeroMakesTheAirwindowsBellLinear)
{
    // Superposition: doubling the input doubles the output only without colour.
    const keq::Band band = makeBand(0, 1000.0f, 12.0f, 1.0f, 1, 0);
    auto output = [&](double colour, double scale)
    {
        Runner r(48000.0, colour);
        Frames x = sine(1000.0, 0.9 * scale, 48000.0, 9600);
        r.run(band, x, 2);
        return x;
    };
    const Frames plain = output(0.0, 1.0), plainDouble = output(0.0, 2.0);
    const Frames coloured = output(0.25, 1.0), colouredDouble = output(0.25, 2.0);
    double plainErr = 0.0, colouredErr = 0.0;
    for (size_t i = 0; i < plain.size(); ++i)
    {
        plainErr = std::max(plainErr, std::abs(plainDouble[i][0] - 2.0 * plain[i][0]));
        colouredErr = std::max(colouredErr, std::abs(colouredDouble[i][0] - 2.0 * coloured[i][0]));
    }
    EXPECT_LT(plainErr, 1e-12);
    EXPECT_GT(colouredErr, 1e-3);
}

// The fast forms leave the coloured opening's limit of 1 out of sections
// that cannot reach it. Bells whose widest section is just under that bound,
// just over it and well over it, at every colour, with inputs from denormal
// to 1e30 and then non-finite: every path gives the reference's bits.
TEST(Engine, ColouredOpeningsAroundTheirLimitGiveTheReference)
{
    const double fs = 48000.0;
    const float freq = 12000.0f; // fs/4, where a section opens widest for its Q
    const double inf = std::numeric_limits<double>::infinity(),
                 nan = std::numeric_limits<double>::quiet_NaN();
    struct Stretch
    {
        const char* what;
        std::function<double(int)> sample; // of frame i and channel c: sample(2i + c)
    };
    const Stretch stretches[] = {
        {"noise", [](int i) { return std::sin(0.37 * i * i); }},
        {"loud", [](int i) { return 1e30 * std::sin(0.11 * i * i); }},
        {"loud steps", [](int i) { return (i / 7) % 2 == 0 ? 1e30 : -1e30; }},
        {"denormal", [](int i) { return (i % 3 - 1) * 4.9e-324 * (1 + i % 50); }},
        {"zeros", [](int i) { return i % 2 == 0 ? 0.0 : -0.0; }},
        {"noise again", [](int i) { return 0.5 * std::sin(0.23 * i * i); }},
    };
    // a NaN that meets a NaN of the other sign in one operation takes the sign
    // of the operand the compiler put first, which no form fixes: a NaN input
    // is positive here (the colour's |u| makes a positive copy of it)
    const double endings[] = {0.0, nan, inf, -inf};
    using Mode = Runner::Mode;
    for (double colour : {0.0, 0.0625, 0.25, -0.25})
    {
        // where the widest section's opening for loud input, about (1 + colour)·k0,
        // crosses 1, and where the engine stops leaving its limit out
        const double c = colour == 0.0 ? 0.25 : std::abs(colour);
        const float underOne =
            testsupport::smallestQWhere(freq, fs, [&](double k0) { return (1 + c) * k0 < 1; });
        const float unclamped =
            testsupport::smallestQWhere(freq, fs, [&](double k0) { return keq::openingBelowOne(k0, c); });
        struct Case
        {
            const char* what;
            float q;
        };
        const Case cases[] = {
            {"well under 1", 1.5f * underOne},
            {"last Q the limit is left out at", unclamped},
            {"first Q the limit is kept at", std::nextafter(unclamped, 0.0f)},
            {"opening just under 1", underOne},
            {"opening just over 1", std::nextafter(underOne, 0.0f)},
            {"opening well over 1", 0.9f * underOne},
        };
        for (const auto& [what, q] : cases)
            for (double ending : endings)
                for (int channels : {1, 2})
                {
                    SCOPED_TRACE(std::string(what) + " colour " + std::to_string(colour) + " ending " +
                                 std::to_string(ending) + " channels " + std::to_string(channels));
                    ASSERT_GE(q, 0.05f); // a Q the design takes as it is
                    const keq::Band band = makeBand(0, freq, 9.0f, q, 1, 0);
                    Frames input;
                    for (const auto& s : stretches)
                        for (int i = 0; i < 700; ++i)
                            input.push_back({s.sample(2 * i), s.sample(2 * i + 1)});
                    if (ending != 0.0)
                        for (int i = 0; i < 5; ++i)
                            input.push_back({ending, i % 2 == 0 ? 1.0 : ending});
                    for (int i = 0; i < 100; ++i)
                        input.push_back({0.25, -0.25});

                    Frames reference = input;
                    Runner single(fs, colour);
                    single.run(band, reference, channels, Mode::perFrame);
                    for (const auto& form : testsupport::fastForms())
                        for (Mode mode : {Mode::chunk, Mode::run})
                        {
                            Frames x = input;
                            Runner r(fs, colour, form.lanes);
                            r.run(band, x, channels, mode);
                            SCOPED_TRACE(std::string(form.name) +
                                         (mode == Mode::run ? ", runs" : ", chunks"));
                            if (!form.exact)
                            {
                                ASSERT_TRUE(testsupport::matchesReference(form, x, reference));
                                continue;
                            }
                            // bit for bit, the signs of NaNs and zeros too
                            ASSERT_EQ(std::memcmp(x.data(), reference.data(), x.size() * sizeof(x[0])), 0);
                            ASSERT_EQ(std::memcmp(r.st.mem.bp, single.st.mem.bp, sizeof(r.st.mem.bp)), 0);
                        }
                }
    }
}

TEST(Engine, BandSwitchedOffFadesToTheDryInputOverTwentyMilliseconds)
{
    const double fs = 48000.0;
    keq::Band band = makeBand(0, 1000.0f, 12.0f, 1.0f, 1, 1);
    Runner r(fs);
    r.silence(band, 0.5);
    EXPECT_NEAR(r.st.fade, 1.0, 1e-9);

    band.on = false;
    Frames x = sine(1000.0, 0.25, fs, 960); // 20 ms
    r.run(band, x, 2);
    EXPECT_NEAR(r.st.fade, std::exp(-1.0), 1e-3);
    EXPECT_TRUE(r.st.active); // the audio path retires it once the fade has decayed

    Frames tail = sine(1000.0, 0.25, fs, 9600);
    const Frames dry = tail;
    r.run(band, tail, 2);
    EXPECT_LT(r.st.fade, 1e-4);
    for (size_t i = 9000; i < tail.size(); ++i)
        ASSERT_NEAR(tail[i][0], dry[i][0], 1e-4);
}

TEST(Engine, MonoUsesOnlyTheFirstChannelsMemories)
{
    for (int type = 0; type <= 4; ++type)
    {
        keq::Band band = makeBand(type, 700.0f, 7.0f, 1.2f, 2, type == 0 ? 0 : 3);
        band.sat = true;
        // the stereo run on lanes that give the reference's bits, as the mono one does
        Runner mono(48000.0, 0.2), stereo(48000.0, 0.2, keq::LaneChoice::wide);
        Frames m = noise(3000, 5), s = m;
        for (auto& f : m)
            f[1] = 1234.5; // must stay untouched
        mono.run(band, m, 1);
        stereo.run(band, s, 2);
        for (size_t i = 0; i < m.size(); ++i)
        {
            ASSERT_EQ(m[i][0], s[i][0]) << "type " << type;
            ASSERT_EQ(m[i][1], 1234.5);
        }
        const auto& mem = mono.st.mem;
        for (int k = 0; k < 8; ++k)
            EXPECT_TRUE(mem.bp[k][0][1] == 0.0 && mem.bp[k][1][1] == 0.0 && mem.steep[k][0][1] == 0.0 &&
                        mem.steep[k][1][1] == 0.0);
        for (int k = 0; k < 4; ++k)
            EXPECT_TRUE(mem.cut[k][0][1] == 0.0 && mem.cut[k][1][1] == 0.0);
        EXPECT_TRUE(mem.shelf[0][1] == 0.0 && mem.satEnv[1] == 0.0 && mem.dcOut[1] == 0.0);
    }
}

TEST(Engine, SwitchingTypeAtTheSameFrequencyAndQRedesigns)
{
    // a bell turned into a cut at the same frequency and Q must filter as the cut
    const double fs = 48000.0;
    for (int cutType : {3, 4})
    {
        Runner r(fs);
        keq::Band band = makeBand(0, 1000.0f, 6.0f, 1.0f, 1, 1);
        r.silence(band, 0.2);
        band.type = cutType;
        const double probe = cutType == 3 ? 250.0 : 4000.0;
        Frames x = sine(probe, 0.5, fs, 24000);
        r.run(band, x, 2);
        const double expected = 0.5 * std::abs(keq::response(band, 0.0, probe, fs));
        EXPECT_NEAR(amplitude(x, 0, probe, fs, 4800), expected, 1e-3) << "type " << cutType;
    }
}

TEST(Engine, TypeChangeSnapsWhileFrequencyGlidesInTheLogDomain)
{
    const double fs = 48000.0;
    Runner r(fs);
    keq::Band band = makeBand(0, 1000.0f, 6.0f, 1.0f, 1, 0);
    r.silence(band, 0.1);
    band.freq = 4000.0f;
    r.silence(band, 0.03); // 90 chunks of 16: one time constant
    EXPECT_NEAR(std::log(r.st.curFreq / 4000.0), -std::log(4.0) * std::exp(-1.0), 2e-3);
    r.silence(band, 1.0);
    EXPECT_EQ(r.st.curFreq, 4000.0); // arrived exactly, no more designs

    band.type = 1;
    band.freq = 300.0f;
    r.silence(band, 16.0 / fs);
    EXPECT_EQ(r.st.curFreq, 300.0);
}

TEST(Engine, DynamicsMoveTheGainByUpToTheRange)
{
    struct Dyn
    {
        const char* what;
        double amp;
        float range;
        int type;
        double expected;
    };
    const Dyn dyn[] = {
        {"loud downward", 0.5, -6.0f, 0, -6.0}, // 9 dB over the −24 dB threshold: 0.6·15 > 6
        {"loud upward", 0.5, 4.0f, 2, 4.0},
        {"quiet", 0.001, -6.0f, 0, 0.0},
        {"cut never moves", 0.5, -6.0f, 3, 0.0},
    };
    for (const auto& d : dyn)
    {
        SCOPED_TRACE(d.what);
        keq::Band band = makeBand(d.type, 1000.0f, 0.0f, 1.0f, 1, 1);
        band.dyn = true;
        band.thr = -24.0f;
        band.range = d.range;
        Runner r(48000.0);
        Frames x = sine(1000.0, d.amp, 48000.0, 48000);
        r.run(band, x, 2);
        EXPECT_NEAR(r.published.load(), d.expected, 1e-6);
    }
}

// The detector's law as the band states it: nothing up to 3 dB under the
// threshold, a soft knee into 0.6 dB per dB from 3 dB over it, never past the
// range.
double kneeLaw(double level, double thr, double range)
{
    const double E = 10.0 * std::log10(level + 1e-24) - thr;
    const double k = E > 3.0 ? E : (E > -3.0 ? (E + 3.0) * (E + 3.0) / 12.0 : 0.0);
    const double sign = range > 0.0 ? 1.0 : (range < 0.0 ? -1.0 : 0.0);
    return sign * std::min(std::abs(range), 0.6 * k);
}

// Levels under and over the knee's edges take the law's answer without its
// logarithm: at those edges, a few ulps either side of them and of the
// knee's own corners, and over a sweep of levels, the gain a design asks for
// is bit for bit the one the law gives, settled or designed in full.
TEST(Engine, TheKneeGivesWhatItsLawGivesAtAndAroundItsEdges)
{
    struct Knee
    {
        float thr, range;
        bool isAuto;
        float autoAmt;
        int trig;
    };
    const Knee knees[] = {
        {-24.0f, -6.0f, false, 1.0f, keq::trigger::own},
        {-24.0f, 6.0f, false, 1.0f, keq::trigger::own},
        {-60.0f, -24.0f, false, 1.0f, keq::trigger::own},
        {0.0f, 24.0f, false, 1.0f, keq::trigger::own},
        {-3.5f, -0.5f, false, 1.0f, keq::trigger::own},
        {-40.0f, 1.7f, false, 1.0f, keq::trigger::own},
        {-30.0f, -9.0f, true, 0.6f, keq::trigger::own},
        {-30.0f, 9.0f, true, 1.5f, keq::trigger::sidechain},
        {-30.0f, 0.0f, false, 1.0f, keq::trigger::own},
        {-30.0f, -9.0f, true, 0.0f, keq::trigger::own},
        {-12.0f, -18.0f, false, 1.0f, keq::trigger::sidechain},
    };
    for (const auto& knee : knees)
        for (int shape : {0, 2})
        {
            SCOPED_TRACE("thr " + std::to_string(knee.thr) + " range " + std::to_string(knee.range) +
                         " auto " + std::to_string(knee.isAuto ? knee.autoAmt : 1.0f) + " shape " +
                         std::to_string(shape));
            keq::Band band = makeBand(0, 1000.0f, 2.0f, 1.0f, 1, shape);
            band.dyn = true;
            band.thr = knee.thr;
            band.range = knee.range;
            band.isAuto = knee.isAuto;
            band.trig = knee.trig;
            Runner r(48000.0);
            r.settings.autoAmt = knee.autoAmt;
            r.silence(band, 0.1);
            const double a = knee.isAuto ? (double) knee.autoAmt : 1.0;
            const double R = a * knee.range;

            std::vector<double> levels = {0.0, 1e-24, 1e-300, 5e-324};
            auto around = [&](double level)
            {
                double below = level, above = level;
                for (int i = 0; i < 4; ++i)
                {
                    below = std::nextafter(below, 0.0);
                    above = std::nextafter(above, 1e300);
                    levels.push_back(below);
                    levels.push_back(above);
                }
                levels.push_back(level);
            };
            const auto& c = r.st.knee;
            if (R != 0.0)
            {
                // where the design stops taking the logarithm
                ASSERT_TRUE(std::isfinite(c.quietBelow) && std::isfinite(c.fullAbove));
                around(c.quietBelow - 1e-24);
                around(c.quietBelow);
                around(c.fullAbove - 1e-24);
                around(c.fullAbove);
            }
            // the knee's corners and where 0.6 dB per dB reaches the range
            for (double e : {-3.0, 3.0, std::abs(R) / 0.6})
                around(std::pow(10.0, (knee.thr + e) / 10.0) - 1e-24);
            for (int i = 0; i <= 400; ++i)
                levels.push_back(std::pow(10.0, -12.0 + i * 0.03));

            // a dynamic bell settles but for its gain; a steep one never does
            const keq::Engine::BandState base = r.st;
            ASSERT_EQ(base.cache.settled, shape == 0);
            for (double level : levels)
                for (bool full : {false, true})
                {
                    r.st = base;
                    r.st.level = level;
                    r.st.cache.settled = base.cache.settled && !full;
                    r.engine.prepareBand(r.st, band, r.settings, 16, r.published);
                    const double D = kneeLaw(level, knee.thr, R);
                    const double T = D + a * band.gain;
                    ASSERT_EQ(r.st.gainM1Target, std::pow(10.0, T / 20.0) - 1.0)
                        << "level " << level << (full ? " in full" : " settled");
                    const float shown = r.published.load();
                    ASSERT_EQ(shown, (float) D) << "level " << level;
                    ASSERT_EQ(std::signbit(shown), std::signbit(D)) << "level " << level;
                }
        }
}

// The detector and the gain it steers in every fast form against the frame
// reference, over silence, a rise through the whole knee, loud noise and a
// fall: ranges down, up and zero, the shortest and longest attack and
// release, auto bands and their amount moving, a threshold moving, on the
// band kinds that read their band signal differently, at several rates.
TEST(Engine, DynamicsGiveWhatSingleFramesGiveThroughTheKnee)
{
    struct Dyn
    {
        float thr, range, att, rel;
        bool isAuto;
        float autoAmt;
        bool sat;
    };
    const Dyn dyns[] = {
        {-30.0f, -9.0f, 10.0f, 150.0f, false, 1.0f, false}, {-30.0f, 9.0f, 10.0f, 150.0f, false, 1.0f, true},
        {-30.0f, 0.0f, 10.0f, 150.0f, false, 1.0f, false},  {-60.0f, -24.0f, 0.5f, 10.0f, false, 1.0f, false},
        {0.0f, 24.0f, 200.0f, 1000.0f, false, 1.0f, false}, {-45.0f, -3.0f, 0.01f, 0.1f, false, 1.0f, false},
        {-20.0f, -12.0f, 5.0f, 80.0f, true, 0.6f, false},   {-20.0f, 6.0f, 5.0f, 80.0f, true, 1.5f, true},
        {-20.0f, -6.0f, 5.0f, 80.0f, true, 0.0f, false},
    };
    const keq::Band kinds[] = {makeBand(0, 900.0f, 4.0f, 1.5f, 1, 0), makeBand(0, 2500.0f, -3.0f, 0.8f, 1, 2),
                               makeBand(1, 150.0f, 3.0f, 1.0f, 1, 1),
                               makeBand(2, 5000.0f, -2.0f, 1.0f, 1, 1)};

    // silence (the level stays exactly 0), then noise rising by 100 dB, held
    // loud, then falling away
    const size_t length = 14000;
    Frames input = noise(length, 5);
    for (size_t i = 0; i < length; ++i)
    {
        double gain = 0.0;
        if (i >= 9000)
            gain = std::pow(10.0, -4.0 * (double) (i - 9000) / 5000.0);
        else if (i >= 6000)
            gain = 1.0;
        else if (i >= 1500)
            gain = std::pow(10.0, -5.0 + 5.0 * (double) (i - 1500) / 4500.0);
        input[i] = {input[i][0] * gain, input[i][1] * gain};
    }
    using Mode = Runner::Mode;
    for (double fs : rates)
        for (const auto& d : dyns)
            for (auto band : kinds)
                for (int channels : {1, 2})
                {
                    SCOPED_TRACE("fs " + std::to_string(fs) + " thr " + std::to_string(d.thr) + " range " +
                                 std::to_string(d.range) + " att " + std::to_string(d.att) + " rel " +
                                 std::to_string(d.rel) + " auto " + std::to_string(d.isAuto) + " type " +
                                 std::to_string(band.type) + " shape " + std::to_string(band.shape) +
                                 " channels " + std::to_string(channels));
                    band.dyn = true;
                    band.thr = d.thr;
                    band.range = d.range;
                    band.att = d.att;
                    band.rel = d.rel;
                    band.isAuto = d.isAuto;
                    band.sat = d.sat;
                    keq::Band lower = band;
                    lower.thr -= 7.0f;
                    // stretches off the chunk and run boundaries; the auto
                    // amount moves with the second
                    struct Stretch
                    {
                        const keq::Band* band;
                        size_t to;
                        float autoAmt;
                    };
                    const Stretch script[] = {{&band, 4003, d.autoAmt},
                                              {&band, 7777, d.autoAmt * 0.5f},
                                              {&lower, length, d.autoAmt}};
                    auto play = [&](Runner& r, Frames& x, Mode mode)
                    {
                        size_t from = 0;
                        for (const auto& s : script)
                        {
                            r.settings.autoAmt = s.autoAmt;
                            r.run(*s.band, x, channels, mode, from, s.to);
                            from = s.to;
                        }
                    };
                    Frames reference = input;
                    Runner single(fs, 0.0625);
                    play(single, reference, Mode::perFrame);
                    for (const auto& form : testsupport::fastForms())
                        for (Mode mode : {Mode::chunk, Mode::run})
                        {
                            Frames x = input;
                            Runner r(fs, 0.0625, form.lanes);
                            play(r, x, mode);
                            ASSERT_TRUE(testsupport::matchesReference(form, x, reference))
                                << (mode == Mode::run ? "runs" : "chunks");
                            if (form.exact)
                                EXPECT_EQ(r.st.level, single.st.level);
                            else
                                EXPECT_NEAR(r.st.level, single.st.level, 1e-12 * single.st.level);
                            EXPECT_TRUE(testsupport::publishesAsReference(form, r.published.load(),
                                                                          single.published.load()));
                        }
                }
}

// A coloured bell with its own detector, settled and faded in, in runs long
// and short: where a run is long enough the fused lanes take the bell's
// pass, the detector, every chunk's design and the gain ramp over the whole
// run at once; the rest chunk by chunk. Both within the fused forms'
// tolerance, the others bit for bit. The level wanders through the knee, and
// a quiet stretch lets the gain glide back.
TEST(Engine, SettledDynamicBellsInLongRunsGiveWhatSingleFramesGive)
{
    const double fs = 48000.0;
    const size_t settle = 48000, length = settle + 30000;
    Frames input = noise(length, 21);
    for (size_t i = 0; i < length; ++i)
    {
        const double t = (double) i / fs;
        const double gain = i > settle + 12000 && i < settle + 16000 ? 1e-3 : 0.2 + 0.15 * std::sin(9.0 * t);
        input[i] = {input[i][0] * gain, input[i][1] * gain};
    }
    for (int harmonics : {keq::harmonics::folded, keq::harmonics::clean})
        for (float range : {-9.0f, 6.0f})
            for (const std::vector<int>& runs :
                 {std::vector<int>{512}, std::vector<int>{128, 512, 256, 37, 160}})
            {
                SCOPED_TRACE("range " + std::to_string(range) + ", " + std::to_string(runs.size()) +
                             " run lengths, harmonics " + std::to_string(harmonics));
                keq::Band band = makeBand(0, 1200.0f, 4.0f, 1.2f, 1, 0);
                band.harmonics = harmonics;
                band.dyn = true;
                band.thr = -24.0f;
                band.range = range;
                band.att = 5.0f;
                band.rel = 80.0f;
                expectFastFormsGiveSingleFrames({{band, length}}, input, 2, fs, 0.0625, runs);
            }
}

TEST(Engine, HarmonicWeightsFollowCharacterDriveAndNyquist)
{
    struct Sat
    {
        int satType;
        float drive, freq;
        int type;
        std::array<double, 4> h;
    };
    const Sat sats[] = {
        {0, 100.0f, 500.0f, 0, {0.6, 0.15, 0.21, 0.0}},
        {1, 50.0f, 500.0f, 0, {0.045, 0.3, 0.0, 0.09}},
        {2, 100.0f, 500.0f, 1, {0.42, 0.36, 0.09, 0.06}},
        {9, 100.0f, 500.0f, 0, {0.42, 0.36, 0.09, 0.06}}, // character clamped to Caldo
        {0, 250.0f, 500.0f, 0, {0.6, 0.15, 0.21, 0.0}},   // drive clamped to 100
        {0, 100.0f, 9000.0f, 0, {0.6, 0.0, 0.0, 0.0}},    // 3 × 9 kHz lies past 0.45·fs
        {0, 100.0f, 6000.0f, 2, {0.6, 0.0, 0.0, 0.0}},    // high shelf: referred to 1.5 × 6 kHz
        {0, 100.0f, 10200.0f, 0, {0.3, 0.0, 0.0, 0.0}},   // 2 × 10.2 kHz halfway through the fade
    };
    for (const auto& s : sats)
    {
        keq::Band band = makeBand(s.type, s.freq, 3.0f, 1.0f, 1, 0);
        band.sat = true;
        band.drive = s.drive;
        band.satType = s.satType;
        Runner r(48000.0);
        r.silence(band, 16.0 / 48000.0);
        for (int k = 0; k < 4; ++k)
            EXPECT_NEAR(r.st.h[k], s.h[(size_t) k], 1e-12) << "sat " << s.satType << " h" << k + 2;
    }
}

TEST(Engine, SaturationAddsHarmonicsOnlyWhenOn)
{
    const double fs = 48000.0;
    for (bool sat : {false, true})
    {
        keq::Band band = makeBand(0, 500.0f, 6.0f, 1.0f, 1, 0);
        band.sat = sat;
        band.drive = 100.0f;
        Runner r(fs);
        Frames x = sine(500.0, 0.5, fs, 24000);
        r.run(band, x, 2);
        const double h2 = amplitude(x, 0, 1000.0, fs, 4800);
        if (sat)
            EXPECT_GT(h2, 0.05);
        else
            EXPECT_LT(h2, 1e-4);
    }
}
} // namespace
