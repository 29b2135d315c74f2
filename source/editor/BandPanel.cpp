/*
 * Edits one equaliser band at a time through a single set of controls that is rebound to whichever
 * band is chosen. setBand() drops the old parameter attachments, makes new ones for the chosen
 * band and then calls refresh(), which copies state that can change elsewhere (selection,
 * audition, band type, host sidechain) into the controls. refresh() also caches the warning and
 * note text that paint() draws, and asks for a repaint only when something drawn has changed. With
 * no band chosen, band is -1: the controls are hidden and only the number buttons and a hint
 * remain. Clicks go out through the optional callbacks onSelect, onToggle and onDelete, or
 * straight into the parameters.
 */
#include "editor/BandPanel.h"

#include "editor/Look.h"
#include "editor/PanelStyle.h"
#include "processor/NoteText.h"

namespace
{
juce::Colour bandColour(int b)
{
    // The index is clamped, so an out-of-range band gets the first or last colour instead of
    // reading past the table.
    return juce::Colour(ui::col::band[juce::jlimit(0, keq::numBands - 1, b)]);
}

void fillItems(juce::ComboBox& box, const juce::StringArray& choices)
{
    // Item ID = choice index + 1, as the combo attachment expects.
    box.addItemList(choices, 1);
}
} // namespace

// Everything that does not depend on a band is set up once here: texts, tooltips, list items and
// click handlers. Parameter attachments are left to setBand(), because their IDs contain the band
// number.
BandPanel::BandPanel(EQProcessor& p, Params& pa) : proc(p), params(pa)
{
    for (int i = 0; i < keq::numBands; ++i)
    {
        auto& nb = numberButtons[(size_t) i];
        nb.setButtonText(juce::String(i + 1));
        nb.setColour(juce::TextButton::buttonOnColourId, bandColour(i));
        // i is captured by value; each button keeps its own index after the loop has ended.
        nb.onClick = [this, i] { numberClicked(i); };
        nb.setTooltip("Banda " + juce::String(i + 1) + juce::String::fromUTF8(" · ") + ui::commandKeyName() +
                      "+clic: aggiungi o togli dalla selezione");
        addAndMakeVisible(nb);
    }

    for (auto* b : {&onButton, &dynButton, &satButton})
    {
        b->setClickingTogglesState(true);
        addAndMakeVisible(*b);
    }
    onButton.setTooltip("Accende o spegne la banda");
    soloButton.setClickingTogglesState(true);
    soloButton.setComponentID("listen");
    soloButton.setTooltip(
        "SOLO: senti solo la zona su cui agisce la banda, con il suo guadagno, la dinamica e la "
        "saturazione; le altre bande e l'uscita restano fuori. Sul grafico: tieni Ctrl "
        "mentre trascini il nodo");
    soloButton.onClick = [this]
    {
        // Clicking toggles the button before onClick runs, so getToggleState() is already the new
        // state: true starts the audition and false ends it.
        if (band >= 0)
            proc.monitoring.auditionBand(band, soloButton.getToggleState());
    };
    addAndMakeVisible(soloButton);
    dynButton.setTooltip("La banda si muove da sola: quando il suono in quella zona supera la soglia, il "
                         "guadagno si sposta di RANGE dB");
    satButton.setTooltip("Aggiunge armoniche solo alle frequenze di questa banda");
    manualButton.setTooltip("La banda smette di essere automatica: tiene i valori attuali e non viene "
                            "sostituita alla prossima analisi");
    deleteButton.setTooltip("Elimina la banda, o tutte le bande selezionate (" +
                            juce::String(ui::commandKeyName()) +
                            "+clic sui nodi o sui numeri, oppure trascina un riquadro sul grafico)");
    manualButton.onClick = [this] { makeManual(); };
    deleteButton.onClick = [this] { deleteClicked(); };
    addAndMakeVisible(manualButton);
    addAndMakeVisible(deleteButton);

    // The lists have to be filled before setBand() creates the attachments, since a combo
    // attachment maps the parameter's value onto the items present at that moment.
    fillItems(typeBox, keq::typeChoices());
    fillItems(slopeBox, keq::slopeChoices());
    fillItems(shapeBox, keq::shapeChoices());
    fillItems(satTypeBox, keq::satTypeChoices());
    fillItems(chanBox, keq::chanChoices());
    fillItems(trigBox, keq::trigChoices());
    chanBox.setTooltip(juce::String::fromUTF8(
        "Quale parte del suono cambia la banda: Stereo entrambi i canali · Centro solo il centro (L+R) · "
        "Lati solo i lati (L−R) · Sinistro o Destro un canale solo"));
    trigBox.setTooltip(juce::String::fromUTF8(
        "Cosa muove la dinamica · Propria: il suono della banda stessa · Sidechain: le stesse frequenze del "
        "segnale in sidechain · Tra i colpi: si sposta di RANGE dB tra un colpo e l'altro dello strumento "
        "dell'anti-rientro"));
    for (auto* c : {&chanBox, &trigBox})
        addAndMakeVisible(*c);
    shapeBox.setTooltip("Pendenza dei fianchi della campana. Airwindows: la campana originale, con il suo "
                        "colore (con boost forti scava ai lati)");
    satTypeBox.setTooltip(juce::String::fromUTF8(
        "Valvola: armoniche pari, calde · Nastro: dispari, più grintose · Caldo: un po' di entrambe"));
    for (auto* c : {&typeBox, &slopeBox, &shapeBox, &satTypeBox})
        addAndMakeVisible(*c);
    harmonicsLabel.setFont(ui::uiFont(10.0f, false));
    harmonicsLabel.setJustificationType(juce::Justification::centredLeft);
    // A minimum scale of 1 stops JUCE from squeezing the text horizontally when it is too wide for
    // the label.
    harmonicsLabel.setMinimumHorizontalScale(1.0f);
    addAndMakeVisible(harmonicsLabel);

    ui::styleKnob(freqKnob, "FREQUENZA");
    ui::styleKnob(gainKnob, "GUADAGNO");
    ui::styleKnob(qKnob, "Q");
    ui::styleKnob(thrKnob, "SOGLIA", "Livello oltre il quale la dinamica interviene");
    ui::styleKnob(rangeKnob, "RANGE",
                  "Di quanto si sposta la banda al massimo: negativo abbassa, positivo alza");
    ui::styleKnob(attKnob, "ATTACCO");
    ui::styleKnob(relKnob, "RILASCIO");
    ui::styleKnob(driveKnob, "DRIVE", juce::String::fromUTF8("Quantità di armoniche aggiunte"));
    for (auto* k : knobs())
        addAndMakeVisible(k->slider);

    // Starts in the no-band state, which hides the band controls just added. This already runs
    // refresh() before an owner can have set any callback, so refresh() must cope with an empty
    // selectionMask.
    setBand(-1);
}

