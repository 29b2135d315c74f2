#pragma once

#include "processor/EQProcessor.h"

namespace testsupport
{
// Sets a parameter to a plain value the way a host's automation does. False,
// with nothing changed, when no parameter has the ID.
inline bool trySetPlain(EQProcessor& p, const juce::String& id, float value)
{
    auto* param = p.apvts.getParameter(id);
    if (param == nullptr)
        return false;
    param->setValueNotifyingHost(param->convertTo0to1(value));
    return true;
}
} // namespace testsupport
