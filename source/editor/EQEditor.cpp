/*
 * Builds the plugin's window and keeps it in step with the processor. The controls sit on one
 * canvas, main, laid out once in fixed design units; resized() scales that canvas with a transform
 * instead of moving the controls. The graph, the band panel and the anti-bleed panel talk through
 * callbacks set in the constructor, while undo steps go through the processor's history. Most of
 * what is shown is polled: tick() runs from the display's vertical blank, or from a timer when
 * that stops, refreshes each part and lastly lets the graph decide whether to repaint.
 */
#include "editor/EQEditor.h"

#include "analysis/DrumListen.h"
#include "dsp/Maths.h"
#include "editor/EditorPrefs.h"
#include "editor/HostInput.h"
#include "editor/ZoomMenu.h"
#include "processor/AutoBands.h"
#include "processor/LearnedAntiBleed.h"
#include "processor/MatchReference.h"
#include "processor/SettingSnapshot.h"

#include <algorithm>
#include <cmath>

namespace
{
juce::String utf8(const char* s)
{
    // The literals spell accented letters as escaped UTF-8 bytes, so the text has to be decoded as
    // UTF-8 rather than read byte by byte.
    return juce::String(juce::CharPointer_UTF8(s));
}

// Half to even, as the host-independent layout rounding.
int roundEven(double v)
{
    // In the default rounding mode, nearbyint sends ties to the even neighbour: 2.5 gives 2 and
    // 3.5 gives 4.
    return (int) std::nearbyint(v);
}
} // namespace

