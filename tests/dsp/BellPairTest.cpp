#include "dsp/Maths.h"
#include "dsp/engine/Engine.h"

#include "support/DspBands.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

// Two Airwindows bells in one pass (Engine::processRunPair) against the
// frame reference: each band designed per chunk and run frame by frame, one
// band after the other, retired where the audio path retires it.

namespace
{
using testsupport::makeBand;
using Frames = std::vector<std::array<double, 2>>;

struct LaneChoice
{
    explicit LaneChoice(bool wide) { keq::Engine::wideLanes = saved && wide; }
    ~LaneChoice() { keq::Engine::wideLanes = saved; }
    const bool saved = keq::Engine::wideLanes;
};

// Two neighbouring stereo bands driven block by block.
struct Pair
{
    Pair(double fs, double colourAmount) : colour(colourAmount)
    {
        engine.fs = fs;
        kFade = testsupport::fadeCoefficient(fs);
        kGain = testsupport::gainCoefficient(fs);
        for (auto& s : st)
            keq::Engine::resetState(s);
    }

    static void retire(keq::Engine::BandState& s, std::atomic<float>& published)
    {
        if (s.active && s.fadeTarget < 0.5 && s.fade < 1e-4)
        {
            s.active = false;
            published.store(0.0f);
        }
    }

    // The reference: per band, a design per chunk and then its frames one by one.
    void reference(const keq::Band (&bands)[2], double (*x)[2], int n)
    {
        for (int b = 0; b < 2; ++b)
            for (int c0 = 0; c0 < n; c0 += keq::Engine::maxChunk)
            {
                const int len = std::min(keq::Engine::maxChunk, n - c0);
                if (!st[b].active && !bands[b].on)
                {
                    st[b].fadeTarget = 0.0;
                    continue;
                }
                engine.prepareBand(st[b], bands[b], settings, len, published[b]);
                for (int i = c0; i < c0 + len; ++i)
                    engine.processBand(st[b], bands[b], x[i], 2, kFade, kGain, colour);
                retire(st[b], published[b]);
            }
    }

    // As the processor runs two neighbours: in one pass where both pair,
    // else one run after the other.
    void paired(const keq::Band (&bands)[2], double (*x)[2], int n)
    {
        if (engine.processRunPair(st[0], bands[0], published[0], st[1], bands[1], published[1], settings, x,
                                  n, kFade, kGain, colour))
        {
            ++pairedBlocks;
            return;
        }
        for (int b = 0; b < 2; ++b)
            for (int done = 0; done < n;)
            {
                done += engine.processRun(st[b], bands[b], settings, x + done, n - done, 2, kFade, kGain,
                                          colour, published[b]);
                retire(st[b], published[b]);
            }
    }

    keq::Engine engine;
    keq::Settings settings;
    keq::Engine::BandState st[2];
    std::atomic<float> published[2];
    double kFade = 0.0, kGain = 0.0, colour = 0.0;
    int pairedBlocks = 0;
};

bool sameBits(const Frames& a, const Frames& b)
{
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(a[0])) == 0;
}

bool sameMemories(const keq::Engine::BandState& a, const keq::Engine::BandState& b)
{
    return std::memcmp(a.mem.bp, b.mem.bp, sizeof(a.mem.bp)) == 0 && a.fade == b.fade &&
           a.gainM1 == b.gainM1 && a.active == b.active;
}

// The same input through the reference and through the pass, block by block.
void runBoth(Pair& ref, Pair& pair, const keq::Band (&bands)[2], const Frames& input, int block,
             Frames& expected, Frames& got)
{
    expected = input;
    got = input;
    for (size_t start = 0; start < input.size(); start += (size_t) block)
    {
        const int n = (int) std::min<size_t>((size_t) block, input.size() - start);
        ref.reference(bands, reinterpret_cast<double(*)[2]>(expected[start].data()), n);
        pair.paired(bands, reinterpret_cast<double(*)[2]>(got[start].data()), n);
    }
}

