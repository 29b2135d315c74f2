#include "EQProcessor.h"

#include "OutsideXml.h"
#include "ParameterLayout.h"
#include "presets/PresetFiles.h"

#include <cmath>

#if __has_include("editor/EQEditor.h")
#include "editor/EQEditor.h"
#define KESSO_HAS_EDITOR 1
#endif

namespace
{
enum AbIndex
{
    abOn,
    abMode,
    abDetLo,
    abDetHi,
    abZoneLo,
    abZoneHi,
    abThr,
    abScThr,
    abRange,
    abHold,
    abRel,
    abLook
};
const char* const abIds[12] = {"ab_on",  "ab_mode",  "ab_detlo", "ab_dethi", "ab_zonelo", "ab_zonehi",
                               "ab_thr", "ab_scthr", "ab_range", "ab_hold",  "ab_rel",    "ab_look"};

// The largest block handled in one pass; longer host blocks are split so the
// dry copy never grows on the audio thread.
constexpr int maxSegment = 8192;
constexpr int chunkLength = 16;
// Chunks run band by band over groups of this many samples (a multiple of the
// chunk length), small enough for the working copy to live on the stack.
constexpr int groupLength = keq::Engine::maxRun;
} // namespace

EQProcessor::EQProcessor()
    : AudioProcessor(BusesProperties()
                         .withInput("Input", juce::AudioChannelSet::stereo(), true)
                         .withOutput("Output", juce::AudioChannelSet::stereo(), true)
                         .withInput("Sidechain", juce::AudioChannelSet::stereo(), false)),
      apvts(*this, nullptr, "KessoMorvaneEQ", makeLayout())
{
    for (int b = 0; b < keq::numBands; ++b)
        for (int k = 0; k < keq::numBandParams; ++k)
            bandRaw[b][k] = apvts.getRawParameterValue(pid(b, keq::bandSuffixes[k]));
    rawOut = apvts.getRawParameterValue("out");
    rawAutoAmt = apvts.getRawParameterValue("autoamt");
    rawAir = apvts.getRawParameterValue("air");
    rawBypass = apvts.getRawParameterValue("bypass");
    for (int k = 0; k < 12; ++k)
        rawAb[k] = apvts.getRawParameterValue(abIds[k]);
    bypassParam = apvts.getParameter("bypass");

    for (auto& p : publishedDyn)
        p.store(0.0f);
    for (auto& st : bandStates)
        keq::Engine::resetState(st);
    dry.setSize(2, maxSegment);
    antiBleed.prepare(engine.fs);
}

EQProcessor::~EQProcessor()
{
    cancelPendingUpdate();
    // A later processor at the same address must not inherit this one's sound name.
    kessopresets::forgetCurrentName(*this);
}

juce::String EQProcessor::pid(int band, const char* suffix)
{
    return "b" + juce::String(band + 1) + "_" + suffix;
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
    bypassMix = *rawBypass >= 0.5f ? 0.0f : 1.0f;
}

void EQProcessor::resetBands()
{
    for (int b = 0; b < keq::numBands; ++b)
    {
        keq::Engine::resetState(bandStates[b]);
        publishedDyn[(size_t) b].store(0.0f);
    }
    outGain = -1.0;
    resetRequest = false;
}

bool EQProcessor::hasSidechainInput() const
{
    const auto* bus = getBus(true, 1);
    return bus != nullptr && bus->isEnabled() && bus->getNumberOfChannels() > 0;
}

void EQProcessor::buildSettings(keq::Settings& s) const
{
    for (int b = 0; b < keq::numBands; ++b)
    {
        auto* const* r = bandRaw[b];
        auto& k = s.bands[b];
        k.on = r[0]->load() > 0.5f;
        k.type = (int) r[1]->load();
        k.freq = r[2]->load();
        k.gain = r[3]->load();
        k.q = r[4]->load();
        k.slope = (int) r[5]->load();
        k.shape = (int) r[6]->load();
        k.dyn = r[7]->load() > 0.5f;
        k.thr = r[8]->load();
        k.range = r[9]->load();
        k.att = r[10]->load();
        k.rel = r[11]->load();
        k.sat = r[12]->load() > 0.5f;
        k.drive = r[13]->load();
        k.satType = (int) r[14]->load();
        k.isAuto = r[15]->load() > 0.5f;
    }
    s.outDb = rawOut->load();
    s.autoAmt = rawAutoAmt->load() / 100.0f;
    s.air = rawAir->load() / 100.0f;
}

