#pragma once

#include "editor/Analyzer.h"
#include "editor/AnalyzerControls.h"
#include "editor/AntiBleedPanel.h"
#include "editor/BandPanel.h"
#include "editor/EQDisplay.h"
#include "editor/EditBar.h"
#include "editor/KessoStudioLogo.h"
#include "editor/Knob.h"
#include "editor/ListeningRun.h"
#include "editor/Look.h"
#include "editor/MatchChoice.h"
#include "presets/PresetButton.h"
#include "processor/EQProcessor.h"
#include "processor/Params.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <vector>

// The plug-in window: a fixed 1040 x 680 design scaled as a whole to the
// window, stepped every 33 ms or so. The steps ride on the display's vertical
// blank, which the framework runs anyway, so an idle window costs no wake-ups
// of its own; a slow timer stands in while no vertical blank arrives (no
// window on screen yet, or a platform that holds them back).
class EQEditor : public juce::AudioProcessorEditor, private juce::Timer
{
  public:
    static constexpr int designW = 1040, designH = 680;

    explicit EQEditor(EQProcessor&);
    ~EQEditor() override;

    // The scaled content covers the window but for a rounding edge; only
    // that edge is painted here, and the editor is opaque so that the window
    // behind it never paints under the content.
    void paint(juce::Graphics&) override;
    void resized() override;
    // Ctrl+Z undoes, Ctrl+Shift+Z and Ctrl+Y redo, wherever the focus is in the window.
    bool keyPressed(const juce::KeyPress&) override;
    // Of the editor and every component in it: the tooltips come and go with the mouse.
    void mouseEnter(const juce::MouseEvent&) override;
    void mouseMove(const juce::MouseEvent&) override;
    void mouseExit(const juce::MouseEvent&) override;

    // One step of the timer; public so offscreen renders can drive it.
    void tick();
    // Removes every AUTO band.
    void clearAuto();
    // Sizes the window to a zoom step of the design and remembers it for the
    // next editor the user opens; the host's own scale applies on top.
    void setZoom(int percent);
    // The zoom steps whose window fits the work area of the screen the window
    // is on (or of the main screen before it is on one), the host's scale and
    // the window's frame included; the smallest step when none does.
    std::vector<int> zoomsThatFit() const;
    // The sizes menu: at the mouse, or under the header's size button.
    void showZoomMenu(bool underSizeButton = false);
    // The top bar's second row: the graph's view on the left, the session's
    // state (undo, A/B, sounds) and the window size on the right.
    static constexpr int barY = 73, barH = 22;

    // The scaled content; paints the header strip.
    class Main : public juce::Component, public juce::SettableTooltipClient
    {
      public:
        explicit Main(EQEditor& e) : editor(e) {}
        void paint(juce::Graphics&) override;
        // A right-click on the background offers the window sizes.
        void mouseDown(const juce::MouseEvent&) override;

        // Where a header knob's caption or value text goes: right of the knob, up to rightLimit.
        static juce::Rectangle<float> knobTextBox(const Knob&, int rightLimit, bool value);

      private:
        void paintKnobText(juce::Graphics&, const Knob&, const char* paramId, int rightLimit) const;
        void paintCompareText(juce::Graphics&) const;
        EQEditor& editor;
    };

    EQProcessor& proc;
    ui::Look look;
    Params params;
    // The auto-correction's run, fed by the analyzer while it listens.
    ListeningRun listeningRun;
    Analyzer analyzer;
    Main main;
    EQDisplay display;
    AnalyzerControls analyzerControls{proc, display};
    BandPanel bandPanel;
    AntiBleedPanel abPanel;
    juce::TextButton abButton{"ANTI-RIENTRO"}, learnButton{"AUTO-CORREZIONE"}, clearButton{"Azzera auto"},
        bypassButton{"BYPASS"}, compareButton{"CONFRONTO  =dB"}, sizeButton{"100 %"};
    std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> bypassAttachment;
    juce::ComboBox targetBox, analyzerBox;
    MatchChoice matchChoice{proc};
    Knob amountKnob, colourKnob, outKnob;
    juce::String message;
    double messageUntil = 0.0;
    // Only while the mouse is over the window: the tooltip window polls the
    // mouse several times a second for as long as it exists.
    std::unique_ptr<juce::TooltipWindow> tooltips;
    KessoStudioLogo logo;
    std::unique_ptr<kessopresets::Button> presetButton;
    EditBar editBar{proc};

  private:
    void timerCallback() override;
    void onVBlank();
    // Steps are due this long after the last; below 33 ms so that a 60 Hz
    // display steps every second frame and a 100 Hz one every third.
    static constexpr double stepMs = 28.0;
    // How long without a vertical blank before the timer steps by itself.
    static constexpr double vblankLostMs = 150.0;
    static constexpr int fallbackMs = 33, watchMs = 250;
    double lastStep = 0.0, lastVBlank = -1.0e9;
    void setUpButtons();
    void setUpBoxes();
    void setUpKnob(Knob&, const juce::String& caption, const juce::String& tip, std::uint32_t fill,
                   const char* paramId);
    void showAntiBleed(bool show);
    void learnClicked();
    // Why a listening run could not end well, said before it starts; empty when it can.
    juce::String listenRefusal() const;
    void setLearnText(const juce::String&);
    void stopListening();
    // The progress and end of a listening run, once per tick after the analyzer.
    void listenStep();
    // Turns the finished capture into AUTO bands and the result message.
    void applyCapture();
    void updateAbButton();
    // The target box and the display after the target and the reference in the state.
    void updateTarget();
    void updateCompare();
    void updateSizeButton();
    // After an undo or redo: a band it switched off leaves the panel.
    void historyMoved();
    // Once the window is on a screen: a remembered size too large for it
    // gives way to the largest that fits (the remembered one is kept).
    void fitToScreenOnce();
    // The app's own window moved back inside the work area after a size change.
    void keepWindowOnScreen();
    bool fitChecked = false;
    // Tooltips hide while a menu or dialog is in front of the window.
    void hideTooltipUnderMenus();
    // The compare difference as shown beside its toggle, e.g. "+2.3 dB".
  public:
    static juce::String compareText(float db);
    juce::Rectangle<int> compareTextArea() const;

  private:
    juce::String shownCompare;
    int abShownOn = -1;
    // Last, so that the editor is whole before its first step.
    juce::VBlankAttachment vblank{this, [this] { onVBlank(); }};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(EQEditor)
};
