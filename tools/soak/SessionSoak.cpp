#include "SessionSoak.h"

#include "AllocationCounter.h"
#include "SoakSupport.h"

#include "editor/EQEditor.h"
#include "presets/PresetFiles.h"

#include <algorithm>
#include <atomic>
#include <functional>
#include <thread>
#include <vector>

namespace soak
{
namespace
{
constexpr double fs = 48000.0;
constexpr int maxBlock = 4096;
constexpr int automationStep = 32;

// What one block of the automated run met: where it sat, its settings and
// the loudest sample it put out.
struct BlockRecord
{
    int64_t start = 0;
    int n = 0;
    float peak = 0.0f;
    std::vector<float> values;
};

// The message thread's work, run from its own dispatch loop as in a host.
struct Ticker : juce::Timer
{
    std::function<void()> step;
    void timerCallback() override { step(); }
};

juce::Array<juce::MemoryBlock> fixtureBlobs()
{
    juce::Array<juce::MemoryBlock> blobs;
    for (const auto& f : juce::File(KESSO_FIXTURES).findChildFiles(juce::File::findFiles, false, "*.state"))
    {
        juce::MemoryBlock mb;
        if (f.loadFileAsData(mb))
            blobs.add(mb);
    }
    return blobs;
}

// The same stretch of input through the block's settings held still from
// half a second before it: what the block would have peaked at without the
// automation around it.
double heldStillPeak(const BlockRecord& b, uint64_t seed)
{
    EQProcessor p;
    auto params = p.getParameters();
    for (int i = 0; i < params.size(); ++i)
        params[i]->setValueNotifyingHost(b.values[(size_t) i]);
    p.prepareToPlay(fs, 512);
    DrumSource src(seed);
    src.t = std::max<int64_t>(0, b.start - (int64_t) (fs / 2));
    juce::AudioBuffer<float> buf(2, 512);
    juce::MidiBuffer midi;
    double peak = 0.0;
    while (src.t < b.start + b.n)
    {
        const int64_t at = src.t;
        const int n = (int) std::min<int64_t>(512, b.start + b.n - at);
        buf.setSize(2, n, false, false, true);
        src.render(buf.getWritePointer(0), buf.getWritePointer(1), n);
        p.processBlock(buf, midi);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < n; ++i)
                if (at + i >= b.start)
                    peak = std::max(peak, (double) std::abs(buf.getSample(c, i)));
    }
    return peak;
}

// The loudest the plug-in can be held still on this input: every band at
// full boost in a few shapes that pile up on a drum, output at +24 dB.
double loudestStaticPeak(uint64_t seed)
{
    struct Shape
    {
        int type;
        float freq, q;
    };
    const Shape shapes[] = {{1, 20000, 1}, {2, 20, 1},      {0, 55, 18},
                            {0, 55, 0.1f}, {0, 1000, 0.1f}, {0, 3000, 18}};
    double loudest = 0.0;
    for (const auto& sh : shapes)
    {
        EQProcessor p;
        neutral(p);
        setPlain(p, "out", 24);
        for (int b = 0; b < keq::numBands; ++b)
        {
            setBand(p, b, "on", 1);
            setBand(p, b, "type", (float) sh.type);
            setBand(p, b, "freq", sh.freq);
            setBand(p, b, "q", sh.q);
            setBand(p, b, "gain", 24);
            setBand(p, b, "dyn", 1);
            setBand(p, b, "thr", -60);
            setBand(p, b, "range", 24);
        }
        p.prepareToPlay(fs, 512);
        DrumSource src(seed);
        juce::AudioBuffer<float> buf(2, 512);
        juce::MidiBuffer midi;
        for (int k = 0; k < (int) (2 * fs / 512); ++k)
        {
            src.render(buf.getWritePointer(0), buf.getWritePointer(1), 512);
            p.processBlock(buf, midi);
            loudest = std::max(
                {loudest, (double) buf.getMagnitude(0, 0, 512), (double) buf.getMagnitude(1, 0, 512)});
        }
    }
    return loudest;
}
} // namespace