EQEditor::EQEditor(EQProcessor& p)
    : juce::AudioProcessorEditor(p), proc(p), params(p), analyzer(p, &listeningRun), main(*this),
      display(p, params), bandPanel(p, params), abPanel(p)
{
    // Child components inherit this look. It is a member of the editor, so the destructor must
    // detach it from the components before it goes.
    main.setLookAndFeel(&look);
    // With true, the editor also hears the mouse events of nested children. The tooltip handling
    // in mouseEnter, mouseMove and mouseExit depends on it.
    addMouseListener(this, true);
    addAndMakeVisible(main);
    // These bounds stay in design units at every window size, and so do the setBounds calls below
    // for everything placed on main.
    main.setBounds(0, 0, designW, designH);

    display.setComponentID("display");
    main.addAndMakeVisible(display);
    // Below the top bar's two rows; the plot's corners keep only its own scale and badges.
    display.setBounds(12, 100, 1016, 370);
    bandPanel.setComponentID("panel");
    main.addAndMakeVisible(bandPanel);
    bandPanel.setBounds(12, 480, 1016, 190);
    abPanel.setComponentID("abpanel");
    abPanel.setLookAndFeel(&look);
    // Added hidden, and given the same bounds as the band panel: showAntiBleed shows one of the
    // two at a time.
    main.addChildComponent(abPanel);
    abPanel.setBounds(bandPanel.getBounds());

    setUpButtons();

    // Selecting a band while the anti-bleed panel is open brings the band panel back. The toggle
    // is changed without notification, so showAntiBleed has to be called here by hand.
    display.onSelect = [this](int b)
    {
        if (b != bandPanel.band)
            bandPanel.setBand(b);
        if (b >= 0 && abButton.getToggleState())
        {
            abButton.setToggleState(false, juce::dontSendNotification);
            showAntiBleed(false);
        }
    };
    bandPanel.onSelect = [this](int b)
    {
        display.sel = b;
        // The mask is reduced to the one band, so a choice in the panel ends a group selection.
        // The test for b >= 0 also prevents a shift by a negative count, which is undefined.
        display.selMask = b >= 0 ? 1u << b : 0u;
        if (display.onSelect)
            display.onSelect(b);
        // Set here without a condition, because display.onSelect skips setBand when the panel
        // already has this band.
        bandPanel.setBand(b);
        display.repaint();
    };
    bandPanel.onToggle = [this](int b) { display.toggle(b); };
    bandPanel.onDelete = [this] { display.deleteSelected(); };
    bandPanel.selectionMask = [this] { return (unsigned int) display.selMask; };

    setUpBoxes();
    // Must follow setUpBoxes, since it selects an entry in the box that was filled there.
    updateTarget();
    setUpKnob(amountKnob, utf8("QUANTIT\xc3\x80"),
              "Quanto pesano le bande AUTO: 100% come suggerite, 0% spente, fino a 150%", ui::col::accent,
              "autoamt");
    setUpKnob(colourKnob, "COLORE AW",
              "La non linearit\xc3\xa0 originale dell'EQ Airwindows: le campane 'respirano' col segnale",
              ui::col::accent, "air");
    setUpKnob(outKnob, "USCITA", "Volume d'uscita", ui::col::ink, "out");

    // The knobs' captions and values are drawn to their right up to the next
    // control; the row is packed so that the output value ("-12.5 dB") ends
    // inside the window. BYPASS and its equal-loudness companion share the
    // header's first column.
    bypassButton.setBounds(226, 8, 66, 24);
    compareButton.setBounds(200, 36, 92, 20);
    learnButton.setBounds(300, 16, 180, 34);
    targetBox.setBounds(488, 21, 108, 24);
    amountKnob.slider.setBounds(606, 11, 44, 44);
    clearButton.setBounds(724, 21, 80, 24);
    colourKnob.slider.setBounds(814, 11, 44, 44);
    outKnob.slider.setBounds(926, 11, 44, 44);
    // The second row: the graph's view on the left; the session's state and
    // the window size at the right (placed with the preset button below).
    analyzerBox.setBounds(display.getX(), barY, 190, barH);
    // The analyzer's own choices sit beside its mode box.
    const int afterAnalyzer = analyzerControls.place(display.getX() + 198, barY, barH);
    // The button starts where the analyzer's controls end, so a change in their width moves it
    // along.
    abButton.setBounds(afterAnalyzer, barY, 128, barH);
    analyzerControls.addTo(main);
    sizeButton.setBounds(display.getRight() - 64, barY, 64, barH);
    for (juce::Component* c : std::initializer_list<juce::Component*>{
             &bypassButton, &compareButton, &learnButton, &targetBox, &amountKnob.slider, &clearButton,
             &colourKnob.slider, &outKnob.slider, &analyzerBox, &abButton, &sizeButton})
        main.addAndMakeVisible(c);

    // An opaque component promises to cover all its pixels. EQEditor::paint fills the margin
    // around main, and Main::paint together with the display covers the rest.
    setOpaque(true);
    setResizable(true, true);
    // The largest size leaves room for the 200 % zoom.
    setResizeLimits(728, 476, 2 * designW, 2 * designH);
    // The fixed ratio is what lets resized() take the scale from the width alone.
    if (auto* c = getConstrainer())
        c->setFixedAspectRatio((double) designW / designH);
    const int zoom = editorprefs::zoomPercent();
    setSize(designW * zoom / 100, designH * zoom / 100);
    main.setTooltip("Clic destro sullo sfondo: dimensione della finestra");
    // Paired with the destructor, which turns the tap off and calls editorClosed.
    proc.tapEnabled.store(true);
    proc.editorOpened();

    // The timer drives tick() at the fallback rate until the first vertical blank arrives, and
    // then drops to the watch rate.
    startTimer(fallbackMs);
    addAndMakeVisible(logo);
    // Runs again now that the logo is a child, so that it is placed and can be raised above main.
    resized();
    logo.toFront(false);

    presetButton = std::make_unique<kessopresets::Button>(processor, "Kesso-Morvane EQ");
    main.addAndMakeVisible(*presetButton);
    // With undo and A/B: everything that is the session's state, side by side.
    presetButton->setBounds(sizeButton.getX() - 10 - 64, barY, 64, barH);
    // Loading a sound from the menu is one step of the history, not a state
    // arriving from the host that clears it.
    presetButton->aroundLoad = [this](const std::function<void()>& load)
    {
        const auto step = proc.history.scope("Carica suono");
        load();
    };

    main.addAndMakeVisible(editBar);
    const int barW = EditBar::preferredWidth(barH);
    editBar.setBounds(presetButton->getX() - 10 - barW, barY, barW, barH);
    editBar.onHistoryMoved = [this] { historyMoved(); };
    editBar.onMessage = [this](const juce::String& text)
    {
        // The text is only stored here with its end time, four seconds ahead on the millisecond
        // counter. tick() passes it to the display while it is live.
        message = text;
        messageUntil = juce::Time::getMillisecondCounterHiRes() + 4000.0;
    };
    analyzerControls.onMessage = editBar.onMessage;
    display.onBackgroundMenu = [this] { showZoomMenu(); };
    display.onStopListening = [this]
    {
        bandPanel.refresh();
        if (abPanel.isVisible())
            abPanel.tick();
    };
    updateSizeButton();
}

EQEditor::~EQEditor()
{
    // The timer stops first, so no timer tick runs while the rest is taken down. Gestures still
    // open are closed before the editor lets go of the processor.
    stopTimer();
    proc.history.endAllGestures();
    proc.tapEnabled.store(false);
    // Listening modes are momentary: nobody is left to switch them off.
    proc.editorClosed();
    // The tooltip window uses the look as well, so it goes before the look does.
    tooltips.reset();
    abPanel.setLookAndFeel(nullptr);
    main.setLookAndFeel(nullptr);
}

