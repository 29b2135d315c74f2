/*
 * Runs one processor under load from three threads at once and then judges what was recorded. The
 * audio thread renders drum-like input in random block sizes, the automation thread rewrites the
 * parameters, and a timer on the message thread loads states and sounds, switches slots, steps the
 * editor and changes the sidechain layout. Atomics hold them together: audioPos and automatedTo
 * keep audio and automation close, loadDue stops the audio until a load is done, and pauseRequest
 * with paused keeps it out of processBlock during a re-layout. When the audio reaches its total it
 * sets done, which ends the other two, and the figures are read after the joins.
 */
#include "SessionSoak.h"

#include "AllocationCounter.h"
#include "DesignBound.h"
#include "SoakSupport.h"

#include "editor/EQEditor.h"
#include "presets/PresetFiles.h"

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace soak
{
namespace
{
constexpr double fs = 48000.0;
constexpr int maxBlock = 4096;
// Samples of audio that one automation sweep stands for.
constexpr int automationStep = 32;

// What one block of the automated run met: where it sat, the loudest sample
// it put out and the loudest its band designs, output gain and input allowed.
struct BlockRecord
{
    int64_t start = 0;
    int n = 0;
    float peak = 0.0f;
    // bound is a linear sample value like peak, while outDb is in decibels. outDb and bypassed are
    // kept because later blocks look back at them.
    double bound = 0.0;
    double outDb = 0.0;
    bool bypassed = false;
};

// The message thread's work, run from its own dispatch loop as in a host.
struct Ticker : juce::Timer
{
    // Has to be set before the timer starts, as calling an empty std::function throws.
    std::function<void()> step;
    void timerCallback() override { step(); }
};

// Files that cannot be read are skipped, so the result may be empty; the loads in runSession check
// for that.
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

} // namespace

bool runSession(double seconds, uint64_t seed)
{
    std::printf("session: %.0f s of audio at 48 kHz, blocks of 1..%d samples, seed %llu\n", seconds, maxBlock,
                (unsigned long long) seed);
    // Blocks are not cut to fit the end, so the audio can run past this by up to maxBlock - 1
    // samples.
    const auto total = (int64_t) (seconds * fs);

    EQProcessor p;
    p.setRateAndBufferSizeDetails(fs, maxBlock);
    p.prepareToPlay(fs, maxBlock);
    p.tapEnabled.store(true);
    const auto params = p.getParameters();

    // May be null, in which case the cast in the timer step fails quietly and the report says
    // there was no editor.
    std::unique_ptr<juce::AudioProcessorEditor> editor(p.createEditor());

    const auto blobs = fixtureBlobs();
    juce::StringArray sounds;
    for (int i = 0; i < blobs.size(); ++i)
    {
        // Each state goes through a processor of its own, leaving p untouched. A name is listed
        // only if its save succeeded, so later loads pick from sounds that were written.
        EQProcessor donor;
        donor.setStateInformation(blobs[i].getData(), (int) blobs[i].getSize());
        const auto name = "soak " + juce::String(i);
        if (kessopresets::save(donor, "Kesso-Morvane EQ", name))
            sounds.add(name);
    }

    // Samples finished by the audio thread, and samples covered by the automation thread. Each has
    // one writer.
    std::atomic<int64_t> audioPos{0}, automatedTo{0};
    // The message thread's loads and A/B switches come every tenth of a
    // second of audio, however fast the audio runs: the audio waits for each.
    const auto loadEvery = (int64_t) (0.1 * fs);
    std::atomic<int64_t> loadDue{loadEvery};
    std::atomic<bool> done{false}, pauseRequest{false}, paused{false};
    std::atomic<uint64_t> sweeps{0};
    // These plain counters, like the two below, are written by the audio thread and read here only
    // after it is joined. The allocation count runs on across calls, hence the starting value to
    // subtract.
    uint64_t blocks = 0, nonFinite = 0, allocationsAtStart = heap::allocationsWhileArmed();
    double peak = 0.0, slowestBlockMs = 0.0;
    // Room for every block even if all were a single sample would be too
    // much; blocks average 2 kHz-ish sizes, so twice the expected count.
    std::vector<BlockRecord> records((size_t) (total / (maxBlock / 2)) * 2 + 64);
    size_t recordCount = 0;

    // The designs the engine really uses, told on the audio thread.
    auto bound = std::make_unique<DesignBound>(fs);
    // The colour the bells open with is taken at its largest: the automation
    // thread moves it while a block runs.
    bound->setColour(0.25);
    p.watchDesigns([&bound](int b, const keq::Engine::BandState& st) { bound->designed(b, st); });
    auto history = std::make_unique<InputHistory>();
    auto* const rawOut = p.apvts.getRawParameterValue("out");
    auto* const rawBypass = p.apvts.getRawParameterValue("bypass");

    std::thread audio(
        [&]
        {
            Rng rng(seed);
            DrumSource main(seed), side(seed + 7);
            juce::AudioBuffer<float> buf(4, maxBlock);
            juce::MidiBuffer midi;
            while (audioPos.load() < total)
            {
                // Once paused is true this thread stays out of the processor until the request is
                // withdrawn, which gives the message thread sole use of it for a re-layout.
                if (pauseRequest.load())
                {
                    paused.store(true);
                    while (pauseRequest.load())
                        std::this_thread::yield();
                    paused.store(false);
                }
                // Holds the audio while it is more than 4128 samples ahead of the automation or
                // has reached a load that is still due. The continue passes the pause check again,
                // so a pause asked for meanwhile is still answered.
                if (audioPos.load() - automatedTo.load() > maxBlock + automationStep ||
                    audioPos.load() >= loadDue.load())
                {
                    std::this_thread::yield();
                    continue;
                }
                const int n = 1 + rng.below(maxBlock);
                // Input and output share one buffer, so it needs the larger count. This is asked
                // afresh for each block because a re-layout switches the sidechain pair on or off.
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
                }
                // Must be taken before processBlock, which overwrites the buffer.
                history->add(buf.getReadPointer(0), buf.getReadPointer(1), n);
                // Gain and bypass are read here and again after the block, since the automation
                // may move them while it runs.
                double outDb = rawOut->load();
                bool bypassed = rawBypass->load() >= 0.5f;
                bound->startBlock();
                const double t0 = juce::Time::getMillisecondCounterHiRes();
                {
                    // The scope covers processBlock alone, so allocations made by the test itself
                    // are not counted.
                    heap::AllocationScope armed;
                    p.processBlock(buf, midi);
                }
                slowestBlockMs = std::max(slowestBlockMs, juce::Time::getMillisecondCounterHiRes() - t0);

                float blockPeak = 0.0f;
                for (int c = 0; c < 2; ++c)
                {
                    const float* y = buf.getReadPointer(c);
                    for (int i = 0; i < n; ++i)
                    {
                        // Non-finite samples are counted apart and kept out of the peak, which
                        // would otherwise become useless for the comparison.
                        if (!std::isfinite(y[i]))
                            ++nonFinite;
                        else
                            blockPeak = std::max(blockPeak, std::abs(y[i]));
                    }
                }
                peak = std::max(peak, (double) blockPeak);
                if (rec != nullptr)
                {
                    // The output gain glides over a few ms: the largest it was
                    // set to in this block, the block before and 20 ms before.
                    // The bypass crossfades to the input without that gain
                    // over 20 ms: while it may still be heard, the input
                    // itself is allowed as well.
                    outDb = std::max(outDb, (double) rawOut->load());
                    bypassed = bypassed || rawBypass->load() >= 0.5f;
                    const size_t at = (size_t) (rec - records.data());
                    double outMax = outDb;
                    bool dryHeard = bypassed;
                    // 960 samples for the output gain and 12000 for the bypass.
                    const int64_t back = (int64_t) (0.02 * fs), bypassBack = (int64_t) (0.25 * fs);
                    // Walks backwards from the block before this one. The decrement sits in the
                    // condition, so with at = 5 the body sees 4, 3 and so on, and with at = 0 it
                    // does not run. It stops at the first block that ended more than 12000 samples
                    // earlier.
                    for (size_t j = at;
                         j-- > 0 && records[j].start + records[j].n >= rec->start - bypassBack;)
                    {
                        if (j + 1 == at || records[j].start + records[j].n >= rec->start - back)
                            outMax = std::max(outMax, records[j].outDb);
                        dryHeard = dryHeard || records[j].bypassed;
                    }
                    rec->outDb = outDb;
                    rec->bypassed = bypassed;
                    const int64_t before = at > 0 ? records[at - 1].n : 0;
                    const double input = history->heard(n + before + back, n, bound->longestMemory(), fs);
                    // The factor is the designs' gain times the output gain, but at least 1 while
                    // the dry input may be heard. With a design gain of 2, an output of -20 dB and
                    // an input of 0.5 the bound is 0.1, or 0.5 if a bypass was near.
                    rec->bound =
                        std::max(bound->endBlock(n) * std::pow(10.0, outMax / 20.0), dryHeard ? 1.0 : 0.0) *
                        input;
                    rec->peak = blockPeak;
                }
                else
                    bound->endBlock(n);
                ++blocks;
                // Moved on only after the block is finished and recorded, so the other threads do
                // not count it early.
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
                // Works up to one full block ahead of the audio: from position 0 that is 4096 / 32
                // = 128 sweeps. done is tested inside as well, so the thread can stop partway.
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
    uint64_t stateLoads = 0, soundLoads = 0, soundLoadsOk = 0, ticks = 0, relayouts = 0, compareSwitches = 0;
    double lastTick = 0, lastReport = juce::Time::getMillisecondCounterHiRes();
    int64_t nextRelayout = (int64_t) (10 * fs);
    const double start = juce::Time::getMillisecondCounterHiRes();
    Ticker ticker;
    // Captures locals by reference, which holds because the dispatch loop below runs inside this
    // function and the timer is stopped before the loop ends.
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
        if (audioPos.load() >= loadDue.load())
        {
            const auto due = loadDue.load();
            // The due time picks the action: 4800 gives 1, a switch; 9600 gives 2, a sound; 14400
            // gives 3, a switch; 19200 gives 0, a state. So half the turns are A/B switches.
            switch ((due / loadEvery) % 4)
            {
                case 0:
                    if (!blobs.isEmpty())
                    {
                        const auto& b = blobs[rng.below(blobs.size())];
                        p.setStateInformation(b.getData(), (int) b.getSize());
                        ++stateLoads;
                    }
                    break;
                case 2:
                    if (!sounds.isEmpty())
                    {
                        soundLoadsOk +=
                            kessopresets::load(p, "Kesso-Morvane EQ", sounds[rng.below(sounds.size())]) ? 1
                                                                                                        : 0;
                        ++soundLoads;
                    }
                    break;
                default:
                    p.compareSlots.select(
                        1 - p.compareSlots.live()); // between whatever the automation left in each
                    ++compareSwitches;
                    break;
            }
            // Comes after the action, as this is what lets the waiting audio go on. It moves even
            // when there was nothing to load, or the audio would wait forever.
            loadDue.store(due + loadEvery);
        }
        if (audioPos.load() >= nextRelayout)
        {
            pauseRequest.store(true);
            // done is tested too, because an audio thread that has already ended will not confirm
            // the pause.
            while (!paused.load() && !done.load())
                std::this_thread::yield();
            if (!done.load())
            {
                auto layout = p.getBusesLayout();
                const bool on = !layout.getChannelSet(true, 1).isDisabled();
                layout.inputBuses.getReference(1) =
                    on ? juce::AudioChannelSet::disabled() : juce::AudioChannelSet::stereo();
                // Resources are released before the layout changes and prepared again afterwards,
                // also when the new layout is refused, so the audio resumes on a prepared
                // processor.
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
    const uint64_t allocations = heap::allocationsWhileArmed() - allocationsAtStart;
    // The editor has to go before the processor it belongs to.
    editor.reset();

    // Every block against the loudest its designs, output gain and input
    // allowed: a filter that rings far above anything its designs give is a
    // fault, whatever it was set to.
    records.resize(recordCount);
    double worstExcess = -1e9, worstPeak = 0.0, worstBound = 0.0, worstAt = 0.0;
    for (const auto& r : records)
    {
        // A peak of 0.5 against a bound of 0.25 is about 6.02 dB over, just past the limit below.
        // toDb has a floor, so silent blocks do not produce infinities.
        const double excess = toDb(r.peak) - toDb(r.bound);
        if (excess > worstExcess)
        {
            worstExcess = excess;
            worstPeak = r.peak;
            worstBound = r.bound;
            worstAt = (double) r.start / fs;
        }
    }

    std::printf("  %.1f s of audio in %.1f s (%.1fx real time), %llu blocks, slowest block %.2f ms\n",
                audioPos.load() / fs, wall, audioPos.load() / fs / wall, (unsigned long long) blocks,
                slowestBlockMs);
    bool ok = true;
    ok &= report(allocations == 0, "heap allocations inside processBlock",
                 juce::String((juce::int64) allocations));
    ok &= report(nonFinite == 0, "non-finite output samples", juce::String((juce::int64) nonFinite));
    ok &=
        report(worstExcess <= 6.0,
               "every block vs the designs used in it, the block before and, fading, earlier ones",
               "worst " + juce::String(worstExcess, 1) + " dB over (" + juce::String(toDb(worstPeak), 1) +
                   " dBFS vs " + juce::String(toDb(worstBound), 1) + " dBFS at " + juce::String(worstAt, 2) +
                   " s; bound +6 dB, loudest block " + juce::String(toDb(peak), 1) + " dBFS)");
    // The audio thread waits only once it is more than a block and a step
    // ahead, and then may take one more block of up to maxBlock.
    const auto expectedSweeps =
        (uint64_t) std::max<int64_t>(0, (total - 2 * maxBlock - 2 * automationStep) / automationStep);
    ok &= report(sweeps.load() >= expectedSweeps, "automation sweeps of all parameters (one per 32 samples)",
                 juce::String((juce::int64) sweeps.load()) + " for " +
                     juce::String((juce::int64) expectedSweeps) + " steps, " + juce::String(params.size()) +
                     " parameters each");
    report(true, "message thread",
           juce::String((juce::int64) stateLoads) + " state loads, " +
               juce::String((juce::int64) soundLoadsOk) + "/" + juce::String((juce::int64) soundLoads) +
               " sound loads, " + juce::String((juce::int64) compareSwitches) + " A/B switches, " +
               juce::String((juce::int64) ticks) + " editor timer steps" +
               (ticks == 0 ? " (no editor)" : "") + ", " + juce::String((juce::int64) relayouts) +
               " sidechain re-layouts with re-prepare");
    return ok;
}
} // namespace soak
