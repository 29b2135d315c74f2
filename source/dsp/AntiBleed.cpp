/*
 * Lowers a frequency zone of the signal while a band detector finds no hit of the track's own. For
 * each sample process() runs the detector on the undelayed input, turns the hold into a gain
 * smoothed in dB, and applies it to the zone of the signal read back from a delay ring. The engage
 * factor fades between this result and the untouched signal when the section is switched. While it
 * is not running, idle() keeps the ring filled so that a start finds real history. prepare() has
 * to size the ring first, as process() returns at once without one.
 */
#include "AntiBleed.h"

#include "Finite.h"
#include "Maths.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace keq
{
namespace
{
constexpr double ln10Over20 = 2.302585092994046 / 20.0;
// Once this close the gain is set to its target exactly, which ends the approach and the exp() per
// sample that goes with it.
constexpr double closeEnoughDb = 1e-7;
// Time constant of the edge glide, and the distance in the log domain below
// which an edge has arrived (so that it lands exactly on the set value).
constexpr double edgeGlideSeconds = 0.03;
constexpr double edgeArrived = 1e-9;

// One log-domain step of v toward target; true while it has not arrived.
bool glideEdge(double& v, double target, double k)
{
    if (v == target)
        return false;
    // Steps are equal in ratio, not in Hz: from 100 toward 400 with k = 0.5 the first step lands
    // on 200. Both values must be above zero, which the clamps on the edges ensure.
    const double lv = std::log(v), lt = std::log(target);
    const double next = lv + k * (lt - lv);
    if (std::abs(lt - next) < edgeArrived)
    {
        v = target;
        return false;
    }
    v = std::exp(next);
    return true;
}

// NaN and both infinities take the fallback, not the nearer limit.
double clampFinite(double v, double lo, double hi, double fallback)
{
    return std::isfinite(v) ? std::clamp(v, lo, hi) : fallback;
}

double clean(float v)
{
    return std::isfinite(v) ? (double) v : 0.0;
}

// Two channels are averaged, while a single one, left or right, passes at full level. With neither
// the result is 0.
double sidechainMono(const float* scLeft, const float* scRight, int i)
{
    if (scLeft != nullptr && scRight != nullptr)
        return 0.5 * (clean(scLeft[i]) + clean(scRight[i]));
    if (scLeft != nullptr)
        return clean(scLeft[i]);
    return scRight != nullptr ? clean(scRight[i]) : 0.0;
}

// The small offset puts silence at -180 dB instead of minus infinity, the value also published
// while idle.
double meterDb(double level)
{
    return 20.0 * std::log10(level + 1e-9);
}
} // namespace

// The kinds share one denominator. Two of the low-passes in cascade plus two of the high-passes at
// the same edge therefore add up to the all-pass of that edge, which the zone split relies on.
AntiBleed::Section AntiBleed::design(Kind kind, double freq, double sampleRate)
{
    // Kept below Nyquist, where the bilinear design would break down.
    const double f = std::min(std::max(freq, 10.0), 0.45 * sampleRate);
    const double w = 2.0 * pi * f / sampleRate;
    const double c = std::cos(w);
    const double alpha = std::sin(w) / std::sqrt(2.0); // Q = 1/sqrt(2)
    const double a0 = 1.0 + alpha;

    double b0 = 1.0, b1 = 0.0, b2 = 0.0;
    switch (kind)
    {
        case Kind::lowPass:
            b0 = b2 = 0.5 * (1.0 - c);
            b1 = 1.0 - c;
            break;
        case Kind::highPass:
            b0 = b2 = 0.5 * (1.0 + c);
            b1 = -(1.0 + c);
            break;
        case Kind::allPass:
            b0 = 1.0 - alpha;
            b1 = -2.0 * c;
            b2 = 1.0 + alpha;
            break;
    }
    Section s;
    s.b0 = b0 / a0;
    s.b1 = b1 / a0;
    s.b2 = b2 / a0;
    s.a1 = -2.0 * c / a0;
    s.a2 = (1.0 - alpha) / a0;
    return s;
}

void AntiBleed::prepare(double sampleRate)
{
    const double rate = clampFinite(sampleRate, 1000.0, 1.0e6, 44100.0);
    // Room for 11 ms plus two samples: 487 slots at 44100 Hz. The lookahead is clamped to one less
    // than this.
    const int wanted = (int) (rate * 0.011) + 2;
    // A repeated call at the same rate leaves the audio history and filter states alone.
    if (rate == fs && ringLen == wanted)
        return;

    fs = rate;
    ringLen = wanted;
    for (auto& r : ring)
        r.assign((std::size_t) ringLen, 0.0);
    fadeLength = std::max(1, (int) std::lround(0.005 * fs));
    // No clamped edge can equal -1, so the next updateDesigns() computes the coefficients anew for
    // the new rate.
    designedZoneLo = designedZoneHi = -1.0;
    detBand.forgetDesign();
    reset();
}

void AntiBleed::reset()
{
    for (auto& r : ring)
        std::fill(r.begin(), r.end(), 0.0);
    writeIndex = 0;
    filled = 0;
    // Has to come before restart(), which copies it into the current delay.
    idleDelay = 0;
    restart();
    running = false;
    publishedGainDb.store(0.0f);
    publishedMeterDb.store(-180.0f);
    publishedSidechain.store(false);
}

// Zeroes the filters and followers and opens the gain, but leaves the ring, the coefficients and
// the fades as they are. gainLinear and gainLinearOf go together: a factor of 1 belongs to 0 dB.
void AntiBleed::clearFilters()
{
    for (auto& z : zoneMem)
        z = ZoneMemory{};
    detBand.clear();
    peak = slowAverage = scPeak = 0.0;
    hold = 0.0;
    gainDb = 0.0;
    gainLinear = 1.0;
    gainLinearOf = 0.0;
}

// Starts the section from rest. The ring keeps its history, which is always the
// real recent input, so the lookahead can glide in without a gap.
void AntiBleed::restart()
{
    clearFilters();
    // Starts from the delay idle() last applied, so the read position does not jump when the
    // section comes on; process() then glides to the lookahead.
    curDelay = nextDelay = idleDelay;
    gliding = false;
    glidePos = 0.0;
    engage = 0.0;
    // With these two flags cleared, process() takes the set split and edges at once instead of
    // gliding from those of an earlier run.
    splitKnown = false;
    edgesKnown = false;
    untilEdgeStep = edgeStep;
}

bool AntiBleed::stateIsFinite() const
{
    // A NaN or infinity in any one term makes the sum non-finite, so a single test covers them
    // all.
    double sum = peak + slowAverage + scPeak + hold + gainDb;
    for (const auto& z : zoneMem)
        for (const Memory* m :
             {&z.lowA, &z.lowB, &z.lowAllPass, &z.restA, &z.restB, &z.zoneA, &z.zoneB, &z.highA, &z.highB})
            sum += m->z1 + m->z2;
    for (const auto& m : detBand.mem)
        sum += m.z1 + m.z2;
    return std::isfinite(sum);
}

bool AntiBleed::stepEdges(const Edges& target, double k)
{
    bool moving = glideEdge(edges.zoneLo, target.zoneLo, k);
    // The glide stands left of the || so that it still runs when an earlier edge is moving; the
    // other way round it would be skipped.
    moving = glideEdge(edges.zoneHi, target.zoneHi, k) || moving;
    moving = glideEdge(edges.detLo, target.detLo, k) || moving;
    moving = glideEdge(edges.detHi, target.detHi, k) || moving;
    updateDesigns(edges);
    return moving;
}

void AntiBleed::updateDesigns(const Edges& e)
{
    const double zoneLo = e.zoneLo, zoneHi = e.zoneHi, detLo = e.detLo, detHi = e.detHi;
    // The coefficients cost several sines and cosines, so they are recomputed only when an edge
    // has changed.
    if (zoneLo != designedZoneLo || zoneHi != designedZoneHi)
    {
        const bool wasLow = useLow, wasHigh = useHigh;
        // An edge at the end of the audible range needs no split: a zone from 20 Hz to 20 kHz sets
        // wholeSignal, and the gain is then applied without zone filters.
        useLow = zoneLo > 20.0;
        useHigh = zoneHi < 19000.0 && zoneHi < 0.45 * fs;
        wholeSignal = !useLow && !useHigh;
        lowLp = design(Kind::lowPass, zoneLo, fs);
        lowHp = design(Kind::highPass, zoneLo, fs);
        highLp = design(Kind::lowPass, zoneHi, fs);
        highHp = design(Kind::highPass, zoneHi, fs);
        highAp = design(Kind::allPass, zoneHi, fs);
        // Sections that come back into use must not replay a stale past.
        for (auto& z : zoneMem)
        {
            if (useLow != wasLow)
                z.lowA = z.lowB = z.restA = z.restB = Memory{};
            if (useHigh != wasHigh)
                z.lowAllPass = z.zoneA = z.zoneB = z.highA = z.highB = Memory{};
        }
        designedZoneLo = zoneLo;
        designedZoneHi = zoneHi;
    }
    detBand.setEdges(detLo, detHi, fs);
}

// Not running: the audio passes untouched (delayed by delay samples when the
// latency is kept), and the ring keeps being fed so the lookahead has real
// history the moment the section starts.
void AntiBleed::idle(float* left, float* right, int n, double scBlockPeak, int delay, float* refLeft,
                     float* refRight)
{
    idleDelay = delay;
    // Pieces no longer than ringLen - delay: what a piece writes then never
    // lands where one of its own reads still wants the older sample, so each
    // piece is written whole and then read whole.
    const int longest = delay > 0 ? ringLen - delay : n;
    for (int done = 0; done < n;)
    {
        const int len = std::min(n - done, longest);
        // Remembered before the writes move writeIndex, because the reads below count back from
        // the piece's first sample.
        const int start = writeIndex;
        for (int piece = 0; piece < len;)
        {
            // Copies stop at the end of the ring and go on from its start.
            const int run = std::min(len - piece, ringLen - writeIndex);
            copyFinite(left + done + piece, ring[0].data() + writeIndex, run);
            if (right != nullptr)
                copyFinite(right + done + piece, ring[1].data() + writeIndex, run);
            else
                std::fill_n(ring[1].data() + writeIndex, run, 0.0);
            writeIndex += run;
            if (writeIndex >= ringLen)
                writeIndex = 0;
            piece += run;
        }
        if (delay > 0)
        {
            int read = start - delay;
            if (read < 0)
                read += ringLen;
            for (int piece = 0; piece < len;)
            {
                const int run = std::min(len - piece, ringLen - read);
                const double* l = ring[0].data() + read;
                const double* r = ring[1].data() + read;
                float* outL = left + done + piece;
                for (int i = 0; i < run; ++i)
                    outL[i] = (float) l[i];
                if (right != nullptr)
                {
                    float* outR = right + done + piece;
                    for (int i = 0; i < run; ++i)
                        outR[i] = (float) r[i];
                }
                read += run;
                if (read >= ringLen)
                    read = 0;
                piece += run;
            }
        }
        done += len;
    }
    // Nothing is reduced here: the output is its own unreduced reference.
    if (refLeft != nullptr)
        std::copy(left, left + n, refLeft);
    if (refRight != nullptr && right != nullptr)
        std::copy(right, right + n, refRight);
    // Counts the slots holding real input, up to the whole ring; process() does not glide to a
    // delay longer than this history.
    filled = std::min(ringLen, filled + n);
    publishedGainDb.store(0.0f);
    publishedMeterDb.store(-180.0f);
    publishedSidechain.store(scBlockPeak > 1e-4);
}

void AntiBleed::detectorEdges(const Params& p, double& lo, double& hi)
{
    lo = clampFinite(p.detLo, 20.0, 20000.0, 40.0);
    // Keeps the band open when the edges cross: lo 200 with hi 100 gives hi 210.
    hi = std::max(1.05 * lo, clampFinite(p.detHi, 20.0, 20000.0, 100.0));
}

AntiBleed::Detection AntiBleed::detection(const Params& p, double detLo, int look) const
{
    Detection d;
    d.scMode = p.mode == 1;
    d.thr = std::pow(10.0, clampFinite(p.thrDb, -60.0, 0.0, -24.0) / 20.0);
    d.scThr = std::pow(10.0, clampFinite(p.scThrDb, -60.0, 0.0, -30.0) / 20.0);
    // relationTrace() repeats this decay, the two speeds below and the factor 1.6 of detect().
    // They must change together, or a learned ratio no longer fits the detector.
    d.peakDecay = std::exp(-1.0 / (fs * std::max(1.5 / std::max(detLo, 20.0), 0.01)));
    d.scDecay = std::exp(-1.0 / (fs * 0.03));
    d.slowSpeed = 1.0 - std::exp(-1.0 / (fs * 0.04));
    // The detector runs ahead of the delayed audio by look samples, so the hold is longer by as
    // many. At 48 kHz, 80 ms with a look of 240 gives 3840 + 240 = 4080 samples.
    d.holdLength = clampFinite(p.holdMs, 0.0, 500.0, 80.0) * 0.001 * fs + look;
    d.scRatio = clampFinite(p.scRatio, minScRatio, maxScRatio, 0.5);
    return d;
}

// Advances the followers by one sample and returns whether the hold is still running. It must be
// called once per sample in order, as the decays are per sample.
inline bool AntiBleed::detect(const Detection& d, double mono, double scMono)
{
    if (d.scMode)
        scPeak = std::max(std::abs(scMono), scPeak * d.scDecay);
    const double band = detBand.filter(mono);
    peak = std::max(std::abs(band), peak * d.peakDecay);
    slowAverage += (peak - slowAverage) * d.slowSpeed;

    // Level alone is not enough to restart the hold. The peak must also jump about 4 dB over its
    // 40 ms average, so a steady loud tone lets the hold run out. When the whole signal is ducked
    // the jump is not asked for, and the hold restarts for as long as the level lasts.
    const bool trigger = peak > d.thr && (!d.scMode || peak > d.scRatio * scPeak);
    if (trigger && (peak > 1.6 * slowAverage || wholeSignal))
        hold = d.holdLength;
    else if (hold > 0.0)
        hold -= 1.0;
    return hold >= 1.0;
}

// Runs the detector on its own and marks with 1 the samples where the section would be closed,
// without touching the audio. It shares its filters and followers with process(), whose restart()
// clears them when the section is switched on.
void AntiBleed::listenForHits(const float* left, const float* right, int n, const float* scLeft,
                              const float* scRight, const Params& p, int delay, float* between)
{
    // the detector at the set edges at once: nothing sounds through it
    const double zoneLo = clampFinite(p.zoneLo, 20.0, 20000.0, 150.0);
    const double zoneHi = std::max(1.05 * zoneLo, clampFinite(p.zoneHi, 20.0, 20000.0, 20000.0));
    double detLo = 40.0, detHi = 100.0;
    detectorEdges(p, detLo, detHi);
    edges = Edges{zoneLo, zoneHi, detLo, detHi};
    edgesKnown = true;
    updateDesigns(edges);

    // on the input before any delay, as when the section runs
    const Detection d = detection(p, detLo, delay);
    for (int i = 0; i < n; ++i)
    {
        const double xl = clean(left[i]);
        const double mono = right != nullptr ? 0.5 * (xl + clean(right[i])) : xl;
        between[i] = isClosed(d, detect(d, mono, sidechainMono(scLeft, scRight, i))) ? 1.0f : 0.0f;
    }
    // A non-finite value would feed back through the followers into later blocks, so they start
    // again from zero.
    if (!std::isfinite(peak + slowAverage + scPeak + hold))
        clearFilters();
}

// Works in place on left and right; a null right means mono. The optional outputs are refLeft and
// refRight for the same signal without the reduction, between for 1 where the detector is closed
// and 0 elsewhere, and gain for the zone's linear factor.
void AntiBleed::process(float* left, float* right, int n, const float* scLeft, const float* scRight,
                        const Params& p, float* refLeft, float* refRight, float* between, float* gain)
{
    if (left == nullptr || n <= 0 || ringLen <= 0)
        return;

    const bool haveSidechain = scLeft != nullptr || scRight != nullptr;
    double scBlockPeak = 0.0;
    if (haveSidechain)
        for (int i = 0; i < n; ++i)
            scBlockPeak = std::max(scBlockPeak, std::abs(sidechainMono(scLeft, scRight, i)));

    // Switching on restarts the section only if it had stopped. If it is switched on again during
    // its fade-out, it carries on from its present state.
    if (p.on && !running)
    {
        restart();
        running = true;
    }
    if (!running)
    {
        const int delay = p.keepDelay ? std::clamp(p.lookSamples, 0, ringLen - 1) : 0;
        // Has to run before idle(), which overwrites left and right with the delayed signal.
        if (between != nullptr)
            listenForHits(left, right, n, scLeft, scRight, p, delay, between);
        if (gain != nullptr)
            std::fill(gain, gain + n, 1.0f);
        idle(left, right, n, scBlockPeak, delay, refLeft, refRight);
        return;
    }

    // Parameters, clamped to their meaningful ranges.
    const bool on = p.on;
    const bool scMode = p.mode == 1;
    const double zoneLo = clampFinite(p.zoneLo, 20.0, 20000.0, 150.0);
    const double zoneHi = std::max(1.05 * zoneLo, clampFinite(p.zoneHi, 20.0, 20000.0, 20000.0));
    double detLo = 40.0, detHi = 100.0;
    detectorEdges(p, detLo, detHi);
    const double rangeDb = clampFinite(p.rangeDb, -48.0, 0.0, 0.0);
    const double relMs = clampFinite(p.relMs, 1.0, 1000.0, 40.0);
    // Once switched off without keepDelay the target is 0, so the delay glides away before the
    // fade to the undelayed input begins.
    const int look = on || p.keepDelay ? std::clamp(p.lookSamples, 0, ringLen - 1) : 0;

    const Edges setEdges{zoneLo, zoneHi, detLo, detHi};
    if (!edgesKnown)
    {
        edges = setEdges;
        edgesKnown = true;
    }
    updateDesigns(edges);
    bool edgesMoving = edges.zoneLo != setEdges.zoneLo || edges.zoneHi != setEdges.zoneHi ||
                       edges.detLo != setEdges.detLo || edges.detHi != setEdges.detHi;
    // One step covers edgeStep samples, so the exponent holds that many and the glide's time
    // constant stays at 30 ms.
    const double kEdge = edgesMoving ? 1.0 - std::exp(-edgeStep / (edgeGlideSeconds * fs)) : 0.0;

    const Detection det = detection(p, detLo, look);
    const double openSpeed = 1.0 - std::exp(-1.0 / (fs * 0.0002));
    const double release = 1.0 - std::exp(-1.0 / (relMs * 0.001 * fs));
    // With the sidechain the gain falls with a time constant of 1 ms; otherwise it falls as slowly
    // as the release.
    const double duckSpeed = scMode ? 1.0 - std::exp(-1.0 / (fs * 0.001)) : release;
    const double fadeStep = 1.0 / fadeLength;
    const bool canDuck = on && rangeDb < 0.0;
    const bool stereo = right != nullptr;
    const double splitTarget = p.split == ZoneSplit::untouched ? 1.0 : 0.0;
    if (!splitKnown)
    {
        splitMix = splitTarget;
        splitKnown = true;
    }

    double blockPeak = 0.0;
    bool nonFinite = false;

    for (int i = 0; i < n; ++i)
    {
        // The edges move once per edgeStep samples, since each move redesigns filters.
        if (edgesMoving && --untilEdgeStep <= 0)
        {
            untilEdgeStep = edgeStep;
            edgesMoving = stepEdges(setEdges, kEdge);
        }

        const double xl = clean(left[i]);
        const double xr = stereo ? clean(right[i]) : 0.0;

        // Detector, on the undelayed input so that the lookahead opens early.
        const bool holding =
            detect(det, stereo ? 0.5 * (xl + xr) : xl, scMode ? sidechainMono(scLeft, scRight, i) : 0.0);
        blockPeak = std::max(blockPeak, peak);
        const bool closed = isClosed(det, holding);
        if (between != nullptr)
            between[i] = closed ? 1.0f : 0.0f;
        const double target = closed && canDuck ? rangeDb : 0.0;
        if (target != gainDb)
        {
            // Opening is fast (0.2 ms) only for a detected hit. When the target rises for another
            // reason, such as switching off, the gain returns at the release speed. Falling from 0
            // toward -24 dB at a 40 ms time constant, it reaches about -15 dB after 40 ms.
            const double speed = target > gainDb ? (holding ? openSpeed : release) : duckSpeed;
            gainDb += (target - gainDb) * speed;
            if (std::abs(target - gainDb) < closeEnoughDb)
                gainDb = target;
        }
        // The factor is recomputed only when the dB value has moved, so a settled gain costs no
        // exp().
        if (gainDb != gainLinearOf)
        {
            gainLinear = std::exp(gainDb * ln10Over20);
            gainLinearOf = gainDb;
        }
        if (gain != nullptr)
            gain[i] = (float) gainLinear;

        // Lookahead delay, gliding between read positions when it changes.
        ring[0][(std::size_t) writeIndex] = xl;
        ring[1][(std::size_t) writeIndex] = xr;
        if (filled < ringLen)
            ++filled;
        // A new delay waits until the ring holds more than look samples, so that no unfilled slot
        // is read, and until a running glide has finished.
        if (!gliding && look != curDelay && filled > look)
        {
            nextDelay = look;
            gliding = true;
            glidePos = 0.0;
        }
        // Both positions count back from the slot just written, so they are taken before
        // writeIndex advances. A delay of 0 reads the current sample.
        int readCur = writeIndex - curDelay;
        if (readCur < 0)
            readCur += ringLen;
        int readNext = writeIndex - nextDelay;
        if (readNext < 0)
            readNext += ringLen;
        if (++writeIndex >= ringLen)
            writeIndex = 0;

        // Switching on fades in over fadeLength samples (240 at 48 kHz). Switching off first waits
        // until the delay has arrived and the gain is within 0.01 dB of open, so the fade joins
        // two nearly equal signals.
        if (on ? engage < 1.0 : (!gliding && curDelay == look && gainDb > -0.01))
            engage = std::clamp(engage + (on ? fadeStep : -fadeStep), 0.0, 1.0);
        if (splitMix != splitTarget)
            splitMix = splitMix < splitTarget ? std::min(splitTarget, splitMix + fadeStep)
                                              : std::max(splitTarget, splitMix - fadeStep);

        for (int c = 0; c < (stereo ? 2 : 1); ++c)
        {
            const auto& r = ring[c];
            double d = r[(std::size_t) readCur];
            // Crossfades linearly from the old read position to the new one, which avoids the
            // click of a jump.
            if (gliding)
                d += (r[(std::size_t) readNext] - d) * glidePos;
            const double delayed = d;

            double y = d, unreduced = d;
            if (wholeSignal)
                y = d * gainLinear;
            else
            {
                auto& z = zoneMem[c];
                double low = 0.0, rest = d;
                if (useLow)
                {
                    low = run(lowLp, z.lowB, run(lowLp, z.lowA, d));
                    rest = run(lowHp, z.restB, run(lowHp, z.restA, d));
                }
                double zone = rest, high = 0.0;
                if (useHigh)
                {
                    // The zone and high parts together carry the phase turn of the upper edge. The
                    // low part gets the same turn, or the sum would show dips.
                    if (useLow)
                        low = run(highAp, z.lowAllPass, low);
                    // The all-pass split's zone runs in either split, so that a
                    // change of split can fade between two settled signals.
                    zone = run(highLp, z.zoneB, run(highLp, z.zoneA, rest));
                    high = run(highHp, z.highB, run(highHp, z.highA, rest));
                }
                // This split adds the three parts back together. At a gain of 1 they keep the
                // input's magnitude but not its phase, and the reference goes through the same sum
                // so that it differs from the output by the gain alone.
                if (splitMix < 1.0)
                {
                    y = low + high + zone * gainLinear;
                    unreduced = low + high + zone;
                }
                if (splitMix > 0.0)
                {
                    // g d + (1 - g) outside. The outside parts are in phase
                    // with the all-pass split's zone and their magnitudes sum
                    // to one with it, so at every frequency this is never
                    // louder than that split's output at the same gain (the
                    // two are equal where its phase turn is nil), which is
                    // never louder than the input: it ducks at least as deep
                    // and lifts nothing. At a gain of exactly 1 it is d itself.
                    const double kept = d - (1.0 - gainLinear) * (d - low - high);
                    // At a full mix the other split was not summed, so both values are taken
                    // directly and the reference is exactly d.
                    y = splitMix >= 1.0 ? kept : y + (kept - y) * splitMix;
                    unreduced = splitMix >= 1.0 ? d : unreduced + (d - unreduced) * splitMix;
                }
            }

            const double in = c == 0 ? xl : xr;
            if (engage < 1.0)
            {
                // The untouched signal, delayed like the processed one when the latency is kept.
                const double untouched = p.keepDelay ? delayed : in;
                y = untouched + (y - untouched) * engage;
                unreduced = untouched + (unreduced - untouched) * engage;
            }
            // The second test catches a double that is finite but too large for a float.
            if (!std::isfinite(y) || !std::isfinite((float) y))
            {
                y = 0.0;
                nonFinite = true;
            }
            (c == 0 ? left : right)[i] = (float) y;
            if (float* ref = c == 0 ? refLeft : refRight)
                ref[i] = std::isfinite((float) unreduced) ? (float) unreduced : 0.0f;
        }

        if (gliding)
        {
            // Advanced after both channels are done, so that left and right read at the same glide
            // position.
            glidePos += fadeStep;
            if (glidePos >= 1.0)
            {
                curDelay = nextDelay;
                gliding = false;
                glidePos = 0.0;
            }
        }
    }

    // The ring needs no clearing, as its samples were made finite on the way in. The gain returns
    // to 0 dB along with the filters.
    if (nonFinite || !stateIsFinite())
        clearFilters();

    // Only a completed fade-out stops the section. From the next block on idle() takes over and
    // keeps feeding the same ring.
    if (!on && engage <= 0.0)
        running = false;

    // The gain is the one at the end of the block, while the meter shows the detector's highest
    // peak within it.
    publishedGainDb.store(running ? (float) gainDb : 0.0f);
    publishedMeterDb.store((float) meterDb(blockPeak));
    publishedSidechain.store(scBlockPeak > 1e-4);
}
} // namespace keq
