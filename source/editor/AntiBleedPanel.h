#pragma once

#include "analysis/AntiBleedProposal.h"
#include "editor/Knob.h"
#include "processor/EQProcessor.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <memory>

// The anti-bleed controls, shown in place of the band panel: on switch,
// instrument choice, listen mode, lookahead, nine knobs and two meters.
class AntiBleedPanel : public juce::Component
{
  public:
    explicit AntiBleedPanel(EQProcessor& proc);
    ~AntiBleedPanel() override;

    // One step of the editor's timer while the panel is visible: knob enabling,
    // warning text, meter smoothing and the meter repaint.
    void tick();

    void resized() override;
    void paint(juce::Graphics&) override;

    // The "ab_inst" property of the state: 0..3 instrument rows, 4 custom.
    // A missing property reads as the kick; an unknown value as custom.
    static int instrumentOf(const juce::ValueTree& state);

    // "RIDUZIONE -7.5 dB"; never shows a negative zero.
    static juce::String reductionText(float db);

    static constexpr int customInstrument = 4;

    // The anti-bleed a listen learned: shown as the "Suggerito: ..." line
    // with its "Applica" button; an invalid proposal hides both.
    void setSuggestion(const keq::AntiBleedProposal&);
    // Writes the shown suggestion into the parameters (the button's click).
    void applySuggestion();
    const keq::AntiBleedProposal& suggestionShown() const { return suggestion; }
    juce::String suggestionText() const;
    juce::Rectangle<int> suggestionArea() const;

    using SliderAttachment = juce::AudioProcessorValueTreeState::SliderAttachment;
    using ButtonAttachment = juce::AudioProcessorValueTreeState::ButtonAttachment;
    using ComboBoxAttachment = juce::AudioProcessorValueTreeState::ComboBoxAttachment;

    juce::TextButton onButton{"ON"}, applyButton{"Applica"};
    // Momentary listening: what the section takes away, what its detector hears.
    juce::TextButton removedButton{"Ascolta rimosso"}, detectorButton{"Ascolta rivelatore"};
    juce::ComboBox instrumentBox, modeBox, lookBox;
    // "Latenza fissa": the state property EQProcessor::fixedLatencyProperty.
    juce::TextButton fixedLatencyButton;
    Knob detLoKnob, detHiKnob, zoneLoKnob, zoneHiKnob, thrKnob, scThrKnob, rangeKnob, holdKnob, relKnob;

    std::unique_ptr<ButtonAttachment> onAttachment;
    std::unique_ptr<ComboBoxAttachment> modeAttachment, lookAttachment;

    juce::Rectangle<int> detectArea, zoneArea, actionArea;
    juce::Rectangle<int> levelMeter, reductionMeter;

    float levelDb = -100.0f;                                // displayed detector level
    float reductionDb = 0.0f;                               // displayed gain reduction, 0 or negative
    float paintedLevelDb = 1e9f, paintedReductionDb = 1e9f; // the values the meters were last repainted for
    juce::String warning;                                   // shown in the action group's title row

    // The warning is wrapped into the action group's title row and the space
    // under it, never cut: as many lines as it needs, at a readable size.
    juce::Rectangle<int> warningBox() const;
    static int warningLines(const juce::String& text, const juce::Font&, int width);
    juce::Font warningFont(juce::Graphics&, juce::Rectangle<int> box) const;

    // A meter's caption above its bar, and how far above the bars the
    // captions (and so the meters' repaint) reach.
    static juce::Rectangle<int> meterCaption(juce::Rectangle<int> meter, const juce::Font&);
    static constexpr int meterCaptionRoom = 15;

  private:
    keq::AntiBleedProposal suggestion;

    void instrumentChosen();
    void fixedLatencyClicked();
    bool fixedLatencyStored() const;
    void updateEnabling();
    void syncMonitorButtons();
    float raw(const char* id) const;
    std::array<Knob*, 9> knobs();

    EQProcessor& proc;
};
