#include "BandRoute.h"

#include "BandDesign.h"
#include "Maths.h"

#include <algorithm>
#include <cmath>

namespace keq
{
namespace
{
double clean(float v)
{
    return std::isfinite(v) ? (double) v : 0.0;
}

// The sidechain as one signal over n frames: the mean of its two channels, or
// its only one; silence without one.
void sidechainMono(const KeyInput& key, double* out, int n)
{
    const float* l = key.scLeft != nullptr ? key.scLeft : key.scRight;
    const float* r = key.scLeft != nullptr ? key.scRight : nullptr;
    if (l == nullptr)
        std::fill(out, out + n, 0.0);
    else if (r == nullptr)
        for (int i = 0; i < n; ++i)
            out[i] = clean(l[i]);
    else
        for (int i = 0; i < n; ++i)
            out[i] = 0.5 * (clean(l[i]) + clean(r[i]));
}

// One unity-peak band-pass section over n frames, in the form the band's own
// detector runs it (the coloured opening of the Airwindows bell included).
// Unclamped, without the opening's limit of 1 where openingBelowOne says it
// changes nothing.
template <bool coloured, bool clamped = true>
void bandPass(double k0, double k1, double k2, double colour, double (&s)[2], double* io, int n)
{
    double s1 = s[0], s2 = s[1];
    for (int i = 0; i < n; ++i)
    {
        const double u = io[i];
        double g = k0;
        if (coloured)
        {
            g = std::abs((1.0 + colour * u / (std::abs(u) + 1.0)) * k0);
            if (clamped)
                g = std::min(g, 1.0);
        }
        const double gu = g * u;
        const double y = gu + s1;
        s1 = s2 - k1 * y;
        s2 = -k2 * y - gu;
        io[i] = y;
    }
    s[0] = s1;
    s[1] = s2;
}

bool designedAs(const Engine::BandState& st, const Band& b)
{
    return b.type == st.lastType && b.slope == st.lastSlope && b.shape == st.lastShape;
}

Band withStructureOf(Band b, const Band& of)
{
    b.type = of.type;
    b.slope = of.slope;
    b.shape = of.shape;
    return b;
}

// The magnitude of the slower pole of 1 + a1·z^-1 + a2·z^-2.
double slowerPole(double a1, double a2)
{
    const double disc = a1 * a1 - 4.0 * a2;
    if (disc < 0.0)
        return std::sqrt(a2);
    return 0.5 * (std::abs(a1) + std::sqrt(disc));
}

// About how many frames a design started from rest takes to ring up to where
// the same design held still would be: several time constants of its slowest
// pole, as the sections of a steep design follow one another.
int ringUpFrames(const Engine::BandState& st, double fs)
{
    double r = 0.0;
    const int type = st.lastType;
    if (isCut(type))
        for (int s = 0; s < st.cutCount; ++s)
            r = std::max(r, slowerPole(st.cut[s].a1, st.cut[s].a2));
    else if (isShelf(type))
        r = slowerPole(st.shelf.a1, st.shelf.a2);
    else
    {
        for (int s = 0; s < st.bpCount; ++s)
            r = std::max(r, slowerPole(st.k1[s], st.k2[s]));
        if (st.lastShape >= 1)
            for (int s = 0; s < st.steepCount; ++s)
                r = std::max(r, slowerPole(st.steep[s].a1, st.steep[s].a2));
    }
    const double longest = 0.3 * fs;
    if (!(r > 0.0) || !(r < 1.0))
        return r > 0.0 ? (int) longest : 0;
    return (int) std::min(longest, std::ceil(8.0 / -std::log(r)));
}

double section(const BQ& q, double (&s)[2], double x)
{
    const double y = q.b0 * x + s[0];
    s[0] = q.b1 * x - q.a1 * y + s[1];
    s[1] = q.b2 * x - q.a2 * y;
    return y;
}
} // namespace

int BandRoute::run(const Engine& engine, Engine::BandState& st, const Band& band, double (*frames)[2], int n,
                   const Engine::RunContext& given, const KeyInput& keyIn)
{
    const int channels = given.channels;
    const int want = channels > 1 ? std::clamp(band.chan, 0, channels::count - 1) : channels::stereo;
    const int wantTrig = band.dyn ? std::clamp(band.trig, 0, trigger::count - 1) : trigger::own;
    if (!st.active)
    {
        // nothing sounds through the old routing or design: take the new
        // ones at once, and the keyed detector starts afresh too
        chan = want;
        fadeLeft = 0;
        key = 0.0;
        keyType = -1;
    }
    else if (channels < 2)
        chan = want;
    if (wantTrig != trig)
    {
        if (trig == trigger::betweenHits)
            st.level = 0.0; // a share of the range means nothing as a mean square
        key = 0.0;
        keyType = -1;
        trig = wantTrig;
    }
    // The band as routed and designed so far keeps running on a copy of the
    // input and fades out; the new routing or design starts from rest and
    // fades in, a new design only once it has rung up. A change asked for
    // during a fade follows at the chunk where that fade ends, however the
    // frames are handed in.
    auto restructured = [&] { return st.active && !designedAs(st, band); };
    auto startFade = [&]
    {
        const bool redesigned = restructured();
        outgoing = st;
        outgoingChan = chan;
        outgoingBand.type = st.lastType;
        outgoingBand.slope = st.lastSlope;
        outgoingBand.shape = st.lastShape;
        incomingBand = band;
        chan = want;
        st.mem = Engine::BandState::Memory{};
        ++st.clears;
        fadeLength = std::max(1, (int) std::lround(0.01 * engine.fs));
        holdPending = redesigned;
        fadeHold = redesigned ? (int) std::lround(0.3 * engine.fs) : 0;
        fadeLeft = fadeHold + fadeLength;
    };

    Engine::RunContext run = given;
    run.hook = nullptr;
    if (fadeLeft == 0 && trig == trigger::own && chan == channels::stereo && want == chan && !restructured())
        return runEngine(engine, st, band, frames, n, run);

    const Engine::ChunkHook keyHook{keyBefore, keyAfter, this};
    const Engine::ChunkHook* hook = trig != trigger::own ? &keyHook : nullptr;
    run.hook = hook;
    pieceColour = run.colour;
    Engine::RunContext runOld = run;
    runOld.published = &outgoingPublished;
    runOld.hook = nullptr;
    for (int done = 0; done < n;)
    {
        if (fadeLeft == 0 && (want != chan || restructured()))
            startFade();
        // A fade covers whole chunks so that the chunks keep their places; a
        // keyed band's fading copy goes chunk by chunk beside it, reading the
        // key as it stood before each chunk. The first chunk of a new design
        // tells how long it rings up.
        int len = std::min(n - done, Engine::maxRun);
        if (fadeLeft > 0)
            len = std::min(len, (fadeLeft + Engine::maxChunk - 1) / Engine::maxChunk * Engine::maxChunk);
        if (fadeLeft > 0 && (hook != nullptr || holdPending))
            len = std::min(len, Engine::maxChunk);
        double(*x)[2] = frames + done;
        pieceKey = keyIn.at(done);

        if (fadeLeft > 0)
        {
            if (hook != nullptr && outgoing.active)
                outgoing.level = key;
            std::copy(&x[0][0], &x[0][0] + 2 * len, &old[0][0]);
        }

        const int got = runChosen(engine, st, fadeLeft > 0 ? withStructureOf(band, incomingBand) : band, chan,
                                  x, len, run);

        if (fadeLeft > 0)
        {
            if (holdPending)
            {
                holdPending = false;
                fadeHold = std::min(fadeHold, ringUpFrames(st, engine.fs));
                fadeLeft = fadeHold + fadeLength;
            }
            const int gotOld = runChosen(engine, outgoing, withStructureOf(band, outgoingBand), outgoingChan,
                                         old, got, runOld);
            const int step = fadeHold + fadeLength - fadeLeft;
            for (int i = 0; i < got; ++i)
            {
                const double w = std::clamp((double) (step + i + 1 - fadeHold) / fadeLength, 0.0, 1.0);
                for (int c = 0; c < channels; ++c)
                    x[i][c] = old[i][c] + (x[i][c] - old[i][c]) * w;
            }
            // a faded copy of a band turned off has nothing left to give
            fadeLeft = gotOld < got ? 0 : std::max(0, fadeLeft - got);
        }

        done += got;
        if (got < len)
            return done;
    }
    return n;
}

void BandRoute::restart(const Band& band, int channels)
{
    chan = channels > 1 ? std::clamp(band.chan, 0, channels::count - 1) : channels::stereo;
    trig = band.dyn ? std::clamp(band.trig, 0, trigger::count - 1) : trigger::own;
    fadeLeft = 0;
    holdPending = false;
    key = 0.0;
    keyType = -1;
    keyShape = -1;
    for (auto& m : keyMem)
        m[0] = m[1] = 0.0;
}

int BandRoute::runChosen(const Engine& engine, Engine::BandState& st, const Band& band, int route,
                         double (*x)[2], int n, const Engine::RunContext& run)
{
    Engine::RunContext monoRun = run;
    monoRun.channels = 1;
    auto mono = [&](double(*io)[2]) { return runEngine(engine, st, band, io, n, monoRun); };
    switch (run.channels > 1 ? route : channels::stereo)
    {
        case channels::left:
            return mono(x); // a mono run leaves the second channel alone
        case channels::right:
        {
            for (int i = 0; i < n; ++i)
                chosen[i][0] = x[i][1];
            const int got = mono(chosen);
            for (int i = 0; i < got; ++i)
                x[i][1] = chosen[i][0];
            return got;
        }
        case channels::mid:
        case channels::side:
        {
            const bool mid = route == channels::mid;
            for (int i = 0; i < n; ++i)
            {
                const double m = 0.5 * (x[i][0] + x[i][1]), s = 0.5 * (x[i][0] - x[i][1]);
                chosen[i][0] = mid ? m : s;
                other[i] = mid ? s : m;
            }
            const int got = mono(chosen);
            for (int i = 0; i < got; ++i)
            {
                const double m = mid ? chosen[i][0] : other[i], s = mid ? other[i] : chosen[i][0];
                x[i][0] = m + s;
                x[i][1] = m - s;
            }
            return got;
        }
        default:
            return runEngine(engine, st, band, x, n, run);
    }
}

int BandRoute::runEngine(const Engine& engine, Engine::BandState& st, const Band& band, double (*x)[2], int n,
                         const Engine::RunContext& run) const
{
    if (!frameReference)
        return engine.processRun(st, band, x, n, run);
    const Engine::ChunkHook* const hook = run.hook;
    if (!st.active && !band.on)
    {
        st.fadeTarget = 0.0;
        return n;
    }
    for (int c0 = 0; c0 < n; c0 += Engine::maxChunk)
    {
        const int len = std::min(Engine::maxChunk, n - c0);
        if (hook != nullptr)
            hook->before(hook->owner, st);
        engine.prepareBand(st, band, *run.settings, len, *run.published);
        if (!st.active)
            continue;
        for (int i = c0; i < c0 + len; ++i)
            engine.processBand(st, band, x[i], run.channels, run.kFade, run.kGain, run.colour);
        if (hook != nullptr)
            hook->after(hook->owner, st, c0, len);
        if (Engine::retired(st))
            return c0 + len;
    }
    return n;
}

void BandRoute::keyBefore(void* owner, Engine::BandState& st)
{
    if (st.active)
        st.level = static_cast<BandRoute*>(owner)->key;
}

void BandRoute::keyAfter(void* owner, const Engine::BandState& st, int from, int n)
{
    auto* route = static_cast<BandRoute*>(owner);
    route->followKey(st, route->pieceKey.at(from), n, route->pieceColour);
}

void BandRoute::followKey(const Engine::BandState& st, const KeyInput& in, int n, double colour)
{
    const double att = st.attCoef, rel = st.relCoef;
    double level = key;
    if (trig == trigger::betweenHits)
    {
        for (int i = 0; i < n; ++i)
        {
            const double target = in.between != nullptr && in.between[i] > 0.5f ? 1.0 : 0.0;
            const double coef = level < target ? att : rel;
            level = coef * level + (1.0 - coef) * target;
        }
        key = level;
        return;
    }

    // The sidechain through the band's own detector filter, then the band's
    // attack and release on its mean square.
    const int type = st.lastType;
    if (isCut(type))
        return;
    if (type != keyType || st.lastShape != keyShape)
    {
        for (auto& m : keyMem)
            m[0] = m[1] = 0.0;
        keyType = type;
        keyShape = st.lastShape;
    }
    // each stage over the chunk in turn, so the sections' recursions overlap
    double a[Engine::maxChunk];
    n = std::min(n, Engine::maxChunk);
    sidechainMono(in, a, n);
    if (isShelf(type))
    {
        const bool high = type == bandType::highShelf;
        for (int i = 0; i < n; ++i)
        {
            const double low = section(st.shelf, keyMem[0], a[i]);
            a[i] = high ? a[i] - low : low;
        }
    }
    else
    {
        const double bpColour = type == bandType::bell && st.lastShape <= 0 ? colour : 0.0;
        for (int s = 0; s < st.bpCount; ++s)
            if (bpColour != 0.0 && openingBelowOne(st.k0[s], bpColour))
                bandPass<true, false>(st.k0[s], st.k1[s], st.k2[s], bpColour, keyMem[s], a, n);
            else if (bpColour != 0.0)
                bandPass<true>(st.k0[s], st.k1[s], st.k2[s], bpColour, keyMem[s], a, n);
            else
                bandPass<false>(st.k0[s], st.k1[s], st.k2[s], 0.0, keyMem[s], a, n);
    }
    for (int i = 0; i < n; ++i)
    {
        const double mean = a[i] * a[i];
        const double coef = level < mean ? att : rel;
        level = coef * level + (1.0 - coef) * mean;
    }
    key = level;
}
} // namespace keq
