/*
 * Shows and edits the anti-bleed settings, its meters and the setting learned from a listen.
 * Knobs, the on button and two of the boxes are bound to parameters by attachments, while the
 * instrument and the fixed latency are state properties that click handlers write and tick reads
 * back. Choosing an instrument or applying the suggestion writes several parameters as one history
 * step. The tick also eases the published meter values, picks the warning and asks for a repaint
 * only when something shown has changed; paint then draws from those kept values.
 */
#include "editor/AntiBleedPanel.h"

#include "dsp/AntiBleedPresets.h"
#include "editor/Look.h"
#include "editor/PanelStyle.h"
#include "processor/LearnedAntiBleed.h"
#include "processor/Params.h"

#include <cmath>

namespace
{
const juce::Identifier instProperty{"ab_inst"};

// In words that hold in every host: each one routes a sidechain its own way.
const char* const noSidechainWarning = "Non arriva il sidechain: manda al plugin il microfono che rientra";
const char* const hiHatWarning = "Per l'hi-hat serve la sidechain dal rullante";

const char* const removedTip =
    "Ascolta solo quello che l'anti-rientro toglie: il rientro fra un colpo e l'altro";
const char* const detectorTip =
    "Ascolta la banda con cui il rivelatore riconosce lo strumento (della sidechain "
    "con il rivelatore sulla sidechain): regola DA e A a orecchio";
// Holds an accented letter, so it has to go through fromUTF8 wherever it becomes a String.
const char* const offTip =
    "L'anti-rientro è spento: accendilo (ON) per ascoltare cosa toglie o il rivelatore";

// Keeps NaN and infinity out of the meters: an eased value builds on its last one, so a single NaN
// would never leave it.
float finiteOr(float v, float fallback)
{
    return std::isfinite(v) ? v : fallback;
}
} // namespace

