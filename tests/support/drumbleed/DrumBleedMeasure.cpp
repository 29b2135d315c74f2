/*
 * Runs a drum track whose own sound and bleed are known separately through the processor, and
 * scores what comes out against the track's true hits and gaps. Settings go onto an EQProcessor
 * first, from a preset row or from a proposal learned on the track; runOurs then splits its output
 * back into own sound, bleed and gain, lined up with the input, and score reduces these to
 * numbers. Hit detection is judged apart from the audio path, by comparing found onsets with the
 * true ones. Positions are sample indices throughout, and levels are in dB.
 */
#include "DrumBleedMeasure.h"

#include "Capture.h"
#include "DrumReport.h"
#include "dsp/AntiBleedPresets.h"
#include "processor/EQProcessor.h"
#include "processor/LearnedAntiBleed.h"
#include "processor/ParameterLayout.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <cmath>

namespace drumbleed
{
namespace
{
void setPlain(EQProcessor& p, const char* id, float v)
{
    // An ID that names no parameter is passed over silently, so a misspelt one leaves the old
    // value in force.
    if (auto* param = p.apvts.getParameter(id))
        param->setValueNotifyingHost(param->convertTo0to1(v));
}

float peakOver(const std::vector<float>& x, int from, int to)
{
    float peak = 0.0f;
    // The window is half open and cut to the signal: a hit near the end is measured over what is
    // left, and an empty window gives 0.
    for (int i = std::max(0, from); i < std::min((int) x.size(), to); ++i)
        peak = std::max(peak, std::abs(x[(size_t) i]));
    return peak;
}

double ratioDb(double after, double before)
{
    // Silence beforehand counts as no change, and the floor keeps the logarithm finite when the
    // output is silent. A peak falling from 1.0 to 0.5 gives about -6 dB.
    return before > 0.0 ? 20.0 * std::log10(std::max(after, 1e-12) / before) : 0.0;
}

// A track's signal as a 32-bit float WAV in memory, read back through the
// same reader type the tool uses on files.
std::unique_ptr<juce::AudioFormatReader> memoryReader(const std::vector<float>& x, double rate,
                                                      juce::MemoryBlock& store)
{
    store.reset();
    {
        // This scope ends the writer before the block is read: its destructor completes the WAV
        // header and deletes the stream, which trims the block to its final size.
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> w(
            wav.createWriterFor(new juce::MemoryOutputStream(store, false), rate, 1, 32, {}, 0));
        if (w == nullptr)
            return nullptr;
        const float* channels[] = {x.data()};
        w->writeFromFloatArrays(channels, 1, (int) x.size());
    }
    juce::WavAudioFormat wav;
    // The stream reads the block in place, without a copy, so store must outlive the returned
    // reader.
    return std::unique_ptr<juce::AudioFormatReader>(
        wav.createReaderFor(new juce::MemoryInputStream(store, false), true));
}
} // namespace

bool hasGaps(const Track& t)
{
    double inGaps = 0.0;
    for (const auto& g : t.gaps)
        inGaps += g.to - g.from;
    // A 10 s track at 48000 Hz needs 48000 samples, one second in all, inside gaps.
    return inGaps >= 0.1 * (double) t.mic.size();
}

bool gatingCannotHelp(const Track& t)
{
    return t.recipe.instrument == Instrument::room || !hasGaps(t);
}

Scores score(const Track& t, const SystemRun& r)
{
    Scores s;
    // Bounds the indexing below by the shortest signal. t.bleed is not among them, so it must
    // reach at least this far.
    const int n = (int) std::min({t.own.size(), r.own.size(), r.bleed.size(), r.gainDb.size()});
    const int ms10 = (int) (0.010 * t.rate), ms5 = (int) (0.005 * t.rate), ms30 = (int) (0.030 * t.rate);
    const float range = std::min(r.rangeDb, 0.0f);
    // With 2 dB of range or less, open and closed are not told apart: no openings are counted and
    // each hit passes as opened. A range of -20 dB puts mid at -10 and quarter at -5.
    const bool canClose = range < -2.0f;
    const float mid = 0.5f * range, quarter = 0.25f * range;

    // Openings: the gain rising through half the reduction.
    std::vector<int> openings;
    for (int i = 1; i < n && canClose; ++i)
        if (r.gainDb[(size_t) i - 1] <= mid && r.gainDb[(size_t) i] > mid)
            openings.push_back(i);
    s.openings = (int) openings.size();

    int mains = 0;
    std::vector<double> lates;
    for (const auto& h : t.hits)
    {
        // Stopping here rather than skipping relies on the hits being sorted by onset.
        if (h.onset >= n)
            break;
        ++s.hits;
        bool opened = !canClose;
        // An opening up to 10 ms early counts, as does a gate still open from before the hit.
        for (int i = std::max(0, h.onset - ms10); i < std::min(n, h.onset + ms10) && !opened; ++i)
            opened = r.gainDb[(size_t) i] > mid;
        s.hitsOpened += opened ? 1 : 0;
        int late = 0;
        // Lateness is the time from the onset until the gain is back within 1 dB of open, capped
        // at 30 ms. At 48000 Hz, 96 samples below -1 dB make 2 ms.
        while (late < ms30 && h.onset + late < n && r.gainDb[(size_t) (h.onset + late)] < -1.0f)
            ++late;
        lates.push_back(1000.0 * late / t.rate);

        const double c5 =
            ratioDb(peakOver(r.own, h.onset, h.onset + ms5), peakOver(t.own, h.onset, h.onset + ms5));
        const double c30 =
            ratioDb(peakOver(r.own, h.onset, h.onset + ms30), peakOver(t.own, h.onset, h.onset + ms30));
        if (h.ghost)
        {
            // The first ghost seeds the minimum; starting from 0 would hide a worst case above 0
            // dB. Ghosts then skip the averages, which cover main hits only.
            s.ghost5WorstDb = s.ghosts == 0 ? c5 : std::min(s.ghost5WorstDb, c5);
            ++s.ghosts;
            continue;
        }
        s.own5WorstDb = mains == 0 ? c5 : std::min(s.own5WorstDb, c5);
        s.own30WorstDb = mains == 0 ? c30 : std::min(s.own30WorstDb, c30);
        s.own5MeanDb += c5;
        s.own30MeanDb += c30;
        ++mains;
    }
    if (mains > 0)
    {
        s.own5MeanDb /= mains;
        s.own30MeanDb /= mains;
    }
    if (!lates.empty())
    {
        std::sort(lates.begin(), lates.end());
        // For an even count this is the upper of the two middle values: 0, 0, 1 and 3 ms give 1.
        s.lateMedianMs = lates[lates.size() / 2];
        s.lateWorstMs = lates.back();
        s.hitsLate = (int) std::count_if(lates.begin(), lates.end(), [](double v) { return v > 0.0; });
    }
    for (int o : openings)
    {
        bool onHit = false;
        for (const auto& h : t.hits)
            onHit = onHit || std::abs(h.onset - o) <= ms10;
        s.openingsOnHits += onHit ? 1 : 0;
    }

    double before = 0.0, after = 0.0;
    for (const auto& g : t.gaps)
    {
        const int from = std::max(0, g.from), to = std::min(n, g.to);
        if (to <= from)
            continue;
        ++s.gaps;
        for (int i = from; i < to; ++i)
        {
            // Energy is summed over all gaps before the ratio is taken, so long gaps weigh more
            // than short ones.
            before += (double) t.bleed[(size_t) i] * t.bleed[(size_t) i];
            after += (double) r.bleed[(size_t) i] * r.bleed[(size_t) i];
        }
        // Two thresholds keep a gain hovering around one level from counting as many reopenings.
        // With a range of -20 dB, -12 closes the gap, -7 leaves it closed and -4 reopens it.
        bool closed = false;
        int reopened = 0;
        for (int i = from; i < to && canClose; ++i)
        {
            const float gdb = r.gainDb[(size_t) i];
            if (!closed && gdb < mid)
            {
                closed = true;
                s.gapsClosed += reopened == 0 ? 1 : 0;
            }
            else if (closed && gdb > quarter)
            {
                closed = false;
                ++reopened;
            }
        }
        // Counted as closed only once per gap, however often it opened again.
        s.reopenings += reopened;
        s.gapsReopened += reopened > 0 ? 1 : 0;
    }
    // Without a tenth of the track in gaps (hats on every eighth) the bleed
    // lies under the hits: measured over the whole track.
    if (!hasGaps(t))
    {
        s.bleedInGaps = false;
        before = after = 0.0;
        for (int i = 0; i < n; ++i)
        {
            before += (double) t.bleed[(size_t) i] * t.bleed[(size_t) i];
            after += (double) r.bleed[(size_t) i] * r.bleed[(size_t) i];
        }
    }
    // These are energies, hence 10 and not 20 times the logarithm; a track without bleed scores 0.
    s.bleedDb = before > 0.0 ? 10.0 * std::log10(std::max(after, 1e-30) / before) : 0.0;
    return s;
}

// Matches both ways within 10 ms: true hits that were found, and found onsets that lie on a true
// hit. Pairs are not exclusive, so one found onset can serve two close hits.
HitScores scoreHits(const Track& t, const std::vector<int>& found, int judged)
{
    HitScores s;
    const int ms10 = (int) (0.010 * t.rate);
    s.found = (int) found.size();
    for (const auto& h : t.hits)
    {
        // Hits past the judged stretch are left out, so they don't count as missed; this too needs
        // them sorted.
        if (h.onset >= judged)
            break;
        ++s.truth;
        s.ghosts += h.ghost ? 1 : 0;
        bool hit = false;
        for (int f : found)
            hit = hit || std::abs(f - h.onset) <= ms10;
        s.truthFound += hit ? 1 : 0;
        s.ghostsFound += hit && h.ghost ? 1 : 0;
    }
    for (int f : found)
    {
        bool match = false;
        for (const auto& h : t.hits)
            match = match || std::abs(f - h.onset) <= ms10;
        s.matched += match ? 1 : 0;
    }
    return s;
}

bool runOurs(const Track& t, EQProcessor& proc, bool feedSidechain, SystemRun& out, std::string& error)
{
    // Left carries mic + own, right mic - own: the detector hears their
    // average, the microphone itself, and since every stage after it is the
    // same on both channels, half their difference is the own stem through
    // the gain the microphone got.
    auto layout = proc.getBusesLayout();
    layout.getChannelSet(true, 0) = juce::AudioChannelSet::stereo();
    layout.getChannelSet(false, 0) = juce::AudioChannelSet::stereo();
    if (layout.inputBuses.size() > 1)
        layout.getChannelSet(true, 1) =
            feedSidechain ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::disabled();
    if (!proc.setBusesLayout(layout))
    {
        error = "the processor refuses a stereo layout";
        return false;
    }
    // The gain is read once per block, so a short block keeps its trace fine: 32 samples are about
    // 0.67 ms at 48000 Hz.
    constexpr int block = 32;
    const double rate = t.rate;
    proc.setRateAndBufferSizeDetails(rate, block);
    proc.prepareToPlay(rate, block);
    const int scOffset = feedSidechain ? proc.getChannelIndexInProcessBlockBuffer(true, 1, 0) : -1;
    juce::AudioBuffer<float> buffer(
        std::max(proc.getTotalNumInputChannels(), proc.getTotalNumOutputChannels()), block);
    juce::MidiBuffer midi;
    // Half a second of silence first, as in a session already playing.
    for (int done = 0; done < (int) (0.5 * rate); done += block)
    {
        buffer.clear();
        proc.processBlock(buffer, midi);
    }
    proc.handleAsyncUpdate(); // no message loop runs here
    // Read once, after the pending update has run; the alignment below takes it as fixed for the
    // whole run.
    const int latency = proc.getLatencySamples();
    const int n = (int) t.mic.size();
    out.own.assign((size_t) n, 0.0f);
    out.bleed.assign((size_t) n, 0.0f);
    out.gainDb.assign((size_t) n, 0.0f);
    // With the anti-bleed off, range and gain are both 0, which score takes as a gate that cannot
    // close.
    const bool abOn = proc.apvts.getRawParameterValue("ab_on")->load() > 0.5f;
    out.rangeDb = abOn ? proc.apvts.getRawParameterValue("ab_range")->load() : 0.0f;
    // Runs on for the latency with silent input, so the track's last samples come out too.
    for (int pos = 0; pos < n + latency; pos += block)
    {
        buffer.clear();
        const int len = std::min(block, n + latency - pos);
        for (int i = 0; i < len && pos + i < n; ++i)
        {
            const auto k = (size_t) (pos + i);
            buffer.setSample(0, i, t.mic[k] + t.own[k]);
            buffer.setSample(1, i, t.mic[k] - t.own[k]);
            if (scOffset >= 0)
                buffer.setSample(scOffset, i, t.sidechain[k]);
        }
        proc.processBlock(buffer, midi);
        const float gain = abOn ? proc.antiBleed.publishedGainDb.load() : 0.0f;
        for (int i = 0; i < len; ++i)
        {
            // With a latency of 64, output sample 64 belongs to input sample 0; earlier output is
            // dropped.
            const int at = pos + i - latency; // the input sample this output belongs to
            if (at < 0 || at >= n)
                continue;
            const float l = buffer.getSample(0, i), r = buffer.getSample(1, i);
            // Own 0.3 and bleed 0.2 go in as 0.8 left and 0.2 right. At half gain 0.4 and 0.1 come
            // out: own 0.15, bleed 0.25 - 0.15 = 0.10.
            out.own[(size_t) at] = 0.5f * (l - r);
            out.bleed[(size_t) at] = 0.5f * (l + r) - out.own[(size_t) at];
            out.gainDb[(size_t) at] = gain;
        }
    }
    proc.releaseResources();
    return true;
}

void applyPresetRow(EQProcessor& p, int row)
{
    row = std::clamp(row, 0, keq::numAntiBleedPresets - 1);
    p.apvts.state.setProperty("ab_inst", row, nullptr);
    const auto values = keq::antiBleedPresets()[(size_t) row].values();
    const auto& ids = keq::antiBleedPresetIds();
    // Values and IDs are paired by position, so both lists must keep the same order and length.
    for (size_t i = 0; i < ids.size(); ++i)
        setPlain(p, ids[i], values[i]);
    if (row == keq::hiHatPreset)
        setPlain(p, "ab_mode", 1.0f);
    setPlain(p, "ab_on", 1.0f);
}

Learned learn(const Track& t, EQProcessor& proc, bool trueHits)
{
    Learned l;
    // Declared before the readers, so the blocks are destroyed after the readers that use them.
    juce::MemoryBlock micStore, scStore;
    auto mic = memoryReader(t.mic, t.rate, micStore);
    auto sc = t.recipe.sidechain ? memoryReader(t.sidechain, t.rate, scStore) : nullptr;
    if (mic == nullptr || (t.recipe.sidechain && sc == nullptr))
    {
        l.text = "the track could not be handed to the listen";
        return l;
    }
    const auto capture = render::captureForListen(*mic, proc);
    l.heardSamples = (int) capture.heard;
    juce::String error;
    if (trueHits)
    {
        std::vector<std::size_t> onsets, ghosts;
        for (const auto& h : t.hits)
            (h.ghost ? ghosts : onsets).push_back((std::size_t) h.onset);
        // The instrument known too, as when the user picked its row.
        const auto& row = keq::antiBleedPresets()[(std::size_t) std::clamp(t.presetRow, 0, 3)];
        // The listen takes raw pointers, so the length must not pass the end of the track.
        const auto heard = std::min<std::size_t>((std::size_t) capture.heard, t.mic.size());
        l.listen = keq::listenToDrumsWithHits(
            onsets, ghosts, t.mic.data(), heard, t.rate, t.recipe.sidechain ? t.sidechain.data() : nullptr,
            row.detLo, row.detHi, std::max(render::listenSeconds, capture.capturedSec), t.presetRow);
    }
    else if (!render::listenToFile(*mic, capture.heard, sc.get(), proc, l.listen, error, capture.capturedSec))
    {
        l.text = error.toStdString();
        return l;
    }
    l.judgedSamples = (int) l.listen.judged;
    if (!l.listen.proposal.valid)
    {
        l.text = "refused: only " + std::to_string(l.listen.hits.size()) + " hits found";
        return l;
    }
    const auto& p = l.listen.proposal;
    // As the tool: where it cannot help, it says so and writes nothing.
    if (!p.refusal.empty())
    {
        l.text = learnedGainText(p).toStdString();
        return l;
    }
    // Reached only by a valid proposal without a refusal; the earlier returns leave the settings
    // unapplied and the reason in text.
    applyLearnedAntiBleed(proc, p);
    l.applied = true;
    l.text =
        "Suggerito: " + learnedGainText(p).toStdString() + " (" + learnedAntiBleedText(p).toStdString() + ")";
    return l;
}

// Detects hits without applying a proposal. Band edges and instrument come from the processor's
// current parameters, so these must be set beforehand.
Learned listenOnly(const Track& t, EQProcessor& proc)
{
    Learned l;
    juce::MemoryBlock micStore;
    auto mic = memoryReader(t.mic, t.rate, micStore);
    if (mic == nullptr)
    {
        l.text = "the track could not be handed to the listen";
        return l;
    }
    // The in-memory WAV serves only to find how much is heard; the listen itself reads the track's
    // samples directly.
    const auto capture = render::captureForListen(*mic, proc);
    l.heardSamples = (int) std::min<juce::int64>(capture.heard, (juce::int64) t.mic.size());
    const auto raw = [&proc](const char* id) { return (double) proc.apvts.getRawParameterValue(id)->load(); };
    const float* sc = t.recipe.sidechain ? t.sidechain.data() : nullptr;
    l.listen = keq::listenToDrums(t.mic.data(), (std::size_t) l.heardSamples, t.rate, sc, raw("ab_detlo"),
                                  raw("ab_dethi"), std::max(render::listenSeconds, capture.capturedSec),
                                  listenInstrument(proc), false);
    l.judgedSamples = (int) l.listen.judged;
    return l;
}
} // namespace drumbleed
