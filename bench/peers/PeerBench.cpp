// CPU cost of our processor next to peer equalisers from Debian, on the same
// stereo 48 kHz noise, at 512-, 64- and 16-sample blocks. Each pass runs every
// contender over the whole signal once, the order rotating from pass to pass
// so that clock changes and other load on the machine fall on all of them
// alike; the clock is read once per contender and pass (a read costs about as
// much as a small block). The ratios to the LSP bells are medians of the
// ratios within each pass.
//
//   kesso_peer_bench [--seconds N] [--passes P] [--folded]
//   kesso_peer_bench --count airwindows|steep48|dynamic BLOCK BLOCKS [plain|wide|fused|fused512]
//
// --count runs only our processor, set up as for the timing, over BLOCKS
// blocks of BLOCK samples and exits: a fixed amount of work for an
// instruction counter (run it twice with different BLOCKS and take the
// difference, so the set-up and warm-up drop out).

#include "PeerSetup.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <random>
#include <utility>
#include <vector>

namespace
{
constexpr double rate = 48000.0;
constexpr int block = 512;

double cpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return (double) t.tv_sec + 1e-9 * (double) t.tv_nsec;
}

constexpr int blockSizes[] = {512, 64, 16};
constexpr int numSizes = (int) (sizeof(blockSizes) / sizeof(blockSizes[0]));

struct Contender
{
    juce::String name;
    juce::AudioProcessor* proc = nullptr;
    bool reference = false; // the LSP bells the ratios are taken to
    juce::AudioBuffer<float> work;
    std::vector<double> passCpu[numSizes]; // CPU seconds of each pass, per block size
};

void runBlock(Contender& c, const juce::AudioBuffer<float>& source, int start, int n)
{
    c.work.setSize(c.work.getNumChannels(), n, false, false, true);
    c.work.clear();
    for (int ch = 0; ch < 2; ++ch)
        c.work.copyFrom(ch, 0, source, ch, start, n);
    juce::MidiBuffer midi;
    c.proc->processBlock(c.work, midi);
}

// The whole signal through a contender in place, in blocks of `blockSize`
// samples; returns the CPU seconds it took. `signal` holds the noise in its
// first two channels and silence in the rest (sidechains, spare outputs).
double timedPass(Contender& c, juce::AudioBuffer<float>& signal, int blockSize)
{
    const int channels = signal.getNumChannels(), total = signal.getNumSamples();
    std::vector<float*> at((size_t) channels);
    juce::MidiBuffer midi;
    const double t0 = cpuSeconds();
    for (int start = 0; start < total; start += blockSize)
    {
        for (int ch = 0; ch < channels; ++ch)
            at[(size_t) ch] = signal.getWritePointer(ch, start);
        juce::AudioBuffer<float> view(at.data(), channels, std::min(blockSize, total - start));
        c.proc->processBlock(view, midi);
    }
    return cpuSeconds() - t0;
}

// Gain in dB of a contender for a steady sine at f, measured after it settles.
double sineGainDb(Contender& c, double f)
{
    const int n = (int) rate;
    juce::AudioBuffer<float> sine(2, n);
    for (int i = 0; i < n; ++i)
    {
        const float v = 0.1f * (float) std::sin(2.0 * juce::MathConstants<double>::pi * f * i / rate);
        sine.setSample(0, i, v);
        sine.setSample(1, i, v);
    }
    double inSq = 0.0, outSq = 0.0;
    for (int start = 0; start + block <= n; start += block)
    {
        runBlock(c, sine, start, block);
        if (start >= n / 2)
            for (int i = 0; i < block; ++i)
            {
                inSq += (double) sine.getSample(0, start + i) * sine.getSample(0, start + i);
                outSq += (double) c.work.getSample(0, i) * c.work.getSample(0, i);
            }
    }
    return 10.0 * std::log10(outSq / inSq);
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

int argument(int argc, char** argv, const char* name, int fallback)
{
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], name) == 0)
            return std::max(1, std::atoi(argv[i + 1]));
    return fallback;
}
} // namespace