void EQEditor::setUpButtons()
{
    abButton.setComponentID("abview");
    abButton.setClickingTogglesState(true);
    abButton.setColour(juce::TextButton::buttonOnColourId, juce::Colour(ui::col::bleed));
    abButton.setTooltip(
        "Mostra i comandi dell'anti-rientro: toglie dal microfono gli altri pezzi della batteria "
        "che ci rientrano");
    abButton.onClick = [this] { showAntiBleed(abButton.getToggleState()); };

    bypassButton.setClickingTogglesState(true);
    bypassButton.setColour(juce::TextButton::buttonOnColourId, juce::Colour(0xffffa94d));
    bypassButton.setTooltip("Spegne tutto l'EQ per confrontare con il suono originale");
    // Bypass is a parameter, so an attachment keeps the button and the value in step both ways.
    // The compare button has no attachment: its click sets the monitoring state, and updateCompare
    // reads that back on each tick.
    bypassAttachment = std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment>(
        proc.apvts, "bypass", bypassButton);

    compareButton.setComponentID("compare");
    compareButton.setClickingTogglesState(true);
    compareButton.setColour(juce::TextButton::buttonOnColourId, juce::Colour(0xffffa94d));
    compareButton.setTooltip(
        utf8("Confronto alla pari: con BYPASS il suono originale viene alzato o abbassato "
             "della differenza di volume misurata (ultimi 3 s), cos\xc3\xac si giudica "
             "l'EQ e non il volume"));
    compareButton.onClick = [this] { proc.monitoring.setCompare(compareButton.getToggleState()); };

    learnButton.setComponentID("learn");
    learnButton.setColour(juce::TextButton::buttonColourId, juce::Colour(0xff12332f));
    learnButton.setColour(juce::TextButton::textColourOffId, juce::Colour(ui::col::accent));
    learnButton.setTooltip(
        utf8("ANALISI: analizza la traccia per qualche secondo e corregge da sola le frequenze che "
             "risuonano o sono in eccesso. Le correzioni diventano bande AUTO (le risonanze "
             "sono dinamiche: tagliano di pi\xc3\xb9 solo quando suonano)."));
    learnButton.onClick = [this] { learnClicked(); };

    clearButton.setTooltip("Toglie tutte le bande create dall'auto-correzione");
    clearButton.onClick = [this] { clearAuto(); };

    sizeButton.setComponentID("size");
    sizeButton.setTooltip("Dimensione della finestra (anche con il clic destro sullo sfondo)");
    // With this and the next line, clicking the button leaves the keyboard focus where it was.
    sizeButton.setMouseClickGrabsKeyboardFocus(false);
    sizeButton.setWantsKeyboardFocus(false);
    sizeButton.onClick = [this] { showZoomMenu(true); };
}

void EQEditor::showAntiBleed(bool show)
{
    abPanel.setVisible(show);
    bandPanel.setVisible(!show);
    // The logo sits in a corner that is free only in the band panel.
    logo.setVisible(!show);
}

void EQEditor::setUpBoxes()
{
    // Item ids start at 1 because a combo box uses 0 for no selection. The state holds the id
    // minus one, so \"Caldo\" is id 3 and is stored as 2.
    targetBox.addItemList({"Bilanciato", "Brillante", "Caldo"}, 1);
    matchChoice.fillBox(targetBox);
    const int target = (int) proc.apvts.state.getProperty(setting::target, 0);
    // A stored value outside the known targets is clamped to the nearest one, and the box is set
    // without running onChange, which would record a step in the history.
    targetBox.setSelectedId(juce::jlimit(0, (int) matchref::targetIndex, target) + 1,
                            juce::dontSendNotification);
    targetBox.onChange = [this]
    {
        // The entry for choosing a file is an action and not a target, so its id must not reach
        // the state. The box is put back first, and the callback brings it up to date later.
        const int id = targetBox.getSelectedId();
        if (id == MatchChoice::chooseId)
        {
            // The box shows what is chosen until a file is: the state's target.
            updateTarget();
            matchChoice.choose(*this,
                               [this](const juce::String& text)
                               {
                                   message = text;
                                   messageUntil = juce::Time::getMillisecondCounterHiRes() + 8000.0;
                                   updateTarget();
                               });
            return;
        }
        const auto step = proc.history.scope("Suono di riferimento");
        proc.apvts.state.setProperty(setting::target, id - 1, nullptr);
    };

    analyzerBox.addItemList({"Analizzatore: prima e dopo", "Analizzatore: dopo", "Analizzatore: spento"}, 1);
    analyzerBox.setSelectedId(1, juce::dontSendNotification);
    // Turns the ids 1, 2 and 3 into the modes 0, 1 and 2 that paintAnalyzer tests: both spectra,
    // the one after, none.
    analyzerBox.onChange = [this] { display.analyzerMode = analyzerBox.getSelectedId() - 1; };
    // The spectrum is drawn on its own scale, not the EQ's level labels.
    analyzerBox.setTooltip(
        utf8("Lo spettro ha una sua scala in dBFS (i segni azzurri a destra), inclinata di "
             "4,5 dB per ottava attorno a 1 kHz: non si legge sulla scala dell'EQ"));
}

