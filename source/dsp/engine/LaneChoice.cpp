#include "Engine.h"
#include "Lanes.h"

// Which of the kernels in avx/ this processor runs, asked once per engine.

namespace keq
{
bool Engine::runs(LaneChoice lanes)
{
#if KESSO_WIDE_LANES
    __builtin_cpu_init();
    switch (lanes)
    {
        case LaneChoice::plain:
            return true;
        case LaneChoice::wide:
            return __builtin_cpu_supports("avx");
        case LaneChoice::fused:
            return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
        case LaneChoice::fused512:
            return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512dq") &&
                   __builtin_cpu_supports("fma");
    }
    return false;
#else
    return lanes == LaneChoice::plain;
#endif
}

LaneChoice Engine::bestLanes()
{
    for (LaneChoice l : {LaneChoice::fused512, LaneChoice::fused, LaneChoice::wide})
        if (runs(l))
            return l;
    return LaneChoice::plain;
}

Engine::Engine(LaneChoice lanes) : laneChoice(LaneChoice::plain)
{
    // the asked-for choice, or the best below it that the processor runs
    for (int l = (int) lanes; l >= 0; --l)
        if (runs((LaneChoice) l))
        {
            laneChoice = (LaneChoice) l;
            break;
        }
}
} // namespace keq
