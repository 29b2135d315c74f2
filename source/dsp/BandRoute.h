#pragma once

#include "engine/Engine.h"

#include <atomic>

namespace keq
{
// What keys a band's dynamics over a run, each pointer at the run's first
// frame: the sidechain channels (both null without a sidechain, the right one
// null for a mono sidechain) and the anti-bleed's between-hits flags (1 while
// its detector says the track is between hits; null when nobody ran it).
struct KeyInput
{
    const float* scLeft = nullptr;
    const float* scRight = nullptr;
    const float* between = nullptr;

    KeyInput at(int offset) const
    {
        return {scLeft != nullptr ? scLeft + offset : nullptr,
                scRight != nullptr ? scRight + offset : nullptr,
                between != nullptr ? between + offset : nullptr};
    }
};

// A band between the audio path and the engine: it hands the engine only the
// signal the band shapes (mid, side or one channel of a stereo input) and
// puts the result back, cross-fades for about 10 ms when that choice or the
// band's type, slope or shape changes, and drives the detector of a band keyed by the sidechain or by the
// anti-bleed. A stereo band with its own detector goes straight to
// Engine::processRun.
class BandRoute
{
  public:
    // Like Engine::processRun: n frames in place, stopping after the chunk at
    // which the band is retired; returns the frames done. The run's hook is
    // the route's own.
    int run(const Engine& engine, Engine::BandState& st, const Band& band, double (*frames)[2], int n,
            const Engine::RunContext& run, const KeyInput& key);

    // Forgets any fade in flight and takes the band's routing and trigger at
    // once, its keyed detector at rest: for a state just restarted with
    // Engine::restartSettled.
    void restart(const Band& band, int channels);

    // The routing in use (channels::stereo while idle or on a mono input).
    int routing() const { return chan; }
    bool crossFading() const { return fadeLeft > 0; }

    // Runs the engine a frame at a time (prepareBand per chunk, then
    // processBand per frame) instead of its run path: the reference the run
    // path is held to.
    bool frameReference = false;

  private:
    int runChosen(const Engine& engine, Engine::BandState& st, const Band& band, int route,
                  double (*frames)[2], int n, const Engine::RunContext& run);
    int runEngine(const Engine& engine, Engine::BandState& st, const Band& band, double (*frames)[2], int n,
                  const Engine::RunContext& run) const;
    void followKey(const Engine::BandState& st, const KeyInput& key, int n, double colour);

    // The keyed detector around each of the engine's chunks: the level the
    // design reads, then the key followed over the chunk's frames.
    static void keyBefore(void* owner, Engine::BandState& st);
    static void keyAfter(void* owner, const Engine::BandState& st, int from, int n);
    KeyInput pieceKey; // the key at the first frame handed to the engine
    double pieceColour = 0.0;

    int chan = channels::stereo;
    int trig = trigger::own;

    // The band as it was routed and designed before the last change, fading
    // out: its state, its routing and its type, slope and shape. A new type,
    // slope or shape starts from rest and first rings up unheard for
    // fadeHold frames, then the fade of fadeLength frames follows.
    Engine::BandState outgoing;
    Band outgoingBand, incomingBand; // only their type, slope and shape count
    int outgoingChan = channels::stereo;
    int fadeLeft = 0, fadeLength = 1, fadeHold = 0;
    bool holdPending = false;
    // Copyable, so that a whole route can be copied into a chain that fades out.
    struct Published : std::atomic<float>
    {
        Published() : std::atomic<float>(0.0f) {}
        Published(const Published& o) : std::atomic<float>(o.load(std::memory_order_relaxed)) {}
        Published& operator=(const Published& o)
        {
            store(o.load(std::memory_order_relaxed), std::memory_order_relaxed);
            return *this;
        }
    } outgoingPublished;

    // The keyed detector: its level (or share of the range between hits) and
    // the memories of the sidechain's band signal.
    double key = 0.0;
    double keyMem[8][2] = {};
    int keyType = -1, keyShape = -1;

    // Scratch for the chosen signal, the signal left alone and the fading copy.
    alignas(16) double chosen[Engine::maxRun][2] = {};
    double other[Engine::maxRun] = {};
    alignas(16) double old[Engine::maxRun][2] = {};
};
} // namespace keq
