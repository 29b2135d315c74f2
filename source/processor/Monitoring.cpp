#include "Monitoring.h"

#include "dsp/Finite.h"

#include <algorithm>
#include <cmath>

namespace
{
// Every switch of a monitoring mode fades over this long.
constexpr double fadeSeconds = 0.01;
// The compare gain follows the measured difference this slowly, so that the
// dry level does not pump with the music.
constexpr double compareGlideSeconds = 0.5;
// Below this K-weighted power (about -70 LUFS) a block is silence and the
// last difference is held.
constexpr double silentPower = 1.2e-7;
// Blocks of 100 ms heard before a difference counts.
constexpr int measureBlocks = 4;

float clean(float v)
{
    return std::isfinite(v) ? v : 0.0f;
}
} // namespace

void Monitoring::auditionBand(int band, bool on)
{
    if (band < 0 || band >= keq::numBands)
        return;
    if (on)
        request.store(firstBand + band);
    else
    {
        int expected = firstBand + band;
        request.compare_exchange_strong(expected, normal);
    }
}

void Monitoring::monitorRemoved(bool on)
{
    if (on)
        request.store(removed);
    else
    {
        int expected = removed;
        request.compare_exchange_strong(expected, normal);
    }
}

void Monitoring::monitorDetector(bool on)
{
    if (on)
        request.store(detector);
    else
    {
        int expected = detector;
        request.compare_exchange_strong(expected, normal);
    }
}

void Monitoring::clear()
{
    request.store(normal);
    compareRequest.store(false);
}

int Monitoring::auditionedBand() const
{
    const int r = request.load();
    return r >= firstBand && r < firstBand + keq::numBands ? r - firstBand : -1;
}

void Monitoring::prepare(double sampleRate, int maxSegment, int maxDelay)
{
    fs = std::isfinite(sampleRate) && sampleRate > 0.0 ? sampleRate : 44100.0;
    segment = std::max(1, maxSegment);
    ringLength = segment + std::max(0, maxDelay) + 1;
    for (auto& r : ring)
        r.assign((size_t) ringLength, 0.0f);
    writeIndex = 0;
    curDelay = nextDelay = 0;
    delayGlide = 0.0;
    delayGlideStep = 1.0 / std::max(1.0, 0.005 * fs);
    for (auto& d : delayed)
        d.assign((size_t) segment, 0.0f);
    for (auto& r : ref)
        r.assign((size_t) segment, 0.0f);
    for (auto& t : taken)
        t.assign((size_t) segment, 0.0f);
    frames.assign((size_t) segment * 2, 0.0);
    fadeStep = 1.0 / std::max(1.0, fadeSeconds * fs);
    compareGlide = 1.0 - std::exp(-1.0 / (compareGlideSeconds * fs));
    dryMeter.prepare(fs);
    processedMeter.prepare(fs);

    // A new start hears nothing special.
    clear();
    wanted = current = normal;
    mix = 0.0;
    compareOn = false;
    compareMix = compareTargetDb = compareGlideDb = 0.0;
    seenBlocks = 0;
    playing = metering = false;
    publishedCompareDb.store(0.0f);
}

void Monitoring::beginBlock()
{
    const int r = request.load();
    wanted = r >= normal && r <= detector ? r : normal;
    compareOn = compareRequest.load();
    referenceWanted = wanted == removed || current == removed;
}

void Monitoring::takeInput(const float* left, const float* right, const float* scLeft, const float* scRight,
                           int n, int delay)
{
    if (ringLength == 0 || left == nullptr)
        return;
    n = std::min(n, segment);
    delayedLength = n;
    delay = std::clamp(delay, 0, ringLength - segment - 1);
    sidechainFed = scLeft != nullptr || scRight != nullptr;
    stereoFed = right != nullptr;

    // The ring is longer than a segment by the longest delay, so the whole
    // segment can be written before any of it is read: no read reaches a
    // place the segment has overwritten.
    const int start = writeIndex;
    feedRing(left, right, scLeft, scRight, n);

    // Nothing is heard from the delayed input this run (it is read only by a
    // mode that is on or fading): the ring stays warm for a mode switched on
    // later, and the lookahead glide moves on as if it had been heard.
    if (wanted == normal && current == normal)
    {
        for (int i = 0; i < n && (delayGlide > 0.0 || delay != curDelay); ++i)
            stepDelayGlide(delay);
        return;
    }

    for (int i = 0; i < n; ++i)
    {
        int at = start + i;
        if (at >= ringLength)
            at -= ringLength;
        // A new lookahead is reached by a short crossfade, never a jump.
        if (delayGlide <= 0.0 && delay != curDelay)
        {
            nextDelay = delay;
            delayGlide = 1.0;
        }
        int read = at - curDelay;
        if (read < 0)
            read += ringLength;
        int readNext = at - nextDelay;
        if (readNext < 0)
            readNext += ringLength;
        const float w = (float) (1.0 - delayGlide);
        for (int c = 0; c < 3; ++c)
        {
            const float a = ring[c][(size_t) read];
            delayed[c][(size_t) i] = delayGlide > 0.0 ? a + (ring[c][(size_t) readNext] - a) * w : a;
        }
        stepDelayGlide(delay);
    }
}

