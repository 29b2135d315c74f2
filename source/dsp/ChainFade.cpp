/*
 * Decides whether a settings update calls for a chain-wide cross-fade, and carries that fade out.
 * start copies the live chain into the outgoing one, restarts the changed bands and warms them on
 * the input kept by record. After that, runOutgoing must fill the shared buffer old before mix
 * blends the live output over the same frames. That buffer is also the warm-up's scratch space, so
 * start must finish before the first runOutgoing. The counter left carries the fade's progress
 * from block to block.
 */
#include "ChainFade.h"

#include "Maths.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace keq
{
namespace
{
bool restructured(const Band& a, const Band& b)
{
    return a.on != b.on || a.type != b.type || a.slope != b.slope || a.shape != b.shape || a.chan != b.chan ||
           a.dyn != b.dyn || a.trig != b.trig;
}

bool octaveApart(float a, float b)
{
    // A ratio of exactly two does not count: 1000 to 2000 gives 1.0, 1000 to 2100 about 1.07. A
    // zero or negative value has no usable logarithm and gives false.
    return a > 0.0f && b > 0.0f && std::abs(std::log2((double) a / (double) b)) > 1.0;
}

bool jumps(const Band& a, const Band& b)
{
    return restructured(a, b) || std::abs(a.gain - b.gain) > 6.0f || octaveApart(a.freq, b.freq) ||
           octaveApart(a.q, b.q);
}

bool differs(const Band& a, const Band& b)
{
    return restructured(a, b) || a.freq != b.freq || a.gain != b.gain || a.q != b.q || a.thr != b.thr ||
           a.range != b.range || a.att != b.att || a.rel != b.rel || a.sat != b.sat || a.drive != b.drive ||
           a.satType != b.satType || a.isAuto != b.isAuto;
}

// A band that is off before and after sounds the same whatever its values.
bool heard(const Band& a, const Band& b)
{
    return a.on || b.on;
}
} // namespace

// One moved band is never enough, however large its step. A 12 dB gain step in one band plus a
// 1000 to 1100 Hz nudge in another gives moved = 2 and jumped = true, so true.
bool ChainFade::severalBandsJump(const Settings& before, const Settings& after)
{
    int moved = 0;
    bool jumped = false;
    for (int b = 0; b < numBands; ++b)
    {
        const auto &x = before.bands[b], &y = after.bands[b];
        if (!heard(x, y) || !differs(x, y))
            continue;
        ++moved;
        jumped = jumped || jumps(x, y);
    }
    return moved >= 2 && jumped;
}

bool ChainFade::anyBandDiffers(const Settings& before, const Settings& after)
{
    for (int b = 0; b < numBands; ++b)
        if (heard(before.bands[b], after.bands[b]) && differs(before.bands[b], after.bands[b]))
            return true;
    return before.autoAmt != after.autoAmt || before.air != after.air;
}

void ChainFade::record(const double (*in)[2], int n, int64_t position)
{
    // Plain copies in at most two pieces, every block; the warm-up, which is
    // rare, cleans what it reads.
    n = std::min(n, historyLength);
    // The mask works as a modulo because historyLength is a power of two. At position 8190 with n
    // = 4, two frames go to slots 8190 and 8191 and the other two to slots 0 and 1.
    const int at = (int) (position & (historyLength - 1));
    const int first = std::min(n, historyLength - at);
    std::memcpy(history[at], in[0], sizeof(double) * 2 * (size_t) first);
    if (n > first)
        std::memcpy(history[0], in[first], sizeof(double) * 2 * (size_t) (n - first));
    // The maximum keeps the recorded end from moving back when an earlier stretch is given again.
    recorded = std::max(recorded, position + n);
}

void ChainFade::warmUp(const Engine& engine, Engine::BandState* live, BandRoute* liveRoutes,
                       const bool* restarted, const Settings& after, const Engine::RunContext& given)
{
    const int channels = given.channels;
    const int frames =
        (int) std::min<int64_t>({recorded, (int64_t) historyLength, (int64_t) std::lround(0.02 * engine.fs)});
    if (frames <= 0)
        return;
    // The whole new chain from rest, the bands it keeps too, so each
    // restarted band hears about what it will hear.
    for (int b = 0; b < numBands; ++b)
    {
        // Restarted bands start from the live chain's fresh state. The kept ones get a settled
        // copy, used only to shape what later bands hear, and their live state stays untouched.
        if (restarted[b])
            warmStates[b] = live[b];
        else
            engine.restartSettled(warmStates[b], after.bands[b], after, warmPublished[b]);
        warmRoutes[b] = liveRoutes[b];
        warmRoutes[b].restart(after.bands[b], channels);
    }
    // At 48 kHz, 960 frames give a rise of 240, so the input swells from near zero over the first
    // quarter and runs at full weight afterwards.
    const int rise = std::max(1, frames / 4);
    const int64_t first = recorded - frames;
    for (int done = 0; done < frames;)
    {
        const int n = std::min(Engine::maxRun, frames - done);
        for (int i = 0; i < n; ++i)
        {
            const int at = done + i;
            const double w = at < rise ? 0.5 - 0.5 * std::cos(pi * (at + 0.5) / rise) : 1.0;
            for (int c = 0; c < 2; ++c)
            {
                const double v = history[(first + at) & (historyLength - 1)][c];
                // A single non-finite sample would otherwise stay in the recursive filters'
                // memories.
                old[i][c] = std::isfinite(v) ? w * v : 0.0;
            }
        }
        for (int b = 0; b < numBands; ++b)
            for (int k = 0; k < n;)
            {
                Engine::RunContext run = given;
                run.settings = &after;
                run.published = &warmPublished[b];
                const int got =
                    warmRoutes[b].run(engine, warmStates[b], after.bands[b], old + k, n - k, run, {});
                // A run may cover fewer frames than asked, so the loop resumes after them; zero
                // progress ends this band's turn.
                k += got;
                if (got == 0)
                    break;
            }
        done += n;
    }
    for (int b = 0; b < numBands; ++b)
        if (restarted[b])
        {
            live[b] = warmStates[b];
            liveRoutes[b] = warmRoutes[b];
        }
}

void ChainFade::start(const Engine& engine, Engine::BandState* live, BandRoute* liveRoutes,
                      std::atomic<float>* livePublished, const Settings& before, const Settings& after,
                      const Engine::RunContext& run)
{
    const int channels = run.channels;
    bool restarted[numBands] = {};
    for (int b = 0; b < numBands; ++b)
    {
        // This copy must come before the restart below, which overwrites the live state the
        // outgoing chain continues from.
        states[b] = live[b];
        routes[b] = liveRoutes[b];
        published[b].store(livePublished[b].load(std::memory_order_relaxed), std::memory_order_relaxed);
        // A band the update leaves as it was goes on as it is in both chains:
        // started afresh, a narrow one would take longer than the fade to
        // sound as it did.
        if (!differs(before.bands[b], after.bands[b]))
            continue;
        engine.restartSettled(live[b], after.bands[b], after, livePublished[b]);
        liveRoutes[b].restart(after.bands[b], channels);
        restarted[b] = live[b].active;
    }
    warmUp(engine, live, liveRoutes, restarted, after, run);
    settings = before;
    // At least one frame, since mix divides by length.
    length = std::max(1, (int) std::lround(0.02 * engine.fs));
    left = length;
}

void ChainFade::runOutgoing(const Engine& engine, const double (*in)[2], int n,
                            const Engine::RunContext& given, const KeyInput& key)
{
    n = std::min(n, Engine::maxRun);
    std::copy(&in[0][0], &in[0][0] + 2 * n, &old[0][0]);
    for (int b = 0; b < numBands; ++b)
    {
        auto& st = states[b];
        Engine::RunContext run = given;
        run.settings = &settings;
        run.published = &published[b];
        for (int done = 0; done < n;)
        {
            // The key is taken at the same offset as the audio, so both stay aligned when a run
            // stops early.
            done += routes[b].run(engine, st, settings.bands[b], old + done, n - done, run, key.at(done));
            if (st.active && Engine::retired(st))
                st.active = false;
        }
    }
}

void ChainFade::mix(double (*live)[2], int n, int channels)
{
    n = std::min(n, Engine::maxRun);
    const int step = length - left;
    const int len = std::min(n, left);
    for (int i = 0; i < len; ++i)
    {
        // Raised cosine: the two weights sum to one and neither has a corner.
        const double w = 0.5 - 0.5 * std::cos(pi * (double) (step + i + 1) / (double) length);
        for (int c = 0; c < channels; ++c)
            live[i][c] = old[i][c] + (live[i][c] - old[i][c]) * w;
    }
    left -= len;
}
} // namespace keq
