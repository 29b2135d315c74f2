#pragma once

// Two Airwindows bells in one pass (Engine::processRunPair): the design,
// fade and gain of both bands over a run come first, as the run path would
// have them chunk by chunk; then the filtering and mixes of both bands run in
// one pass, the second band some frames behind the first.

#include "Engine.h"
#include "Lanes.h"

namespace keq::detail
{
// One band of a pair over a run, after its designs: the three sections'
// coefficients of every chunk, the fade and gain of every frame, and the
// section memories (those of the run's start in, those of its end out).
struct PairedBell
{
    static constexpr int maxChunks = Engine::maxRun / Engine::maxChunk;
    double k0[maxChunks][3], k1[maxChunks][3], k2[maxChunks][3];
    alignas(16) double fade[Engine::maxRun], gain[Engine::maxRun];
    double (*mem)[2][2] = nullptr; // the band's bp memories, sections 0..2
};

// Both bands over n frames in place: band a, then band b over a's output,
// exactly as the run path gives them one after the other. Coloured sections
// unless colour is 0, as the run path chooses them.
void runBellPairLanes(PairedBell& a, PairedBell& b, double colour, double (*x)[2], int n);

#if KESSO_WIDE_LANES
// The same in four lanes, one vector per section holding both bands
// (BellPairAvx.cpp); only where haveWideLanes() found the instructions.
void runBellPairWide(PairedBell& a, PairedBell& b, double colour, double (*x)[2], int n);
#endif
} // namespace keq::detail
