#include "EQProcessor.h"

#include "ParameterLayout.h"
#include "editor/EQEditor.h"

#include <optional>
#include <utility>

// The processor's lifetime, its buses and preparation, and what the editor
// and the measurement tools attach to it. The audio path is in
// EQProcessorAudio.cpp, the state in EQProcessorState.cpp, what the host is
// told from the message thread in EQProcessorHost.cpp.

namespace
{
thread_local EQProcessor* lastLv2Instance = nullptr;
} // namespace

EQProcessor* EQProcessor::takeLastLv2Instance()
{
    return std::exchange(lastLv2Instance, nullptr);
}

EQProcessor::EQProcessor()
    : AudioProcessor(BusesProperties()
                         .withInput("Input", juce::AudioChannelSet::stereo(), true)
                         .withOutput("Output", juce::AudioChannelSet::stereo(), true)
                         .withInput("Sidechain", juce::AudioChannelSet::stereo(), false)),
      apvts(*this, nullptr, "KessoMorvaneEQ", makeLayout())
{
    for (int b = 0; b < keq::numBands; ++b)
        for (int k = 0; k < keq::numBandParams; ++k)
            bandRaw[b][k] = apvts.getRawParameterValue(keq::bandParamId(b, (keq::BandParam) k));
    for (int k = 0; k < keq::numGlobalParams; ++k)
        globalRaw[k] = apvts.getRawParameterValue(keq::globalIds[k]);
    bypassParam = apvts.getParameter(keq::idOf(keq::GlobalParam::bypass));
    for (int b = 0; b < keq::numBands; ++b)
        for (int k = 0; k < keq::numBandParams; ++k)
            apvts.addParameterListener(keq::bandParamId(b, (keq::BandParam) k), &paramChanges);
    for (int k = 0; k < keq::numGlobalParams; ++k)
        apvts.addParameterListener(keq::globalIds[k], &paramChanges);
    if (wrapperType == wrapperType_LV2)
        lastLv2Instance = this;
    // A new instance takes the zone split that leaves an open zone untouched;
    // a restored state without the property keeps the one it was made with.
    apvts.state.setProperty(setting::abSplit, 1, nullptr);
    compareSlots.reset();

    for (auto& p : publishedDyn)
        p.store(0.0f);
    for (auto& st : bandStates)
        keq::Engine::resetState(st);
    dry.setSize(2, maxSegment);
    betweenHits.assign((size_t) maxSegment, 0.0f);
    antiBleed.prepare(engine.fs);
    monitoring.prepare(engine.fs, maxSegment, antiBleed.maxLookSamples());
    if (juce::MessageManager::getInstanceWithoutCreating() != nullptr)
        messagePoll.startTimerHz(30);
}

EQProcessor::~EQProcessor()
{
    if (onDestruction)
        onDestruction();
    {
        // A host may destroy the instance on a thread of its own while the
        // message thread goes on (an LV2 host does, next to the framework's
        // message thread). Held still, the message thread is inside none of
        // our updates, and none still queued will reach what is torn down
        // below; unheld, one could be running on a half-destroyed processor.
        auto* mm = juce::MessageManager::getInstanceWithoutCreating();
        std::optional<juce::MessageManagerLock> held;
        if (mm != nullptr && !mm->currentThreadHasLockedMessageManager())
            held.emplace();
        messagePoll.stopTimer();
        cancelPendingUpdate();
        compareSlots.cancelPendingRead();
        history.cancelPendingClear();
    }
    if (lastLv2Instance == this)
        lastLv2Instance = nullptr;
    for (int b = 0; b < keq::numBands; ++b)
        for (int k = 0; k < keq::numBandParams; ++k)
            apvts.removeParameterListener(keq::bandParamId(b, (keq::BandParam) k), &paramChanges);
    for (int k = 0; k < keq::numGlobalParams; ++k)
        apvts.removeParameterListener(keq::globalIds[k], &paramChanges);
}

juce::String EQProcessor::pid(int band, const char* suffix)
{
    return keq::bandParamId(band, suffix);
}

bool EQProcessor::isBusesLayoutSupported(const BusesLayout& layouts) const
{
    const auto in = layouts.getMainInputChannelSet();
    const auto out = layouts.getMainOutputChannelSet();
    if (in != out)
        return false;
    if (in != juce::AudioChannelSet::mono() && in != juce::AudioChannelSet::stereo())
        return false;
    if (layouts.inputBuses.size() > 1)
    {
        const auto sc = layouts.getChannelSet(true, 1);
        if (!sc.isDisabled() && sc != juce::AudioChannelSet::mono() && sc != juce::AudioChannelSet::stereo())
            return false;
    }
    return true;
}

void EQProcessor::useLanes(keq::LaneChoice lanes)
{
    keq::Engine chosen(lanes);
    chosen.fs = engine.fs;
    chosen.onDesign = std::move(engine.onDesign);
    engine = std::move(chosen);
}

void EQProcessor::prepareToPlay(double sampleRate, int samplesPerBlock)
{
    juce::ignoreUnused(samplesPerBlock);
    engine.fs = sampleRate > 0.0 ? sampleRate : 44100.0;
    antiBleed.prepare(engine.fs);
    dry.setSize(2, maxSegment, false, false, true);
    resetBands();
    settingsBuilt = false;
    bypassMix = rawGlobal(keq::GlobalParam::bypass) >= 0.5f ? 0.0f : 1.0f;
    monitoring.prepare(engine.fs, maxSegment, antiBleed.maxLookSamples());
    // The LV2 wrapper prepares once, right after it has made the instance.
    if (wrapperType == wrapperType_LV2)
        announceValuesToHost();
}

void EQProcessor::reset()
{
    monitoring.clear();
}

void EQProcessor::editorClosed()
{
    if (--openEditors <= 0)
    {
        openEditors = 0;
        monitoring.clear();
    }
}

void EQProcessor::watchDesigns(DesignWatch watch)
{
    designWatch = std::move(watch);
    engine.onDesign = nullptr;
    if (designWatch)
        engine.onDesign = [this](const keq::Engine::BandState& st)
        {
            // The chain fading out after a change is not the one the watch follows.
            if (std::less_equal<>()(bandStates, &st) && std::less<>()(&st, bandStates + keq::numBands))
                told((int) (&st - bandStates));
        };
}

bool EQProcessor::hasSidechainInput() const
{
    const auto* bus = getBus(true, 1);
    return bus != nullptr && bus->isEnabled() && bus->getNumberOfChannels() > 0;
}

juce::AudioProcessorEditor* EQProcessor::createEditor()
{
    return new EQEditor(*this);
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new EQProcessor();
}
