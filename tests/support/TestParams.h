#pragma once

#include "support/PlainValue.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <utility>

namespace testsupport
{
// As trySetPlain; an ID that names no parameter fails the test.
inline void setPlain(EQProcessor& p, const juce::String& id, float value)
{
    ASSERT_TRUE(trySetPlain(p, id, value)) << "no parameter " << id;
}

// Several parameters of band b (counted from 0) by suffix.
inline void setBand(EQProcessor& p, int b, std::initializer_list<std::pair<const char*, float>> values)
{
    for (auto& [suffix, v] : values)
        setPlain(p, EQProcessor::pid(b, suffix), v);
}

// Band b switched on as the filter a table row names: any row with type,
// shape, slope, freq, gain and q.
template <class Row> void setBandFilter(EQProcessor& p, int b, const Row& k)
{
    setBand(p, b,
            {{"on", 1.0f},
             {"type", (float) k.type},
             {"shape", (float) k.shape},
             {"slope", (float) k.slope},
             {"freq", k.freq},
             {"gain", k.gain},
             {"q", k.q}});
}
} // namespace testsupport
