#include "analysis/DrumListen.h"

#include "analysis/AntiBleedTrial.h"
#include "analysis/DrumListenTrials.h"
#include "analysis/GhostNotes.h"
#include "analysis/InstrumentGuess.h"
#include "analysis/SidechainRelation.h"
#include "analysis/StrokeLikeness.h"
#include "dsp/AntiBleedPresets.h"

#include <algorithm>
#include <cmath>

namespace keq
{
using listentrials::learnByTrying;
using listentrials::near;
using listentrials::percentile;
using listentrials::positions;
using listentrials::soundAlikes;

namespace
{
bool rateOk(double fs)
{
    return std::isfinite(fs) && fs >= 1000.0 && fs <= 1.0e6;
}

// The sidechain's level as the anti-bleed follows it: broadband |x|. A
// cymbal there rings on from stroke to stroke, so every rise counts, not only
// those that die away.
std::vector<Onset> sidechainHits(const float* sc, std::size_t n, double fs)
{
    const auto band = bandSignal(sc, n, fs, 20.0, 20000.0);
    auto rises = findRises(band.data(), band.size(), fs, 20.0);
    for (auto& o : rises)
        o.percussive = true;
    return splitHits(rises).hits;
}
// A "hit" whose band holds far less of the whole signal than the hits'
// typical share (by more than 6 dB) is another drum, loud enough in this
// band: bleed. The detector band's peak against the whole signal's peak
// over the same 50 ms is that share.
void dropOtherDrums(OnsetSplit& split, const float* mono, std::size_t n, double fs)
{
    if (split.hits.size() < 4)
        return;
    const auto span = (std::size_t) std::lround(0.05 * fs);
    const auto share = [&](const Onset& o) { return o.peakDb - peakDbOver(mono, n, o.at, o.at + span); };
    std::vector<double> shares;
    for (const auto& h : split.hits)
        shares.push_back(share(h));
    const double typical = percentile(shares, 0.5);
    std::vector<Onset> hits, others = split.others;
    for (const auto& h : split.hits)
        (share(h) < typical - 6.0 ? others : hits).push_back(h);
    if (hits.size() < 4)
        return;
    std::sort(others.begin(), others.end(), [](const Onset& a, const Onset& b) { return a.at < b.at; });
    split.hits.swap(hits);
    split.others.swap(others);
}

// The share of the stretches between the hits where the track itself falls
// silent: 30 dB under the hit's peak in its detector band, 30 ms or more
// before the next hit (10 ms ahead of it).
double silentGapShare(const std::vector<float>& band, const std::vector<std::size_t>& own, double fs)
{
    const auto ms = [fs](double v) { return (std::size_t) std::lround(v * 0.001 * fs); };
    int stretches = 0, silent = 0;
    for (std::size_t k = 0; k + 1 < own.size(); ++k)
    {
        const std::size_t from = own[k], next = own[k + 1];
        if (next <= from + ms(10))
            continue;
        ++stretches;
        const float peak = peakDbOver(band.data(), band.size(), from, std::min(next, from + ms(50)));
        const std::size_t block = std::max<std::size_t>(1, ms(1));
        std::size_t quietFrom = next;
        for (std::size_t at = from + ms(5); at + block <= next; at += block)
            if (peakDbOver(band.data(), band.size(), at, at + block) < peak - 30.0f)
            {
                quietFrom = at;
                break;
            }
        silent += quietFrom + ms(30) + ms(10) <= next ? 1 : 0;
    }
    return stretches > 0 ? (double) silent / stretches : 0.0;
}

// The loud end (95th percentile) of the detector band's 10 ms peaks away
// from the hits: from 150 ms after each onset to 5 ms before the next, over
// the stretch judged. What the detector would have to stay closed for.
float betweenPeakDb(const std::vector<float>& band, const std::vector<std::size_t>& own, std::size_t end,
                    double fs)
{
    const auto ms = [fs](double v) { return (std::size_t) std::lround(v * 0.001 * fs); };
    std::vector<double> peaks;
    for (std::size_t k = 0; k + 1 < own.size() && own[k + 1] <= end; ++k)
        for (std::size_t at = own[k] + ms(150); at + ms(10) + ms(5) <= own[k + 1]; at += ms(10))
            peaks.push_back(peakDbOver(band.data(), band.size(), at, at + ms(10)));
    return peaks.empty() ? -200.0f : (float) percentile(peaks, 0.95);
}

// Where gating in time cannot help, the proposal says so and is never
// applied without the user asking. Hats on every eighth leave no silence
// between the strokes: with a sidechain the part of the sound where the hat
// has little energy can still be lowered while the sidechain's drum sounds.
void judgeHelp(DrumListen& r, const std::vector<float>& band, float quietestHitDb, bool bleedAsLoud,
               bool bySidechain, std::size_t end)
{
    auto& p = r.proposal;
    const auto own = positions(r.hits);
    const double fs = r.sampleRate;
    if (silentGapShare(band, own, fs) < minSilentGapShare)
    {
        p.refusal = "Qui non pu\xc3\xb2 aiutare: fra i colpi non c'\xc3\xa8 pausa da chiudere";
        if (!bySidechain)
            return;
        // The zone from the bottom up to where the hits' own sound begins
        // (20 dB under its strongest part above 1 kHz).
        double strongest = -300.0;
        for (double f = 1000.0; f < std::min(16000.0, 0.45 * fs); f *= std::pow(2.0, 1.0 / 3.0))
            strongest = std::max(strongest, bandLevelDb(r.spectra.hit, fs, f / std::pow(2.0, 1.0 / 6.0),
                                                        f * std::pow(2.0, 1.0 / 6.0)));
        double top = 500.0;
        for (double f = 500.0; f < std::min(16000.0, 0.45 * fs); f *= std::pow(2.0, 1.0 / 3.0))
        {
            top = f;
            if (bandLevelDb(r.spectra.hit, fs, f / std::pow(2.0, 1.0 / 6.0), f * std::pow(2.0, 1.0 / 6.0)) >=
                strongest - 20.0)
                break;
        }
        p.sidechain = true;
        p.zoneLo = 20.0f;
        p.zoneHi = std::max(200.0f, roundFrequency(top / std::pow(2.0, 1.0 / 6.0)));
        p.thrDb = 0.0f; // the hat never holds the zone: the sidechain alone ducks it
        p.rangeDb = -12.0f;
        p.holdMs = 5.0f;
        p.relMs = 60.0f;
        p.isRow = false;
        const auto hz = [](float f)
        {
            return f >= 1000.0f ? std::to_string((int) std::lround(f / 1000.0f)) + " kHz"
                                : std::to_string((int) std::lround(f)) + " Hz";
        };
        p.refusal =
            "Nessuna pausa fra i colpi: con la sidechain abbasso 20 Hz-" + hz(p.zoneHi) + " quando suona";
        return;
    }
    // Away from every stroke of the drum: its ghost notes are not the rest.
    auto strokes = own;
    for (const auto& g : r.ghosts)
        strokes.push_back(g.at);
    std::sort(strokes.begin(), strokes.end());
    if ((r.spectra.betweenFrames > 0 && r.hitDb - r.betweenDb <= 0.0) ||
        betweenPeakDb(band, strokes, end, fs) >= quietestHitDb)
        p.refusal = "Qui non pu\xc3\xb2 aiutare: i colpi non superano il resto";
    else if (!bySidechain && bleedAsLoud)
        p.refusal = "Qui non pu\xc3\xb2 aiutare: il rientro \xc3\xa8 forte quanto i colpi";
}

} // namespace

namespace
{
// The band the hits are looked for in: the instrument's, guessed while none
// was picked.
void chooseBand(DrumListen& r, const float* mono, std::size_t n, double fs, double detLo, double detHi,
                int instrument)
{
    r.sampleRate = fs;
    r.detLo = std::isfinite(detLo) ? std::clamp(detLo, 20.0, 20000.0) : 40.0;
    r.detHi = std::isfinite(detHi) ? std::clamp(detHi, 20.0, 20000.0) : 100.0;
    r.instrument = instrument >= 0 && instrument <= customInstrument ? instrument : unknownInstrument;
    if (mono == nullptr || n == 0 || !rateOk(fs) || r.instrument != unknownInstrument)
        return;
    r.instrument = guessInstrument(mono, n, fs);
    r.instrumentGuessed = r.instrument >= 0;
    if (r.instrumentGuessed)
    {
        const auto& row = antiBleedPresets()[(std::size_t) r.instrument];
        r.detLo = row.detLo;
        r.detHi = row.detHi;
    }
    else
        r.instrument = customInstrument;
}

OnsetSplit ownHits(const std::vector<float>& band, const DrumListen& r, const float* mono, std::size_t n)
{
    auto split = splitHits(findRises(band.data(), n, r.sampleRate, r.detLo));
    dropOtherDrums(split, mono, n, r.sampleRate);
    // A snare's band holds the kick's and the hats' bleed at every level,
    // and its own ghost notes under its hits: its strokes are told by their
    // shape. On other drums a quiet stroke of the same shape is more often
    // a neighbour's (a tom's bleed in a tom).
    if (r.instrument == snarePreset)
        splitByShape(split, mono, n, r.sampleRate, r.detLo, r.detHi);
    return split;
}
} // namespace

int countOwnHits(const float* mono, std::size_t n, double fs, double detLo, double detHi, int instrument,
                 double maxSec)
{
    DrumListen r;
    chooseBand(r, mono, n, fs, detLo, detHi, instrument);
    if (mono == nullptr || n == 0 || !rateOk(fs))
        return 0;
    const auto band = bandSignal(mono, n, fs, r.detLo, r.detHi);
    // The stretch the listen judges: its capture frames up to maxSec of sound.
    const std::size_t heard = hitGapSpectra(mono, n, fs, {}, nullptr, maxSec).heard;
    const auto tail = (std::size_t)(listenTailSec * fs);
    int count = 0;
    for (const auto& h : ownHits(band, r, mono, n).hits)
        count += h.at + tail < heard ? 1 : 0;
    return count;
}

namespace
{
// A rise that comes with a sidechain hit is that drum's bleed unless the
// track's own level then says otherwise: its detector band against the
// sidechain's peak stands 6 dB or more over that drum's bleed, measured
// where the sidechain's drum plays alone. Such rises go to the rest; where
// it never plays alone (hats on every eighth with the snare), nothing is
// judged. Nothing is judged when the bleed's
// relation cannot be told (below).
void dropSidechainBleed(DrumListen& r, std::vector<Onset>& others, const std::vector<float>& band,
                        const float* sc, std::size_t n, double fs)
{
    if (sc == nullptr || r.sidechainHits.size() < 4 || r.hits.empty())
        return;
    const auto ms = [fs](double v) { return (std::size_t) std::lround(v * 0.001 * fs); };
    std::vector<std::size_t> strokes = positions(r.hits);
    for (const auto& g : r.ghosts)
        strokes.push_back(g.at);
    std::sort(strokes.begin(), strokes.end());
    const auto from = [&](std::size_t at) { return at > ms(2) ? at - ms(2) : 0; };
    // Track against sidechain, in dB, over the 30 ms from a sidechain hit.
    const auto relation = [&](std::size_t at)
    { return peakDbOver(band.data(), n, from(at), at + ms(30)) - peakDbOver(sc, n, from(at), at + ms(30)); };
    // Every stroke of the sidechain's drum counts here, its soft ones too
    // (the sidechain's hits are only its loud ones), down to 30 dB under the
    // loudest.
    const auto scBand = bandSignal(sc, n, fs, 20.0, 20000.0);
    auto scRises = findRises(scBand.data(), n, fs, 20.0);
    float scLoudest = -300.0f;
    for (const auto& o : scRises)
        scLoudest = std::max(scLoudest, o.peakDb);
    scRises.erase(std::remove_if(scRises.begin(), scRises.end(),
                                 [scLoudest](const Onset& o) { return o.peakDb < scLoudest - 30.0f; }),
                  scRises.end());
    // Alone: no stroke of the track from 150 ms before (it would still
    // ring) to 30 ms after. The bleed's path is fixed, so its relation is
    // the typical one there (the median); a stroke of the track's own drum
    // on top of it adds to it.
    std::vector<float> aloneRelations;
    for (const auto& h : scRises)
        if (!near(strokes, h.at, ms(150), ms(30)))
            aloneRelations.push_back(relation(h.at));
    const std::size_t alone = aloneRelations.size();
    if (alone < 3)
        return;
    std::nth_element(aloneRelations.begin(), aloneRelations.begin() + (long) (alone / 2),
                     aloneRelations.end());
    const float bleedRelation = aloneRelations[alone / 2];
    const auto marks = positions(scRises);
    const auto isBleed = [&](const Onset& o)
    {
        if (!near(marks, o.at, ms(10), ms(10)))
            return false;
        const auto it = std::lower_bound(marks.begin(), marks.end(), o.at > ms(10) ? o.at - ms(10) : 0);
        return relation(*it) < bleedRelation + 6.0f;
    };
    for (auto* list : {&r.hits, &r.ghosts})
    {
        std::vector<Onset> kept;
        for (const auto& o : *list)
            (isBleed(o) ? others : kept).push_back(o);
        list->swap(kept);
    }
    std::sort(others.begin(), others.end(), [](const Onset& a, const Onset& b) { return a.at < b.at; });
}

// The hits' and the ghost notes' onsets refined as one list, so that a flam's
// main stroke is not taken back to its grace note's transient.
void refineStrokes(std::vector<Onset>& hits, std::vector<Onset>& ghosts, const float* mono, std::size_t n,
                   double fs)
{
    std::vector<std::pair<Onset, bool>> all;
    for (const auto& h : hits)
        all.push_back({h, false});
    for (const auto& g : ghosts)
        all.push_back({g, true});
    std::sort(all.begin(), all.end(), [](const auto& a, const auto& b) { return a.first.at < b.first.at; });
    std::vector<Onset> strokes;
    for (const auto& a : all)
        strokes.push_back(a.first);
    refineOnsets(strokes, mono, n, fs);
    hits.clear();
    ghosts.clear();
    for (std::size_t i = 0; i < all.size(); ++i)
        (all[i].second ? ghosts : hits).push_back(strokes[i]);
}

// Hits (and ghost notes) handed to the listen instead of found.
struct GivenHits
{
    std::vector<std::size_t> hits, ghosts;
};

// Given hits replace what the listen finds; the rises away from them and
// from the given ghost notes are the rest.
void takeGivenHits(OnsetSplit& split, const GivenHits& given, const std::vector<float>& band, std::size_t n,
                   double fs)
{
    const auto ms = [fs](double v) { return (std::size_t) std::lround(v * 0.001 * fs); };
    auto strokes = given.hits;
    strokes.insert(strokes.end(), given.ghosts.begin(), given.ghosts.end());
    std::sort(strokes.begin(), strokes.end());
    std::vector<Onset> all = split.hits, others;
    all.insert(all.end(), split.others.begin(), split.others.end());
    all.insert(all.end(), split.ghosts.begin(), split.ghosts.end());
    for (const auto& o : all)
        if (!near(strokes, o.at, ms(15), ms(15)))
            others.push_back(o);
    std::sort(others.begin(), others.end(), [](const Onset& a, const Onset& b) { return a.at < b.at; });
    const auto onsets = [&](const std::vector<std::size_t>& at)
    {
        std::vector<Onset> out;
        for (const auto a : at)
            if (a < n)
                out.push_back({a, peakDbOver(band.data(), n, a, a + ms(50)), true});
        return out;
    };
    split.hits = onsets(given.hits);
    split.ghosts = onsets(given.ghosts);
    split.others.swap(others);
}

DrumListen listen(const GivenHits* given, const float* mono, std::size_t n, double fs, const float* sc,
                  double detLo, double detHi, double maxSec, int instrument, bool learnAntiBleed)
{
    DrumListen r;
    chooseBand(r, mono, n, fs, detLo, detHi, instrument);
    if (mono == nullptr || n == 0 || !rateOk(fs))
        return r;

    const auto band = bandSignal(mono, n, fs, r.detLo, r.detHi);
    auto split = ownHits(band, r, mono, n);
    if (given != nullptr)
        takeGivenHits(split, *given, band, n, fs);
    r.hits = split.hits;
    r.ghosts = split.ghosts;
    if (given == nullptr)
        refineStrokes(r.hits, r.ghosts, mono, n, fs);
    if (sc != nullptr)
        r.sidechainHits = sidechainHits(sc, n, fs);
    if (given == nullptr)
        dropSidechainBleed(r, split.others, band, sc, n, fs);
    // A sidechain without hits of its own says nothing about the bleed.
    const bool bySidechain = !r.sidechainHits.empty();

    const auto marks = positions(r.sidechainHits);
    r.spectra = hitGapSpectra(mono, n, fs, positions(r.hits), bySidechain ? &marks : nullptr, maxSec);
    // Rises after the heard stretch are not the listen's, and in its last
    // 300 ms there is no telling a hit from a held note or bleed: both are
    // left out, so a file cut there reads as the same track uncut.
    const auto tail = (std::size_t)(listenTailSec * fs);
    const std::size_t end = r.spectra.heard > tail ? r.spectra.heard - tail : 0;
    r.judged = end;
    const auto late = [end](const Onset& o) { return o.at >= end; };
    r.hits.erase(std::remove_if(r.hits.begin(), r.hits.end(), late), r.hits.end());
    r.ghosts.erase(std::remove_if(r.ghosts.begin(), r.ghosts.end(), late), r.ghosts.end());
    auto others = split.others;
    others.erase(std::remove_if(others.begin(), others.end(), late), others.end());
    const auto own = positions(r.hits);

    // The bleed: the other rises, or, with a sidechain, the track's detector
    // level where the sidechain hits and the track does not.
    const auto ms = [fs](double v) { return (std::size_t) std::lround(v * 0.001 * fs); };
    std::vector<Onset> bleed;
    if (bySidechain)
        for (auto o : r.sidechainHits)
        {
            if (o.at >= end || near(own, o.at, ms(30), ms(30)))
                continue;
            o.peakDb = peakDbOver(band.data(), n, o.at > ms(2) ? o.at - ms(2) : 0, o.at + ms(50));
            bleed.push_back(o);
        }
    else
        bleed = others;
    std::sort(bleed.begin(), bleed.end(), [](const Onset& a, const Onset& b) { return a.peakDb > b.peakDb; });
    r.bleed.assign(bleed.begin(), bleed.begin() + (long) std::min<std::size_t>(bleed.size(), 16));

    r.hitDb = bandLevelDb(r.spectra.hit, fs, r.detLo, r.detHi);
    r.betweenDb = bandLevelDb(r.spectra.between, fs, r.detLo, r.detHi);
    r.clearHits = (int) r.hits.size() >= minClearHits && r.spectra.hitFrames > 0 &&
                  (r.spectra.betweenFrames == 0 || r.hitDb - r.betweenDb >= minHitLeadDb);
    r.own = r.clearHits ? ownSpectrum(r.spectra, fs, r.detLo, r.detHi, true) : r.spectra.whole;
    r.ownBetween = r.clearHits ? ownSpectrum(r.spectra, fs, r.detLo, r.detHi, false) : r.spectra.whole;
    // Too few hits to learn from, or a listen that only wants the sound.
    if (r.hits.size() < 4 || !learnAntiBleed)
        return r;

    // The proposal.
    auto& p = r.proposal;
    double rangeLo = 20.0, rangeHi = 20000.0;
    instrumentRange(r.instrument, rangeLo, rangeHi);
    proposeDetector(r.spectra, fs, r.detLo, r.detHi, p.detLo, p.detHi, rangeLo, rangeHi);
    if (!proposeZone(r.spectra, fs, p.detLo, p.detHi, p.zoneLo, p.zoneHi))
    {
        p.zoneLo = 20.0f; // no zone stands out: a gate on the whole sound
        p.zoneHi = 20000.0f;
    }

    // The bleed as the zone hears it: its rises away from the own hits, or
    // the sidechain's hits.
    const auto zone = bandSignal(mono, n, fs, p.zoneLo, p.zoneHi >= 19000.0f ? 1.0e6 : p.zoneHi);
    std::vector<std::size_t> zoneBleed;
    if (bySidechain)
        for (const auto& b : bleed)
            zoneBleed.push_back(b.at);
    else
        for (const auto& o : findRises(zone.data(), n, fs, p.zoneLo))
            if (o.at < end && !near(own, o.at, ms(40), ms(10)))
                zoneBleed.push_back(o.at);
    std::sort(zoneBleed.begin(), zoneBleed.end());

    const auto det = bandSignal(mono, n, fs, p.detLo, p.detHi);
    const auto peakAt = [&](const std::vector<float>& x, std::size_t at, double spanMs)
    { return peakDbOver(x.data(), n, at > ms(2) ? at - ms(2) : 0, at + ms(spanMs)); };
    // Per hit, the first bleed after it and before the next hit: how soon it
    // comes, and how far it stands above the hit's own decay in the zone
    // there. The own decay is the hit's zone peak lowered by the fall the
    // detector band shows, where the bleed is weak, or by the zone's own
    // early fall carried on, whichever is further down. Bleed
    // that never rises (a cymbal's wash) is there all the time: it is taken
    // halfway between the hits.
    std::vector<double> gapsMs, excess, atGapDb;
    const auto measure = [&](std::size_t at, std::size_t b)
    {
        const double gap = 1000.0 * (double) (b - at) / fs;
        gapsMs.push_back(gap);
        atGapDb.push_back(peakAt(det, b, 30.0));
        const double fallDb = peakAt(det, b - ms(10), 8.0) - peakAt(det, at, 50.0);
        const double zonePeak = peakAt(zone, at, 20.0);
        double decayDb = zonePeak + std::min(0.0, fallDb);
        // The zone's own early fall, carried on: highs often die long before
        // the body does. Bleed under it only makes the fall look slower.
        if (gap > 80.0)
        {
            const double later = peakAt(zone, at + ms(40), 20.0);
            const double perMs = std::max(0.0, zonePeak - later) / 40.0;
            decayDb = std::min(decayDb, later - perMs * (gap - 50.0));
        }
        excess.push_back(peakAt(zone, b, 30.0) - decayDb);
    };
    for (std::size_t i = 0; i + 1 < own.size(); ++i)
    {
        const auto it = std::upper_bound(zoneBleed.begin(), zoneBleed.end(), own[i] + ms(20));
        if (it != zoneBleed.end() && *it + ms(60) < own[i + 1])
            measure(own[i], *it);
    }
    if (gapsMs.size() < 2)
    {
        gapsMs.clear();
        excess.clear();
        atGapDb.clear();
        for (std::size_t i = 0; i + 1 < own.size(); ++i)
            measure(own[i], own[i] + (own[i + 1] - own[i]) / 2);
    }
    // Levels in the proposed detector band: the hits' and the bleed's (a
    // bleed rise just before a hit would measure the hit).
    float quietestHit = 0.0f, loudestBleed = -200.0f;
    for (const auto& h : r.hits)
        quietestHit = std::min(quietestHit, peakAt(det, h.at, 50.0));
    std::vector<std::size_t> asLoud; // bleed rises reaching the quietest hit
    const auto bleedLevel = [&](std::size_t at)
    {
        if (near(own, at, ms(5), ms(60)))
            return;
        const float db = peakAt(det, at, 50.0);
        loudestBleed = std::max(loudestBleed, db);
        if (db >= quietestHit)
            asLoud.push_back(at);
    };
    for (const auto& b : bleed)
        bleedLevel(b.at);
    for (const auto at : zoneBleed)
        bleedLevel(at);
    // Bleed as loud as the hits is bleed that comes so again and again. One
    // or two rises that loud among many quieter ones are more likely strokes
    // the listen missed (a fast double's second one) than bleed.
    std::sort(asLoud.begin(), asLoud.end());
    std::size_t loudRises = 0;
    for (std::size_t i = 0; i < asLoud.size(); ++i)
        loudRises += i == 0 || asLoud[i] > asLoud[i - 1] + ms(20) ? 1 : 0;
    const bool bleedAsLoud = loudRises >= std::max<std::size_t>(minLoudBleedRises, r.hits.size() / 8);
    // What the detector hears where the bleed comes in: the bleed and what
    // is left of the hit (a ringing tom's beating would open the zone).
    for (const double v : atGapDb)
        loudestBleed = std::max(loudestBleed, (float) v);
    // Low in the gap, so the detector opens early on the hit's rise, but
    // clear of the bleed; never above the quietest hit.
    const float gapDb = quietestHit - loudestBleed;
    float thr = loudestBleed < -199.0f ? quietestHit - 12.0f
                : gapDb >= 6.0f        ? loudestBleed + std::max(3.0f, 0.3f * gapDb)
                                       : loudestBleed + 0.5f * gapDb;
    thr = std::min(thr, quietestHit - 1.0f);
    // In whole dB, as it is applied: the trials then judge the very setting
    // the section gets, where a tenth of a dB can open a hit late.
    p.thrDb = std::clamp(std::round(thr), -60.0f, 0.0f);

    const double gapMs = gapsMs.empty() ? 250.0 : percentile(gapsMs, 0.25);
    p.holdMs = (float) std::clamp(std::round(0.4 * gapMs), 5.0, 500.0);
    p.relMs = (float) std::clamp(std::round(0.2 * gapMs), 5.0, 1000.0);
    p.lookIndex = 2;
    // 6 dB more than the bleed stands out puts it under the decay rather than beside it.
    const double stand = excess.empty() ? 12.0 : percentile(excess, 0.5);
    p.rangeDb = (float) -std::clamp(std::round(stand + 6.0), 6.0, 30.0);

    if (bySidechain)
    {
        const auto scBand = bandSignal(sc, n, fs, 20.0, 20000.0);
        float quietest = 0.0f;
        for (const auto& h : r.sidechainHits)
            quietest = std::min(quietest, peakDbOver(scBand.data(), n, h.at, h.at + ms(50)));
        p.sidechain = true;
        p.scThrDb = std::clamp(std::round(quietest) - 6.0f, -60.0f, 0.0f);
        p.scRatio = learnSidechainRelation(mono, sc, n, fs, p.detLo, p.detHi, r.hits, r.sidechainHits).ratio;
    }
    p.valid = true;
    learnByTrying(r, mono, n, fs, bySidechain ? sc : nullptr, end);
    // The relation as the detector band the trying settled on hears it.
    if (p.sidechain && bySidechain)
        p.scRatio = learnSidechainRelation(mono, sc, n, fs, p.detLo, p.detHi, r.hits, r.sidechainHits).ratio;
    judgeHelp(r, band, quietestHit, bleedAsLoud, bySidechain, end);
    // Bleed on the other side of the instrument too: a band between the hits.
    float secondLo = 0.0f, secondHi = 0.0f;
    if (p.refusal.empty() &&
        proposeSecondSide(r.spectra, fs, p.detLo, p.detHi, p.zoneLo, p.zoneHi, secondLo, secondHi))
        p.second = {true, secondLo, secondHi, p.rangeDb};
    return r;
}
} // namespace

DrumListen listenToDrums(const float* mono, std::size_t n, double fs, const float* sc, double detLo,
                         double detHi, double maxSec, int instrument, bool learnAntiBleed)
{
    return listen(nullptr, mono, n, fs, sc, detLo, detHi, maxSec, instrument, learnAntiBleed);
}

DrumListen listenToDrumsWithHits(const std::vector<std::size_t>& hits, const std::vector<std::size_t>& ghosts,
                                 const float* mono, std::size_t n, double fs, const float* sc, double detLo,
                                 double detHi, double maxSec, int instrument)
{
    GivenHits given{hits, ghosts};
    std::sort(given.hits.begin(), given.hits.end());
    std::sort(given.ghosts.begin(), given.ghosts.end());
    return listen(&given, mono, n, fs, sc, detLo, detHi, maxSec, instrument, true);
}
} // namespace keq