void Monitoring::feedRing(const float* left, const float* right, const float* scLeft, const float* scRight,
                          int n)
{
    for (int done = 0; done < n;)
    {
        const int len = std::min(n - done, ringLength - writeIndex);
        float* l = ring[0].data() + writeIndex;
        float* r = ring[1].data() + writeIndex;
        float* sc = ring[2].data() + writeIndex;
        keq::copyFinite(left + done, l, len);
        if (right != nullptr)
            keq::copyFinite(right + done, r, len);
        else
            std::fill(r, r + len, 0.0f);
        if (scLeft != nullptr && scRight != nullptr)
            for (int i = 0; i < len; ++i)
                sc[i] = 0.5f * (keq::finiteOrZero(scLeft[done + i]) + keq::finiteOrZero(scRight[done + i]));
        else if (scLeft != nullptr || scRight != nullptr)
            keq::copyFinite((scLeft != nullptr ? scLeft : scRight) + done, sc, len);
        else
            std::fill(sc, sc + len, 0.0f);
        writeIndex += len;
        if (writeIndex >= ringLength)
            writeIndex = 0;
        done += len;
    }
}

// One sample of the lookahead bookkeeping: a glide toward a new delay starts
// once the last has ended, and ends on it.
void Monitoring::stepDelayGlide(int delay)
{
    if (delayGlide <= 0.0 && delay != curDelay)
    {
        nextDelay = delay;
        delayGlide = 1.0;
    }
    if (delayGlide > 0.0)
    {
        delayGlide -= delayGlideStep;
        if (delayGlide <= 0.0)
        {
            delayGlide = 0.0;
            curDelay = nextDelay;
        }
    }
}

float* Monitoring::reference(int channel)
{
    if (!referenceWanted || ref[0].empty())
        return nullptr;
    return ref[channel == 0 ? 0 : 1].data();
}

void Monitoring::takeAntiBleedOutput(const float* left, const float* right, int n)
{
    if (!referenceWanted || ref[0].empty())
        return;
    n = std::min(n, segment);
    for (int i = 0; i < n; ++i)
    {
        taken[0][(size_t) i] = clean(ref[0][(size_t) i]) - clean(left[i]);
        taken[1][(size_t) i] = right != nullptr ? clean(ref[1][(size_t) i]) - clean(right[i]) : 0.0f;
    }
}

void Monitoring::compare(float* dryLeft, float* dryRight, const float* left, const float* right, int n)
{
    if (!compareOn && compareMix <= 0.0)
        return;
    if (compareOn && !metering)
    {
        // A window left from an earlier comparison belongs to other music.
        dryMeter.reset();
        processedMeter.reset();
        seenBlocks = 0;
    }
    metering = compareOn;
    if (compareOn)
    {
        // Both meters hear the same stretch of time, so the difference is fair
        // even while the music gets louder or quieter.
        dryMeter.push(dryLeft, dryRight, n);
        processedMeter.push(left, right, n);
        // A new value each time the window moves by a block of sound: a
        // silent block (a pause, the end of the song) keeps the last value.
        const long long heard = std::min(dryMeter.blocksHeard(), processedMeter.blocksHeard());
        const double pd = dryMeter.power(), pp = processedMeter.power();
        playing = dryMeter.lastBlockPower() > silentPower && processedMeter.lastBlockPower() > silentPower;
        if (heard >= measureBlocks && heard != seenBlocks && playing && pd > silentPower && pp > silentPower)
            compareTargetDb = std::clamp(10.0 * std::log10(pp / pd), -48.0, 48.0);
        seenBlocks = heard;
    }
    // The dry gain crossfades linearly from 1 to the glided difference's gain,
    // which moves so slowly that a value per 16 samples is as good as one each.
    for (int start = 0; start < n; start += 16)
    {
        const int end = std::min(n, start + 16);
        // in a pause the gain stays where it is, as the difference does
        const bool settled = compareGlideDb == compareTargetDb || !playing;
        if (!settled)
            for (int i = start; i < end; ++i)
                compareGlideDb += (compareTargetDb - compareGlideDb) * compareGlide;
        if (std::abs(compareGlideDb - compareTargetDb) < 1e-6)
            compareGlideDb = compareTargetDb;
        const double full = std::exp(compareGlideDb * (2.302585092994046 / 20.0));
        for (int i = start; i < end; ++i)
        {
            compareMix = std::clamp(compareMix + (compareOn ? fadeStep : -fadeStep), 0.0, 1.0);
            const float g = (float) (1.0 + (full - 1.0) * compareMix);
            dryLeft[i] *= g;
            if (dryRight != nullptr)
                dryRight[i] *= g;
        }
    }
    publishedCompareDb.store((float) compareGlideDb);
}

