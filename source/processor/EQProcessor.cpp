#include "EQProcessor.h"

#include "OutsideXml.h"
#include "ParameterLayout.h"
#include "dsp/Finite.h"
#include "editor/EQEditor.h"

#include <cmath>
#include <cstdint>
#include <optional>
#include <unordered_set>
#include <utility>

namespace
{
// The largest block handled in one pass; longer host blocks are split so the
// dry copy never grows on the audio thread.
constexpr int maxSegment = 8192;
constexpr int chunkLength = 16;
// Chunks run band by band over groups of this many samples (a multiple of the
// chunk length), small enough for the working copy to live on the stack.
constexpr int groupLength = keq::Engine::maxRun;

thread_local EQProcessor* lastLv2Instance = nullptr;
} // namespace

bool EQProcessor::pairBells = false;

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
    abSlots.reset();

    for (auto& p : publishedDyn)
        p.store(0.0f);
    for (auto& st : bandStates)
        keq::Engine::resetState(st);
    dry.setSize(2, maxSegment);
    betweenHits.assign((size_t) maxSegment, 0.0f);
    antiBleed.prepare(engine.fs);
    listen.prepare(engine.fs, maxSegment, antiBleed.maxLookSamples());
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
        abSlots.cancelPendingRead();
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

void EQProcessor::prepareToPlay(double sampleRate, int samplesPerBlock)
{
    juce::ignoreUnused(samplesPerBlock);
    engine.fs = sampleRate > 0.0 ? sampleRate : 44100.0;
    antiBleed.prepare(engine.fs);
    dry.setSize(2, maxSegment, false, false, true);
    resetBands();
    settingsBuilt = false;
    bypassMix = rawGlobal(keq::GlobalParam::bypass) >= 0.5f ? 0.0f : 1.0f;
    listen.prepare(engine.fs, maxSegment, antiBleed.maxLookSamples());
    // The LV2 wrapper prepares once, right after it has made the instance.
    if (wrapperType == wrapperType_LV2)
        announceValuesToHost();
}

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

void EQProcessor::reset()
{
    listen.clear();
}

