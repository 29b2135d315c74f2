// CPU cost of our processor next to two peer equalisers from Debian, on the
// same 60 s of stereo 48 kHz noise in 512-sample blocks. The contenders take
// turns one second of audio at a time (in rotating order) so that clock
// changes and other load on the machine fall on all of them alike.
//
//   kesso_peer_bench [--seconds N] [--passes P]

#include "PeerSetup.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <random>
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

struct Contender
{
    juce::String name;
    juce::AudioProcessor* proc = nullptr;
    juce::AudioBuffer<float> work;
    std::vector<double> passCpu; // CPU seconds of each pass
};

void runBlock(Contender& c, const juce::AudioBuffer<float>& source, int start, int n, double* cpu)
{
    c.work.setSize(c.work.getNumChannels(), n, false, false, true);
    c.work.clear();
    for (int ch = 0; ch < 2; ++ch)
        c.work.copyFrom(ch, 0, source, ch, start, n);
    juce::MidiBuffer midi;
    const double t0 = cpuSeconds();
    c.proc->processBlock(c.work, midi);
    if (cpu != nullptr)
        *cpu += cpuSeconds() - t0;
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
        runBlock(c, sine, start, block, nullptr);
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

int main(int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juceInit;
    const int seconds = argument(argc, argv, "--seconds", 60);
    const int passes = argument(argc, argv, "--passes", 3);

    const int total = (int) rate * seconds;
    juce::AudioBuffer<float> noise(2, total);
    std::mt19937 rng(2024);
    std::normal_distribution<float> gauss(0.0f, 0.125f); // about -18 dBFS RMS
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < total; ++i)
            noise.setSample(ch, i, juce::jlimit(-1.0f, 1.0f, gauss(rng)));

    auto ours = peers::makeOurs(rate, block);
    std::vector<Contender> contenders;
    contenders.push_back({"Kesso-Morvane EQ (EQProcessor, 8 Airwindows bells)", ours.get(), {}, {}});

    juce::String error;
    auto lsp = peers::loadLv2("http://lsp-plug.in/plugins/lv2/para_equalizer_x16_stereo", rate, block, error);
    if (lsp != nullptr && peers::setUpLsp(*lsp, error))
        contenders.push_back({"LSP Parametric Equalizer x16 Stereo (8 bells, IIR)", lsp.get(), {}, {}});
    else
        std::fprintf(stderr, "skipping LSP: %s\n", error.toRawUTF8());

    auto fil4 = peers::loadLv2("http://gareus.org/oss/lv2/fil4#stereo", rate, block, error);
    if (fil4 != nullptr && peers::setUpFil4(*fil4, error))
        contenders.push_back({"x42 fil4 stereo (8 sections)", fil4.get(), {}, {}});
    else
        std::fprintf(stderr, "skipping fil4: %s\n", error.toRawUTF8());

    for (auto& c : contenders)
    {
        const int channels =
            std::max({c.proc->getTotalNumInputChannels(), c.proc->getTotalNumOutputChannels(), 2});
        c.work.setSize(channels, block);
        c.passCpu.assign((size_t) passes, 0.0);
    }
    // Let parameter changes reach the plug-ins before anything is measured.
    juce::MessageManager::getInstance()->runDispatchLoopUntil(50);

    // Warm-up: caches, lazy allocations, the first coefficient designs.
    for (auto& c : contenders)
        for (int start = 0; start + block <= (int) rate; start += block)
            runBlock(c, noise, start, block, nullptr);

    std::printf("Settings check: gain in dB for sines (the eight bands aim at +4.0 at 60 Hz, -4.0 at 1 kHz, "
                "-3.0 at 14 kHz, before the neighbours' overlap)\n");
    std::printf("  %-52s %9s %9s %9s\n", "", "60 Hz", "1 kHz", "14 kHz");
    for (auto& c : contenders)
        std::printf("  %-52s %+9.2f %+9.2f %+9.2f\n", c.name.toRawUTF8(), sineGainDb(c, 60.0),
                    sineGainDb(c, 1000.0), sineGainDb(c, 14000.0));

    const int chunk = (int) rate / block * block; // about one second of whole blocks
    int turn = 0;
    for (int pass = 0; pass < passes; ++pass)
        for (int from = 0; from < total; from += chunk, ++turn)
        {
            const int to = std::min(total, from + chunk);
            for (size_t k = 0; k < contenders.size(); ++k)
            {
                auto& c = contenders[(k + (size_t) turn) % contenders.size()];
                for (int start = from; start < to; start += block)
                    runBlock(c, noise, start, std::min(block, to - start), &c.passCpu[(size_t) pass]);
            }
        }

    const double minutes = seconds / 60.0;
    const double oursCpu = median(contenders[0].passCpu) / minutes;
    std::printf("\n%d s of stereo noise at 48 kHz in %d-sample blocks, %d passes, contenders alternating "
                "every second of audio (median pass; CPU seconds per minute of audio)\n",
                seconds, block, passes);
    std::printf("  %-52s %12s %12s %14s\n", "", "CPU s/min", "best pass", "ours / theirs");
    for (auto& c : contenders)
    {
        const double cpu = median(c.passCpu) / minutes;
        const double best = *std::min_element(c.passCpu.begin(), c.passCpu.end()) / minutes;
        std::printf("  %-52s %12.4f %12.4f %14s\n", c.name.toRawUTF8(), cpu, best,
                    &c == &contenders[0] ? "-" : juce::String(oursCpu / cpu, 2).toRawUTF8());
    }

    lsp.reset();
    fil4.reset();
    peers::shutdown();
    return 0;
}