void EQEditor::setUpKnob(Knob& k, const juce::String& caption, const juce::String& tip, std::uint32_t fill,
                         const char* paramId)
{
    k.caption = caption;
    k.slider.setTooltip(tip);
    k.slider.setColour(juce::Slider::rotarySliderFillColourId, juce::Colour(fill));
    k.slider.setTextBoxStyle(juce::Slider::NoTextBox, false, 0, 0);
    // The angles run clockwise from twelve o'clock, from 216 to 504 degrees. That is a sweep of
    // 288 degrees with the gap at the bottom, and the knob stops at its ends.
    k.slider.setRotaryParameters(1.2f * (float) keq::pi, 2.8f * (float) keq::pi, true);
    // The old attachment is released before the new one is made; otherwise both would be tied to
    // the slider for a moment.
    k.attachment.reset();
    k.attachment =
        std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment>(proc.apvts, paramId, k.slider);
    // Main::paint draws the caption and value beside the knob, so a change of value has to repaint
    // the top strip and not just the slider.
    k.slider.onValueChange = [this]
    { main.repaint(0, 0, juce::jmin(main.getWidth(), designW), juce::jmin(main.getHeight(), 66)); };
}

void EQEditor::resized()
{
    const float s = (float) getWidth() / (float) designW;
    // At twice the design width the factor is 2, and every child of main grows with it. The logo
    // belongs to the editor itself, so it is placed below in window units.
    main.setTransform(juce::AffineTransform::scale(s, s));
    updateSizeButton();
    if (logo.image.isValid())
    {
        const double w = getWidth(), h = getHeight();
        // The height is a fraction of the window's width, and the width follows from the image's
        // proportions. A plate adds 12% of the height on each side: a logo 50 high gets a margin
        // of 6 and a box 62 high.
        const double H = logo.relH * w;
        const double W = logo.image.getWidth() * H / logo.image.getHeight();
        const double pad = logo.plate ? 0.12 * H : 0.0;
        logo.setBounds(roundEven(logo.relX * w - pad), roundEven(logo.relY * h - pad),
                       roundEven(W + 2.0 * pad), roundEven(H + 2.0 * pad));
        logo.toFront(false);
    }
}

// Takes a zoom chosen by the user and remembers it. A percentage that stepOf does not give back
// for its own width is ignored before anything changes. The window is moved last, when its new
// size is known.
void EQEditor::setZoom(int percent)
{
    if (zoommenu::stepOf(designW * percent / 100, designW) != percent)
        return;
    setSize(designW * percent / 100, designH * percent / 100);
    editorprefs::setZoomPercent(percent);
    updateSizeButton();
    keepWindowOnScreen();
}

void EQEditor::keepWindowOnScreen()
{
    // Only a window of the app's own: a host places the windows it owns.
    auto* window = dynamic_cast<juce::ResizableWindow*>(getTopLevelComponent());
    if (window == nullptr || !window->isOnDesktop())
        return;
    const auto* screen =
        juce::Desktop::getInstance().getDisplays().getDisplayForRect(window->getScreenBounds());
    if (screen == nullptr)
        return;
    // The window's bounds leave out the frame drawn by the system, so that frame is taken off the
    // usable area. Otherwise the title bar could end up beyond the screen's edge.
    auto area = screen->userArea;
    if (auto* peer = window->getPeer())
        if (const auto f = peer->getFrameSizeIfPresent())
            area = f->subtractedFrom(area);
    const auto now = window->getBounds();
    // Moves the window inside the area and shrinks it if it is larger; setBounds is skipped when
    // nothing has changed.
    const auto inside = now.constrainedWithin(area);
    if (inside != now)
        window->setBounds(inside);
}