void EQProcessor::editorClosed()
{
    if (--openEditors <= 0)
    {
        openEditors = 0;
        listen.clear();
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

void EQProcessor::told(int band)
{
    if (designWatch)
        designWatch(band, bandStates[band]);
}

void EQProcessor::resetBands()
{
    for (int b = 0; b < keq::numBands; ++b)
    {
        keq::Engine::resetState(bandStates[b]);
        publishedDyn[(size_t) b].store(0.0f);
        told(b);
    }
    outGain = -1.0;
    resetRequest = false;
    chainFade.stop();
}

bool EQProcessor::hasSidechainInput() const
{
    const auto* bus = getBus(true, 1);
    return bus != nullptr && bus->isEnabled() && bus->getNumberOfChannels() > 0;
}

void EQProcessor::buildSettings(keq::Settings& s) const
{
    for (int b = 0; b < keq::numBands; ++b)
        s.bands[b] = currentBand(b);
    s.outDb = rawGlobal(keq::GlobalParam::out);
    s.autoAmt = rawGlobal(keq::GlobalParam::autoAmt) / 100.0f;
    s.air = rawGlobal(keq::GlobalParam::air) / 100.0f;
}

keq::Band EQProcessor::currentBand(int b) const
{
    std::array<float, keq::numBandParams> plain{};
    if (b >= 0 && b < keq::numBands)
        for (int k = 0; k < keq::numBandParams; ++k)
            plain[(size_t) k] = bandRaw[b][k]->load();
    auto band = keq::decodeBand(plain);
    band.harmonics = harmonics.of(b);
    return band;
}

float EQProcessor::rawGlobal(keq::GlobalParam p) const
{
    return globalRaw[(int) p]->load();
}

int EQProcessor::workingChannels(const juce::AudioBuffer<float>& buffer) const
{
    return std::min(
        {getMainBusNumInputChannels(), getMainBusNumOutputChannels(), buffer.getNumChannels(), 2});
}

keq::AntiBleed::Params EQProcessor::readAntiBleed()
{
    using keq::GlobalParam;
    // Latency of the lookahead; the host hears of it on the message thread.
    // With a fixed latency it stays while the anti-bleed is off, so that
    // automating the switch never changes it mid-play.
    const bool abActive = rawGlobal(GlobalParam::abOn) > 0.5f;
    const bool keepLatency = fixedLatency.get();
    const int lookIndex = juce::jlimit(0, 3, (int) rawGlobal(GlobalParam::abLook));
    const int latency =
        abActive || keepLatency ? (int) std::lround(abLookMs[lookIndex] * 0.001 * engine.fs) : 0;
    // Posting a message from here would take the message queue's lock and
    // now and then grow its array: the message thread looks for it instead.
    if (latency != pendingLatency.load())
        pendingLatency.store(latency);

    keq::AntiBleed::Params ab;
    ab.on = abActive;
    ab.mode = (int) rawGlobal(GlobalParam::abMode);
    ab.detLo = rawGlobal(GlobalParam::abDetLo);
    ab.detHi = rawGlobal(GlobalParam::abDetHi);
    ab.zoneLo = rawGlobal(GlobalParam::abZoneLo);
    ab.zoneHi = rawGlobal(GlobalParam::abZoneHi);
    ab.thrDb = rawGlobal(GlobalParam::abThr);
    ab.scThrDb = rawGlobal(GlobalParam::abScThr);
    ab.rangeDb = rawGlobal(GlobalParam::abRange);
    ab.holdMs = rawGlobal(GlobalParam::abHold);
    ab.relMs = rawGlobal(GlobalParam::abRel);
    ab.lookSamples = latency;
    ab.keepDelay = keepLatency;
    ab.split = antiBleedSplit();
    ab.scRatio = antiBleedScRatio();
    return ab;
}

keq::AntiBleed::ZoneSplit EQProcessor::antiBleedSplit() const
{
    return zoneSplit.get() > 0.5 ? keq::AntiBleed::ZoneSplit::untouched : keq::AntiBleed::ZoneSplit::allPass;
}

EQProcessor::Sidechain EQProcessor::findSidechain(const juce::AudioBuffer<float>& buffer) const
{
    Sidechain sc;
    if (getBusCount(true) > 1)
    {
        auto* bus = getBus(true, 1);
        if (bus != nullptr && bus->isEnabled())
        {
            const int offset = getChannelIndexInProcessBlockBuffer(true, 1, 0);
            const int n = bus->getNumberOfChannels();
            if (n > 0 && offset + n <= buffer.getNumChannels())
            {
                sc.left = buffer.getReadPointer(offset);
                sc.right = n > 1 ? buffer.getReadPointer(offset + 1) : nullptr;
            }
        }
    }
    return sc;
}

void EQProcessor::updateSettings(int channels)
{
    const unsigned changes = paramChanges.count.load();
    const unsigned seq = wholeChangeSeq.load();
    if (settingsBuilt && changes == settingsBuiltAt && seq == wholeChangeSeen)
        return;
    // A change of several values at once is taken whole or not at all, and
    // one hand-over runs to its end before the next begins.
    if ((seq & 1u) != 0 || chainFade.active())
        return;
    const keq::Settings before = settings;
    buildSettings(settings);
    if (wholeChangeSeq.load() != seq)
    {
        settings = before; // a whole change began while the values were read
        return;
    }
    if (settingsBuilt)
    {
        const bool whole = seq != wholeChangeSeen && keq::ChainFade::anyBandDiffers(before, settings);
        if (whole || keq::ChainFade::severalBandsJump(before, settings))
        {
            const auto k = coefficients();
            chainFade.start(engine, bandStates, bandRoutes, publishedDyn.data(), before, settings, channels,
                            {k.fade, k.gain, k.colour});
            for (int b = 0; b < keq::numBands; ++b)
                told(b);
        }
    }
    settingsBuiltAt = changes;
    wholeChangeSeen = seq;
    settingsBuilt = true;
}

EQProcessor::Coefficients EQProcessor::coefficients() const
{
    const double fs = engine.fs;
    if (fs != steps.fs)
    {
        steps.fs = fs;
        steps.fade = 1.0 - std::exp(-1.0 / (fs * 0.02));
        steps.gain = 1.0 - std::exp(-1.0 / (fs * 0.003));
        steps.mix = 1.0 - std::exp(-1.0 / (fs * 0.02));
    }
    if (!steps.outDbKnown || settings.outDb != steps.outDb)
    {
        steps.outDb = settings.outDb;
        steps.outDbKnown = true;
        steps.targetGain = std::pow(10.0, settings.outDb / 20.0);
    }
    Coefficients k;
    k.fade = steps.fade;
    k.gain = steps.gain;
    k.mix = steps.mix;
    k.targetGain = steps.targetGain;
    k.colour = std::min(settings.air, 1.0f) * 0.25;
    k.targetMix = rawGlobal(keq::GlobalParam::bypass) >= 0.5f || hostBypass ? 0.0f : 1.0f;
    return k;
}

void EQProcessor::copyDry(const float* L, const float* R, int n, int channels)
{
    for (int c = 0; c < channels; ++c)
    {
        const float* src = c == 0 ? L : R;
        float* d = dry.getWritePointer(c);
        for (int i = 0; i < n; ++i)
            d[i] = std::isfinite(src[i]) ? src[i] : 0.0f;
    }
}

bool EQProcessor::anyBandKeyedBetweenHits() const
{
    for (int b = 0; b < keq::numBands; ++b)
    {
        const auto& band = settings.bands[b];
        if (band.dyn && band.trig == keq::trigger::betweenHits && (band.on || bandStates[b].active))
            return true;
    }
    return false;
}

void EQProcessor::runBands(float* L, float* R, int n, int channels, const Coefficients& k,
                           const keq::KeyInput& key)
{
    // Each band runs over a whole group of chunks before the next band: a
    // band's design for a chunk depends only on its own state, so this
    // gives what chunk-by-chunk interleaving gives, while the recursions of
    // consecutive chunks overlap instead of queueing behind seven other bands.
    for (int g0 = 0; g0 < n; g0 += groupLength)
    {
        const int groupLen = std::min(groupLength, n - g0);
        float* gl = L + g0;
        float* gr = R != nullptr ? R + g0 : nullptr;
        alignas(16) double work[groupLength][2];

        // A non-finite output restarts every band at the next chunk; the
        // group then runs again from there, from the input still in place.
        int from = 0;
        while (from < groupLen)
        {
            if (gr != nullptr)
                for (int i = from; i < groupLen; ++i)
                {
                    work[i][0] = (double) gl[i];
                    work[i][1] = (double) gr[i];
                }
            else
                for (int i = from; i < groupLen; ++i)
                {
                    work[i][0] = (double) gl[i];
                    work[i][1] = 0.0;
                }
            chainFade.record(work + from, groupLen - from, framesIn + g0 + from);
            const bool handOver = chainFade.active();
            if (handOver)
                chainFade.runOutgoing(engine, work + from, groupLen - from, channels, k.fade, k.gain,
                                      k.colour, key.at(g0 + from));
            runBandsOverGroup(work, from, groupLen, channels, k, key.at(g0));
            if (handOver)
                chainFade.mix(work + from, groupLen - from, channels);
            from = writeOutput(work, gl, gr, from, groupLen, channels, k);
        }
    }
    framesIn += n;
}

void EQProcessor::runBandsOverGroup(double (*work)[2], int from, int groupLen, int channels,
                                    const Coefficients& k, const keq::KeyInput& key)
{
    // Two neighbouring plain Airwindows bells run in one pass of four lanes;
    // the pass gives what the two runs one after the other give.
    auto pairs = [&](int b)
    {
        // The pass fills and drains over 24 frames (the second band a chunk
        // behind the first); over shorter runs that costs more than the run
        // path's own work per run.
        constexpr int shortestPairRun = 256;
        if (!pairBells || !keq::Engine::wideLanes || b + 1 >= keq::numBands ||
            groupLen - from < shortestPairRun)
            return false;
        for (int p = b; p < b + 2; ++p)
            if (!keq::Engine::pairable(bandStates[p], settings.bands[p]) ||
                !bandRoutes[p].direct(bandStates[p], settings.bands[p], channels))
                return false;
        return engine.processRunPair(bandStates[b], settings.bands[b], publishedDyn[(size_t) b],
                                     bandStates[b + 1], settings.bands[b + 1], publishedDyn[(size_t) b + 1],
                                     settings, work + from, groupLen - from, k.fade, k.gain, k.colour);
    };
    for (int b = 0; b < keq::numBands; ++b)
    {
        if (pairs(b))
        {
            ++b; // a paired band stays on: nothing retires
            continue;
        }
        auto& st = bandStates[b];
        const auto& band = settings.bands[b];
        auto& published = publishedDyn[(size_t) b];
        for (int done = from; done < groupLen;)
        {
            done += bandRoutes[b].run(engine, st, band, settings, work + done, groupLen - done, channels,
                                      k.fade, k.gain, k.colour, published, key.at(done));
            // A band switched off stops once its fade-out has finished.
            if (st.active && st.fadeTarget < 0.5 && st.fade < 1e-4)
            {
                st.active = false;
                published.store(0.0f);
                told(b);
            }
        }
    }
}

int EQProcessor::writeOutput(const double (*work)[2], float* gl, float* gr, int from, int groupLen,
                             int channels, const Coefficients& k)
{
    for (int c0 = from; c0 < groupLen; c0 += chunkLength)
    {
        const int end = std::min(c0 + chunkLength, groupLen);
        double gain[chunkLength];
        if (outGain > 0.0 && outGain + (k.targetGain - outGain) * k.gain == outGain)
            std::fill(gain, gain + (end - c0), outGain); // settled: no step moves it any more
        else
            for (int i = c0; i < end; ++i)
            {
                if (outGain < 0.0)
                    outGain = k.targetGain;
                outGain += (k.targetGain - outGain) * k.gain;
                gain[i - c0] = outGain;
            }
        // Converted in one pass that finds a non-finite value by its exponent
        // bits; only a chunk holding one is written again the careful way.
        const int len = end - c0;
        std::uint32_t flags = 0;
        if (channels > 1)
            for (int i = 0; i < len; ++i)
            {
                const float yl = (float) (gain[i] * work[c0 + i][0]);
                const float yr = (float) (gain[i] * work[c0 + i][1]);
                gl[c0 + i] = yl;
                gr[c0 + i] = yr;
                flags |= keq::nonFiniteFlag(yl) | keq::nonFiniteFlag(yr);
            }
        else
            for (int i = 0; i < len; ++i)
            {
                const float y = (float) (gain[i] * work[c0 + i][0]);
                gl[c0 + i] = y;
                flags |= keq::nonFiniteFlag(y);
            }
        const bool bad = keq::anyNonFinite(flags);
        if (bad)
            for (int c = 0; c < channels; ++c)
            {
                float* dst = c == 0 ? gl : gr;
                for (int i = c0; i < end; ++i)
                {
                    const float y = (float) (gain[i - c0] * work[i][c]);
                    dst[i] = std::isfinite(y) ? y : 0.0f;
                }
            }
        resetRequest = resetRequest || bad;
        if (resetRequest)
        {
            resetBands();
            return end;
        }
    }
    return groupLen;
}

void EQProcessor::crossfadeBypass(float* L, float* R, int n, int channels, const Coefficients& k)
{
    for (int i = 0; i < n; ++i)
    {
        bypassMix += (float) ((k.targetMix - bypassMix) * k.mix);
        if (std::abs(bypassMix - k.targetMix) < 1e-4f)
            bypassMix = k.targetMix;
        for (int c = 0; c < channels; ++c)
        {
            float* dst = c == 0 ? L : R;
            const float d = dry.getReadPointer(c)[i];
            dst[i] = d + (dst[i] - d) * bypassMix;
        }
    }
}

void EQProcessor::processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;

    const int numSamples = buffer.getNumSamples();
    const int channels = workingChannels(buffer);
    if (channels <= 0 || numSamples <= 0)
    {
        buffer.clear();
        return;
    }

    const auto ab = readAntiBleed();
    const auto sidechain = findSidechain(buffer);
    const bool tapsOn = tapEnabled.load();
    listen.beginBlock();
    updateSettings(channels);
    // While the chain is handed over, what is heard comes from both chains:
    // a design watch hears of the outgoing one's designs in every block too.
    if (chainFade.active() && designWatch)
        for (int b = 0; b < keq::numBands; ++b)
        {
            designWatch(b, chainFade.outgoing(b));
            designWatch(b, bandStates[b]);
        }
    const auto k = coefficients();
    const bool keyedBetweenHits = anyBandKeyedBetweenHits();

    for (int start = 0; start < numSamples; start += maxSegment)
    {
        const int segLen = std::min(maxSegment, numSamples - start);
        float* L = buffer.getWritePointer(0, start);
        float* R = channels > 1 ? buffer.getWritePointer(1, start) : nullptr;

        if (tapsOn)
        {
            preTap.push(L, R, segLen);
            if (sidechain.left != nullptr)
                sidechainTap.push(sidechain.left + start,
                                  sidechain.right != nullptr ? sidechain.right + start : nullptr, segLen);
        }

        const float* scL = sidechain.left != nullptr ? sidechain.left + start : nullptr;
        const float* scR = sidechain.right != nullptr ? sidechain.right + start : nullptr;
        // The bands keyed by the sidechain or between the hits read it from here.
        const keq::KeyInput key{scL, scR, keyedBetweenHits ? betweenHits.data() : nullptr};
        listen.takeInput(L, R, scL, scR, segLen, ab.lookSamples);
        antiBleed.process(L, R, segLen, scL, scR, ab, listen.reference(0),
                          R != nullptr ? listen.reference(1) : nullptr,
                          keyedBetweenHits ? betweenHits.data() : nullptr);
        listen.takeAntiBleedOutput(L, R, segLen);

        const bool needMix = k.targetMix < 0.5f || bypassMix != k.targetMix;
        const bool needDry = needMix || listen.needsDry();
        if (needDry)
            copyDry(L, R, segLen, channels);

        runBands(L, R, segLen, channels, k, key);

        if (needDry)
            listen.compare(dry.getWritePointer(0), channels > 1 ? dry.getWritePointer(1) : nullptr, L, R,
                           segLen);
        if (needMix)
            crossfadeBypass(L, R, segLen, channels, k);

        listen.mixOutput(L, R, segLen, channels, engine, settings, ab, k.fade, k.gain, k.colour);

        if (tapsOn)
            postTap.push(L, R, segLen);
    }

    // Sidechain and spare channels were read above; the host gets silence there.
    for (int c = channels; c < buffer.getNumChannels(); ++c)
        buffer.clear(c, 0, numSamples);
}

void EQProcessor::processBlockBypassed(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    hostBypass = true;
    processBlock(buffer, midi);
    hostBypass = false;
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

void EQProcessor::getStateInformation(juce::MemoryBlock& dest)
{
    auto state = apvts.copyState();
    harmonics.writeTo(state);
    state.appendChild(abSlots.toTree(), nullptr);
    if (auto xml = state.createXml())
        copyXmlToBinary(*xml, dest);
}

void EQProcessor::getCurrentProgramStateInformation(juce::MemoryBlock& dest)
{
    auto state = apvts.copyState();
    harmonics.writeTo(state);
    if (auto xml = state.createXml())
        copyXmlToBinary(*xml, dest);
}

void EQProcessor::setStateInformation(const void* data, int size)
{
    if (restoreState(data, size, true))
        history.stateReplaced();
}

void EQProcessor::setCurrentProgramStateInformation(const void* data, int size)
{
    if (restoreState(data, size, false))
        history.stateReplaced();
}

void EQProcessor::keepKnownAndBoundedChildren(juce::XmlElement& root) const
{
    // What this version does not know (a newer version's extra data, or
    // junk) is carried along into the next save, but only within a budget,
    // so a state flooded with it neither grows nor slows every later load.
    constexpr int budgetElements = 256;
    constexpr size_t budgetBytes = 64 * 1024;
    std::unordered_set<juce::String> known;
    for (auto* p : getParameters())
        if (auto* rp = dynamic_cast<juce::RangedAudioParameter*>(p))
            known.insert(rp->getParameterID());
    std::unordered_set<juce::String> seen;
    XmlWeight spent;
    juce::Array<juce::XmlElement*> drop;
    for (auto* c : root.getChildIterator())
    {
        if (c->hasTagName(ABSlots::treeType.toString()))
            continue;
        if (c->hasTagName("PARAM") && known.count(c->getStringAttribute("id")) > 0)
        {
            // Only the first entry of a parameter is ever read; the rest
            // would only slow every lookup of the restore.
            if (!seen.insert(c->getStringAttribute("id")).second)
                drop.add(c);
            continue;
        }
        const auto w = weighXml(*c);
        if (spent.elements + w.elements > budgetElements || spent.bytes + w.bytes > budgetBytes)
            drop.add(c);
        else
        {
            spent.elements += w.elements;
            spent.bytes += w.bytes;
        }
    }
    for (auto* c : drop)
        root.removeChildElement(c, true);
}

bool EQProcessor::restoreState(const void* data, int size, bool withSlots)
{
    if (size <= 8)
        return false;
    auto xml = parseStateBlob(data, (size_t) size);
    if (xml == nullptr)
        return false;
    const auto type = apvts.state.getType().toString();
    if (!xml->getTagName().equalsIgnoreCase(type))
        return false;
    xml->setTagName(type);
    keepKnownAndBoundedChildren(*xml);
    auto tree = juce::ValueTree::fromXml(*xml);
    if (!tree.isValid())
        return false;

    // The slots travel beside the parameters but never stay in the live tree,
    // where a sound saved later would carry them along.
    const auto slots = tree.getChildWithName(ABSlots::treeType);
    for (auto c = slots; c.isValid(); c = tree.getChildWithName(ABSlots::treeType))
        tree.removeChild(c, nullptr);

    // A value that is not a number would reach the audio path as NaN: such an
    // entry counts as missing.
    for (int i = tree.getNumChildren(); --i >= 0;)
    {
        const auto child = tree.getChild(i);
        if (child.hasType("PARAM") && !std::isfinite((double) child.getProperty("value")))
            tree.removeChild(i, nullptr);
    }

    // A tree that lacks some parameter (an older or foreign session) must not
    // silently reset it: it keeps the value it has now. The exception are the
    // parameters appended since the first release: a session saved before
    // them sounded as their defaults do.
    for (auto* p : getParameters())
        if (auto* rp = dynamic_cast<juce::RangedAudioParameter*>(p))
            if (!tree.getChildWithProperty("id", rp->getParameterID()).isValid())
            {
                const float normalised =
                    keq::isAppendedBandParam(rp->getParameterID()) ? rp->getDefaultValue() : rp->getValue();
                tree.appendChild(juce::ValueTree("PARAM", {{"id", rp->getParameterID()},
                                                           {"value", rp->convertFrom0to1(normalised)}}),
                                 nullptr);
            }
    const WholeChange change(*this);
    apvts.replaceState(tree);
    // After the parameters: a saturation switched on by the restore is not
    // one the user switched on again.
    harmonics.readFrom(tree);
    if (withSlots)
        abSlots.fromTree(slots);
    if (wrapperType == wrapperType_LV2)
        announceValuesToHost();
    return true;
}

juce::AudioProcessorEditor* EQProcessor::createEditor()
{
    return new EQEditor(*this);
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new EQProcessor();
}
