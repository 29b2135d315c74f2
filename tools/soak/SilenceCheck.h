#pragma once

namespace soak
{
// Loud noise, then a minute of digital silence with flush-to-zero off on the
// calling thread: the output must hold no subnormal sample.
bool runSilenceCheck();
} // namespace soak