bool runSession(double seconds, uint64_t seed)
{
    std::printf("session: %.0f s of audio at 48 kHz, blocks of 1..%d samples, seed %llu\n", seconds, maxBlock,
                (unsigned long long) seed);
    const auto total = (int64_t) (seconds * fs);

    EQProcessor p;
    p.setRateAndBufferSizeDetails(fs, maxBlock);
    p.prepareToPlay(fs, maxBlock);
    p.tapEnabled.store(true);
    const auto params = p.getParameters();

    std::unique_ptr<juce::AudioProcessorEditor> editor(p.createEditor());

    const auto blobs = fixtureBlobs();
    juce::StringArray sounds;
    for (int i = 0; i < blobs.size(); ++i)
    {
        EQProcessor donor;
        donor.setStateInformation(blobs[i].getData(), (int) blobs[i].getSize());
        const auto name = "soak " + juce::String(i);
        if (kessopresets::save(donor, "Kesso-Morvane EQ", name))
            sounds.add(name);
    }

    std::atomic<int64_t> audioPos{0}, automatedTo{0};
    std::atomic<bool> done{false}, pauseRequest{false}, paused{false};
    std::atomic<uint64_t> sweeps{0};
    uint64_t blocks = 0, nonFinite = 0, allocationsAtStart = allocationsWhileArmed();
    double peak = 0.0, slowestBlockMs = 0.0;
    // Room for every block even if all were a single sample would be too
    // much; blocks average 2 kHz-ish sizes, so twice the expected count.
    std::vector<BlockRecord> records((size_t) (total / (maxBlock / 2)) * 2 + 64);
    for (auto& r : records)
        r.values.resize((size_t) params.size());
    size_t recordCount = 0;

    std::thread audio(
        [&]
        {
            Rng rng(seed);
            DrumSource main(seed), side(seed + 7);
            juce::AudioBuffer<float> buf(4, maxBlock);
            juce::MidiBuffer midi;
            while (audioPos.load() < total)
            {
                if (pauseRequest.load())
                {
                    paused.store(true);
                    while (pauseRequest.load())
                        std::this_thread::yield();
                    paused.store(false);
                }
                if (audioPos.load() - automatedTo.load() > maxBlock + automationStep)
                {
                    std::this_thread::yield();
                    continue;
                }
                const int n = 1 + rng.below(maxBlock);
                const int chans = std::max(p.getTotalNumInputChannels(), p.getTotalNumOutputChannels());
                buf.setSize(chans, n, false, false, true);
                main.render(buf.getWritePointer(0), buf.getWritePointer(1), n);
                if (chans >= 4)
                    side.render(buf.getWritePointer(2), buf.getWritePointer(3), n);

                BlockRecord* rec = recordCount < records.size() ? &records[recordCount++] : nullptr;
                if (rec != nullptr)
                {
                    rec->start = audioPos.load();
                    rec->n = n;
                    for (int i = 0; i < params.size(); ++i)
                        rec->values[(size_t) i] = params[i]->getValue();
                }
                const double t0 = juce::Time::getMillisecondCounterHiRes();
                {
                    AllocationScope armed;
                    p.processBlock(buf, midi);
                }
                slowestBlockMs = std::max(slowestBlockMs, juce::Time::getMillisecondCounterHiRes() - t0);

                float blockPeak = 0.0f;
                for (int c = 0; c < 2; ++c)
                {
                    const float* y = buf.getReadPointer(c);
                    for (int i = 0; i < n; ++i)
                    {
                        if (!std::isfinite(y[i]))
                            ++nonFinite;
                        else
                            blockPeak = std::max(blockPeak, std::abs(y[i]));
                    }
                }
                peak = std::max(peak, (double) blockPeak);
                if (rec != nullptr)
                    rec->peak = blockPeak;
                ++blocks;
                audioPos.fetch_add(n);
            }
            done.store(true);
        });

    std::thread automation(
        [&]
        {
            Rng rng(seed + 1);
            while (!done.load())
            {
                const int64_t ahead = audioPos.load() + maxBlock;
                while (automatedTo.load() < ahead && !done.load())
                {
                    for (auto* prm : params)
                        prm->setValueNotifyingHost((float) rng.uniform());
                    automatedTo.fetch_add(automationStep);
                    sweeps.fetch_add(1);
                }
                std::this_thread::yield();
            }
        });

    // The message thread: loads, the editor's timer, re-layouts.
    Rng rng(seed + 2);
    uint64_t stateLoads = 0, soundLoads = 0, soundLoadsOk = 0, ticks = 0, relayouts = 0;
    double lastTick = 0, lastState = 0, lastSound = 0, lastReport = juce::Time::getMillisecondCounterHiRes();
    int64_t nextRelayout = (int64_t) (10 * fs);
    const double start = juce::Time::getMillisecondCounterHiRes();
    Ticker ticker;
    ticker.step = [&]
    {
        if (done.load())
        {
            ticker.stopTimer();
            juce::MessageManager::getInstance()->stopDispatchLoop();
            return;
        }
        const double now = juce::Time::getMillisecondCounterHiRes();
        if (auto* e = dynamic_cast<EQEditor*>(editor.get()); e != nullptr && now - lastTick >= 33.0)
        {
            e->tick();
            ++ticks;
            lastTick = now;
        }
        if (!blobs.isEmpty() && now - lastState >= 200.0)
        {
            const auto& b = blobs[rng.below(blobs.size())];
            p.setStateInformation(b.getData(), (int) b.getSize());
            ++stateLoads;
            lastState = now;
        }
        if (!sounds.isEmpty() && now - lastSound >= 500.0)
        {
            soundLoadsOk +=
                kessopresets::load(p, "Kesso-Morvane EQ", sounds[rng.below(sounds.size())]) ? 1 : 0;
            ++soundLoads;
            lastSound = now;
        }
        if (audioPos.load() >= nextRelayout)
        {
            pauseRequest.store(true);
            while (!paused.load() && !done.load())
                std::this_thread::yield();
            if (!done.load())
            {
                auto layout = p.getBusesLayout();
                const bool on = !layout.getChannelSet(true, 1).isDisabled();
                layout.inputBuses.getReference(1) =
                    on ? juce::AudioChannelSet::disabled() : juce::AudioChannelSet::stereo();
                p.releaseResources();
                if (p.setBusesLayout(layout))
                    ++relayouts;
                p.prepareToPlay(fs, maxBlock);
            }
            pauseRequest.store(false);
            nextRelayout += (int64_t) (10 * fs);
        }
        if (now - lastReport >= 10000.0)
        {
            std::printf("  ... %.0f of %.0f s\n", audioPos.load() / fs, seconds);
            std::fflush(stdout);
            lastReport = now;
        }
    };
    ticker.startTimer(5);
    juce::MessageManager::getInstance()->runDispatchLoop();
    audio.join();
    automation.join();
    const double wall = (juce::Time::getMillisecondCounterHiRes() - start) / 1000.0;
    const uint64_t allocations = allocationsWhileArmed() - allocationsAtStart;
    editor.reset();

    // The loudest blocks, each against the loudest of the settings it and
    // the blocks of the second before it had, each held still: a filter moved
    // to a quiet setting still rings with what the previous one let through.
    records.resize(recordCount);
    std::vector<size_t> order(records.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::sort(order.begin(), order.end(),
              [&](size_t a, size_t b) { return records[a].peak > records[b].peak; });
    const size_t checked = std::min<size_t>(order.size(), 20);
    double worstExcess = -1e9, worstPeak = 0.0, worstStill = 0.0;
    for (size_t k = 0; k < checked; ++k)
    {
        const auto& blk = records[order[k]];
        double still = 0.0;
        for (size_t j = order[k] + 1; j-- > 0;)
        {
            if (records[j].start + records[j].n < blk.start - (int64_t) fs)
                break;
            BlockRecord probe = records[j];
            probe.start = blk.start;
            probe.n = blk.n;
            still = std::max(still, heldStillPeak(probe, seed));
        }
        const double excess = toDb(blk.peak) - toDb(still);
        if (excess > worstExcess)
        {
            worstExcess = excess;
            worstPeak = blk.peak;
            worstStill = still;
        }
    }

    std::printf("  %.1f s of audio in %.1f s (%.1fx real time), %llu blocks, slowest block %.2f ms\n",
                audioPos.load() / fs, wall, audioPos.load() / fs / wall, (unsigned long long) blocks,
                slowestBlockMs);
    bool ok = true;
    ok &= report(allocations == 0, "heap allocations inside processBlock",
                 juce::String((juce::int64) allocations));
    ok &= report(nonFinite == 0, "non-finite output samples", juce::String((juce::int64) nonFinite));
    const double corner = loudestStaticPeak(seed);
    ok &= report(toDb(peak) <= toDb(corner) + 6.0, "output peak vs the loudest static setting",
                 juce::String(toDb(peak), 1) + " dBFS vs " + juce::String(toDb(corner), 1) +
                     " dBFS (bound +6 dB)");
    ok &= report(worstExcess <= 6.0, "loudest blocks vs the settings of their last second held still",
                 "worst of the " + juce::String((int) checked) + " loudest blocks is " +
                     juce::String(worstExcess, 1) + " dB over (" + juce::String(toDb(worstPeak), 1) + " vs " +
                     juce::String(toDb(worstStill), 1) + " dBFS; bound +6 dB)");
    // The audio thread may finish up to one block ahead of the automation.
    const auto expectedSweeps = (uint64_t) ((total - maxBlock - automationStep) / automationStep);
    ok &= report(sweeps.load() >= expectedSweeps, "automation sweeps of all parameters (one per 32 samples)",
                 juce::String((juce::int64) sweeps.load()) + " for " +
                     juce::String((juce::int64) expectedSweeps) + " steps, " + juce::String(params.size()) +
                     " parameters each");
    report(true, "message thread",
           juce::String((juce::int64) stateLoads) + " state loads, " +
               juce::String((juce::int64) soundLoadsOk) + "/" + juce::String((juce::int64) soundLoads) +
               " sound loads, " + juce::String((juce::int64) ticks) + " editor timer steps" +
               (ticks == 0 ? " (no editor)" : "") + ", " + juce::String((juce::int64) relayouts) +
               " sidechain re-layouts with re-prepare");
    return ok;
}
} // namespace soak