// Order matters in places: a box is filled before its attachment is made, because the attachment
// selects the parameter's current item at once, and updateEnabling comes last, when all the
// controls exist.
AntiBleedPanel::AntiBleedPanel(EQProcessor& p) : proc(p)
{
    auto& s = proc.apvts;

    onButton.setClickingTogglesState(true);
    onButton.setColour(juce::TextButton::buttonOnColourId, juce::Colour(ui::col::bleed));
    onButton.setTooltip("Accende o spegne l'anti-rientro");
    onAttachment = std::make_unique<ButtonAttachment>(s, "ab_on", onButton);
    addAndMakeVisible(onButton);

    removedButton.setComponentID("listenremoved");
    removedButton.setTooltip(removedTip);
    removedButton.onClick = [this] { proc.monitoring.monitorRemoved(removedButton.getToggleState()); };
    detectorButton.setComponentID("listendetector");
    detectorButton.setTooltip(detectorTip);
    detectorButton.onClick = [this] { proc.monitoring.monitorDetector(detectorButton.getToggleState()); };
    for (auto* b : {&removedButton, &detectorButton})
    {
        b->setClickingTogglesState(true);
        b->setColour(juce::TextButton::buttonOnColourId, juce::Colour(ui::col::bleed));
        addAndMakeVisible(*b);
    }
    // A listen may already be running when the panel is built, so the buttons start from the real
    // mode.
    syncMonitorButtons();

    // The item count plus one yields IDs 1, 2, 3 and so on, so a preset's ID is its index plus
    // one; instrumentChosen subtracts it again.
    for (const auto& row : keq::antiBleedPresets())
        instrumentBox.addItem("Microfono: " + juce::String::fromUTF8(row.name),
                              instrumentBox.getNumItems() + 1);
    instrumentBox.addItem("Microfono: personalizzato", customInstrument + 1);
    // Selected silently and before onChange is set: merely opening the panel must not write a
    // preset over the user's own values.
    instrumentBox.setSelectedId(instrumentOf(s.state) + 1, juce::dontSendNotification);
    instrumentBox.onChange = [this] { instrumentChosen(); };
    instrumentBox.setTooltip("Lo strumento di questo microfono: imposta da solo cosa tenere e dove sta il "
                             "rientro da togliere");

    // What the detector listens to; "Ascolta" is only the panel's two listen buttons.
    modeBox.addItem("Rivelatore: traccia", 1);
    modeBox.addItem("Rivelatore: sidechain", 2);
    modeAttachment = std::make_unique<ComboBoxAttachment>(s, "ab_mode", modeBox);
    modeBox.setTooltip(juce::String::fromUTF8(
        "Dove il rivelatore sente i colpi. Traccia: in questo stesso microfono. Sidechain: manda al plugin "
        "il microfono che rientra (es. il rullante); la zona si abbassa solo quando suona quello e non lo "
        "strumento di questo microfono. Più preciso; per l'hi-hat è indispensabile."));

    // "Anticipo " and the parameter's own choice, item ID = choice index + 1.
    if (auto* look = dynamic_cast<juce::AudioParameterChoice*>(s.getParameter("ab_look")))
        for (int i = 0; i < look->choices.size(); ++i)
            lookBox.addItem("Anticipo " + look->choices[i], i + 1);
    lookAttachment = std::make_unique<ComboBoxAttachment>(s, "ab_look", lookBox);
    lookBox.setTooltip(juce::String::fromUTF8(
        "Il rivelatore sente i colpi qualche ms in anticipo, così l'attacco (es. il click della cassa) non "
        "viene "
        "tagliato. È latenza: il DAW la compensa da solo. 5 ms vanno bene quasi sempre."));

    for (auto* c : {&instrumentBox, &modeBox, &lookBox})
        addAndMakeVisible(*c);

    fixedLatencyButton.setButtonText("Latenza fissa");
    fixedLatencyButton.setTooltip(juce::String::fromUTF8(
        "Il DAW riceve la latenza dell'anticipo anche ad anti-rientro spento, e il suono resta ritardato "
        "allo stesso modo: accenderlo o spegnerlo, anche in automazione, non cambia più la latenza."));
    fixedLatencyButton.setClickingTogglesState(true);
    // There is no attachment here, as this is a state property and not a parameter: the click
    // handler writes it and tick follows it.
    fixedLatencyButton.setToggleState(fixedLatencyStored(), juce::dontSendNotification);
    fixedLatencyButton.setColour(juce::TextButton::buttonOnColourId, juce::Colour(ui::col::bleed));
    fixedLatencyButton.onClick = [this] { fixedLatencyClicked(); };
    addAndMakeVisible(fixedLatencyButton);

    // One knob with its caption, parameter and tooltip. The knob is held by reference, so the loop
    // below sets up the member itself.
    struct KnobRow
    {
        Knob& knob;
        const char* caption;
        const char* id;
        const char* tooltip;
    };
    const KnobRow rows[] = {
        {detLoKnob, "DA", "ab_detlo",
         "Inizio della banda dello strumento di questo microfono (quella che lo riconosce)"},
        {detHiKnob, "A", "ab_dethi", "Fine della banda dello strumento di questo microfono"},
        {zoneLoKnob, "DA", "ab_zonelo", "Inizio della zona dove sta il rientro (20 Hz = da sotto)"},
        {zoneHiKnob, "A", "ab_zonehi",
         "Fine della zona del rientro (20 kHz = fino in cima). Da 20 Hz a 20 kHz è un gate su tutto il "
         "suono"},
        {thrKnob, "SOGLIA", "ab_thr",
         "Sopra questo livello lo strumento sta suonando e la zona si apre. Mettila fra il livello dei colpi "
         "e "
         "quello del rientro"},
        {scThrKnob, "SOGLIA SC", "ab_scthr",
         "Sidechain: sopra questo livello il microfono che rientra sta suonando"},
        {rangeKnob, "RIDUZIONE", "ab_range",
         "Di quanto si abbassa la zona del rientro fra un colpo e l'altro"},
        {holdKnob, "TENUTA", "ab_hold",
         "Quanto resta aperta la zona dopo il colpo (la durata dell'attacco nella zona)"},
        {relKnob, "RILASCIO", "ab_rel", "Quanto ci mette la riduzione a tornare dopo la tenuta"},
    };
    for (const auto& k : rows)
    {
        ui::styleKnob(k.knob, k.caption, juce::String::fromUTF8(k.tooltip));
        k.knob.slider.setColour(juce::Slider::rotarySliderFillColourId, juce::Colour(ui::col::bleed));
        k.knob.attachment = std::make_unique<SliderAttachment>(s, k.id, k.knob.slider);
        addAndMakeVisible(k.knob.slider);
    }
    applyButton.setTooltip(
        "Imposta l'anti-rientro come l'ha imparato l'ultima ANALISI della traccia e lo accende");
    applyButton.onClick = [this] { applySuggestion(); };
    // Added hidden; setSuggestion shows it once there is a valid proposal.
    addChildComponent(applyButton);

    // Right from the first paint, before the editor's timer has run.
    updateEnabling();
}

