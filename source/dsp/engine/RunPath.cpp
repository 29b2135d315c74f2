#include "Cascades.h"
#include "ChunkPath.h"
#include "CleanColour.h"
#include "Detector.h"
#include "Engine.h"
#include "Lanes.h"
#include "dsp/BandDesign.h"

#include <algorithm>
#include <cmath>
#include <new>

// The run path: a band over many chunks, its cascades running ahead over the
// rest of the frames in one pass while their coefficients stay put, rewound
// where a new design cuts in.

namespace keq
{
namespace detail
{
namespace
{
// The first cascade of a band (cut, shelf or band-pass sections, slot 0) and
// the steep-bell sections (slot 1): what they are and their coefficients,
// either the band's own or a copy kept from an earlier design.
struct Cascade
{
    enum Kind
    {
        none,
        sections,
        bandPass,
        colouredBandPass,
        cleanBandPass // opened by the clean colour's terms of its frames
    } kind = none;
    int count = 0;
    // Raw storage, filled only up to count: a run sets up two of these for
    // every band and block, and clearing unused sections would cost more at
    // small blocks than the copies that are used.
    alignas(BQ) unsigned char qStorage[8 * sizeof(BQ)];
    double k0[8], k1[8], k2[8];

    const BQ* q() const { return std::launder(reinterpret_cast<const BQ*>(qStorage)); }

    static Kind kindOf(const Engine::BandState& st, int slot, double colour)
    {
        const int type = st.lastType;
        if (slot == 1)
            return type == bandType::bell && st.lastShape >= 1 && st.steepCount > 0 ? sections : none;
        if (isCut(type))
            return st.cutCount > 0 ? sections : none;
        if (isShelf(type))
            return sections;
        if (st.bpCount == 0)
            return none;
        if (cleanColoured(st, colour))
            return cleanBandPass;
        return st.lastShape <= 0 && colour != 0.0 ? colouredBandPass : bandPass;
    }

    static double (*memoryOf(Engine::BandState& st, int slot))[2][2]
    {
        if (slot == 1)
            return st.mem.steep;
        if (isCut(st.lastType))
            return st.mem.cut;
        if (isShelf(st.lastType))
            return &st.mem.shelf;
        return st.mem.bp;
    }