// Gives the zoom steps that fit the screen the editor is on, or the primary screen while it has no
// window yet. If no screen is found, all the steps are offered.
std::vector<int> EQEditor::zoomsThatFit() const
{
    const auto& displays = juce::Desktop::getInstance().getDisplays();
    const auto* top = getTopLevelComponent();
    const bool onScreen = top != nullptr && top->isOnDesktop();
    const auto* screen =
        onScreen ? displays.getDisplayForRect(top->getScreenBounds()) : displays.getPrimaryDisplay();
    if (screen == nullptr)
        return {std::begin(editorprefs::zoomSteps), std::end(editorprefs::zoomSteps)};
    // What the window adds around the editor: the host's own strips and, for
    // a window of our own, the frame the window manager draws.
    juce::BorderSize<int> frame;
    if (onScreen)
    {
        // Each side is the distance from the editor to the window's edge, not below zero. A window
        // at y 100 with the editor at y 130 adds 30 at the top, and a title bar of 28 from the
        // peer makes it 58.
        const auto outer = top->getScreenBounds(), inner = getScreenBounds();
        frame = {juce::jmax(0, inner.getY() - outer.getY()), juce::jmax(0, inner.getX() - outer.getX()),
                 juce::jmax(0, outer.getBottom() - inner.getBottom()),
                 juce::jmax(0, outer.getRight() - inner.getRight())};
        if (auto* peer = top->getPeer())
            if (const auto f = peer->getFrameSizeIfPresent())
                frame = {frame.getTop() + f->getTop(), frame.getLeft() + f->getLeft(),
                         frame.getBottom() + f->getBottom(), frame.getRight() + f->getRight()};
    }
    // The host scales the editor uniformly, so the mean of the diagonal is
    // its scale (the framework's own getScaleFactor, deprecated, took it so).
    const auto t = getTransform();
    // The lower limit keeps a degenerate transform from passing on a scale of zero.
    const float hostScale = juce::jmax(0.01f, (std::abs(t.mat00) + std::abs(t.mat11)) / 2.0f);
    return zoommenu::fittingSteps(designW, designH, hostScale, frame, screen->userArea);
}

void EQEditor::showZoomMenu(bool underSizeButton)
{
    auto menu = zoommenu::build(getWidth(), designW, zoomsThatFit());
    menu.setLookAndFeel(&look);
    // The menu is asynchronous and the editor may be closed while it is open. The safe pointer
    // then turns null and the choice is dropped. A result of 0 means the menu was dismissed, and
    // other results are percentages.
    juce::Component::SafePointer<EQEditor> safe(this);
    auto options = juce::PopupMenu::Options().withTargetComponent(&main);
    options = underSizeButton ? options.withTargetComponent(&sizeButton) : options.withMousePosition();
    menu.showMenuAsync(options,
                       [safe](int r)
                       {
                           if (safe != nullptr && r > 0)
                               safe->setZoom(r);
                       });
}

// Shows the width as a percentage of the design width, so 1.25 times that width reads \"125 %\".
// It runs on every tick, and the comparison avoids setting the same text again.
void EQEditor::updateSizeButton()
{
    const auto text = juce::String(juce::roundToInt(100.0 * getWidth() / designW)) + " %";
    if (sizeButton.getButtonText() != text)
        sizeButton.setButtonText(text);
}

// Called on each tick, but it acts once, on the first tick where the editor is showing, since the
// right screen is not known earlier.
void EQEditor::fitToScreenOnce()
{
    if (fitChecked || !isShowing())
        return;
    fitChecked = true;
    const auto fit = zoomsThatFit();
    const int now = zoommenu::stepOf(getWidth(), designW);
    // A size that is not one of the steps is left alone, as is a step that fits. Otherwise the
    // last fitting step is used.
    if (now == 0 || fit.empty() || std::find(fit.begin(), fit.end(), now) != fit.end())
        return;
    // Not remembered: on a larger screen the chosen size comes back.
    setSize(designW * fit.back() / 100, designH * fit.back() / 100);
    updateSizeButton();
    keepWindowOnScreen();
}

// Follows each undo or redo, from the keyboard or the edit bar. A selected band that the history
// has switched off is deselected before the panels refresh, so they do not show its controls.
void EQEditor::historyMoved()
{
    // The panel shows what the history put back, not a band that is gone.
    if (display.sel >= 0 && !params.band(display.sel).on)
    {
        display.sel = -1;
        display.selMask = 0;
        if (display.onSelect)
            display.onSelect(-1);
    }
    display.pruneSelection();
    bandPanel.refresh();
    editBar.refresh();
    display.repaint();
}

