// The auto-correction's listening run ("ANALISI"): what it gathers each tick,
// its texts, and how the editor drives it: started and stopped from its
// button, stepped by the editor's tick, and the recording turned into AUTO
// bands and a learned anti-bleed at its end.
#include "editor/ListeningRun.h"

#include "editor/EQEditor.h"

#include "analysis/DrumListen.h"
#include "editor/HostInput.h"
#include "processor/AutoBands.h"
#include "processor/LearnedAntiBleed.h"
#include "processor/MatchReference.h"

#include <algorithm>
#include <cmath>

namespace listening
{
const char* const idleButtonText = "AUTO-CORREZIONE";
const char* const cancelledMessage = "ANALISI annullata";
const char* const noAudioMessage = "Non arriva audio: avvia la riproduzione e premi di nuovo AUTO-CORREZIONE";

juce::String buttonText(double progress)
{
    const double percent = std::isfinite(progress) ? juce::jlimit(0.0, 1000.0, 100.0 * progress) : 0.0;
    // The default rounding mode rounds ties to even.
    return "ANALISI  " + juce::String((int) std::nearbyint(percent)) + "%";
}

juce::String statusText(double capturedSec)
{
    // "ANALISI" is the run's one name; "Ascolta" belongs to the anti-bleed's listens.
    return capturedSec < 0.2 ? "ANALISI: fai suonare la traccia" : "ANALISI della traccia...";
}
juce::String moreHitsText(int heard, int wanted)
{
    return "Ascolto ancora: " + juce::String(juce::jmax(0, heard)) + " colpi su " + juce::String(wanted);
}
} // namespace listening

namespace
{
constexpr int frameSize = (int) keq::captureSize, frameBins = (int) keq::captureBins;
} // namespace

ListeningRun::ListeningRun()
    : window((size_t) frameSize, juce::dsp::WindowingFunction<float>::hann, false),
      work(2 * (size_t) frameSize, 0.0f)
{
    std::vector<float> ones((size_t) frameSize, 1.0f);
    window.multiplyWithWindowingTable(ones.data(), (size_t) frameSize);
    for (float v : ones)
        windowEnergy += (double) v * v;
}

void ListeningRun::start(double sampleRate, bool withSidechain)
{
    listening = true;
    accum.assign((size_t) frameBins, 0.0);
    frames = 0;
    sinceFrame = 0;
    capturedSec = 0.0;
    elapsedSec = 0.0;
    // 25 s of waiting for audio plus up to 20 s listened (a slow groove is
    // listened to on for its hits), with room to spare; a listen that pauses
    // longer than that is judged on what fits.
    const auto room = (size_t) (60.0 * sampleRate);
    input.clear();
    sidechain.clear();
    input.reserve(room);
    if (withSidechain)
        sidechain.reserve(room);
}

void ListeningRun::dropRecording()
{
    input = {};
    sidechain = {};
}

void ListeningRun::captureStep(const std::vector<float>& ring, int pos, int fill, int pulledInput,
                               double sampleRate)
{
    // Counted per tick, not by the clock: a stalled timer must not make the
    // no-audio give-up fire early.
    elapsedSec += 1.0 / 30.0;
    sinceFrame += juce::jmax(0, pulledInput);
    if (sinceFrame <= frameSize / 2 - 1 || fill <= frameSize - 1 || (int) ring.size() < frameSize)
        return;
    sinceFrame = 0;

    // The ring holds exactly one frame, so the oldest sample sits at the write position.
    const int size = (int) ring.size();
    double sum = 0.0;
    for (int i = 0; i < frameSize; ++i)
    {
        const float v = ring[(size_t) ((pos + i) % size)];
        work[(size_t) i] = v;
        sum += (double) v * v;
    }
    // Silence between songs must neither dilute the average nor advance the progress.
    if (!(sum / frameSize > keq::captureGateMeanSquare))
        return;

    std::fill(work.begin() + frameSize, work.end(), 0.0f);
    window.multiplyWithWindowingTable(work.data(), (size_t) frameSize);
    fft.performFrequencyOnlyForwardTransform(work.data(), true);
    // A run started by anything but start() would find accum unsized.
    if (accum.size() != (size_t) frameBins)
        accum.assign((size_t) frameBins, 0.0);
    const double norm = 2.0 / (frameSize * windowEnergy);
    for (int k = 0; k < frameBins; ++k)
    {
        const double m = work[(size_t) k];
        accum[(size_t) k] += m * m * norm;
    }
    ++frames;
    capturedSec += (double) (frameSize / 2) / sampleRate;
}