// Takes over the result of a listen. An invalid one hides the button and, through
// suggestion.valid, also the painted strip and its text.
void AntiBleedPanel::setSuggestion(const keq::AntiBleedProposal& p)
{
    suggestion = p;
    applyButton.setVisible(p.valid);
    // The setting itself, and how the instrument's row did on the same listen.
    auto tip =
        juce::String("Imposta l'anti-rientro come l'ha imparato l'ultima ANALISI della traccia e lo accende");
    if (p.valid)
    {
        tip << ": " << learnedAntiBleedText(p);
        const auto row = learnedRowText(p);
        if (row.isNotEmpty())
            tip << " (" << row << ")";
    }
    applyButton.setTooltip(tip);
    repaint();
}

void AntiBleedPanel::applySuggestion()
{
    if (!suggestion.valid)
        return;
    // Every value it writes is one step of the history (part of the listen's
    // own step when the listen applies it).
    const auto step = proc.history.scope("Applica");
    // The history scope above has to stay alive across this call, or the writes would not be
    // gathered in its step.
    applyLearnedAntiBleed(proc, suggestion);
    // Read back from the state at once instead of waiting for the next tick, and silently, so that
    // instrumentChosen does not write a preset over what was just applied.
    instrumentBox.setSelectedId(instrumentOf(proc.apvts.state) + 1, juce::dontSendNotification);
    repaint();
}

// Empty without a valid proposal, the refusal's text alone when there is one, otherwise
// "Suggerito: " with the gain and, after a semicolon, the second side if it has a text. Built anew
// on each call, since the second side depends on what firstFree returns at that moment.
juce::String AntiBleedPanel::suggestionText() const
{
    if (!suggestion.valid)
        return {};
    // Said plainly when it cannot help; then only the button applies it.
    if (!suggestion.refusal.empty())
        return learnedGainText(suggestion);
    // The other side of the bleed: the band it will take, or that it stays.
    const auto second = secondSideText(suggestion, Params(proc).firstFree());
    return "Suggerito: " + learnedGainText(suggestion) + (second.isEmpty() ? juce::String() : "; " + second);
}

juce::Rectangle<int> AntiBleedPanel::suggestionArea() const
{
    // The strip under the action group's knobs, beside its "Applica" button.
    return {actionArea.getX() + 12, 159, actionArea.getWidth() - 96, 18};
}

// An attachment listens to its control as well as its parameter, so all of them go here, while
// every control still exists, whatever the order of the members.
AntiBleedPanel::~AntiBleedPanel()
{
    for (auto* k : knobs())
        k->attachment.reset();
    onAttachment.reset();
    modeAttachment.reset();
    lookAttachment.reset();
}

// The list behind releasing attachments, enabling and painting captions. A knob added to the panel
// must be added here too, or it misses all three.
std::array<Knob*, 9> AntiBleedPanel::knobs()
{
    return {&detLoKnob, &detHiKnob, &zoneLoKnob, &zoneHiKnob, &thrKnob,
            &scThrKnob, &rangeKnob, &holdKnob,   &relKnob};
}

// Without the property the first preset is assumed; a number outside 0 to customInstrument, such
// as -1, reads as custom. The result plus one is therefore a usable item ID.
int AntiBleedPanel::instrumentOf(const juce::ValueTree& state)
{
    const auto* v = state.getPropertyPointer(instProperty);
    if (v == nullptr)
        return 0;
    const int idx = static_cast<int>(*v);
    return (idx >= 0 && idx <= customInstrument) ? idx : customInstrument;
}

