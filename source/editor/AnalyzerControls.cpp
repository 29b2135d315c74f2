/*
 * Ties the analyzer's view controls to the session state, the display and the analyzer. A click on
 * peaks, readout or sidechain writes a state property and then calls refresh, which reads the
 * state back and moves display and widgets to match, so a state replaced from outside takes the
 * same path. Freezing lives in the display alone and is never stored. On each tick the analyzer
 * eases either the display's own curves or, while frozen, a hidden set that takes over on release.
 */
#include "editor/AnalyzerControls.h"

#include "editor/Look.h"
#include "processor/EQProcessor.h"

const juce::Identifier AnalyzerControls::peaksId{"an_peaks"};
const juce::Identifier AnalyzerControls::readoutId{"an_readout"};
const juce::Identifier AnalyzerControls::sideId{"an_side"};

// Absent or non-finite counts as off. The finite test matters because NaN compares unequal to zero
// and would otherwise switch the curve on.
bool AnalyzerControls::sideIn(const juce::ValueTree& state)
{
    const auto* v = state.getPropertyPointer(sideId);
    if (v == nullptr)
        return false;
    const double d = (double) *v;
    return std::isfinite(d) && d != 0.0;
}

// Accepts only whole numbers from 0 to numHolds - 1, as a number or as text: 2 passes, while 1.5,
// -1 and a boolean give off. The range is checked before the cast, since casting a double that
// does not fit an int is undefined.
int AnalyzerControls::peaksIn(const juce::ValueTree& state)
{
    const auto* v = state.getPropertyPointer(peaksId);
    if (v == nullptr || !(v->isInt() || v->isInt64() || v->isDouble() || v->isString()))
        return PeakHold::off;
    const double d = (double) *v;
    if (!std::isfinite(d) || d != std::floor(d) || d < 0.0 || d >= PeakHold::numHolds)
        return PeakHold::off;
    return (int) d;
}

// Only a finite zero turns the readout off; an absent or non-finite value leaves it on.
bool AnalyzerControls::readoutIn(const juce::ValueTree& state)
{
    const auto* v = state.getPropertyPointer(readoutId);
    if (v == nullptr)
        return true;
    const double d = (double) *v;
    return !(std::isfinite(d) && d == 0.0);
}

AnalyzerControls::AnalyzerControls(EQProcessor& p, EQDisplay& d) : proc(p), display(d)
{
    peakBox.setComponentID("peaks");
    // The items get IDs 1 to 4, so an ID is the hold plus one: picking "Picchi: 3 s", ID 3, stores
    // 2. resetId lies outside that run.
    peakBox.addItemList({"Picchi: spenti", "Picchi: 1 s", "Picchi: 3 s", "Picchi: fissi"}, 1);
    peakBox.addSeparator();
    peakBox.addItem("Azzera i picchi", resetId);
    peakBox.setTooltip(juce::String::fromUTF8(
        "Una linea sottile col massimo di ogni spettro, che resta 1 o 3 secondi (o finch\xc3\xa9 "
        "non la azzeri) e poi scende piano: il colpo di un tamburo dura meno di quanto l'occhio lo legga"));
    peakBox.onChange = [this]
    {
        const int id = peakBox.getSelectedId();
        if (id == resetId)
        {
            resetPeaks();
            // Reset is an action, not a choice, so the box goes back to the hold in force. It does
            // so silently, or onChange would run again.
            peakBox.setSelectedId(display.peaks.hold() + 1, juce::dontSendNotification);
            return;
        }
        if (id >= 1)
            proc.apvts.state.setProperty(peaksId, id - 1, nullptr);
        refresh();
    };

    freezeButton.setComponentID("freeze");
    freezeButton.setClickingTogglesState(true);
    freezeButton.setColour(juce::TextButton::buttonOnColourId, juce::Colour(0xff4dabf7));
    freezeButton.setTooltip("Ferma lo spettro per mettere i nodi su una risonanza (tasto F); "
                            "un altro clic lo fa ripartire");
    // The button has already toggled when onClick runs, so its state is the wanted one.
    freezeButton.onClick = [this] { setFrozen(freezeButton.getToggleState()); };

    readoutButton.setComponentID("readout");
    readoutButton.setClickingTogglesState(true);
    readoutButton.setColour(juce::TextButton::buttonOnColourId, juce::Colour(0xff3b6f9e));
    readoutButton.setTooltip("Sul fondo del grafico: la frequenza sotto il mouse, con la sua nota, "
                             "e il livello dello spettro dopo l'EQ");
    readoutButton.onClick = [this]
    {
        proc.apvts.state.setProperty(readoutId, readoutButton.getToggleState() ? 1 : 0, nullptr);
        refresh();
    };

    sideButton.setComponentID("sidespectrum");
    sideButton.setClickingTogglesState(true);
    sideButton.setColour(juce::TextButton::buttonOnColourId, juce::Colour(0xff8a5a26));
    sideButton.setTooltip(juce::String::fromUTF8(
        "Lo spettro della sidechain, tenue, accanto a quello della traccia: dove i due stanno entro "
        "6 dB l'uno dall'altro c'\xc3\xa8 uno scontro, ombreggiato; un doppio clic l\xc3\xac mette una "
        "campana a -3 dB. Solo con una sidechain collegata"));
    sideButton.onClick = [this]
    {
        proc.apvts.state.setProperty(sideId, sideButton.getToggleState() ? 1 : 0, nullptr);
        refresh();
        // Switched on with nothing to draw, it would look broken: say why.
        if (sideButton.getToggleState() && !proc.hasSidechainInput() && onMessage)
            onMessage(noSidechainText());
    };
    refresh();
}