void Monitoring::startSource(int source)
{
    current = source;
    if (source >= firstBand && source < firstBand + keq::numBands)
    {
        keq::Engine::resetState(bandState);
        region.reset();
    }
    if (source == detector)
    {
        detectorBand.clear();
        detectorBand.forgetDesign();
    }
}

void Monitoring::bandSignal(int band, int n, int channels, const keq::Engine& engine,
                            const keq::Settings& settings, double kFade, double kGain, double colour)
{
    auto* f = reinterpret_cast<double(*)[2]>(frames.data());
    for (int i = 0; i < n; ++i)
    {
        f[i][0] = delayed[0][(size_t) i];
        f[i][1] = delayed[1][(size_t) i];
    }
    const auto& b = settings.bands[band];
    // A cut is heard by what it takes away, so the cut itself stays out; every
    // other band's gain, dynamics and saturation shape its region.
    const bool cut = b.type == keq::bandType::lowCut || b.type == keq::bandType::highCut;
    keq::Engine::RunContext run;
    run.settings = &settings;
    run.channels = channels;
    run.kFade = kFade;
    run.kGain = kGain;
    run.colour = colour;
    run.published = &bandPublished;
    for (int done = cut ? n : 0; done < n;)
    {
        done += engine.processRun(bandState, b, f + done, n - done, run);
        if (bandState.active && keq::Engine::retired(bandState))
            bandState.active = false;
    }
    region.process(b, engine.fs, f, n, channels);
    // A band driven out of range starts again rather than staying silent.
    if (n > 0 && !(std::isfinite(f[n - 1][0]) && std::isfinite(f[n - 1][1])))
    {
        keq::Engine::resetState(bandState);
        region.reset();
    }
}

void Monitoring::detectorSignal(const keq::AntiBleed::Params& ab, int n)
{
    double lo = 40.0, hi = 100.0;
    keq::AntiBleed::detectorEdges(ab, lo, hi);
    detectorBand.setEdges(lo, hi, fs);
    // In sidechain mode the detector listens for the other drum there.
    const bool sidechain = ab.mode == 1 && sidechainFed;
    auto* f = reinterpret_cast<double(*)[2]>(frames.data());
    for (int i = 0; i < n; ++i)
    {
        const double v = sidechain ? (double) delayed[2][(size_t) i]
                         : stereoFed
                             ? 0.5 * ((double) delayed[0][(size_t) i] + (double) delayed[1][(size_t) i])
                             : (double) delayed[0][(size_t) i];
        f[i][0] = f[i][1] = detectorBand.filter(v);
    }
    if (!std::isfinite(detectorBand.mem[3].z1 + detectorBand.mem[3].z2))
        detectorBand.clear();
}

void Monitoring::mixOutput(float* left, float* right, int n, int channels, const keq::Engine& engine,
                           const keq::Settings& settings, const keq::AntiBleed::Params& ab, double kFade,
                           double kGain, double colour)
{
    if (current == normal && wanted == normal)
        return;
    n = std::min(n, segment);
    if (current == normal)
        startSource(wanted);

    if (current >= firstBand && current < firstBand + keq::numBands)
        bandSignal(current - firstBand, n, std::clamp(channels, 1, 2), engine, settings, kFade, kGain,
                   colour);
    else if (current == detector)
        detectorSignal(ab, n);
    else if (current == removed)
    {
        auto* f = reinterpret_cast<double(*)[2]>(frames.data());
        for (int i = 0; i < n; ++i)
        {
            f[i][0] = taken[0][(size_t) i];
            f[i][1] = taken[1][(size_t) i];
        }
    }

    // Mono hears the mono of a stereo detector signal; both are the same there.
    const auto* f = reinterpret_cast<const double(*)[2]>(frames.data());
    const bool leaving = current != wanted;
    for (int i = 0; i < n; ++i)
    {
        mix = std::clamp(mix + (leaving ? -fadeStep : fadeStep), 0.0, 1.0);
        for (int c = 0; c < std::min(channels, 2); ++c)
        {
            float* out = c == 0 ? left : right;
            if (out == nullptr)
                continue;
            const double v = f[i][c];
            const double y = (double) out[i] + ((std::isfinite(v) ? v : 0.0) - (double) out[i]) * mix;
            out[i] = std::isfinite(y) ? (float) y : 0.0f;
        }
    }
    // Once faded out, the next source starts from rest at the next run.
    if (leaving && mix <= 0.0)
        current = normal;
}
