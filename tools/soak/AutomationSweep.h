#pragma once

namespace soak
{
// Automation as hosts and fast node drags send it: four known blow-ups and a
// table of single-parameter moves at several host update intervals, each on
// a sine at the band's frequency, pink noise and a drum loop. Every case must
// stay within 6 dB of the louder of its settings held still just before and
// just after the move, measured from 50 ms after the move ends.
bool runAutomation();
} // namespace soak