juce::String AnalyzerControls::noSidechainText()
{
    return "Nessuna sidechain collegata: collegane una nell'host per vederne lo spettro";
}

void AnalyzerControls::addTo(juce::Component& parent)
{
    for (juce::Component* c :
         std::initializer_list<juce::Component*>{&peakBox, &freezeButton, &readoutButton, &sideButton})
        parent.addAndMakeVisible(c);
}

// With x = 0 the controls start at 0, 118, 184 and 260, the last ends at 344, and 352 is returned.
int AnalyzerControls::place(int x, int y, int h)
{
    peakBox.setBounds(x, y, 112, h);
    freezeButton.setBounds(peakBox.getRight() + 6, y, 60, h);
    readoutButton.setBounds(freezeButton.getRight() + 6, y, 70, h);
    sideButton.setBounds(readoutButton.getRight() + 6, y, 84, h);
    return sideButton.getRight() + 8;
}

// Widgets are set without notification, so following the state never writes back to it. The freeze
// button follows the display instead, as freezing is not in the state.
void AnalyzerControls::refresh()
{
    const int hold = peaksIn(proc.apvts.state);
    if (hold != display.peaks.hold())
        display.peaks.setHold(hold);
    if (peakBox.getSelectedId() != hold + 1)
        peakBox.setSelectedId(hold + 1, juce::dontSendNotification);
    const bool readout = readoutIn(proc.apvts.state);
    display.hoverReadout = readout;
    if (readoutButton.getToggleState() != readout)
        readoutButton.setToggleState(readout, juce::dontSendNotification);
    sideWanted = sideIn(proc.apvts.state);
    if (sideButton.getToggleState() != sideWanted)
        sideButton.setToggleState(sideWanted, juce::dontSendNotification);
    if (freezeButton.getToggleState() != display.frozen)
        freezeButton.setToggleState(display.frozen, juce::dontSendNotification);
}

void AnalyzerControls::setFrozen(bool freeze)
{
    // Freezing twice must do nothing: a second copy would overwrite the live curves with the old
    // still picture.
    if (freeze == display.frozen)
        return;
    display.frozen = freeze;
    if (freeze)
    {
        // The easing goes on from the picture as it stands.
        liveBefore = display.spectrumBefore;
        liveAfter = display.spectrumAfter;
        liveSide = display.spectrumSide;
    }
    else if (liveBefore.size() == display.spectrumBefore.size() &&
             liveAfter.size() == display.spectrumAfter.size())
    {
        // Released: what plays now, at once, not a slow slide from the old picture.
        display.spectrumBefore = liveBefore;
        display.spectrumAfter = liveAfter;
        // The side curve is taken over only if one is on show with the same number of columns;
        // otherwise it stays as it is and tick deals with it.
        if (!display.spectrumSide.empty() && liveSide.size() == display.spectrumSide.size())
            display.spectrumSide = liveSide;
    }
    refresh();
}

void AnalyzerControls::resetPeaks()
{
    display.peaks.reset();
    // Changes on every reset, even while frozen, when tick reports no movement.
    ++display.peakResets;
}

bool AnalyzerControls::tick(Analyzer& analyzer, double nowMs)
{
    // Seconds since the last tick, 0 on the first: 1000 ms then 1033 ms gives 0.033. The time is
    // also noted while frozen, so the first tick after a release does not age the peaks by the
    // whole freeze.
    const double dt = lastTickMs < 0.0 ? 0.0 : (nowMs - lastTickMs) / 1000.0;
    lastTickMs = nowMs;
    // Only with a sidechain connected is there a spectrum to draw beside the track's.
    const bool side = sideWanted && proc.hasSidechainInput();
    if (display.frozen)
    {
        // Follows a plot whose column count changed during the freeze; added columns start at -200
        // and ease from there.
        liveBefore.resize(display.spectrumBefore.size(), -200.0f);
        liveAfter.resize(display.spectrumAfter.size(), -200.0f);
        analyzer.tick(liveBefore, liveAfter, display.plot.getWidth(), side ? &liveSide : nullptr);
        // The hidden curves may have moved, but nothing on show did.
        return false;
    }
    if (!side && !display.spectrumSide.empty())
        display.spectrumSide.clear(); // the display's state moves: a whole repaint
    if (side && display.spectrumSide.size() != display.spectrumAfter.size())
        display.spectrumSide.assign(display.spectrumAfter.size(), -200.0f);
    const bool moved = analyzer.tick(display.spectrumBefore, display.spectrumAfter, display.plot.getWidth(),
                                     side ? &display.spectrumSide : nullptr);
    // Runs after the analyzer, so the peaks see this tick's curves. It is a statement of its own
    // because inside the || below it would be skipped whenever a curve moved.
    const bool peaksMoved = display.peaks.update(display.spectrumBefore, display.spectrumAfter, dt);
    return moved || peaksMoved;
}