TEST(BellPair, OnePassGivesExactlyWhatTheFrameReferenceGives)
{
    // a narrow bell and one so wide near fs/4 that loud frames push its
    // coloured opening past the limit of 1
    const keq::Band narrow = makeBand(0, 900.0f, 10.0f, 1.5f, 1, 0);
    auto wideAt = [](double fs) { return makeBand(0, (float) (0.25 * fs), -7.0f, 0.1f, 1, 0); };
    struct Stretch
    {
        const char* what;
        double seconds;
        bool firstOn, secondOn;
        bool moved; // new frequency, gain and Q: both bands glide
        double level;
    };
    // settled, both bands' designs, fades and gains rest for whole runs;
    // switched off, the first band fades out and retires part of the way
    // through a block, then comes back from rest
    const Stretch script[] = {
        {"settling", 0.05, true, true, false, 1.0},       {"settled", 1.0, true, true, false, 1.0},
        {"gliding", 0.05, true, true, true, 1.0},         {"loud", 0.02, true, true, true, 3.0e4},
        {"gliding on", 0.3, true, true, true, 1.0},       {"first off", 0.25, false, true, true, 1.0},
        {"first on again", 0.05, true, true, false, 0.5}, {"second off", 0.03, true, false, false, 1.0},
    };
    for (double fs : {44100.0, 48000.0, 96000.0, 192000.0})
        for (int block : {1, 15, 16, 17, 64, 512})
            for (double colour : {0.0, 0.25})
                for (bool wide : {true, false})
                {
                    SCOPED_TRACE("fs " + std::to_string(fs) + " block " + std::to_string(block) + " colour " +
                                 std::to_string(colour) + (wide ? "" : ", two lanes"));
                    const LaneChoice lanes(wide);
                    Pair ref(fs, colour), pair(fs, colour);
                    std::mt19937 rng(5);
                    std::uniform_real_distribution<double> noise(-1.0, 1.0);
                    for (const auto& s : script)
                    {
                        SCOPED_TRACE(s.what);
                        keq::Band bands[2] = {narrow, wideAt(fs)};
                        if (s.moved)
                            for (auto& b : bands)
                                b.freq *= 0.6f, b.gain = -b.gain, b.q *= 1.4f;
                        bands[0].on = s.firstOn;
                        bands[1].on = s.secondOn;
                        Frames input((size_t) (s.seconds * fs));
                        for (auto& f : input)
                            f = {s.level * noise(rng), s.level * noise(rng)};
                        Frames expected, got;
                        runBoth(ref, pair, bands, input, block, expected, got);
                        ASSERT_TRUE(sameBits(got, expected));
                        for (int b = 0; b < 2; ++b)
                        {
                            ASSERT_TRUE(sameMemories(pair.st[b], ref.st[b])) << "band " << b;
                            EXPECT_EQ(pair.published[b].load(), ref.published[b].load());
                        }
                    }
                    // most blocks took the one pass
                    EXPECT_GT(pair.pairedBlocks, (int) (0.1 * fs / block));
                }
}