void EQEditor::hideTooltipUnderMenus()
{
    if (tooltips == nullptr)
        return;
    // A menu or dialog in front: whatever tip was up belongs to what is now covered.
    if (juce::ModalComponentManager::getInstance()->getNumModalComponents() > 0)
        tooltips->hideTip();
}

void EQEditor::Main::mouseDown(const juce::MouseEvent& e)
{
    // Main gets the clicks that land on no child control, so a right click on the empty background
    // opens the zoom menu.
    if (e.mods.isPopupMenu())
        editor.showZoomMenu();
}

// Brings the box and the graph's match curve in line with the state. It runs on every tick, so it
// compares first and writes only what differs, without notification.
void EQEditor::updateTarget()
{
    // An undone choice of the reference sound shows in its box.
    static const juce::Identifier targetId("target");
    const int target =
        juce::jlimit(0, (int) matchref::targetIndex, (int) proc.apvts.state.getProperty(targetId, 0)) + 1;
    if (targetBox.getSelectedId() != target)
        targetBox.setSelectedId(target, juce::dontSendNotification);
    matchChoice.refreshBox(targetBox);

    // "Abbina" draws the correction its reference asks for.
    const auto* r = target == MatchChoice::abbinaId ? matchChoice.reference() : nullptr;
    const auto name = r != nullptr ? matchChoice.referenceName() : juce::String();
    if (display.matchName != name)
        display.matchName = name;
    // The shared empty vector lets correction be a reference in both cases, so the comparison on
    // each tick copies nothing. Without a reference, the graph's curve is emptied.
    static const std::vector<float> none;
    const auto& correction = r != nullptr ? r->target : none;
    if (display.matchTarget != correction)
        display.matchTarget = correction;
}

void EQEditor::clearAuto()
{
    // The scope object must live until the method ends, so that switching off several bands counts
    // as one step.
    const auto step = proc.history.scope("Azzera auto");
    autobands::clearAutoBands(params);
    if (display.sel >= 0 && !params.band(display.sel).on)
    {
        display.sel = -1;
        display.selMask = 0;
        if (display.onSelect)
            display.onSelect(-1);
    }
    display.pruneSelection();
}

void EQEditor::updateAbButton()
{
    // A missing parameter reads as off instead of being dereferenced.
    auto* on = proc.apvts.getRawParameterValue("ab_on");
    const bool abOn = on != nullptr && on->load() > 0.5f;
    const auto text = abOn ? utf8("ANTI-RIENTRO  \xe2\x97\x8f") : juce::String("ANTI-RIENTRO");
    if (abButton.getButtonText() != text)
    {
        abButton.setButtonText(text);
        abButton.repaint();
    }
    // Setting a colour looks its property name up: only when it changes.
    if ((int) abOn != abShownOn)
    {
        abShownOn = (int) abOn;
        abButton.setColour(juce::TextButton::textColourOffId,
                           juce::Colour(abOn ? ui::col::bleed : ui::col::muted));
    }
}

juce::String EQEditor::compareText(float db)
{
    if (!std::isfinite(db))
        db = 0.0f;
    // Rounding comes before the sign is chosen, so 0.04 reads \"0.0 dB\" without a plus. For -0.04
    // the rounding gives negative zero, which the next line replaces to avoid \"-0.0\". A value of
    // 1.26 reads \"+1.3 dB\".
    const float shown = std::round(db * 10.0f) / 10.0f;
    return (shown > 0.0f ? "+" : "") + juce::String(shown == 0.0f ? 0.0f : shown, 1) + " dB";
}

juce::Rectangle<int> EQEditor::compareTextArea() const
{
    const auto b = compareButton.getBounds();
    // The text lies to the left of the button, 54 wide with a gap of 4. Main paints into this area
    // and updateCompare repaints the same one.
    return {b.getX() - 58, b.getY(), 54, b.getHeight()};
}

void EQEditor::updateCompare()
{
    const bool on = proc.monitoring.isComparing();
    compareButton.setToggleState(on, juce::dontSendNotification);
    const auto text = on ? compareText(proc.monitoring.compareDb()) : juce::String();
    if (text != shownCompare)
    {
        shownCompare = text;
        main.repaint(compareTextArea());
    }
}

// The normal clock of the editor. Each blank records that it came, which keeps timerCallback idle,
// and tick() runs when at least stepMs have passed since the last step, however fast the screen
// refreshes.
void EQEditor::onVBlank()
{
    const double now = juce::Time::getMillisecondCounterHiRes();
    lastVBlank = now;
    if (getTimerInterval() != watchMs)
        startTimer(watchMs);
    if (now - lastStep >= stepMs)
    {
        lastStep = now;
        tick();
    }
}