// Rounds to one decimal before the text is made: -6.27 becomes "-6.3", while -0.04 rounds to
// negative zero, which equals 0 and is shown as "0.0".
juce::String AntiBleedPanel::reductionText(float db)
{
    db = finiteOr(db, 0.0f);
    // The meter eases toward 0 and never lands on it; "-0.0" would read as a reduction.
    const float shown = std::round(db * 10.0f) / 10.0f;
    return "RIDUZIONE " + juce::String(shown == 0.0f ? 0.0f : shown, 1) + " dB";
}

// The parameter's value in its own units, so dB for a threshold and the index for a choice, not
// the 0 to 1 range a host sees. An unknown ID reads as 0.
float AntiBleedPanel::raw(const char* id) const
{
    if (auto* v = proc.apvts.getRawParameterValue(id))
        return v->load();
    return 0.0f;
}

// Stores the choice and then writes the preset's values. The history scope is opened before the
// first write, so that property and parameters belong to one step.
void AntiBleedPanel::instrumentChosen()
{
    const int idx = instrumentBox.getSelectedId() - 1;
    // Clearing the box is no choice; keep the stored one.
    if (idx < 0)
        return;
    const auto step = proc.history.scope("Microfono");
    proc.apvts.state.setProperty(instProperty, idx, nullptr);
    // The custom choice is only remembered; the parameters stay as they are.
    if (idx >= keq::numAntiBleedPresets)
        return;

    // Values and IDs are parallel lists, values[i] belonging to ids[i]; a change in the order of
    // one has to be made in the other.
    const auto values = keq::antiBleedPresets()[(size_t) idx].values();
    const auto& ids = keq::antiBleedPresetIds();
    for (size_t i = 0; i < ids.size(); ++i)
        Params::write(proc.apvts, ids[i], values[i]);
    // Choice 1 is the sidechain detector. Left on the track, the hi-hat preset would bring up
    // tick's hi-hat warning at once.
    if (idx == keq::hiHatPreset)
        Params::write(proc.apvts, "ab_mode", 1.0f);
}

// A state without the property counts as not fixed.
bool AntiBleedPanel::fixedLatencyStored() const
{
    return (bool) proc.apvts.state.getProperty(EQProcessor::fixedLatencyProperty, false);
}

void AntiBleedPanel::fixedLatencyClicked()
{
    proc.apvts.state.setProperty(EQProcessor::fixedLatencyProperty,
                                 fixedLatencyButton.getToggleState() ? 1 : 0, nullptr);
}

// Called at construction and on every tick. The sidechain threshold is enabled only in sidechain
// mode; the other knobs can be set even while the anti-bleed is off.
void AntiBleedPanel::updateEnabling()
{
    const bool sc = raw("ab_mode") > 0.5f;
    for (auto* k : knobs())
        k->slider.setEnabled(k != &scThrKnob || sc);
    // Switched off there is nothing removed and no detector to hear: the
    // buttons say so instead of playing silence.
    const bool on = raw("ab_on") > 0.5f;
    // Both listen buttons share one state, so testing one is enough, and the tooltips are rebuilt
    // only when it flips. A new button starts enabled with the tooltip for that case, so the first
    // call only has work to do when the anti-bleed is off.
    if (removedButton.isEnabled() != on)
    {
        removedButton.setEnabled(on);
        detectorButton.setEnabled(on);
        removedButton.setTooltip(juce::String::fromUTF8(on ? removedTip : offTip));
        detectorButton.setTooltip(juce::String::fromUTF8(on ? detectorTip : offTip));
    }
}

void AntiBleedPanel::syncMonitorButtons()
{
    // The modes may end elsewhere (another mode, the band panel, a reset).
    removedButton.setToggleState(proc.monitoring.isMonitoringRemoved(), juce::dontSendNotification);
    detectorButton.setToggleState(proc.monitoring.isMonitoringDetector(), juce::dontSendNotification);
}