BandPanel::~BandPanel()
{
    // The destructor body runs before any member is destroyed, so the attachments let go of their
    // sliders, buttons and boxes while these still exist, whatever order the members are declared
    // in.
    releaseAttachments();
}

// The one list of knobs that the loops for adding, hiding, colouring, detaching and captioning go
// through. A knob added here still needs its own attach() call in setBand() and its bounds in
// resized().
std::array<Knob*, 8> BandPanel::knobs()
{
    return {&freqKnob, &gainKnob, &qKnob, &thrKnob, &rangeKnob, &attKnob, &relKnob, &driveKnob};
}

// Binds a knob to a parameter of the current band, so band must already hold a valid index: the
// parameter ID is built from it.
void BandPanel::attach(Knob& knob, keq::BandParam param)
{
    // The old binding must be gone before the new one grabs the slider.
    knob.attachment.reset();
    knob.attachment =
        std::make_unique<SliderAttachment>(proc.apvts, keq::bandParamId(band, param), knob.slider);
}

void BandPanel::releaseAttachments()
{
    for (auto* k : knobs())
        k->attachment.reset();
    onAttachment.reset();
    dynAttachment.reset();
    satAttachment.reset();
    typeAttachment.reset();
    slopeAttachment.reset();
    shapeAttachment.reset();
    satTypeAttachment.reset();
    chanAttachment.reset();
    trigAttachment.reset();
}

