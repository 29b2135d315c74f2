#pragma once

#include "processor/EQProcessor.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace testsupport
{
inline void setSidechainBus(EQProcessor& p, bool enabled)
{
    auto layout = p.getBusesLayout();
    layout.inputBuses.getReference(1) =
        enabled ? juce::AudioChannelSet::stereo() : juce::AudioChannelSet::disabled();
    ASSERT_TRUE(p.setBusesLayout(layout));
}

// One host block: main input in channels 0-1, the sidechain (when its bus is
// on) after it, as a host lays them out. A sidechain given by scLeft alone
// feeds both of its channels.
inline void processBlock(EQProcessor& p, float* left, float* right, int n, const float* scLeft = nullptr,
                         const float* scRight = nullptr)
{
    juce::AudioBuffer<float> buffer(std::max(p.getTotalNumInputChannels(), 2), n);
    buffer.clear();
    buffer.copyFrom(0, 0, left, n);
    buffer.copyFrom(1, 0, right, n);
    if (p.hasSidechainInput() && scLeft != nullptr)
    {
        const int sc = p.getChannelIndexInProcessBlockBuffer(true, 1, 0);
        buffer.copyFrom(sc, 0, scLeft, n);
        buffer.copyFrom(sc + 1, 0, scRight != nullptr ? scRight : scLeft, n);
    }
    juce::MidiBuffer midi;
    p.processBlock(buffer, midi);
    std::copy(buffer.getReadPointer(0), buffer.getReadPointer(0) + n, left);
    std::copy(buffer.getReadPointer(1), buffer.getReadPointer(1) + n, right);
}
} // namespace testsupport
