#include "EQProcessor.h"

// What the host is told, and what the audio path hands to the message thread
// to tell it: the bypass parameter, the parameter values and the latency.

juce::AudioProcessorParameter* EQProcessor::getBypassParameter() const
{
    // The framework's LV2 wrapper would write the host's enable port into the
    // bypass parameter on every block (so the editor's BYPASS could never
    // stay on) and echo it to the host each time; without one it calls
    // processBlockBypassed instead.
    return wrapperType == wrapperType_LV2 ? nullptr : bypassParam;
}

// An LV2 host knows a parameter's value only from a message of the plug-in,
// and the framework's wrapper sends one for each parameter whose listeners
// hear of it; it answers no request, so the values are told unasked, and
// again whenever a host asks through our LV2 entry point.
void EQProcessor::announceValuesToHost()
{
    for (auto* p : getParameters())
        p->sendValueChangedMessageToListeners(p->getValue());
}

void EQProcessor::requestValueAnnouncement()
{
    announceRequested.store(true); // the message thread looks for it
}

void EQProcessor::handleAsyncUpdate()
{
    if (announceRequested.exchange(false))
        announceValuesToHost();
    // The LV2 entry point tells its host the latency from the audio thread.
    const int pending = pendingLatency.load();
    if (wrapperType != wrapperType_LV2 && pending != getLatencySamples())
        setLatencySamples(pending);
}