namespace
{
// What the listen's recording says about the drums: in the anti-bleed's
// detector band, with the sidechain when one brought signal.
// The sound a run judges: its 8 s, or all it gathered when a slow groove
// kept it listening (by whole seconds) for its hits.
double listenedSec(const ListeningRun& run)
{
    return run.capturedSec >= listening::targetSec + 0.5 ? run.capturedSec : listening::targetSec;
}

keq::DrumListen listenToRecording(ListeningRun& run, double sampleRate, EQProcessor& proc)
{
    auto& in = run.input;
    auto& sc = run.sidechain;
    float scPeak = 0.0f;
    for (float v : sc)
        scPeak = std::max(scPeak, std::abs(v));
    const bool useSidechain = proc.hasSidechainInput() && scPeak > 1e-4f;
    if (useSidechain)
        sc.resize(in.size(), 0.0f);
    const auto raw = [&proc](const char* id) { return (double) proc.apvts.getRawParameterValue(id)->load(); };
    return keq::listenToDrums(in.data(), in.size(), sampleRate, useSidechain ? sc.data() : nullptr,
                              raw("ab_detlo"), raw("ab_dethi"), listenedSec(run), listenInstrument(proc));
}

// The own hits in the recording so far.
int hitsInRecording(const ListeningRun& run, double sampleRate, EQProcessor& proc)
{
    const auto raw = [&proc](const char* id) { return (double) proc.apvts.getRawParameterValue(id)->load(); };
    return keq::countOwnHits(run.input.data(), run.input.size(), sampleRate, raw("ab_detlo"), raw("ab_dethi"),
                             listenInstrument(proc), run.capturedSec);
}

juce::String utf8(const char* s)
{
    return juce::String(juce::CharPointer_UTF8(s));
}
} // namespace

void EQEditor::learnClicked()
{
    if (listeningRun.listening)
    {
        stopListening();
        message = listening::cancelledMessage;
        messageUntil = juce::Time::getMillisecondCounterHiRes() + 4000.0;
        return;
    }
    // What would only be said after the listening is said at once: nothing to
    // write the corrections into, or no input that could ever arrive.
    const auto refusal = listenRefusal();
    if (refusal.isNotEmpty())
    {
        message = refusal;
        messageUntil = juce::Time::getMillisecondCounterHiRes() + 12000.0;
        return;
    }
    listeningRun.start(analyzer.sampleRate(), proc.hasSidechainInput());
    listeningRun.hitsHeard = -1;
    listeningRun.hitsCountedAt = 0.0;
    listeningRun.fromAntiBleed = abPanel.isVisible();
    message = {};
}

juce::String EQEditor::listenRefusal() const
{
    // AUTO bands count as free: a run replaces them.
    bool anyFree = false;
    for (int b = 0; b < keq::numBands; ++b)
    {
        const auto band = params.band(b);
        anyFree = anyFree || !band.on || band.isAuto;
    }
    if (!anyFree)
        return autobands::noFreeBandMessage;
    if (const auto match = matchChoice.refusal(); match.isNotEmpty())
        return match;
    if (auto& problem = hostinput::problem())
        return problem();
    return {};
}

void EQEditor::setLearnText(const juce::String& text)
{
    // Rewritten every tick while listening; an unchanged text costs no repaint.
    if (learnButton.getButtonText() == text)
        return;
    learnButton.setButtonText(text);
    learnButton.repaint();
}

