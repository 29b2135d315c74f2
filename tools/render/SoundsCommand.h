#pragma once

#include "CommandLine.h"

namespace render
{
// kesso-render sounds: the factory sounds, then the user's; returns the exit status.
int runSounds(const Options& options);
} // namespace render
