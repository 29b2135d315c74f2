#include "analysis/DrumListenTrials.h"

#include "analysis/AntiBleedTrial.h"
#include "analysis/GhostNotes.h"
#include "analysis/InstrumentGuess.h"
#include "analysis/SidechainRelation.h"
#include "analysis/StrokeLikeness.h"
#include "dsp/AntiBleedPresets.h"

#include <algorithm>
#include <cmath>

namespace keq::listentrials
{
std::vector<std::size_t> positions(const std::vector<Onset>& list)
{
    std::vector<std::size_t> p;
    for (const auto& o : list)
        p.push_back(o.at);
    return p;
}

bool near(const std::vector<std::size_t>& list, std::size_t at, std::size_t before, std::size_t after)
{
    const std::size_t from = at > before ? at - before : 0;
    const auto it = std::lower_bound(list.begin(), list.end(), from);
    return it != list.end() && *it <= at + after;
}

double percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return 0.0;
    std::sort(v.begin(), v.end());
    const auto i =
        (std::size_t) std::clamp(std::lround(p * (double) (v.size() - 1)), 0L, (long) v.size() - 1);
    return v[i];
}

// The quieter percussive rises (down to 24 dB under the quietest hit) whose
// detector band holds the hits' share of the whole signal (within 3 dB),
// where the louder rest sounds unlike the hits (6 dB off their share).
std::vector<Onset> soundAlikes(const DrumListen& r, const float* mono, std::size_t n, double fs)
{
    std::vector<Onset> alike;
    if (r.hits.size() < 4)
        return alike;
    const auto band = bandSignal(mono, n, fs, r.detLo, r.detHi);
    const auto rises = findRises(band.data(), n, fs, r.detLo);
    const auto span = (std::size_t) std::lround(0.05 * fs);
    const auto share = [&](const Onset& o) { return o.peakDb - peakDbOver(mono, n, o.at, o.at + span); };
    std::vector<double> shares;
    float quietest = 0.0f;
    for (const auto& h : r.hits)
    {
        shares.push_back(share(h));
        quietest = std::min(quietest, h.peakDb);
    }
    const double typical = percentile(shares, 0.5);
    const auto own = positions(r.hits);
    const auto ms = [fs](double v) { return (std::size_t) std::lround(v * 0.001 * fs); };
    std::vector<Onset> rest;
    for (const auto& o : rises)
        if (o.percussive && o.peakDb > quietest - 24.0f && !near(own, o.at, ms(15), ms(15)))
            rest.push_back(o);
    std::vector<double> restShares;
    for (const auto& o : rest)
        restShares.push_back(share(o));
    if (restShares.empty() || std::fabs(percentile(restShares, 0.5) - typical) < 6.0)
        return alike;
    for (const auto& o : rest)
        if (std::fabs(share(o) - typical) <= 3.0)
            alike.push_back(o);
    return alike;
}