// Our processor alone over a fixed number of blocks of the noise (see --count).
int countOurs(int argc, char** argv)
{
    const juce::String kind = argc > 2 ? argv[2] : "";
    const int blockSize = argc > 3 ? std::clamp(std::atoi(argv[3]), 1, 4096) : block;
    const int blocks = argc > 4 ? std::max(0, std::atoi(argv[4])) : 100;
    const auto ours = kind == "steep48"   ? peers::OurBells::steep48
                      : kind == "dynamic" ? peers::OurBells::dynamic
                                          : peers::OurBells::airwindows;
    auto p = peers::makeOurs(rate, blockSize, ours);
    // the engine's lanes, where asked for (an instruction counter may hide
    // some of the processor's instructions from the program)
    const juce::String lanes = argc > 5 ? argv[5] : "";
    if (lanes.isNotEmpty())
    {
        p->useLanes(lanes == "plain"   ? keq::LaneChoice::plain
                    : lanes == "wide"  ? keq::LaneChoice::wide
                    : lanes == "fused" ? keq::LaneChoice::fused
                                       : keq::LaneChoice::fused512);
        p->prepareToPlay(rate, blockSize);
    }
    const char* const laneNames[] = {"plain", "wide", "fused", "fused512"};
    juce::MessageManager::getInstance()->runDispatchLoopUntil(50);
    // One second of noise, block after block and round again, each block
    // copied first, so that the work per block does not grow with BLOCKS.
    const int length = (int) rate / blockSize * blockSize;
    juce::AudioBuffer<float> noise(2, length);
    std::mt19937 rng(2024);
    std::normal_distribution<float> gauss(0.0f, 0.125f);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < length; ++i)
            noise.setSample(ch, i, juce::jlimit(-1.0f, 1.0f, gauss(rng)));
    Contender c{kind, p.get(), false, {}, {}};
    c.work.setSize(std::max({2, p->getTotalNumInputChannels(), p->getTotalNumOutputChannels()}), blockSize);
    for (int b = 0; b < blocks; ++b)
        runBlock(c, noise, b * blockSize % length, blockSize);
    std::printf("%s: %d blocks of %d samples on %s lanes, last sample %g\n", kind.toRawUTF8(), blocks,
                blockSize, laneNames[(int) p->lanes()], (double) c.work.getSample(0, blockSize - 1));
    return 0;
}