// One editor tick: first the controls follow the state, then the warning is chosen, then the
// meters move.
void AntiBleedPanel::tick()
{
    syncMonitorButtons();
    const bool sc = raw("ab_mode") > 0.5f;
    const bool on = raw("ab_on") > 0.5f;
    const int inst = instrumentOf(proc.apvts.state);

    updateEnabling();

    // A state or sound loaded while the editor is open moves the property;
    // the box follows so it never contradicts the hi-hat warning.
    if (instrumentBox.getSelectedId() != inst + 1)
        instrumentBox.setSelectedId(inst + 1, juce::dontSendNotification);
    if (fixedLatencyButton.getToggleState() != fixedLatencyStored())
        fixedLatencyButton.setToggleState(fixedLatencyStored(), juce::dontSendNotification);

    // A connected input is not enough; the flag published by the anti-bleed must be set as well.
    const bool sidechainSignal = proc.hasSidechainInput() && proc.antiBleed.publishedSidechain.load();
    // At most one warning shows. In sidechain mode it needs the anti-bleed on and no signal; with
    // the detector on the track, the hi-hat preset warns even when the anti-bleed is off. Any
    // other case leaves the text empty, which clears an earlier warning.
    juce::String next;
    if (sc && on && !sidechainSignal)
        next = noSidechainWarning;
    else if (!sc && inst == keq::hiHatPreset)
        next = hiHatWarning;
    // The meters' own repaint does not reach the warning, so a new text repaints the whole panel.
    if (next != warning)
    {
        warning = next;
        repaint();
    }

    // Switched off, the level heads for -100, well below the meter's -60 bottom, so the bar
    // empties. A fall covers a quarter of the distance per tick: from 0 it goes to -25, then
    // -43.75.
    const float levelTarget = on ? finiteOr(proc.antiBleed.publishedMeterDb.load(), -100.0f) : -100.0f;
    const float reductionTarget =
        on ? juce::jmin(0.0f, finiteOr(proc.antiBleed.publishedGainDb.load(), 0.0f)) : 0.0f;
    levelDb = finiteOr(levelDb, -100.0f);
    reductionDb = finiteOr(reductionDb, 0.0f);
    // Peaks show at once, the fall is eased so the meter stays readable.
    if (levelDb < levelTarget)
        levelDb = levelTarget;
    else
        levelDb += 0.25f * (levelTarget - levelDb);
    // Eased both ways by half the distance per tick: from 0 towards -12 it passes -6, -9 and
    // -10.5.
    reductionDb += 0.5f * (reductionTarget - reductionDb);

    // The meters repaint only when what they show moved: at rest the eased
    // values settle and the panel costs no paint.
    if (levelDb != paintedLevelDb || reductionDb != paintedReductionDb)
    {
        paintedLevelDb = levelDb;
        paintedReductionDb = reductionDb;
        // Grown vertically by meterCaptionRoom because the captions above the bars are redrawn
        // too, and the reduction's holds the number.
        repaint(levelMeter.getUnion(reductionMeter).expanded(2, meterCaptionRoom));
    }
}

// The layout is fixed except for the action group, which takes the rest of the width up to 8 px
// from the right edge. The areas are set first, as the controls below are placed from them and
// paint uses them as well.
void AntiBleedPanel::resized()
{
    const int w = getWidth(), h = getHeight();
    detectArea = {262, 8, 180, h - 16};
    zoneArea = {452, 8, 180, h - 16};
    actionArea = {642, 8, w - 650, h - 16};
    levelMeter = {134, 147, 104, 6};
    reductionMeter = {134, 170, 104, 6};

    onButton.setBounds(182, 44, 56, 22);
    instrumentBox.setBounds(12, 76, 226, 24);
    modeBox.setBounds(12, 106, 226, 24);
    lookBox.setBounds(12, 134, 112, 22);
    // Under the lookahead it belongs to, a toggle like the panel's others.
    fixedLatencyButton.setBounds(12, 160, 112, 20);

    detLoKnob.slider.setBounds(266, 56, 86, 100);
    detHiKnob.slider.setBounds(detectArea.getX() + 90, 56, 86, 100);
    zoneLoKnob.slider.setBounds(zoneArea.getX() + 4, 56, 86, 100);
    zoneHiKnob.slider.setBounds(zoneArea.getX() + 90, 56, 86, 100);
    detectorButton.setBounds(detectArea.getX() + 10, 160, detectArea.getWidth() - 20, 18);
    removedButton.setBounds(zoneArea.getX() + 10, 160, zoneArea.getWidth() - 20, 18);

    // Five equal knobs share the group less 4 px a side. In a panel 1000 wide the group is 350,
    // each knob 68, and they start at 646, 714, 782, 850 and 918.
    const int w5 = (actionArea.getWidth() - 8) / 5;
    int k = 0;
    for (auto* knob : {&thrKnob, &scThrKnob, &rangeKnob, &holdKnob, &relKnob})
        knob->slider.setBounds(actionArea.getX() + 4 + k++ * w5, 58, w5, 92);

    applyButton.setBounds(actionArea.getRight() - 72, 158, 62, 20);
}

