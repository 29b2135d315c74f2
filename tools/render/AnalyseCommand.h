#pragma once

#include "CommandLine.h"

namespace render
{
// kesso-render analyse: returns the exit status.
int runAnalyse(const Options& options);
} // namespace render