void EQEditor::timerCallback()
{
    const double now = juce::Time::getMillisecondCounterHiRes();
    // Blanks are still arriving, so the timer has nothing to do. Once they have been missing for
    // vblankLostMs, it speeds up to the fallback rate and does the ticking itself until onVBlank
    // slows it again.
    if (now - lastVBlank < vblankLostMs)
        return;
    if (getTimerInterval() != fallbackMs)
        startTimer(fallbackMs);
    lastStep = now;
    tick();
}

void EQEditor::tick()
{
    analyzerControls.refresh();
    const bool spectraMoved = analyzerControls.tick(analyzer, juce::Time::getMillisecondCounterHiRes());
    listenStep();
    // The display keeps its own short message unless the editor has a live one.
    const double now = juce::Time::getMillisecondCounterHiRes();
    // An expired message is passed on as an empty string.
    display.takeEditorMessage(now < messageUntil ? message : juce::String(), now);
    display.pruneSelection();
    bandPanel.refresh();
    if (abPanel.isVisible())
        abPanel.tick();
    updateAbButton();
    updateCompare();
    updateTarget();
    editBar.refresh();
    updateSizeButton();
    fitToScreenOnce();
    hideTooltipUnderMenus();
    // Comes last, so the display judges what has changed after the steps above have updated its
    // selection, message and match curve.
    display.repaintIfChanged(spectraMoved);
}

// The tooltip window exists only while the mouse is over the editor. It is made on the first
// event, waits 600 ms before showing a tip, and mouseExit removes it.
void EQEditor::mouseEnter(const juce::MouseEvent&)
{
    if (tooltips != nullptr)
        return;
    tooltips = std::make_unique<juce::TooltipWindow>(this, 600);
    tooltips->setLookAndFeel(&look);
}

void EQEditor::mouseMove(const juce::MouseEvent& e)
{
    // Makes the window on a move as well, in case it is absent when the pointer is already inside.
    mouseEnter(e);
}

void EQEditor::mouseExit(const juce::MouseEvent& e)
{
    // Leaving one component for another inside the window keeps them.
    if (tooltips == nullptr || e.eventComponent == tooltips.get() ||
        getScreenBounds().contains(e.getScreenPosition()))
        return;
    // Reached when the pointer has really left the editor. An exit from the tooltip window itself
    // returned above, so the window is not deleted in the middle of its own event.
    tooltips->setLookAndFeel(nullptr);
    tooltips.reset();
}

// Handles F for freezing the spectrum, and undo and redo. Returning false for other keys lets them
// travel on to whoever else listens.
bool EQEditor::keyPressed(const juce::KeyPress& key)
{
    const auto mods = key.getModifiers().withoutMouseButtons();
    // Lower case makes the letter compare equal with or without shift, and the modifiers are then
    // matched exactly. Ctrl+Shift+Z is thus a redo and not an undo, and F with a modifier is left
    // alone.
    const auto c = juce::CharacterFunctions::toLowerCase((juce::juce_wchar) key.getKeyCode());
    const auto ctrl = juce::ModifierKeys(juce::ModifierKeys::commandModifier);
    const auto ctrlShift =
        juce::ModifierKeys(juce::ModifierKeys::commandModifier | juce::ModifierKeys::shiftModifier);
    if (c == 'f' && mods == juce::ModifierKeys())
    {
        analyzerControls.setFrozen(!display.frozen);
        display.repaintIfChanged(false);
        return true;
    }
    const bool undo = c == 'z' && mods == ctrl;
    const bool redo = (c == 'z' && mods == ctrlShift) || (c == 'y' && mods == ctrl);
    if (!undo && !redo)
        return false;
    if (undo)
        proc.history.undo();
    else
        proc.history.redo();
    // The shortcut does not go through the edit bar, so the refresh its callback would give is
    // called here.
    historyMoved();
    return true;
}

// Fills just the margin that main does not cover, because main paints its own ground. Leaving
// main's area out saves filling the same pixels twice.
void EQEditor::paint(juce::Graphics& g)
{
    const auto covered = juce::Rectangle<float>(0.0f, 0.0f, (float) designW, (float) designH)
                             .transformedBy(main.getTransform());
    // a pixel's margin inside, for edges between device pixels
    const int x = (int) std::ceil(covered.getX()) + 1, y = (int) std::ceil(covered.getY()) + 1;
    g.excludeClipRegion(
        {x, y, (int) std::floor(covered.getRight()) - 1 - x, (int) std::floor(covered.getBottom()) - 1 - y});
    g.fillAll(juce::Colour(ui::col::ground));
}