// Derived from the laid out controls, so it holds only after resized. With the group at y 8 and
// the knobs at 58, it runs from 12 to 43, 31 px high. Width and height stop at 0 in a panel too
// small for them.
juce::Rectangle<int> AntiBleedPanel::warningBox() const
{
    // Right of the group's title, down to the knob captions.
    const int top = actionArea.getY() + 4, captions = thrKnob.slider.getY() - 14;
    return {actionArea.getX() + 100, top, juce::jmax(0, actionArea.getWidth() - 106),
            juce::jmax(0, captions - 1 - top)};
}

// Lays the text out without drawing it and divides the height of the result by the font's, so
// wrapping is counted as it falls: 24 px of text in a 12 px font is 2 lines. Empty text gives 0,
// and the width is kept at 1 or more.
int AntiBleedPanel::warningLines(const juce::String& text, const juce::Font& font, int width)
{
    juce::GlyphArrangement lines;
    lines.addJustifiedText(font, text, 0.0f, 0.0f, (float) juce::jmax(1, width), juce::Justification::right);
    if (lines.getNumGlyphs() == 0)
        return 0;
    const float h = lines.getBoundingBox(0, -1, true).getHeight();
    return juce::jmax(1, juce::roundToInt(h / font.getHeight()));
}

juce::Font AntiBleedPanel::warningFont(juce::Graphics& g, juce::Rectangle<int> box) const
{
    // The designed size when the text fits; smaller down to the readable minimum
    // when it would spill out of the box. Below that it may take one more line.
    const float smallest = ui::readable(g, 8.5f);
    // Steps down by half a point. If readable leaves both sizes alone, 10, 9.5 and 9 are tried,
    // and 8.5 is returned untested as the last resort.
    for (float size = ui::readable(g, 10.0f); size > smallest; size -= 0.5f)
    {
        const auto f = ui::uiFont(size, false);
        if (warningLines(warning, f, box.getWidth()) * f.getHeight() <= (float) box.getHeight())
            return f;
    }
    return ui::uiFont(smallest, false);
}

juce::Rectangle<int> AntiBleedPanel::meterCaption(juce::Rectangle<int> meter, const juce::Font& f)
{
    // Ends just above the bar, however tall a small window makes the text.
    const int h = juce::jlimit(11, meterCaptionRoom - 1, (int) std::ceil(f.getHeight()));
    return {meter.getX(), meter.getY() - 1 - h, meter.getWidth() + 10, h};
}

