#pragma once

#include "editor/Analyzer.h"
#include "editor/EQDisplay.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

class EQProcessor;

// The analyzer's view choices beside its mode box: the held peaks (with
// their reset), freezing the picture (also the F key) and the readout under
// the pointer. The peaks' hold and the readout travel with the session as
// properties of the state; a session saved before them has none and opens
// with the peaks off and the readout on. A frozen picture is not kept: the
// spectra it shows are not in the session.
class AnalyzerControls
{
  public:
    AnalyzerControls(EQProcessor& proc, EQDisplay& display);

    void addTo(juce::Component& parent);
    // Lays the controls out from x on a row; returns where the next control may start.
    int place(int x, int y, int h);

    // One editor tick in place of Analyzer::tick: the taps are drained either
    // way (a listen goes on counting), but a frozen display's curves and
    // peaks stay as they are. Returns whether anything the display draws moved.
    bool tick(Analyzer& analyzer, double nowMs);
    // The state's choices, when a host or a sound replaced them.
    void refresh();
    void setFrozen(bool freeze);
    void resetPeaks();

    static const juce::Identifier peaksId, readoutId, sideId;
    // Out of range or absent: off, and on.
    static int peaksIn(const juce::ValueTree& state);
    static bool readoutIn(const juce::ValueTree& state);
    // The sidechain's spectrum beside the track's: off unless set.
    static bool sideIn(const juce::ValueTree& state);

    static constexpr int resetId = 10; // the peak box's item that resets
    // What SIDECHAIN says when it is switched on with no sidechain to draw.
    static juce::String noSidechainText();
    // A short message for the editor's hint line.
    std::function<void(const juce::String&)> onMessage;

    juce::ComboBox peakBox;
    juce::TextButton freezeButton{"FERMA"}, readoutButton{"LETTURA"}, sideButton{"SIDECHAIN"};

  private:
    EQProcessor& proc;
    EQDisplay& display;
    // Where the analyzer's easing goes on while the display is frozen.
    std::vector<float> liveBefore, liveAfter, liveSide;
    bool sideWanted = false;
    double lastTickMs = -1.0;
};
