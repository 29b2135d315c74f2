#include "AntiBleed.h"

#include <cstddef>

namespace keq
{
void AntiBleed::prepare(double sampleRate)
{
    fs = sampleRate;
    ringLen = (int) (sampleRate * 0.011) + 2;
    for (auto& r : ring)
        r.assign((std::size_t) ringLen, 0.0);
    reset();
}

void AntiBleed::reset()
{
    running = false;
    writeIndex = 0;
}

void AntiBleed::process(float*, float*, int, const float*, const float*, const Params&)
{
}
} // namespace keq