// Draws from back to front: background, group frames, then warning, captions, suggestion and
// meters on top of them. The child controls are painted over all of it afterwards.
void AntiBleedPanel::paint(juce::Graphics& g)
{
    using juce::Colour;
    using juce::Justification;

    ui::paintPanelBackground(g, getLocalBounds());
    const bool on = raw("ab_on") > 0.5f;

    g.setColour(Colour(ui::col::bleed));
    g.fillRoundedRectangle(12.0f, 46.0f, 4.0f, 18.0f, 2.0f);

    g.setColour(Colour(on ? ui::col::ink : ui::col::dim));
    g.setFont(ui::uiFont(ui::readable(g, 17.0f), true));
    g.drawText("ANTI-RIENTRO", 22, 42, 160, 26, Justification::centredLeft, true);

    g.setColour(Colour(ui::col::dim));
    g.setFont(ui::uiFont(ui::readable(g, 10.0f), false));
    g.drawFittedText("Toglie gli altri pezzi della batteria\nche rientrano in questo microfono", 12, 10, 236,
                     28, Justification::topLeft, 2, 1.0f);

    ui::paintGroup(g, detectArea, on, "STRUMENTO DA TENERE");
    ui::paintGroup(g, zoneArea, on, "RIENTRO DA TOGLIERE");
    ui::paintGroup(g, actionArea, on, "INTERVENTO");

    if (warning.isNotEmpty())
    {
        g.setColour(Colour(0xffffa94d));
        const auto box = warningBox();
        g.setFont(warningFont(g, box));
        // The y given here is the first line's baseline, not its top, hence the added ascent. The
        // font has to be set before, since the ascent is read from it.
        g.drawMultiLineText(warning, box.getX(), box.getY() + (int) g.getCurrentFont().getAscent(),
                            box.getWidth(), Justification::right);
    }

    for (auto* k : knobs())
        ui::paintKnobCaption(g, *k);

    if (suggestion.valid)
    {
        // A strip of its own, set off from the knobs above it.
        const auto strip = suggestionArea().expanded(6, 3).withRight(actionArea.getRight() - 4).toFloat();
        // The strip runs on behind the "Applica" button, so text and button read as one piece.
        g.setColour(Colour(ui::col::panel));
        g.fillRoundedRectangle(strip, 5.0f);
        g.setColour(Colour(ui::col::accent).withAlpha((juce::uint8) 0x59));
        g.drawRoundedRectangle(strip.reduced(0.5f), 5.0f, 1.0f);
        // Orange, as the warnings, where it cannot help.
        g.setColour(suggestion.refusal.empty() ? Colour(ui::col::accent) : Colour(0xFFFFA94D));
        g.setFont(ui::uiFont(ui::readable(g, 10.0f), false));
        // A single line, squeezed to no less than 85 % of its width before it is cut short.
        g.drawFittedText(suggestionText(), suggestionArea(), Justification::centredLeft, 1, 0.85f);
    }

    // Read once, so the bar's colour and the threshold mark agree within a paint.
    const float thr = raw("ab_thr");
    {
        const auto m = levelMeter.toFloat();
        g.setColour(Colour(ui::col::well));
        g.fillRoundedRectangle(m, 3.0f);
        // Full colour above the threshold, faint at or below it.
        g.setColour(levelDb > thr ? Colour(ui::col::bleed)
                                  : Colour(ui::col::bleed).withAlpha((juce::uint8) 0x66));
        // The bar spans -60 to 0 dB: a level of -15 gives 0.75, or 78 of the 104 px. Anything
        // outside the span is held at the ends.
        const float fill = juce::jlimit(0.0f, 1.0f, (levelDb + 60.0f) / 60.0f) * m.getWidth();
        g.fillRoundedRectangle(m.getX(), m.getY(), juce::jmax(0.0f, fill), m.getHeight(), 3.0f);
        g.setColour(Colour(ui::col::muted));
        g.setFont(ui::uiFont(ui::readable(g, 9.0f), true));
        g.drawText("STRUMENTO", meterCaption(levelMeter, g.getCurrentFont()), Justification::centredLeft,
                   true);
        g.setColour(Colour(ui::col::ink));
        // The threshold on the same scale as the bar: -30 dB falls at 52 px. The mark is 2 px
        // wide, centred there, and sticks out 2 px above and below.
        const int mark =
            juce::roundToInt(juce::jlimit(0.0f, 1.0f, (thr + 60.0f) / 60.0f) * levelMeter.getWidth());
        g.fillRect(levelMeter.getX() + mark - 1, levelMeter.getY() - 2, 2, levelMeter.getHeight() + 4);
    }
    {
        const auto m = reductionMeter.toFloat();
        g.setColour(Colour(ui::col::well));
        g.fillRoundedRectangle(m, 3.0f);
        g.setColour(Colour(0xffffa94d));
        // Full at -48 dB: a reduction of 12 dB fills a quarter, 26 px. Beyond -48 the bar stays
        // full while the number in the caption goes on.
        const float fill = juce::jlimit(0.0f, 1.0f, reductionDb / -48.0f) * m.getWidth();
        g.fillRoundedRectangle(m.getX(), m.getY(), juce::jmax(0.0f, fill), m.getHeight(), 3.0f);
        g.setColour(Colour(ui::col::muted));
        g.setFont(ui::uiFont(ui::readable(g, 9.0f), true));
        g.drawText(reductionText(reductionDb), meterCaption(reductionMeter, g.getCurrentFont()),
                   Justification::centredLeft, true);
    }
}
