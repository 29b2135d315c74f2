#pragma once

namespace soak
{
// At every supported sample rate: each band type at the ends of its ranges
// stays finite and stable, and a bell's measured gain at its centre matches
// the analytic response the display draws.
bool runRateSweep();
} // namespace soak