// Any index outside 0..numBands-1 becomes -1, meaning no band. The order matters: band is stored
// first because attach() reads it, the old attachments go before new ones are made, and refresh()
// comes last because it narrows the visibility set here.
void BandPanel::setBand(int b)
{
    band = (b >= 0 && b < keq::numBands) ? b : -1;
    releaseAttachments();

    const bool shown = band >= 0;
    // With a band chosen this shows slopeBox, shapeBox and manualButton regardless of its type;
    // refresh() then hides those that do not apply.
    for (juce::Component* c : std::initializer_list<juce::Component*>{
             &onButton, &soloButton, &dynButton, &satButton, &manualButton, &deleteButton, &typeBox,
             &slopeBox, &shapeBox, &satTypeBox, &chanBox, &trigBox, &harmonicsLabel})
        c->setVisible(shown);
    // -1 matches no state that showHarmonics() computes from a kind of 0 or more, so its next call
    // rewrites the label instead of returning early.
    harmonicsShown = -1;
    for (auto* k : knobs())
        k->slider.setVisible(shown);

    if (shown)
    {
        attach(freqKnob, keq::BandParam::freq);
        attach(gainKnob, keq::BandParam::gain);
        attach(qKnob, keq::BandParam::q);
        attach(thrKnob, keq::BandParam::thr);
        attach(rangeKnob, keq::BandParam::range);
        attach(attKnob, keq::BandParam::att);
        attach(relKnob, keq::BandParam::rel);
        attach(driveKnob, keq::BandParam::drive);

        auto& s = proc.apvts;
        onAttachment =
            std::make_unique<ButtonAttachment>(s, keq::bandParamId(band, keq::BandParam::on), onButton);
        dynAttachment =
            std::make_unique<ButtonAttachment>(s, keq::bandParamId(band, keq::BandParam::dyn), dynButton);
        satAttachment =
            std::make_unique<ButtonAttachment>(s, keq::bandParamId(band, keq::BandParam::sat), satButton);
        typeAttachment =
            std::make_unique<ComboBoxAttachment>(s, keq::bandParamId(band, keq::BandParam::type), typeBox);
        slopeAttachment =
            std::make_unique<ComboBoxAttachment>(s, keq::bandParamId(band, keq::BandParam::slope), slopeBox);
        shapeAttachment =
            std::make_unique<ComboBoxAttachment>(s, keq::bandParamId(band, keq::BandParam::shape), shapeBox);
        satTypeAttachment = std::make_unique<ComboBoxAttachment>(
            s, keq::bandParamId(band, keq::BandParam::satType), satTypeBox);
        chanAttachment =
            std::make_unique<ComboBoxAttachment>(s, keq::bandParamId(band, keq::BandParam::chan), chanBox);
        trigAttachment =
            std::make_unique<ComboBoxAttachment>(s, keq::bandParamId(band, keq::BandParam::trig), trigBox);

        const auto c = bandColour(band);
        for (auto* k : knobs())
            k->slider.setColour(juce::Slider::rotarySliderFillColourId, c);
        for (auto* btn : {&onButton, &soloButton, &dynButton, &satButton})
            btn->setColour(juce::TextButton::buttonOnColourId, c);
    }

    refresh();
    repaint();
}

// Condenses what paint() takes from the band's settings into one number that refresh() can
// compare. A new band field that changes the drawing must be added here, or the panel will not
// repaint when it changes.
int BandPanel::paintSignature(int b, const keq::Band& k)
{
    if (b < 0)
        return -1;
    // Packed fields that cannot overlap: band 0..7, type 0..4, four flags.
    const int type = juce::jlimit(0, 15, k.type);
    // Example: band 2, type 1, on and dynamic, gives (2 * 16 + 1) << 4 = 528, plus 8 and 2, so
    // 538. The lowest four bits are the flags, the next four the type, and the band sits above
    // them.
    return ((b * 16 + type) << 4) | (k.on ? 8 : 0) | (k.isAuto ? 4 : 0) | (k.dyn ? 2 : 0) | (k.sat ? 1 : 0);
}