// The proposal chosen by running the anti-bleed over the listen: the
// instrument's row and the setting the levels suggest, then each setting
// moved one way at a time while that scores better. The row being tried,
// what is proposed never scores worse than it.
void learnByTrying(DrumListen& r, const float* mono, std::size_t n, double fs, const float* sc,
                   std::size_t end)
{
    auto& p = r.proposal;
    const auto own = positions(r.hits);
    // The trials keep the hits and what may be quieter hits of the same drum
    // (ghost notes, a flam's grace note) whole: bleed of the same sound is
    // then left too, but no stroke of the instrument is taken for bleed.
    auto kept = own;
    for (const auto& g : r.ghosts)
        kept.push_back(g.at);
    for (const auto& g : soundAlikes(r, mono, n, fs))
        kept.push_back(g.at);
    std::sort(kept.begin(), kept.end());
    // One stroke found both ways is one stroke.
    const auto sameStroke = (std::size_t) std::lround(0.01 * fs);
    kept.erase(std::unique(kept.begin(), kept.end(),
                           [sameStroke](std::size_t a, std::size_t b) { return b < a + sameStroke; }),
               kept.end());
    // The strokes the listen did not find: every other percussive rise in
    // the instrument's band between the kept ones, weighted by how much it
    // sounds like the hits and by how loud it is against the quietest. Ghost
    // notes are the snare's: there a stroke counts fully down to 20 dB under
    // the quietest hit, and not from 30 dB under; elsewhere only a stroke as
    // loud as the hits is one missed (fully to 3 dB under, not from 6 dB
    // under), the quieter ones that sound like them being the other drums of
    // the same band.
    const bool ghostNotes = r.instrument == snarePreset;
    const float fullDb = ghostNotes ? 20.0f : 3.0f, noneDb = ghostNotes ? 30.0f : 6.0f;
    TrialStrokes unfound;
    {
        const auto ms = [fs](double v) { return (std::size_t) std::lround(v * 0.001 * fs); };
        const auto band = bandSignal(mono, n, fs, r.detLo, r.detHi);
        float quietest = 0.0f;
        for (const auto& h : r.hits)
            quietest = std::min(quietest, h.peakDb);
        std::vector<Onset> rises;
        for (const auto& o : findRises(band.data(), n, fs, r.detLo))
            if (o.percussive && o.at < end && !near(kept, o.at, ms(15), ms(15)) &&
                o.peakDb > quietest - noneDb)
                rises.push_back(o);
        std::vector<std::size_t> at;
        for (const auto& o : rises)
            at.push_back(o.at);
        const auto distance = strokeDistances(mono, n, fs, own, at);
        for (std::size_t k = 0; k < rises.size(); ++k)
        {
            const double loud =
                std::clamp((double) (rises[k].peakDb - (quietest - noneDb)) / (noneDb - fullDb), 0.0, 1.0);
            const double w = strokeLikeness(distance[k]) * loud;
            if (w > 0.0)
            {
                unfound.at.push_back(rises[k].at);
                unfound.weight.push_back(w);
            }
        }
    }
    const auto score = [&](const AntiBleedProposal& c)
    { return tryAntiBleed(mono, n, fs, sc, kept, end, c, &unfound); };
    const auto keep = [](AntiBleedProposal& c, const TrialResult& t)
    {
        c.score = t.score;
        c.betweenDb = t.betweenDb;
        c.levelDb = t.levelDb;
        c.worstHitDb = t.worstHitDb;
        c.lateHits = t.lateHits;
    };

    const int rowIndex = r.instrument >= 0 && r.instrument < numAntiBleedPresets ? r.instrument : 0;
    const auto& preset = antiBleedPresets()[(std::size_t) rowIndex];
    AntiBleedProposal row = p;
    row.detLo = preset.detLo;
    row.detHi = preset.detHi;
    row.zoneLo = preset.zoneLo;
    row.zoneHi = preset.zoneHi;
    row.thrDb = preset.thrDb;
    row.rangeDb = preset.rangeDb;
    row.holdMs = preset.holdMs;
    row.relMs = preset.relMs;
    row.lookIndex = 2;
    row.sidechain = p.sidechain || (rowIndex == hiHatPreset && sc != nullptr);
    const auto rowTrial = score(row);
    keep(row, rowTrial);

    const auto learned = p;
    auto first = score(p);
    keep(p, first);

    // From each start, one setting moved at a time while that scores better;
    // the best of all the starts wins. A start that opens early (the longest
    // lookahead, a lower threshold) finds the gates that keep the attacks.
    AntiBleedProposal best = p.score >= row.score ? p : row;
    const auto improve = [&](AntiBleedProposal from, double fromScore)
    {
        AntiBleedProposal local = from;
        local.score = fromScore;
        const auto tryThis = [&](AntiBleedProposal c)
        {
            const auto t = score(c);
            if (t.score > local.score + 0.05)
            {
                keep(c, t);
                local = c;
            }
        };
        for (int pass = 0; pass < 2; ++pass)
        {
            for (int look = 0; look < 4; ++look)
            {
                auto c = local;
                c.lookIndex = look;
                tryThis(c);
            }
            for (const float step : {-12.0f, -9.0f, -6.0f, -3.0f, 3.0f, 6.0f})
            {
                auto c = local;
                c.thrDb = std::clamp(local.thrDb + step, -60.0f, 0.0f);
                tryThis(c);
            }
            for (const float range : {-12.0f, -18.0f, -24.0f, -30.0f, -40.0f})
            {
                auto c = local;
                c.rangeDb = range;
                tryThis(c);
            }
            for (const float f : {0.5f, 0.7f, 1.4f, 2.0f})
            {
                auto c = local;
                c.holdMs = std::clamp(std::round(local.holdMs * f), 5.0f, 500.0f);
                tryThis(c);
            }
            for (const float rel : {10.0f, 20.0f, 40.0f, 80.0f, 150.0f, 300.0f})
            {
                auto c = local;
                c.relMs = rel;
                tryThis(c);
            }
            for (const AntiBleedProposal* z : {&learned, static_cast<const AntiBleedProposal*>(&row)})
            {
                auto c = local;
                c.zoneLo = z->zoneLo;
                c.zoneHi = z->zoneHi;
                tryThis(c);
                c.detLo = z->detLo;
                c.detHi = z->detHi;
                tryThis(c);
            }
            auto whole = local;
            whole.zoneLo = 20.0f;
            whole.zoneHi = 20000.0f;
            tryThis(whole);
        }
        if (local.score > best.score)
            best = local;
    };
    improve(p, p.score);
    improve(row, row.score);
    auto early = learned;
    early.lookIndex = 3;
    early.thrDb = std::clamp(learned.thrDb - 6.0f, -60.0f, 0.0f);
    const auto earlyTrial = score(early);
    keep(early, earlyTrial);
    improve(early, early.score);

    p = best;
    p.instrument = r.instrument >= 0 && r.instrument < numAntiBleedPresets ? r.instrument : -1;
    p.rowScore = row.score;
    p.rowBetweenDb = row.betweenDb;
    p.rowLevelDb = row.levelDb;
    p.isRow = p.detLo == row.detLo && p.detHi == row.detHi && p.zoneLo == row.zoneLo &&
              p.zoneHi == row.zoneHi && p.thrDb == row.thrDb && p.rangeDb == row.rangeDb &&
              p.holdMs == row.holdMs && p.relMs == row.relMs && p.lookIndex == row.lookIndex;
    p.heardHits = 0;
    for (const auto h : own)
        p.heardHits += h + (std::size_t)(0.03 * fs) < end ? 1 : 0;
}
} // namespace keq::listentrials
