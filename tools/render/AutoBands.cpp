/*
 * Clears the AUTO bands of a parameter set and fills free bands from a list of suggestions,
 * setting one named parameter at a time. To replace earlier suggestions, clear first, so that
 * their bands are off again before new ones are placed.
 */
#include "AutoBands.h"

#include "processor/EQProcessor.h"

namespace render
{
void clearAutoBands(const Params& params)
{
    for (int b = 0; b < keq::numBands; ++b)
        if (params.band(b).isAuto)
        {
            params.set(b, "on", 0.0f);
            params.set(b, "auto", 0.0f);
        }
}

std::vector<int> writeAutoBands(const Params& params, const std::vector<keq::Suggestion>& list)
{
    std::vector<int> written;
    for (const auto& s : list)
    {
        // Looked up afresh for each suggestion: the band just switched on must no longer count as
        // free, or the next suggestion would overwrite it.
        const int b = params.firstFree();
        if (b < 0)
            break;
        // The order of the editor: "on" comes last, so a host never sees a
        // half-written band switched on.
        params.set(b, "type", (float) s.type);
        params.set(b, "freq", s.freq);
        params.set(b, "gain", s.gain);
        params.set(b, "q", s.q);
        params.set(b, "slope", 1.0f);
        params.set(b, "shape", (float) s.shape);
        params.set(b, "dyn", s.dyn ? 1.0f : 0.0f);
        params.set(b, "thr", s.thr);
        params.set(b, "range", s.range);
        params.set(b, "att", 15.0f);
        params.set(b, "rel", 200.0f);
        params.set(b, "sat", 0.0f);
        params.set(b, "auto", 1.0f);
        params.set(b, "on", 1.0f);
        written.push_back(b);
    }
    return written;
}
} // namespace render