void EQProcessor::processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;

    const int numSamples = buffer.getNumSamples();
    const int channels =
        std::min({getMainBusNumInputChannels(), getMainBusNumOutputChannels(), buffer.getNumChannels(), 2});
    if (channels <= 0 || numSamples <= 0)
    {
        buffer.clear();
        return;
    }

    // Latency of the lookahead; the host hears of it on the message thread.
    const bool abActive = rawAb[abOn]->load() > 0.5f;
    const int lookIndex = juce::jlimit(0, 3, (int) rawAb[abLook]->load());
    const int latency = abActive ? (int) std::lround(abLookMs[lookIndex] * 0.001 * engine.fs) : 0;
    if (latency != pendingLatency.load())
    {
        pendingLatency.store(latency);
        triggerAsyncUpdate();
    }

    keq::AntiBleed::Params ab;
    ab.on = abActive;
    ab.mode = (int) rawAb[abMode]->load();
    ab.detLo = rawAb[abDetLo]->load();
    ab.detHi = rawAb[abDetHi]->load();
    ab.zoneLo = rawAb[abZoneLo]->load();
    ab.zoneHi = rawAb[abZoneHi]->load();
    ab.thrDb = rawAb[abThr]->load();
    ab.scThrDb = rawAb[abScThr]->load();
    ab.rangeDb = rawAb[abRange]->load();
    ab.holdMs = rawAb[abHold]->load();
    ab.relMs = rawAb[abRel]->load();
    ab.lookSamples = latency;

    const float* scL = nullptr;
    const float* scR = nullptr;
    if (getBusCount(true) > 1)
    {
        auto* bus = getBus(true, 1);
        if (bus != nullptr && bus->isEnabled())
        {
            const int offset = getChannelIndexInProcessBlockBuffer(true, 1, 0);
            const int n = bus->getNumberOfChannels();
            if (n > 0 && offset + n <= buffer.getNumChannels())
            {
                scL = buffer.getReadPointer(offset);
                scR = n > 1 ? buffer.getReadPointer(offset + 1) : nullptr;
            }
        }
    }

    const bool tapsOn = tapEnabled.load();

    buildSettings(settings);
    const double fs = engine.fs;
    const double kFade = 1.0 - std::exp(-1.0 / (fs * 0.02));
    const double kGain = 1.0 - std::exp(-1.0 / (fs * 0.003));
    const double kMix = 1.0 - std::exp(-1.0 / (fs * 0.02));
    const double targetGain = std::pow(10.0, settings.outDb / 20.0);
    const double colour = std::min(settings.air, 1.0f) * 0.25;
    const float targetMix = rawBypass->load() >= 0.5f ? 0.0f : 1.0f;

    for (int start = 0; start < numSamples; start += maxSegment)
    {
        const int segLen = std::min(maxSegment, numSamples - start);
        float* L = buffer.getWritePointer(0, start);
        float* R = channels > 1 ? buffer.getWritePointer(1, start) : nullptr;

        if (tapsOn)
            preTap.push(L, R, segLen);

        antiBleed.process(L, R, segLen, scL != nullptr ? scL + start : nullptr,
                          scR != nullptr ? scR + start : nullptr, ab);

        const bool needDry = targetMix < 0.5f || bypassMix != targetMix;
        if (needDry)
            for (int c = 0; c < channels; ++c)
            {
                const float* src = c == 0 ? L : R;
                float* d = dry.getWritePointer(c);
                for (int i = 0; i < segLen; ++i)
                    d[i] = std::isfinite(src[i]) ? src[i] : 0.0f;
            }

        // Each band runs over a whole group of chunks before the next band: a
        // band's design for a chunk depends only on its own state, so this
        // gives what chunk-by-chunk interleaving gives, while the recursions of
        // consecutive chunks overlap instead of queueing behind seven other bands.
        for (int g0 = 0; g0 < segLen; g0 += groupLength)
        {
            const int groupLen = std::min(groupLength, segLen - g0);
            float* gl = L + g0;
            float* gr = R != nullptr ? R + g0 : nullptr;
            alignas(16) double work[groupLength][2];

            // A non-finite output restarts every band at the next chunk; the
            // group then runs again from there, from the input still in place.
            int from = 0;
            while (from < groupLen)
            {
                for (int i = from; i < groupLen; ++i)
                {
                    work[i][0] = (double) gl[i];
                    work[i][1] = gr != nullptr ? (double) gr[i] : 0.0;
                }
                for (int b = 0; b < keq::numBands; ++b)
                {
                    auto& st = bandStates[b];
                    const auto& band = settings.bands[b];
                    auto& published = publishedDyn[(size_t) b];
                    for (int done = from; done < groupLen;)
                    {
                        done += engine.processRun(st, band, settings, work + done, groupLen - done, channels,
                                                  kFade, kGain, colour, published);
                        if (st.active && st.fadeTarget < 0.5 && st.fade < 1e-4)
                        {
                            st.active = false;
                            published.store(0.0f);
                        }
                    }
                }

                int next = groupLen;
                for (int c0 = from; c0 < groupLen && next == groupLen; c0 += chunkLength)
                {
                    const int end = std::min(c0 + chunkLength, groupLen);
                    double gain[chunkLength];
                    if (outGain > 0.0 && outGain + (targetGain - outGain) * kGain == outGain)
                        std::fill(gain, gain + (end - c0), outGain); // settled: no step moves it any more
                    else
                        for (int i = c0; i < end; ++i)
                        {
                            if (outGain < 0.0)
                                outGain = targetGain;
                            outGain += (targetGain - outGain) * kGain;
                            gain[i - c0] = outGain;
                        }
                    bool bad = false;
                    for (int c = 0; c < channels; ++c)
                    {
                        float* dst = c == 0 ? gl : gr;
                        for (int i = c0; i < end; ++i)
                        {
                            const float y = (float) (gain[i - c0] * work[i][c]);
                            const bool finite = std::isfinite(y);
                            dst[i] = finite ? y : 0.0f;
                            bad = bad || !finite;
                        }
                    }
                    resetRequest = resetRequest || bad;
                    if (resetRequest)
                    {
                        resetBands();
                        next = end;
                    }
                }
                from = next;
            }
        }

        if (needDry)
        {
            for (int i = 0; i < segLen; ++i)
            {
                bypassMix += (float) ((targetMix - bypassMix) * kMix);
                if (std::abs(bypassMix - targetMix) < 1e-4f)
                    bypassMix = targetMix;
                for (int c = 0; c < channels; ++c)
                {
                    float* dst = c == 0 ? L : R;
                    const float d = dry.getReadPointer(c)[i];
                    dst[i] = d + (dst[i] - d) * bypassMix;
                }
            }
        }

        if (tapsOn)
            postTap.push(L, R, segLen);
    }

    // Sidechain and spare channels were read above; the host gets silence there.
    for (int c = channels; c < buffer.getNumChannels(); ++c)
        buffer.clear(c, 0, numSamples);
}

