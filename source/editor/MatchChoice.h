#pragma once

#include "analysis/Analyse.h"
#include "processor/EQProcessor.h"
#include "processor/MatchReference.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

// "Abbina" in the editor: the target box's two items for it, the choice of
// the reference recording and the correction a listen turns into bands. The
// reference itself lives in the processor's state (processor/MatchReference.h).
class MatchChoice
{
  public:
    explicit MatchChoice(EQProcessor& p) : proc(p) {}

    // Target box IDs: 1..3 the fixed targets, then "Abbina" (the reference
    // in the state) and the item that picks a new one.
    static constexpr int abbinaId = 4, chooseId = 5;
    void fillBox(juce::ComboBox&);
    // Enables "Abbina" and words the box's tooltip after the state.
    void refreshBox(juce::ComboBox&);

    // Opens the file chooser; told gets the message to show once a file was
    // picked (nothing when the chooser is dismissed).
    void choose(juce::Component& over, std::function<void(const juce::String&)> told);

    // Makes the recording in file the reference and "Abbina" the target (one
    // step of the history), or leaves everything as it was and says why.
    juce::String useReference(const juce::File& file);

    // Why a listen with "Abbina" cannot end well; empty when it can.
    juce::String refusal() const;
    // The bands that match the track's average (a captureBins power
    // spectrum at sampleRate) to the reference; the correction is kept
    // beside the reference for the display. Empty without a reference.
    std::vector<keq::Suggestion> suggest(const std::vector<float>& spectrum, double sampleRate, int nFree);
    juce::String referenceName();
    // The reference in the state, or null; decoded again only when the
    // state's copy changed, since the editor asks every step.
    const matchref::Reference* reference();

  private:
    EQProcessor& proc;
    juce::ValueTree seen;
    juce::var seenName, seenCurve, seenTarget;
    bool seenAny = false, cachedOk = false;
    matchref::Reference cached;
    std::unique_ptr<juce::FileChooser> chooser;
};
