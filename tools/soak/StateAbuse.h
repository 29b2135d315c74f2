#pragma once

#include <cstdint>

namespace soak
{
// Every truncation of a valid state blob, 10 000 single bit flips of it and
// three 1 MiB blobs, each handed to setStateInformation in a child process
// watched for crashes and hangs; every call must return within 100 ms.
bool runStateAbuse(const char* self, uint64_t seed);

// The child's side: runs the cases from `first` on and reports each one.
int stateChild(int first, uint64_t seed);
} // namespace soak
