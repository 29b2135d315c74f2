#pragma once

#include "editor/Knob.h"
#include "processor/EQProcessor.h"
#include "processor/Params.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <memory>

// The strip below the graph that edits one band at a time: eight numbered
// band selectors on the left, and for the shown band its switches, choices
// and the equaliser, dynamics and saturation knobs.
class BandPanel : public juce::Component
{
  public:
    BandPanel(EQProcessor& proc, Params& params);
    ~BandPanel() override;

    // Shows band b (0..7) or nothing (any other value), rebinding every
    // control even when b is already shown.
    void setBand(int b);
    // Brings visibility, enabling, colours and texts in line with the current
    // parameter values and selection; repaints only when the painted state moved.
    void refresh();

    void resized() override;
    void paint(juce::Graphics&) override;

    // What paint() depends on besides the band colours. Distinct states give
    // distinct values; band -1 gives -1.
    static int paintSignature(int band, const keq::Band& b);

    using SliderAttachment = juce::AudioProcessorValueTreeState::SliderAttachment;
    using ButtonAttachment = juce::AudioProcessorValueTreeState::ButtonAttachment;
    using ComboBoxAttachment = juce::AudioProcessorValueTreeState::ComboBoxAttachment;

    std::function<void(int)> onSelect; // plain click on a number button
    std::function<void(int)> onToggle; // Shift or Ctrl (Cmd on macOS) click on a number button
    std::function<void()> onDelete;
    std::function<unsigned int()> selectionMask; // bit i = band i

    int band = -1;

    std::array<juce::TextButton, keq::numBands> numberButtons;
    juce::TextButton soloButton{"SOLO"}; // hears the band's region alone while lit
    juce::TextButton onButton{"ON"}, dynButton{"DINAMICA"}, satButton{"SATURAZIONE"};
    juce::TextButton manualButton{"Rendi manuale"}, deleteButton{"Elimina"};
    juce::ComboBox typeBox, slopeBox, shapeBox, satTypeBox;
    juce::ComboBox chanBox, trigBox; // the signal the band shapes; what moves its dynamics
    Knob freqKnob, gainKnob, qKnob, thrKnob, rangeKnob, attKnob, relKnob, driveKnob;
    // Which harmonic generator the band's saturation uses (keq::harmonics),
    // under the character.
    juce::Label harmonicsLabel;
    int harmonicsShown = -1;

    std::unique_ptr<ButtonAttachment> onAttachment, dynAttachment, satAttachment;
    std::unique_ptr<ComboBoxAttachment> typeAttachment, slopeAttachment, shapeAttachment, satTypeAttachment;
    std::unique_ptr<ComboBoxAttachment> chanAttachment, trigAttachment;

    // Why a keyed band cannot move as it should (no sidechain signal, the
    // anti-bleed off), shown in the dynamics group; empty when all is well.
    juce::String keyWarning;

    juce::Rectangle<int> eqArea, dynArea, satArea;

    // Signature of the last painted state, per panel so that two open editors
    // each repaint their own panel.
    int lastSignature = -2;
    // Whether each number button is coloured as on (1) or off (0); -1 before
    // the first refresh. A colour is only set when this changes, since setting
    // one looks its property name up each time.
    std::array<int, keq::numBands> numberOn{-1, -1, -1, -1, -1, -1, -1, -1};
    juce::String noteShown; // the note of the shown band's frequency, under its knob

    // Where the note sits: the strip under the frequency knob's value box.
    juce::Rectangle<int> noteArea() const;

    // The warning for a dynamic band with this trigger, and where it is shown.
    juce::String keyedBandWarning(int trig) const;
    juce::Rectangle<int> keyWarningArea() const;

  private:
    void attach(Knob& knob, keq::BandParam param);
    void releaseAttachments();
    void showHarmonics(int kind, bool active);
    void numberClicked(int i);
    void makeManual();
    void deleteClicked();
    std::array<Knob*, 8> knobs();

    EQProcessor& proc;
    Params& params;
};