// The pass leaves the coloured openings' limit of 1 out only where no
// section of either band in any chunk can reach it: one band just inside the
// bound the engine checks and the other just outside, or both inside, with
// inputs from denormal to 1e30.
TEST(BellPair, OpeningsAroundTheirLimitGiveTheReferenceBits)
{
    const double fs = 48000.0;
    const float freq = 12000.0f; // fs/4, where a section opens widest for its Q
    for (double colour : {0.0625, 0.25})
    {
        const float inside = testsupport::smallestQWhere(
            freq, fs, [&](double k0) { return keq::openingBelowOne(k0, colour); });
        const float outside = std::nextafter(inside, 0.0f);
        const float over =
            testsupport::smallestQWhere(freq, fs, [&](double k0) { return (1 + colour) * k0 < 1; });
        const std::pair<float, float> qs[] = {{inside, inside},
                                              {inside, outside},
                                              {outside, inside},
                                              {inside, 0.9f * over},
                                              {1.5f * over, inside}};
        for (const auto& [qa, qb] : qs)
            for (int block : {17, 64, 512})
                for (bool wide : {true, false})
                {
                    SCOPED_TRACE("colour " + std::to_string(colour) + " Q " + std::to_string(qa) + ", " +
                                 std::to_string(qb) + " block " + std::to_string(block) +
                                 (wide ? "" : ", two lanes"));
                    ASSERT_GE(std::min(qa, qb), 0.05f); // Qs the design takes as they are
                    const LaneChoice lanes(wide);
                    const keq::Band bands[2] = {makeBand(0, freq, 8.0f, qa, 1, 0),
                                                makeBand(0, freq, -5.0f, qb, 1, 0)};
                    Pair ref(fs, colour), pair(fs, colour);
                    Frames input;
                    for (int i = 0; i < 6000; ++i)
                    {
                        const double level = i < 1000   ? 1.0
                                             : i < 3000 ? 1e30
                                             : i < 4000 ? 4.9e-324 * (i % 97)
                                                        : 0.0;
                        input.push_back({level * std::sin(0.37 * i * i), -level * std::sin(0.19 * i * i)});
                    }
                    Frames expected, got;
                    runBoth(ref, pair, bands, input, block, expected, got);
                    ASSERT_TRUE(sameBits(got, expected));
                    for (int b = 0; b < 2; ++b)
                        ASSERT_TRUE(sameMemories(pair.st[b], ref.st[b])) << "band " << b;
                    EXPECT_GT(pair.pairedBlocks, 0);
                }
    }
}

TEST(BellPair, OnlyPlainAirwindowsBellsPairAndOthersAreLeftUntouched)
{
    const keq::Band bell = makeBand(0, 1200.0f, 6.0f, 1.0f, 1, 0);
    auto with = [&](auto change)
    {
        keq::Band b = bell;
        change(b);
        return b;
    };
    const std::pair<const char*, keq::Band> others[] = {
        {"steep bell", with([](keq::Band& b) { b.shape = 2; })},
        {"shelf", with([](keq::Band& b) { b.type = keq::bandType::lowShelf; })},
        {"dynamics", with([](keq::Band& b) { b.dyn = true; })},
        {"saturation", with([](keq::Band& b) { b.sat = true; })},
        {"switched off", with([](keq::Band& b) { b.on = false; })},
        {"new shape not yet designed", with([](keq::Band& b) { b.shape = 1; })},
    };
    for (const auto& [what, other] : others)
    {
        SCOPED_TRACE(what);
        Pair pair(48000.0, 0.0625);
        Frames x(4096);
        std::mt19937 rng(3);
        std::uniform_real_distribution<double> noise(-1.0, 1.0);
        for (auto& f : x)
            f = {noise(rng), noise(rng)};
        // both designed once, the second as the band it will be asked as
        // (for the shape change, as the plain bell it was)
        const keq::Band designedAs = std::string(what) == "new shape not yet designed" ? bell : other;
        const keq::Band first[2] = {bell, designedAs};
        pair.paired(first, reinterpret_cast<double(*)[2]>(x[0].data()), 2048);
        const auto before = pair.st[1];
        const Frames frames = x;
        const keq::Band bands[2] = {bell, other};
        EXPECT_FALSE(pair.engine.processRunPair(
            pair.st[0], bands[0], pair.published[0], pair.st[1], bands[1], pair.published[1], pair.settings,
            reinterpret_cast<double(*)[2]>(x[2048].data()), 2048, pair.kFade, pair.kGain, pair.colour));
        EXPECT_TRUE(sameBits(x, frames));
        EXPECT_TRUE(sameMemories(pair.st[1], before));
    }
}
} // namespace