// Pulls the current state into the controls and is cheap to call repeatedly, since colours, texts
// and repaints are guarded by comparisons with the last values. The number buttons are updated
// before the early return, so they stay current with no band shown.
void BandPanel::refresh()
{
    // One bit per band, bit 0 for the first. A mask of 5 (binary 101) selects the first and third
    // bands, which makes count 2 and the delete button read "Elimina 2 bande".
    const unsigned int mask = selectionMask ? selectionMask() : 0u;
    int count = 0;
    for (int i = 0; i < keq::numBands; ++i)
    {
        const bool selected = ((mask >> i) & 1u) != 0;
        const bool on = params.band(i).on;
        auto& nb = numberButtons[(size_t) i];
        // The band being shown is lit even when the mask leaves it out, but it is not added to
        // count. No notification is sent, so lighting a button does not act as a click.
        nb.setToggleState(selected || i == band, juce::dontSendNotification);
        // The colours are set again only when the band's on flag differs from the one last
        // applied.
        if (numberOn[(size_t) i] != (int) on)
        {
            numberOn[(size_t) i] = (int) on;
            nb.setColour(juce::TextButton::buttonColourId,
                         on ? bandColour(i).withAlpha((juce::uint8) 0x47) : juce::Colour(ui::col::well));
            nb.setColour(juce::TextButton::textColourOffId, on ? bandColour(i) : juce::Colour(ui::col::dim));
        }
        if (selected)
            ++count;
    }

    if (band < 0)
    {
        // One repaint on the way into the empty state is enough; later calls find -1 already
        // stored and do nothing.
        if (lastSignature != -1)
        {
            lastSignature = -1;
            repaint();
        }
        return;
    }

    const juce::String deleteText =
        count < 2 ? juce::String("Elimina") : "Elimina " + juce::String(count) + " bande";
    if (deleteButton.getButtonText() != deleteText)
        deleteButton.setButtonText(deleteText);

    // Lit while this band is heard, however the audition was started or ended.
    soloButton.setToggleState(proc.monitoring.auditionedBand() == band, juce::dontSendNotification);

    // A single copy of the band is used for the rest of the call, so enabling, warning and
    // signature all follow from the same values.
    const keq::Band b = params.band(band);
    const bool f = keq::hasGain(b.type);

    // Types without gain lose gain, Q, dynamics and saturation, and get the slope list instead.
    // The dynamics and saturation controls also need their own switch on, hence the pairs of
    // conditions below.
    gainKnob.slider.setEnabled(f);
    qKnob.slider.setEnabled(f);
    slopeBox.setVisible(!f);
    slopeBox.setEnabled(!f);
    shapeBox.setVisible(b.type == keq::bandType::bell);
    dynButton.setEnabled(f);
    satButton.setEnabled(f);
    for (auto* k : {&thrKnob, &rangeKnob, &attKnob, &relKnob})
        k->slider.setEnabled(f && b.dyn);
    driveKnob.slider.setEnabled(f && b.sat);
    satTypeBox.setEnabled(f && b.sat);
    showHarmonics(proc.harmonics.of(band), f && b.sat);
    manualButton.setVisible(b.isAuto);
    trigBox.setEnabled(f && b.dyn);

    // The trigger matters only while the dynamics can act, so a band without gain or with dynamics
    // off gets an empty warning, which also clears an earlier one.
    const juce::String warning = f && b.dyn ? keyedBandWarning(b.trig) : juce::String();
    const int s = paintSignature(band, b);
    // The warning is compared separately because it depends on the host's sidechain and the
    // anti-bleed switch, which are not part of the signature.
    if (s != lastSignature || warning != keyWarning)
    {
        lastSignature = s;
        keyWarning = warning;
        repaint();
    }
    // The frequency is deliberately kept apart from the signature: turning the knob redraws just
    // the strip under it, and only when the note text really changes.
    const auto note = noteOf(b.freq);
    if (note != noteShown)
    {
        noteShown = note;
        repaint(noteArea());
    }
}

// Kind and activity are folded into one number to skip repeated work: kind 1 while active gives 1
// * 2 + 1 = 3, and inactive gives 2. The text and tooltip depend on the kind alone, while activity
// only changes the colour.
void BandPanel::showHarmonics(int kind, bool active)
{
    const int shown = kind * 2 + (active ? 1 : 0);
    if (shown == harmonicsShown)
        return;
    harmonicsShown = shown;
    const bool clean = kind == keq::harmonics::clean;
    harmonicsLabel.setText(clean ? "Armoniche\nsenza alias" : "Armoniche\ncome salvate",
                           juce::dontSendNotification);
    harmonicsLabel.setTooltip(
        clean ? juce::String::fromUTF8("Ogni armonica (della saturazione e del colore Airwindows) segue la "
                                       "frequenza del suono da cui nasce: nessuna passa oltre Nyquist per "
                                       "tornare indietro come alias")
              : juce::String::fromUTF8(
                    "La banda tiene le armoniche (della saturazione e del colore Airwindows) "
                    "con cui la sessione o il suono è stato salvato: i suoni molto sopra la "
                    "banda tornano sotto Nyquist come alias. Spegni e riaccendi "
                    "SATURAZIONE per quelle senza alias"));
    const juce::Colour ink(clean ? ui::col::muted : 0xffffa94d);
    harmonicsLabel.setColour(juce::Label::textColourId,
                             active ? ink : juce::Colour(ui::col::dim).withAlpha((juce::uint8) 0x80));
}

