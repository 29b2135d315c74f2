// The auto-correction's listening run ("ANALISI") as the editor drives it:
// started and stopped from its button, stepped by the editor's tick, and the
// recording turned into AUTO bands and a learned anti-bleed at its end.
#include "editor/EQEditor.h"

#include "analysis/DrumListen.h"
#include "editor/HostInput.h"
#include "processor/AutoBands.h"
#include "processor/LearnedAntiBleed.h"
#include "processor/MatchReference.h"

#include <algorithm>
#include <cmath>

namespace
{
// What the listen's recording says about the drums: in the anti-bleed's
// detector band, with the sidechain when one brought signal.
// The sound a run judges: its 8 s, or all it gathered when a slow groove
// kept it listening (by whole seconds) for its hits.
double listenedSec(const Analyzer& a)
{
    return a.capturedSec >= listening::targetSec + 0.5 ? a.capturedSec : listening::targetSec;
}

keq::DrumListen listenToRecording(Analyzer& a, EQProcessor& proc)
{
    auto& in = a.listenInput;
    auto& sc = a.listenSidechain;
    float scPeak = 0.0f;
    for (float v : sc)
        scPeak = std::max(scPeak, std::abs(v));
    const bool useSidechain = proc.hasSidechainInput() && scPeak > 1e-4f;
    if (useSidechain)
        sc.resize(in.size(), 0.0f);
    const auto raw = [&proc](const char* id) { return (double) proc.apvts.getRawParameterValue(id)->load(); };
    return keq::listenToDrums(in.data(), in.size(), a.sampleRate(), useSidechain ? sc.data() : nullptr,
                              raw("ab_detlo"), raw("ab_dethi"), listenedSec(a), listenInstrument(proc));
}

// The own hits in the recording so far.
int hitsInRecording(Analyzer& a, EQProcessor& proc)
{
    const auto raw = [&proc](const char* id) { return (double) proc.apvts.getRawParameterValue(id)->load(); };
    return keq::countOwnHits(a.listenInput.data(), a.listenInput.size(), a.sampleRate(), raw("ab_detlo"),
                             raw("ab_dethi"), listenInstrument(proc), a.capturedSec);
}

juce::String utf8(const char* s)
{
    return juce::String(juce::CharPointer_UTF8(s));
}
} // namespace

void EQEditor::learnClicked()
{
    auto& a = analyzer;
    if (a.listening)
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
    a.listening = true;
    a.accum.assign((size_t) Analyzer::captureBins, 0.0);
    a.frames = 0;
    a.sinceFrame = 0;
    a.capturedSec = 0.0;
    a.elapsedSec = 0.0;
    a.startRecording();
    listenHitsHeard = -1;
    listenHitsCountedAt = 0.0;
    listenFromAntiBleed = abPanel.isVisible();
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
    analyzer.listening = false;
    display.status = {};
    setLearnText(listening::idleButtonText);
}

void EQEditor::listenStep()
{
    auto& a = analyzer;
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
        if (listenHitsHeard < 0 || a.capturedSec >= listenHitsCountedAt + 1.0)
        {
            listenHitsHeard = hitsInRecording(a, proc);
            listenHitsCountedAt = a.capturedSec;
        }
        if (keq::wantsMoreListening(listenHitsHeard, a.capturedSec) &&
            a.elapsedSec < listening::giveUpSec + keq::longestListenSec)
        {
            const double hits = (double) listenHitsHeard / keq::minClearHits;
            setLearnText(listening::buttonText(std::min(hits, 0.99)));
            display.status = listening::moreHitsText(listenHitsHeard, keq::minClearHits);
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
    const auto drums = listenToRecording(analyzer, proc);
    // The recording is not needed again; a long session should not hold it.
    analyzer.listenInput = {};
    analyzer.listenSidechain = {};

    // Clear hits: the correction follows them, not the bleed between them.
    std::vector<keq::Suggestion> suggestions;
    const bool matching = targetBox.getSelectedId() == MatchChoice::abbinaId;
    const auto spectrum = !drums.clearHits ? autobands::average(analyzer.accum, analyzer.frames)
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
    if (listenFromAntiBleed && drums.proposal.refusal.empty())
        abPanel.applySuggestion();

    if (written.firstBand >= 0)
    {
        display.sel = written.firstBand;
        display.selMask = 1u << written.firstBand;
        if (display.onSelect)
            display.onSelect(written.firstBand);
    }
}
