#include "EQProcessor.h"

#include "ParameterLayout.h"
#include "dsp/Finite.h"

#include <cmath>
#include <cstdint>

// The audio path: processBlock and its steps, from the parameters' raw values
// to the bands, the output gain and the bypass cross-fade.

namespace
{
constexpr int chunkLength = 16;
// Chunks run band by band over groups of this many samples (a multiple of the
// chunk length), small enough for the working copy to live on the stack.
constexpr int groupLength = keq::Engine::maxRun;
} // namespace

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
            chainFade.start(engine, bandStates, bandRoutes, publishedDyn.data(), before, settings,
                            runContext(k, channels));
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
        const auto smoothing = keq::Smoothing::at(fs);
        steps.fade = smoothing.fade;
        steps.gain = smoothing.gain;
        steps.mix = smoothing.mix;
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
                chainFade.runOutgoing(engine, work + from, groupLen - from, runContext(k, channels),
                                      key.at(g0 + from));
            runBandsOverGroup(work, from, groupLen, channels, k, key.at(g0));
            if (handOver)
                chainFade.mix(work + from, groupLen - from, channels);
            from = writeOutput(work, gl, gr, from, groupLen, channels, k);
        }
    }
    framesIn += n;
}

keq::Engine::RunContext EQProcessor::runContext(const Coefficients& k, int channels) const
{
    keq::Engine::RunContext run;
    run.settings = &settings;
    run.channels = channels;
    run.kFade = k.fade;
    run.kGain = k.gain;
    run.colour = k.colour;
    return run;
}

void EQProcessor::runBandsOverGroup(double (*work)[2], int from, int groupLen, int channels,
                                    const Coefficients& k, const keq::KeyInput& key)
{
    keq::Engine::RunContext run = runContext(k, channels);
    for (int b = 0; b < keq::numBands; ++b)
    {
        auto& st = bandStates[b];
        const auto& band = settings.bands[b];
        run.published = &publishedDyn[(size_t) b];
        for (int done = from; done < groupLen;)
        {
            done += bandRoutes[b].run(engine, st, band, work + done, groupLen - done, run, key.at(done));
            // A band switched off stops once its fade-out has finished.
            if (st.active && keq::Engine::retired(st))
            {
                st.active = false;
                run.published->store(0.0f);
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
        if (outGain > 0.0 && keq::rampStays(outGain, k.targetGain, k.gain))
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
    monitoring.beginBlock();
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
        monitoring.takeInput(L, R, scL, scR, segLen, ab.lookSamples);
        antiBleed.process(L, R, segLen, scL, scR, ab, monitoring.reference(0),
                          R != nullptr ? monitoring.reference(1) : nullptr,
                          keyedBetweenHits ? betweenHits.data() : nullptr);
        monitoring.takeAntiBleedOutput(L, R, segLen);

        const bool needMix = k.targetMix < 0.5f || bypassMix != k.targetMix;
        const bool needDry = needMix || monitoring.needsDry();
        if (needDry)
            copyDry(L, R, segLen, channels);

        runBands(L, R, segLen, channels, k, key);

        if (needDry)
            monitoring.compare(dry.getWritePointer(0), channels > 1 ? dry.getWritePointer(1) : nullptr, L, R,
                               segLen);
        if (needMix)
            crossfadeBypass(L, R, segLen, channels, k);

        monitoring.mixOutput(L, R, segLen, channels, engine, settings, ab, k.fade, k.gain, k.colour);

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
