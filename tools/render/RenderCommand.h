#pragma once

#include "CommandLine.h"

namespace render
{
// kesso-render render: returns the exit status.
int runRender(const Options& options);
} // namespace render
