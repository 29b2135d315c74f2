#pragma once

#include "analysis/Analyse.h"
#include "processor/Params.h"

#include <vector>

namespace render
{
// The editor's handling of AUTO bands, on a processor without an editor.

// Turns off and unmarks every AUTO band.
void clearAutoBands(const Params& params);

// Writes each suggestion into the first free band, in order, until none is
// free. Returns the bands written.
std::vector<int> writeAutoBands(const Params& params, const std::vector<keq::Suggestion>& list);
} // namespace render