// Derived from the knob's bounds, so it is valid only after resized(). refresh() invalidates this
// same rectangle and paint() draws into it; both must use it or stale text would remain.
juce::Rectangle<int> BandPanel::noteArea() const
{
    return {freqKnob.slider.getX(), freqKnob.slider.getBottom() + 1, freqKnob.slider.getWidth(), 13};
}

// Returns the reason a keyed band cannot move, or an empty string. The sidechain trigger needs
// both the host input and the published sidechain flag, so either one missing gives the warning;
// the between-hits trigger needs the anti-bleed switch on.
juce::String BandPanel::keyedBandWarning(int trig) const
{
    if (trig == keq::trigger::sidechain &&
        !(proc.hasSidechainInput() && proc.antiBleed.publishedSidechain.load()))
        return "Non arriva il sidechain: la banda resta ferma";
    if (trig == keq::trigger::betweenHits &&
        !(proc.apvts.getRawParameterValue(keq::idOf(keq::GlobalParam::abOn))->load() > 0.5f))
        return juce::String::fromUTF8("Anti-rientro spento: i colpi si cercano con le sue impostazioni");
    return {};
}

void BandPanel::numberClicked(int i)
{
    const auto mods = juce::ModifierKeys::currentModifiers;
    // If a modifier is held but onToggle is not set, the click falls through to a plain selection.
    // JUCE's command modifier is Ctrl on Windows and Linux and Cmd on macOS.
    if ((mods.isShiftDown() || mods.isCommandDown()) && onToggle)
        onToggle(i);
    else if (onSelect)
        onSelect(i);
}

void BandPanel::makeManual()
{
    if (band < 0)
        return;
    // The scope object lives until the function returns, so all the writes below fall inside it.
    const auto step = proc.history.scope("Rendi manuale");
    // Bake the AUTO weighting into the band so it keeps its sound.
    const float w = params.autoAmt();
    const auto* gain = proc.apvts.getRawParameterValue(keq::bandParamId(band, keq::BandParam::gain));
    const auto* range = proc.apvts.getRawParameterValue(keq::bandParamId(band, keq::BandParam::range));
    if (gain != nullptr)
        params.set(band, keq::BandParam::gain, gain->load() * w);
    if (range != nullptr)
        params.set(band, keq::BandParam::range, w * range->load());
    params.set(band, keq::BandParam::isAuto, 0.0f);
}

void BandPanel::deleteClicked()
{
    const auto step = proc.history.scope("Elimina");
    // When set, the callback takes over the whole deletion, including a multiple selection. The
    // fallback handles only the band shown, and deletes by switching it off and clearing isAuto;
    // its other parameters keep their values.
    if (onDelete)
    {
        onDelete();
        return;
    }
    if (band < 0)
        return;
    params.set(band, keq::BandParam::on, 0.0f);
    params.set(band, keq::BandParam::isAuto, 0.0f);
}

void BandPanel::resized()
{
    const int w = getWidth(), h = getHeight();
    // The first two groups have fixed widths with gaps of 10: 262 + 270 = 532, then 542 + 300 =
    // 842, then 852. Only the saturation group grows with the panel, ending 8 pixels from the
    // right edge.
    eqArea = {262, 8, 270, h - 16};
    dynArea = {542, 8, 300, h - 16};
    satArea = {852, 8, w - 860, h - 16};

    for (int i = 0; i < keq::numBands; ++i)
        numberButtons[(size_t) i].setBounds(12 + 29 * i, 12, 26, 22);
    onButton.setBounds(182, 44, 56, 22);
    soloButton.setBounds(110, 44, 66, 22);
    typeBox.setBounds(12, 76, 226, 24);
    slopeBox.setBounds(12, 108, 110, 24);
    // Same bounds as slopeBox on purpose: refresh() shows the slope only for types without gain
    // and the shape only for the bell.
    shapeBox.setBounds(12, 108, 110, 24);
    deleteButton.setBounds(128, 108, 110, 24);
    manualButton.setBounds(128, 146, 110, 24);

    freqKnob.slider.setBounds(eqArea.getX() + 6, 56, 86, 100);
    gainKnob.slider.setBounds(eqArea.getX() + 92, 56, 86, 100);
    qKnob.slider.setBounds(eqArea.getX() + 178, 56, 86, 100);

    dynButton.setBounds(dynArea.getX() + 10, dynArea.getY() + 8, 104, 22);
    int k = 0;
    // Four knobs 73 wide, starting 4 pixels in, end at 4 + 292 = 296 and so just fit the group's
    // 300. Widening them or adding a fifth means resizing dynArea.
    for (auto* knob : {&thrKnob, &rangeKnob, &attKnob, &relKnob})
        knob->slider.setBounds(dynArea.getX() + 4 + 73 * k++, 58, 73, 92);

    satButton.setBounds(satArea.getX() + 10, satArea.getY() + 8, 118, 22);
    driveKnob.slider.setBounds(satArea.getX() + 4, 58, 80, 92);
    satTypeBox.setBounds(satArea.getX() + 88, 88, satArea.getWidth() - 96, 24);
    harmonicsLabel.setBounds(satArea.getX() + 86, 116, satArea.getWidth() - 92, 30);

    // top right of their groups, each after its caption
    chanBox.setBounds(eqArea.getRight() - 98, eqArea.getY() + 8, 90, 22);
    trigBox.setBounds(dynArea.getRight() - 112, dynArea.getY() + 8, 104, 22);
}

