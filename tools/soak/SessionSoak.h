#pragma once

#include <cstdint>

namespace soak
{
// A long session as a busy host runs it: random block sizes on an audio
// thread, every parameter automated from another thread, state and sound
// loads, the editor's timer and sidechain re-layouts on the message thread.
bool runSession(double seconds, uint64_t seed);
} // namespace soak