void EQEditor::Main::paint(juce::Graphics& g)
{
    {
        // The display paints its own opaque area on top: no ground under it
        // (but a pixel's margin, for edges that fall between device pixels
        // in a scaled window).
        juce::Graphics::ScopedSaveState keep(g);
        // opaqueArea() is in the display's own coordinates, so its position is added to bring the
        // rectangles into main's.
        for (const auto& r : editor.display.opaqueArea())
            g.excludeClipRegion(r.reduced(1) + editor.display.getPosition());
        g.fillAll(juce::Colour(ui::col::ground));
    }
    const auto title = ui::uiFont(ui::readable(g, 21.0f), true);
    g.setFont(title);
    g.setColour(juce::Colour(ui::col::ink));
    g.drawText("KESSO-MORVANE", juce::Rectangle<float>(22.0f, 12.0f, 200.0f, 26.0f),
               juce::Justification::centredLeft, true);
    g.setColour(juce::Colour(ui::col::accent));
    // The title is measured in the font in use, with its trailing space, so \"EQ\" follows it at
    // the right distance when readable() changes the text size.
    const float eqX = 22.0f + (float) juce::roundToInt(title.getStringWidthFloat("KESSO-MORVANE "));
    g.drawText("EQ", juce::Rectangle<float>(eqX, 12.0f, 50.0f, 26.0f), juce::Justification::centredLeft,
               true);

    g.setFont(ui::uiFont(ui::readable(g, 10.5f), false));
    g.setColour(juce::Colour(ui::col::dim));
    // Ends before the compare button, which a small window's larger text would reach.
    g.drawFittedText(juce::String(juce::CharPointer_UTF8("Orvelle  \xc2\xb7  matrice Airwindows")),
                     {22, 38, juce::jlimit(0, 260, editor.compareButton.getX() - 4 - 22), 16},
                     juce::Justification::centredLeft, 1, 0.8f);

    paintCompareText(g);
    // Each limit is the left edge of the next control minus 4, and the last knob has the end of
    // the canvas instead.
    paintKnobText(g, editor.amountKnob, "autoamt", editor.clearButton.getX() - 4);
    paintKnobText(g, editor.colourKnob, "air", editor.outKnob.slider.getX() - 4);
    paintKnobText(g, editor.outKnob, "out", designW - 4);
}

void EQEditor::Main::paintCompareText(juce::Graphics& g) const
{
    if (editor.shownCompare.isEmpty())
        return;
    g.setColour(juce::Colour(0xffffa94d));
    g.setFont(ui::monoFont(ui::readable(g, 11.0f)));
    g.drawText(editor.shownCompare, editor.compareTextArea().toFloat(), juce::Justification::centredRight,
               true);
}

juce::Rectangle<float> EQEditor::Main::knobTextBox(const Knob& k, int rightLimit, bool value)
{
    const auto b = k.slider.getBounds().toFloat();
    const float x = b.getRight() + 4.0f;
    // For a knob ending at 650 with a limit of 720, the text starts at 654 and is 66 wide. The
    // width stops at 80, and becomes 0 if the next control leaves no room.
    const float w = juce::jlimit(0.0f, 80.0f, (float) rightLimit - x);
    return value ? juce::Rectangle<float>(x, b.getY() + 22.0f, w, 16.0f)
                 : juce::Rectangle<float>(x, b.getY() + 6.0f, w, 14.0f);
}

void EQEditor::Main::paintKnobText(juce::Graphics& g, const Knob& k, const char* paramId,
                                   int rightLimit) const
{
    // Fitted rather than cut: a narrow window squeezes the letters a little
    // instead of dropping the unit.
    g.setColour(juce::Colour(ui::col::dim));
    g.setFont(ui::uiFont(ui::readable(g, 9.5f), true));
    g.drawFittedText(k.caption, knobTextBox(k, rightLimit, false).toNearestInt(),
                     juce::Justification::centredLeft, 1, 0.7f);
    // An unknown id leaves the caption without a value. The text comes from the parameter, so its
    // unit and decimals are the parameter's own.
    if (auto* p = editor.proc.apvts.getParameter(paramId))
    {
        g.setColour(juce::Colour(ui::col::ink));
        g.setFont(ui::monoFont(ui::readable(g, 11.5f)));
        g.drawFittedText(p->getCurrentValueAsText(), knobTextBox(k, rightLimit, true).toNearestInt(),
                         juce::Justification::centredLeft, 1, 0.7f);
    }
}