// A 16-pixel strip along the bottom of the dynamics group, below its knobs when the panel is tall
// enough. It follows dynArea, so it moves with resized().
juce::Rectangle<int> BandPanel::keyWarningArea() const
{
    return {dynArea.getX() + 10, dynArea.getBottom() - 24, dynArea.getWidth() - 20, 16};
}

void BandPanel::paint(juce::Graphics& g)
{
    ui::paintPanelBackground(g, getLocalBounds());

    if (band < 0)
    {
        g.setColour(juce::Colour(ui::col::dim));
        g.setFont(ui::uiFont(ui::readable(g, 13.0f), false));
        // The hint starts where the groups would, clear of the number buttons. The jmax keeps the
        // width from going negative when the panel is narrower than 262.
        g.drawText("Seleziona una banda sul grafico o con i numeri qui a sinistra", 262, 0,
                   juce::jmax(getWidth() - 262, 0), getHeight(), juce::Justification::centred, true);
        return;
    }

    const keq::Band b = params.band(band);

    g.setColour(bandColour(band));
    g.fillRoundedRectangle(12.0f, 46.0f, 4.0f, 18.0f, 2.0f);

    g.setColour(juce::Colour(b.on ? ui::col::ink : ui::col::dim));
    g.setFont(ui::uiFont(ui::readable(g, 17.0f), true));
    g.drawText("BANDA " + juce::String(band + 1), 22, 42, 150, 26, juce::Justification::centredLeft, true);

    if (b.isAuto)
    {
        g.setColour(juce::Colour(ui::col::accent));
        g.setFont(ui::uiFont(ui::readable(g, 10.5f), true));
        // Fills the free space to the left of manualButton on the same row; both appear only while
        // the band is automatic.
        g.drawText("AUTOMATICA", 12, 146, 110, 24, juce::Justification::centredLeft, true);
    }

    const bool f = keq::hasGain(b.type);
    ui::paintGroup(g, eqArea, true, "EQUALIZZATORE");
    // These two groups get no title because dynButton and satButton sit in their top left corners
    // and serve as one.
    ui::paintGroup(g, dynArea, f && b.dyn);
    ui::paintGroup(g, satArea, f && b.sat);

    for (auto* k : knobs())
        ui::paintKnobCaption(g, *k);

    g.setFont(ui::uiFont(ui::readable(g, 9.5f), true));
    for (auto* box : {&chanBox, &trigBox})
    {
        const bool enabled = box->isEnabled();
        g.setColour(enabled ? juce::Colour(ui::col::muted)
                            : juce::Colour(ui::col::dim).withAlpha((juce::uint8) 0x80));
        // The caption starts 58 pixels left of its box and is 54 wide, leaving a gap of 4. Its
        // position follows the box, so moving the box in resized() moves the caption too.
        g.drawText(box == &chanBox ? "CANALI" : "INNESCO", box->getX() - 58, box->getY(), 54,
                   box->getHeight(), juce::Justification::centredRight, true);
    }

    // This text and the note below are the copies cached by refresh(), not worked out here, so a
    // change in their sources appears only after refresh() has run.
    if (keyWarning.isNotEmpty())
    {
        g.setColour(juce::Colour(0xffffa94d));
        g.setFont(ui::uiFont(ui::readable(g, 10.0f), false));
        g.drawText(keyWarning, keyWarningArea(), juce::Justification::centred, true);
    }

    // The value box's own font, which has the true minus sign.
    g.setColour(juce::Colour(ui::col::muted));
    g.setFont(ui::monoFont(ui::readable(g, 10.0f)));
    g.drawText(noteShown, noteArea(), juce::Justification::centred, true);
}