void EQProcessor::handleAsyncUpdate()
{
    const int pending = pendingLatency.load();
    if (pending != getLatencySamples())
        setLatencySamples(pending);
}

void EQProcessor::getStateInformation(juce::MemoryBlock& dest)
{
    auto state = apvts.copyState();
    if (auto xml = state.createXml())
        copyXmlToBinary(*xml, dest);
}

void EQProcessor::setStateInformation(const void* data, int size)
{
    if (size <= 8)
        return;
    auto xml = parseStateBlob(data, (size_t) size);
    if (xml == nullptr)
        return;
    const auto type = apvts.state.getType().toString();
    if (!xml->getTagName().equalsIgnoreCase(type))
        return;
    xml->setTagName(type);
    auto tree = juce::ValueTree::fromXml(*xml);
    if (!tree.isValid())
        return;

    // A value that is not a number would reach the audio path as NaN: such an
    // entry counts as missing.
    for (int i = tree.getNumChildren(); --i >= 0;)
    {
        const auto child = tree.getChild(i);
        if (child.hasType("PARAM") && !std::isfinite((double) child.getProperty("value")))
            tree.removeChild(i, nullptr);
    }

    // A tree that lacks some parameter (an older or foreign session) must not
    // silently reset it: it keeps the value it has now.
    for (auto* p : getParameters())
        if (auto* rp = dynamic_cast<juce::RangedAudioParameter*>(p))
            if (!tree.getChildWithProperty("id", rp->getParameterID()).isValid())
                tree.appendChild(juce::ValueTree("PARAM", {{"id", rp->getParameterID()},
                                                           {"value", rp->convertFrom0to1(rp->getValue())}}),
                                 nullptr);
    apvts.replaceState(tree);
}

juce::AudioProcessorEditor* EQProcessor::createEditor()
{
#if KESSO_HAS_EDITOR
    return new EQEditor(*this);
#else
    return new juce::GenericAudioProcessorEditor(*this);
#endif
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new EQProcessor();
}
