#pragma once

#include "BandRoute.h"
#include "engine/Engine.h"

#include <atomic>
#include <cstdint>

namespace keq
{
// The whole chain of bands handing over from one setting to another by one
// cross-fade, for updates that move several bands at once.
//
// Each band mends its own changes: a glide of frequency and Q no faster than
// its filters follow, the gain over 3 ms, a new type or shape rung up unheard
// for as long as its slowest pole needs before a 10 ms fade. Each keeps
// itself near its settings, but every band keeps its own time, so after an
// update of several bands the chain is for a while part old, part new: a
// setting nobody chose, which can be far louder than either (a wide boost
// arriving before the wide cut that offsets it). Here the old chain keeps
// running unchanged on a copy of the input while the new one, started at
// its settings, fades in; weights sum to one. Both chains get the same input
// (after the anti-bleed and its lookahead), so they stay aligned however the
// latency moves.
class ChainFade
{
  public:
    // Whether going from before to after moves several bands with at least
    // one jump (on or off, a new type, slope, shape or routing, a gain step
    // over 6 dB, frequency or Q over an octave): what the bands' own mends
    // take apart in time. Small steps, as automation makes them, do not count.
    static bool severalBandsJump(const Settings& before, const Settings& after);
    // Whether any band differs at all.
    static bool anyBandDiffers(const Settings& before, const Settings& after);

    // The live chain (states, routes) as it stands becomes the outgoing one,
    // running on with before; each band of the live chain that after changes
    // restarts at its settings, the others go on as they are. A restarted
    // band does not start from rest at this frame, which would meet the
    // signal as a step: the new chain first runs unheard over the last 20 ms
    // of its input, faded in. run: the block's channels, steps and colour
    // (its settings and published offset are the chain's own).
    void start(const Engine& engine, Engine::BandState* states, BandRoute* routes,
               std::atomic<float>* published, const Settings& before, const Settings& after,
               const Engine::RunContext& run);

    // Every frame the chain is given, before the bands run, at its place in
    // the stream (a stretch given again after a reset overwrites itself).
    void record(const double (*in)[2], int n, int64_t position);

    bool active() const { return left > 0; }
    // The outgoing chain's band b, for measurement tools that follow designs.
    const Engine::BandState& outgoing(int b) const { return states[b]; }
    void stop() { left = 0; }

    // Over n <= Engine::maxRun frames: first keep the outgoing chain's output
    // of the input, then (after the live chain has run over the frames in
    // place) mix the two.
    void runOutgoing(const Engine& engine, const double (*in)[2], int n, const Engine::RunContext& run,
                     const KeyInput& key);
    void mix(double (*live)[2], int n, int channels);

  private:
    void warmUp(const Engine& engine, Engine::BandState* live, BandRoute* liveRoutes, const bool* restarted,
                const Settings& after, const Engine::RunContext& run);

    static constexpr int historyLength = 8192; // 20 ms up to 384 kHz; a power of two
    double history[historyLength][2] = {};
    int64_t recorded = 0;
    Engine::BandState warmStates[numBands];
    BandRoute warmRoutes[numBands];
    std::atomic<float> warmPublished[numBands] = {};

    Engine::BandState states[numBands];
    BandRoute routes[numBands];
    Settings settings;
    std::atomic<float> published[numBands] = {};
    alignas(16) double old[Engine::maxRun][2] = {};
    int left = 0, length = 1;
};
} // namespace keq