int main(int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juceInit;
    if (argc > 1 && std::strcmp(argv[1], "--count") == 0)
        return countOurs(argc, argv);
    const int seconds = argument(argc, argv, "--seconds", 20);
    const int passes = argument(argc, argv, "--passes", 7);
    // --folded: our bands on the folded generator (and so the folded colour),
    // as sessions saved before the clean one was there play
    bool folded = false;
    for (int i = 1; i < argc; ++i)
        folded = folded || std::strcmp(argv[i], "--folded") == 0;

    const int total = (int) rate * seconds;
    juce::AudioBuffer<float> noise(2, total);
    std::mt19937 rng(2024);
    std::normal_distribution<float> gauss(0.0f, 0.125f); // about -18 dBFS RMS
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < total; ++i)
            noise.setSample(ch, i, juce::jlimit(-1.0f, 1.0f, gauss(rng)));

    const std::pair<peers::OurBells, const char*> ourKinds[] = {
        {peers::OurBells::airwindows, "Kesso-Morvane EQ, 8 Airwindows bells"},
        {peers::OurBells::steep48, "Kesso-Morvane EQ, 8 steep bells 48 dB/oct"},
        {peers::OurBells::dynamic, "Kesso-Morvane EQ, 8 Airwindows bells, dynamics"}};
    std::vector<std::unique_ptr<EQProcessor>> ours;
    std::vector<Contender> contenders;
    for (const auto& [kind, name] : ourKinds)
    {
        ours.push_back(peers::makeOurs(rate, block, kind));
        if (folded)
            for (int b = 0; b < keq::numBands; ++b)
                ours.back()->harmonics.set(b, keq::harmonics::folded);
        contenders.push_back({name, ours.back().get(), false, {}, {}});
    }

    juce::String error;
    auto lsp = peers::loadLv2("http://lsp-plug.in/plugins/lv2/para_equalizer_x16_stereo", rate, block, error);
    if (lsp != nullptr && peers::setUpLsp(*lsp, error))
        contenders.push_back({"LSP Parametric Equalizer x16 Stereo (8 bells, IIR)", lsp.get(), true, {}, {}});
    else
        std::fprintf(stderr, "skipping LSP: %s\n", error.toRawUTF8());

    auto fil4 = peers::loadLv2("http://gareus.org/oss/lv2/fil4#stereo", rate, block, error);
    if (fil4 != nullptr && peers::setUpFil4(*fil4, error))
        contenders.push_back({"x42 fil4 stereo (8 sections)", fil4.get(), false, {}, {}});
    else
        std::fprintf(stderr, "skipping fil4: %s\n", error.toRawUTF8());

    int channels = 2;
    for (auto& c : contenders)
    {
        channels =
            std::max({c.proc->getTotalNumInputChannels(), c.proc->getTotalNumOutputChannels(), channels});
        for (auto& cpu : c.passCpu)
            cpu.assign((size_t) passes, 0.0);
    }
    for (auto& c : contenders)
        c.work.setSize(channels, block);
    // Let parameter changes reach the plug-ins before anything is measured.
    juce::MessageManager::getInstance()->runDispatchLoopUntil(50);

    // Warm-up: caches, lazy allocations, the first coefficient designs.
    for (auto& c : contenders)
        for (int start = 0; start + block <= (int) rate; start += block)
            runBlock(c, noise, start, block);

    std::printf("Settings check: gain in dB for sines (the eight bands aim at +4.0 at 60 Hz, -4.0 at 1 kHz, "
                "-3.0 at 14 kHz, before the neighbours' overlap)\n");
    std::printf("  %-52s %9s %9s %9s\n", "", "60 Hz", "1 kHz", "14 kHz");
    for (auto& c : contenders)
        std::printf("  %-52s %+9.2f %+9.2f %+9.2f\n", c.name.toRawUTF8(), sineGainDb(c, 60.0),
                    sineGainDb(c, 1000.0), sineGainDb(c, 14000.0));

    juce::AudioBuffer<float> signal(channels, total);
    int turn = 0;
    for (int pass = 0; pass < passes; ++pass)
        for (int size = 0; size < numSizes; ++size, ++turn)
            for (size_t k = 0; k < contenders.size(); ++k)
            {
                auto& c = contenders[(k + (size_t) turn) % contenders.size()];
                signal.clear();
                for (int ch = 0; ch < 2; ++ch)
                    signal.copyFrom(ch, 0, noise, ch, 0, total);
                c.passCpu[size][(size_t) pass] = timedPass(c, signal, blockSizes[size]);
            }

    const Contender* lspC = nullptr;
    for (auto& c : contenders)
        if (c.reference)
            lspC = &c;
    const double minutes = seconds / 60.0;
    for (int size = 0; size < numSizes; ++size)
    {
        std::printf("\n%d s of stereo noise at 48 kHz in %d-sample blocks, %d passes (median pass; CPU "
                    "seconds per minute of audio)\n",
                    seconds, blockSizes[size], passes);
        std::printf("  %-52s %12s %12s %10s\n", "", "CPU s/min", "best pass", "/ LSP");
        for (auto& c : contenders)
        {
            const auto& cpu = c.passCpu[size];
            juce::String ratio = "-";
            if (lspC != nullptr && &c != lspC)
            {
                std::vector<double> ratios;
                for (size_t p = 0; p < cpu.size(); ++p)
                    ratios.push_back(cpu[p] / lspC->passCpu[size][p]);
                ratio = juce::String(median(ratios), 2);
            }
            std::printf("  %-52s %12.4f %12.4f %10s\n", c.name.toRawUTF8(), median(cpu) / minutes,
                        *std::min_element(cpu.begin(), cpu.end()) / minutes, ratio.toRawUTF8());
        }
    }

    lsp.reset();
    fil4.reset();
    ours.clear();
    peers::shutdown();
    return 0;
}