    // Takes the slot's design in place: a copy of the whole record (its
    // unused storage too) would cost more than the sections in use.
    static void take(Cascade& c, const Engine::BandState& st, int slot, double colour)
    {
        c.kind = kindOf(st, slot, colour);
        c.count = 0;
        if (c.kind == sections)
        {
            const BQ* src = slot == 1 ? st.steep : isCut(st.lastType) ? st.cut : &st.shelf;
            c.count = slot == 1 ? st.steepCount : isCut(st.lastType) ? st.cutCount : 1;
            for (int i = 0; i < c.count; ++i)
                new (c.qStorage + i * sizeof(BQ)) BQ(src[i]);
        }
        else if (c.kind != none)
        {
            c.count = st.bpCount;
            std::copy(st.k0, st.k0 + c.count, c.k0);
            std::copy(st.k1, st.k1 + c.count, c.k1);
            std::copy(st.k2, st.k2 + c.count, c.k2);
        }
    }
};

// terms: the clean colour's opening terms of src's frames (for a cleanBandPass).
template <class T>
void runCascade(LaneChoice lanes, const Cascade& c, double colour, double (*mem)[2][2],
                const double (*src)[2], double (*keep)[2], double (*io)[2], int n, const ColourTerms* terms)
{
    switch (c.kind)
    {
        case Cascade::sections:
            runBQs<T>(lanes, c.q(), mem, c.count, src, keep, io, n);
            break;
        case Cascade::bandPass:
            runBPs<T, false>(lanes, c.k0, c.k1, c.k2, c.count, 0.0, mem, src, keep, io, n);
            break;
        case Cascade::colouredBandPass:
            runBPs<T, true>(lanes, c.k0, c.k1, c.k2, c.count, colour, mem, src, keep, io, n);
            break;
        case Cascade::cleanBandPass:
            runCleanBPs<T>(lanes, c.k0, c.k1, c.k2, c.count, colour, terms, mem, src, keep, io, n);
            break;
        case Cascade::none:
            break;
    }
}

// A cascade running ahead of the chunks: its output for frames [from, n) was
// computed in one pass with the coefficients and memories it had at `from`.
struct Ahead
{
    bool on = false;
    int from = 0;
    Cascade design;
    double mem[8][2][2];
};

// Brings slot s's memories back to where chunk-by-chunk processing would
// have them after frame `to`: from the state kept at the start of the pass,
// through the same input again. scratch may be the pass's own output buffer,
// whose frames before `to` have been used.
template <class T>
void rewind(LaneChoice lanes, Engine::BandState& st, int slot, const Ahead& a, const double (*in)[2],
            double (*scratch)[2], int to, double colour, const ColourTerms* terms)
{
    double(*mem)[2][2] = Cascade::memoryOf(st, slot);
    std::copy(&a.mem[0][0][0], &a.mem[0][0][0] + a.design.count * 4, &mem[0][0][0]);
    runCascade<T>(lanes, a.design, colour, mem, in + a.from, nullptr, scratch + a.from, to - a.from,
                  terms + a.from);
}

// One chunk of a band with its own detector and its band signal a known
// ahead: the gain ramp over the chunk into gain and, beside it, the detector
// over the next chunk's nextLen frames, leaving st.level where this chunk
// ends. The level after this chunk comes from the chunk before when that
// followed it through the same pass (the one started at from) with the same
// coefficients; otherwise this chunk's frames are followed first. x: the
// band's input, which a high shelf's band signal is taken from.
template <int C>
[[gnu::noinline]] void rampWithLevelAhead(LaneChoice lanes, Engine::BandState& st, const double (*x)[2],
                                          const double (*a)[2], int len, int nextLen, double kGain,
                                          double* gain, int from, double& nextLevel, int& nextFrom,
                                          double& nextAtt, double& nextRel)
{
#if KESSO_WIDE_LANES
    const bool fused = lanes == LaneChoice::fused || lanes == LaneChoice::fused512;
#else
    (void) lanes;
#endif
    auto follow = [&](double level, const LevelInputs& in, int n, double att, double rel)
    {
#if KESSO_WIDE_LANES
        if (fused)
            return followInputsFused(level, in, n, att, rel);
#endif
        return followInputs(level, in, n, att, rel);
    };
    const double att = st.attCoef, rel = st.relCoef;
    const double(*high)[2] = st.lastType == bandType::highShelf ? x : nullptr;
    LevelInputs in;
    double level = nextLevel;
    if (nextFrom != from || nextAtt != att || nextRel != rel)
    {
        levelInputs<C>(a, high, len, att, rel, in);
        level = follow(st.level, in, len, att, rel);
    }
    if (nextLen > 0)
        levelInputs<C>(a + len, high != nullptr ? high + len : nullptr, nextLen, att, rel, in);
    nextLevel = level;
#if KESSO_WIDE_LANES
    if (fused)
        st.gainM1 = rampBesideLevelFused(st.gainM1, st.gainM1Target, kGain, gain, len, nextLevel, in, nextLen,
                                         att, rel);
    else
#endif
        st.gainM1 =
            rampBesideLevel(st.gainM1, st.gainM1Target, kGain, gain, len, nextLevel, in, nextLen, att, rel);
    st.level = level;
    nextFrom = nextLen > 0 ? from : -1;
    nextAtt = att;
    nextRel = rel;
}

// A settled coloured Airwindows bell with its own detector, its fade at rest,
// on the AVX-512 fused lanes, over whole chunks from its design for the
// first: the bell's pass with the detector following its output beside it
// (the bell's work is bound by its throughput, the detector's by its
// chain), then each later chunk's design from the level where the chunk
// before ends, then the gain ramp mixed straight into the input. The
// designs are those the run path makes chunk by chunk; false, with nothing
// done, for any other band or run.
bool dynamicBellAhead(const Engine& engine, Engine::BandState& st, const Band& band, double (*x)[2], int n,
                      const Engine::RunContext& run, double (*a)[2], ColourTerms* terms)
{
#if KESSO_WIDE_LANES
    if (engine.lanes() != LaneChoice::fused512 || !band.dyn || run.hook != nullptr || !st.cache.settled ||
        st.lastType != bandType::bell || st.lastShape > 0 || st.bpCount != 3 || run.colour == 0.0 ||
        Engine::saturating(st) || st.fadeTarget != 1.0 || !rampStays(st.fade, 1.0, run.kFade) || n < 32 ||
        n % Engine::maxChunk != 0)
        return false;
    double levels[Engine::maxRun];
    FollowAlong follow{st.level, st.attCoef, st.relCoef, levels};
    if (cleanColoured(st, run.colour))
        cleanBell3Following(st.k0, st.k1, st.k2, openingsReachOne(st.k0, 3, run.colour), st, run.colour,
                            terms, st.mem.bp, x, a, n, follow);
    else
        colouredBell3Following(st.k0, st.k1, st.k2, run.colour, openingsReachOne(st.k0, 3, run.colour),
                               st.mem.bp, x, a, n, follow);
    double targets[Engine::maxRun / Engine::maxChunk];
    targets[0] = st.gainM1Target;
    for (int c = 1; c * Engine::maxChunk < n; ++c)
    {
        st.level = levels[c * Engine::maxChunk - 1];
        engine.prepareBand(st, band, *run.settings, Engine::maxChunk, *run.published);
        targets[c] = st.gainM1Target;
    }
    st.level = follow.level;
    st.gainM1 = rampMixFused(st.gainM1, targets, run.kGain, st.fade, a, x, n);
    return true;
#else
    (void) engine, (void) st, (void) band, (void) x, (void) n, (void) run, (void) a, (void) terms;
    return false;
#endif
}

// A settled coloured Airwindows bell without dynamics or saturation, its
// fade and gain at rest, on the AVX-512 fused lanes, over whole chunks from
// its design for the first: every chunk after would repeat it, so the
// bell's pass mixes its output straight into the input as it goes; false,
// with nothing done, for any other band or run.
bool settledBellAhead(const Engine& engine, Engine::BandState& st, const Band& band, double (*x)[2], int n,
                      const Engine::RunContext& run, double (*a)[2], ColourTerms* terms)
{
#if KESSO_WIDE_LANES
    if (engine.lanes() != LaneChoice::fused512 || band.dyn || run.hook != nullptr || !st.cache.settled ||
        st.lastType != bandType::bell || st.lastShape > 0 || st.bpCount != 3 || run.colour == 0.0 ||
        Engine::saturating(st) || st.fadeTarget != 1.0 || !rampStays(st.fade, 1.0, run.kFade) ||
        !rampStays(st.gainM1, st.gainM1Target, run.kGain) || n < 48 || n % Engine::maxChunk != 0)
        return false;
    if (cleanColoured(st, run.colour))
        cleanBell3Mixing(st.k0, st.k1, st.k2, openingsReachOne(st.k0, 3, run.colour), st, run.colour, terms,
                         st.mem.bp, x, a, n, st.gainM1 * st.fade);
    else
        colouredBell3Mixing(st.k0, st.k1, st.k2, run.colour, openingsReachOne(st.k0, 3, run.colour),
                            st.mem.bp, x, a, n, st.gainM1 * st.fade);
    return true;
#else
    (void) engine, (void) st, (void) band, (void) x, (void) n, (void) run, (void) a, (void) terms;
    return false;
#endif
}

// A chunk's mix into the band's input that nothing later in the run reads
// back, so that it can wait and run with the others: frames [from, end) of
// x mixed with signal (at from). sections: a cross-fade into the sections'
// output (a cut, or a steep bell whose band-pass cascade rests); else the
// band signal's mix with the gain, then the fade. steady: the same gain and
// fade for the whole stretch.
// No member initialisers: a run sets up room for a mix per chunk and fills
// only those it waits.
struct Mix
{
    int from, end;
    const double (*signal)[2];
    bool sections, steady;
};

template <int C>
int runBand(const Engine& engine, Engine::BandState& st, const Band& band, double (*x)[2], int n,
            const Engine::RunContext& run, int offset)
{
    using T = LaneOf<C>;
    T* const lane = nullptr;
    const LaneChoice lanes = engine.lanes();
    const double kFade = run.kFade, kGain = run.kGain, colour = run.colour;
    const Engine::ChunkHook* const hook = run.hook;
    alignas(16) double in[Engine::maxRun][2];     // the band's input, from the first frame run ahead
    alignas(16) double out[2][Engine::maxRun][2]; // the slots' output run ahead
    Ahead ahead[2];
    int copiedFrom = n;

    // The clean colour's opening terms (CleanColour.h) of the frames in
    // [measuredFrom, measuredTo): they follow the band's input alone,
    // whatever the designs in between, so they are measured once, by the
    // pass that runs its band-pass cascade ahead or chunk by chunk, and every
    // later pass and rewind reads them. The input of those frames is kept
    // (in) for the band's end within the run, where the measures go back.
    alignas(16) ColourTerms terms[Engine::maxRun];
    int measuredFrom = -1, measuredTo = -1;
    Engine::BandState::Memory::Colour measuresBefore;
    auto termsAt = [&](int c0) -> const ColourTerms* { return measuredFrom >= 0 ? terms + c0 : nullptr; };

    // A bell or shelf without dynamics or saturation ends each chunk with a
    // plain mix that nothing later in the run reads back: those mixes wait
    // and run together. So does the cross-fade into the sections' output of
    // a cut, or of a steep bell whose band-pass cascade rests.
    alignas(16) double fade[Engine::maxRun], gain[Engine::maxRun];
    Mix pending[Engine::maxRun / Engine::maxChunk];
    int pendingCount = 0;
    auto mixPending = [&]() __attribute__((always_inline))
    {
        const bool high = st.lastType == bandType::highShelf;
        for (int w = 0; w < pendingCount; ++w)
        {
            const Mix& m = pending[w];
            const double(*a)[2] = m.signal - m.from;
            if (m.sections)
            {
                if (m.steady)
                {
                    const T f = splat(lane, fade[m.from]);
                    for (int i = m.from; i < m.end; ++i)
                    {
                        const T v = load(lane, x[i]);
                        store(x[i], v + (load(lane, a[i]) - v) * f);
                    }
                }
                else
                    for (int i = m.from; i < m.end; ++i)
                    {
                        const T v = load(lane, x[i]);
                        store(x[i], v + (load(lane, a[i]) - v) * fade[i]);
                    }
                continue;
            }
            if (m.steady)
            {
                // a settled band: the same gain and fade for the whole chunk
                const T g = splat(lane, gain[m.from]), f = splat(lane, fade[m.from]);
                for (int i = m.from; i < m.end; ++i)
                {
                    const T v = load(lane, x[i]);
                    const T signal = high ? v - load(lane, a[i]) : load(lane, a[i]);
                    const T mixed = v + g * signal;
                    store(x[i], v + (mixed - v) * f);
                }
                continue;
            }
            for (int i = m.from; i < m.end; ++i)
            {
                const T v = load(lane, x[i]);
                const T signal = high ? v - load(lane, a[i]) : load(lane, a[i]);
                const T mixed = v + gain[i] * signal;
                store(x[i], v + (mixed - v) * fade[i]);
            }
        }
        pendingCount = 0;
    };
    // Waits chunk c0's mix, stretched over every whole chunk left when those
    // would repeat it; returns where it ends.
    auto wait = [&](int c0, int len, const double(*signal)[2], bool sections, bool steady, bool repeats)
    {
        int end = c0 + len;
        if (repeats)
            end += (n - end) / Engine::maxChunk * Engine::maxChunk;
        pending[pendingCount++] = {c0, end, signal, sections, steady};
        return end;
    };

    // A band with its own detector whose band signal runs ahead: the level
    // follows a chunk ahead of the gain ramp, beside it, so that each design
    // finds its level long done and the two recursions overlap. nextLevel is
    // the level after the chunk followed ahead, from the pass of ahead[0]
    // that started at nextFrom (-1: none) and with the coefficients nextAtt
    // and nextRel.
    double nextLevel = 0.0, nextAtt = 0.0, nextRel = 0.0;
    int nextFrom = -1;

    // Whether the chunks after this one would repeat it: a settled band
    // whose slot runs ahead, staying on with its fade at rest, and nothing
    // outside looking in between chunks (their designs would leave it as it is).
    auto restsToTheEnd = [&](int slot)
    {
        return hook == nullptr && st.cache.settled && st.fadeTarget == 1.0 && ahead[slot].on &&
               rampStays(st.fade, st.fadeTarget, kFade);
    };

    for (int c0 = 0; c0 < n; c0 += Engine::maxChunk)
    {
        const int len = std::min(Engine::maxChunk, n - c0);
        const unsigned designs[2] = {st.designs[0], st.designs[1]};
        const unsigned clears = st.clears;
        if (hook != nullptr && hook->before != nullptr)
            hook->before(hook->owner, st);
        engine.prepareBand(st, band, *run.settings, len, *run.published);
        if (!st.active)
            continue;
        const bool cleanColour = cleanColoured(st, colour);
        if (cleanColour && measuredFrom < 0)
        {
            measuresBefore = st.mem.colour;
            measuredFrom = measuredTo = c0;
        }
        else if (!cleanColour && cleanColourResting(st, colour))
            restCleanColour(st);
        // (the clean colour's measures must not have run ahead of c0)
        if (C == 2 && lanes == LaneChoice::fused512 && (!cleanColour || measuredTo == c0) && !ahead[0].on &&
            !ahead[1].on &&
            (band.dyn ? dynamicBellAhead(engine, st, band, x + c0, n - c0, run, out[0] + c0, terms + c0)
                      : settledBellAhead(engine, st, band, x + c0, n - c0, run, out[0] + c0, terms + c0)))
        {
            mixPending();
            return n;
        }

        // a steep bell's band-pass cascade runs only while something reads it
        const bool steep = st.lastType == bandType::bell && st.lastShape >= 1;
        const bool bandPassRead = !steep || bandSignalRead(st, band.dyn);
        const double(*chunkAhead[2])[2] = {nullptr, nullptr};
        for (int s = 0; s < 2; ++s)
        {
            Ahead& a = ahead[s];
            const bool kept = st.clears == clears && st.designs[s] == designs[s] && (s == 1 || bandPassRead);
            if (a.on && !kept)
            {
                // new coefficients from this chunk on; cleared memories are already right
                mixPending();
                if (st.clears == clears)
                    rewind<T>(lanes, st, s, a, in, out[s], c0, colour, terms);
                a.on = false;
            }
            if (s == 0 && steep)
                wakeBandPass(st, bandPassRead);
            // Run ahead only with sections this design left alone (a glide
            // redesigns every chunk), and not steep sections that follow the
            // detector.
            if (!a.on && kept && (s == 0 || !band.dyn) && n - c0 > len &&
                Cascade::kindOf(st, s, colour) != Cascade::none)
            {
                Cascade::take(a.design, st, s, colour);
                // the first pass over these frames keeps the band's input for a rewind
                double(*keep)[2] = copiedFrom > c0 ? in + c0 : nullptr;
                copiedFrom = std::min(copiedFrom, c0);
                double(*mem)[2][2] = Cascade::memoryOf(st, s);
                std::copy(&mem[0][0][0], &mem[0][0][0] + a.design.count * 4, &a.mem[0][0][0]);
                if (a.design.kind == Cascade::cleanBandPass && measuredTo == c0)
                {
                    runCleanBPsMeasuring<T>(lanes, st, colour, terms + c0, x + c0, keep, out[s] + c0, n - c0);
                    measuredTo = n;
                }
                else
                    runCascade<T>(lanes, a.design, colour, mem, x + c0, keep, out[s] + c0, n - c0,
                                  terms + c0);
                a.on = true;
                a.from = c0;
            }
            if (a.on)
                chunkAhead[s] = out[s] + c0;
        }

        if (cleanColour && measuredTo < c0 + len)
        {
            // no pass ran ahead over this chunk: its terms alone, its input kept
            cleanColourTerms<T>(st, colour, x + measuredTo, terms + measuredTo, c0 + len - measuredTo,
                                in + measuredTo);
            measuredTo = c0 + len;
        }

        const int type = st.lastType;
        const bool levelAhead = band.dyn && hook == nullptr && chunkAhead[0] != nullptr && !isCut(type);
        if (!levelAhead)
            nextFrom = -1;
        const bool mixLater = (!band.dyn || levelAhead) &&
                              (isShelf(type) || (type == bandType::bell && st.lastShape <= 0)) &&
                              !Engine::saturating(st);
        if (mixLater)
        {
            // what runChunk does, short of the mix
            if (cleanAirwindows(st))
                restPlainBandPass(st);
            const double fadeBefore = st.fade, gainBefore = st.gainM1;
            st.fade = ramp(st.fade, st.fadeTarget, kFade, fade + c0, len);
            if (levelAhead)
                rampWithLevelAhead<C>(lanes, st, x + c0, chunkAhead[0], len,
                                      std::min(Engine::maxChunk, n - c0 - len), kGain, gain + c0,
                                      ahead[0].from, nextLevel, nextFrom, nextAtt, nextRel);
            else
                st.gainM1 = ramp(st.gainM1, st.gainM1Target, kGain, gain + c0, len);
            const bool steady = st.fade == fadeBefore && st.gainM1 == gainBefore && fade[c0] == fadeBefore &&
                                gain[c0] == gainBefore;
            const double(*a)[2] = chunkAhead[0];
            if (a == nullptr)
            {
                // into the first slot's buffer, whose frames from here on are
                // free until a pass runs ahead from a later chunk
                if (isShelf(type))
                    runBQs<T>(lanes, &st.shelf, &st.mem.shelf, 1, x + c0, nullptr, out[0] + c0, len);
                else if (measuredFrom >= 0)
                    runCleanBPs<T>(lanes, st.k0, st.k1, st.k2, st.bpCount, colour, terms + c0, st.mem.bp,
                                   x + c0, nullptr, out[0] + c0, len);
                else if (colour != 0.0)
                    runBPs<T, true>(lanes, st.k0, st.k1, st.k2, st.bpCount, colour, st.mem.bp, x + c0,
                                    nullptr, out[0] + c0, len);
                else
                    runBPs<T, false>(lanes, st.k0, st.k1, st.k2, st.bpCount, colour, st.mem.bp, x + c0,
                                     nullptr, out[0] + c0, len);
                a = out[0] + c0;
            }
            // A settled band running ahead with its fade and gain at rest
            // would mix every whole chunk left as it mixes this one (not so
            // with dynamics, whose gain follows the detector).
            const bool repeats =
                steady && !band.dyn && restsToTheEnd(0) && rampStays(st.gainM1, st.gainM1Target, kGain);
            c0 = wait(c0, len, a, false, steady, repeats) - len; // the loop steps on by one chunk
        }
        else if (isCut(type) || (steep && !bandPassRead))
        {
            // what runChunk does for these, short of the cross-fade
            const double fadeBefore = st.fade;
            st.fade = ramp(st.fade, st.fadeTarget, kFade, fade + c0, len);
            if (steep)
                st.gainM1 = ramp(st.gainM1, st.gainM1Target, kGain, gain + c0, len);
            const int slot = steep ? 1 : 0;
            const int count = steep ? st.steepCount : st.cutCount;
            const double(*b)[2] = chunkAhead[slot];
            if (b == nullptr && count > 0)
            {
                // into the slot's own buffer, free here as above
                runBQs<T>(lanes, steep ? st.steep : st.cut, Cascade::memoryOf(st, slot), count, x + c0,
                          nullptr, out[slot] + c0, len);
                b = out[slot] + c0;
            }
            else if (b == nullptr)
                b = x + c0; // a steep bell without sections gives back its input; a cut, nothing
            if (steep || count > 0)
            {
                // A settled band whose sections run ahead, with its fade and
                // gain at rest and nothing outside looking in between chunks,
                // would do exactly this again at every whole chunk left: its
                // designs would leave it as it is. Those chunks wait with this one.
                const bool steady = st.fade == fadeBefore && fade[c0] == fadeBefore;
                const bool repeats =
                    steady && restsToTheEnd(slot) && (!steep || rampStays(st.gainM1, st.gainM1Target, kGain));
                c0 = wait(c0, len, b, true, steady, repeats) - len; // the loop steps on by one chunk
            }
        }
        else if (levelAhead)
        {
            rampWithLevelAhead<C>(lanes, st, x + c0, chunkAhead[0], len,
                                  std::min(Engine::maxChunk, n - c0 - len), kGain, gain + c0, ahead[0].from,
                                  nextLevel, nextFrom, nextAtt, nextRel);
            runChunk<C>(lanes, st, band.dyn, x + c0, len, kFade, kGain, colour, chunkAhead, gain + c0,
                        termsAt(c0));
        }
        else
            runChunk<C>(lanes, st, band.dyn, x + c0, len, kFade, kGain, colour, chunkAhead, nullptr,
                        termsAt(c0));
        if (hook != nullptr && hook->after != nullptr)
            hook->after(hook->owner, st, offset + c0, len);
        if (Engine::retired(st))
        {
            mixPending();
            for (int s = 0; s < 2; ++s)
                if (ahead[s].on)
                    rewind<T>(lanes, st, s, ahead[s], in, out[s], c0 + len, colour, terms);
            if (measuredTo > c0 + len)
            {
                // the measures back to where this chunk leaves them
                st.mem.colour = measuresBefore;
                cleanColourTerms<T>(st, colour, in + measuredFrom, terms + measuredFrom,
                                    c0 + len - measuredFrom);
            }
            return c0 + len;
        }
    }
    mixPending();
    return n;
}
} // namespace
} // namespace detail

int Engine::processRun(BandState& st, const Band& band, double (*frames)[2], int n,
                       const RunContext& run) const
{
    if (!st.active && !band.on)
    {
        st.fadeTarget = 0.0; // all that prepareBand does for each chunk of a band at rest
        return n;
    }
    for (int start = 0; start < n;)
    {
        const int len = std::min(maxRun, n - start);
        const int done = run.channels > 1
                             ? detail::runBand<2>(*this, st, band, frames + start, len, run, start)
                             : detail::runBand<1>(*this, st, band, frames + start, len, run, start);
        start += done;
        if (done < len)
            return start;
    }
    return n;
}

} // namespace keq