void EQEditor::stopListening()
{
    listeningRun.listening = false;
    display.status = {};
    setLearnText(listening::idleButtonText);
}

void EQEditor::listenStep()
{
    auto& a = listeningRun;
    if (!a.listening)
        return;
    const double p = a.capturedSec / listening::targetSec;
    setLearnText(listening::buttonText(p));
    display.status = listening::statusText(a.capturedSec);
    display.progress = (float) p;

    if (a.elapsedSec > listening::giveUpSec && a.capturedSec < listening::minSec)
    {
        stopListening();
        message = listening::noAudioMessage;
        messageUntil = juce::Time::getMillisecondCounterHiRes() + 8000.0;
    }
    else if (a.capturedSec >= listening::targetSec)
    {
        // Enough sound; for a drum track also enough of its hits, counted
        // once a second of sound, up to 20 s (or a long wait for sound).
        if (a.hitsHeard < 0 || a.capturedSec >= a.hitsCountedAt + 1.0)
        {
            a.hitsHeard = hitsInRecording(a, analyzer.sampleRate(), proc);
            a.hitsCountedAt = a.capturedSec;
        }
        if (keq::wantsMoreListening(a.hitsHeard, a.capturedSec) &&
            a.elapsedSec < listening::giveUpSec + keq::longestListenSec)
        {
            const double hits = (double) a.hitsHeard / keq::minClearHits;
            setLearnText(listening::buttonText(std::min(hits, 0.99)));
            display.status = listening::moreHitsText(a.hitsHeard, keq::minClearHits);
            display.progress = (float) std::min(hits, 0.99);
            return;
        }
        stopListening();
        applyCapture();
    }
}

void EQEditor::applyCapture()
{
    // All the bands a run clears and writes are one step.
    const auto step = proc.history.scope("AUTO-CORREZIONE");
    // The previous run's AUTO bands are freed first so they can be reused.
    clearAuto();
    const int nFree = autobands::countFree(params);
    const auto drums = listenToRecording(listeningRun, analyzer.sampleRate(), proc);
    listeningRun.dropRecording();

    // Clear hits: the correction follows them, not the bleed between them.
    std::vector<keq::Suggestion> suggestions;
    const bool matching = targetBox.getSelectedId() == MatchChoice::abbinaId;
    const auto spectrum = !drums.clearHits ? autobands::average(listeningRun.accum, listeningRun.frames)
                          : matching       ? drums.ownBetween
                                           : drums.own;
    if (matching)
        suggestions = matchChoice.suggest(spectrum, analyzer.sampleRate(), nFree);
    else if (nFree > 0)
        suggestions = keq::analyse(spectrum, analyzer.sampleRate(), targetBox.getSelectedId() - 1, nFree);
    const auto written = autobands::writeAutoBands(params, suggestions, nFree);
    message = written.count == 0 && matching && nFree > 0 ? utf8(autobands::matchedMessage) : written.message;
    if (nFree > 0)
        message << (drums.clearHits ? " (sui colpi)" : " (su tutta la traccia)");
    messageUntil = juce::Time::getMillisecondCounterHiRes() + 12000.0;

    abPanel.setSuggestion(drums.proposal);
    // Where it cannot help the panel says why; only "Applica" applies it then.
    if (listeningRun.fromAntiBleed && drums.proposal.refusal.empty())
        abPanel.applySuggestion();

    if (written.firstBand >= 0)
    {
        display.sel = written.firstBand;
        display.selMask = 1u << written.firstBand;
        // Where a listen started from the anti-bleed panel finds that it
        // cannot help, the panel stays in view with the line that says why
        // (nothing was applied); the band is selected for when the band
        // panel comes back.
        if (listeningRun.fromAntiBleed && abButton.getToggleState() && drums.proposal.valid &&
            !drums.proposal.refusal.empty())
        {
            bandPanel.setBand(written.firstBand);
            display.repaint();
        }
        else if (display.onSelect)
            display.onSelect(written.firstBand);
    }
}
