#pragma once

#include "CommandLine.h"

namespace render
{
// kesso-render plot: returns the exit status.
int runPlot(const Options& options);
} // namespace render
