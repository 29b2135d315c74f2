// The node's context menu: what it offers for a band (or a selected group)
// and what each answer does.
#include "dsp/BandDesign.h"
#include "editor/EQDisplay.h"

#include "analysis/Notes.h"

#include <cmath>

namespace
{
// Tests bit k of a band mask. k must be 0 to 31, because shifting by a negative count or by the
// full width is undefined. With a mask of 5, k = 2 gives 5 >> 2 = 1, so true.
bool has(std::uint32_t mask, int k)
{
    return ((mask >> k) & 1u) != 0;
}
} // namespace

// The item ids are a contract with applyMenuResult. Low ids are actions, and every list of choices
// starts at its own hundred, so id minus base is the value stored in the parameter. An id changed
// here must change there too.
juce::PopupMenu EQDisplay::buildMenu(int h, const keq::Band& b) const
{
    juce::PopupMenu menu;
    menu.addSectionHeader("Banda " + juce::String(h + 1));

    juce::PopupMenu types;
    // The count is fixed, and so is the range 100 to 104 that applyMenuResult accepts; the two
    // must grow together.
    for (int t = 0; t < 5; ++t)
        types.addItem(100 + t, keq::typeChoices()[t], true, b.type == t);
    menu.addSubMenu("Tipo", types);

    // Both submenus carry the same title but write different parameters: shape for a bell, slope
    // for a cut. The remaining types get neither.
    if (b.type == keq::bandType::bell)
    {
        juce::PopupMenu shapes;
        const char* const names[] = {"Airwindows (colore originale)", "12 dB/ottava", "24 dB/ottava",
                                     "48 dB/ottava"};
        for (int s = 0; s < 4; ++s)
            shapes.addItem(300 + s, names[s], true, b.shape == s);
        menu.addSubMenu("Pendenza", shapes);
    }
    else if (keq::isCut(b.type))
    {
        juce::PopupMenu slopes;
        const char* const names[] = {"12 dB/ottava", "24 dB/ottava", "48 dB/ottava"};
        for (int s = 0; s < 3; ++s)
            slopes.addItem(200 + s, names[s], true, b.slope == s);
        menu.addSubMenu("Pendenza", slopes);
    }

    juce::PopupMenu chans;
    for (int c = 0; c < keq::channels::count; ++c)
        chans.addItem(400 + c, keq::chanChoices()[c], true, b.chan == c);
    menu.addSubMenu("Canali", chans);

    // Cuts are offered no dynamics, trigger or saturation.
    if (!keq::isCut(b.type))
    {
        menu.addItem(1, "Dinamica", true, b.dyn);
        // what moves a dynamic band; nothing to choose for a static one
        juce::PopupMenu triggers;
        for (int t = 0; t < keq::trigger::count; ++t)
            triggers.addItem(500 + t, keq::trigChoices()[t], b.dyn, b.trig == t);
        menu.addSubMenu("Innesco", triggers, b.dyn);
        menu.addItem(2, "Saturazione", true, b.sat);
    }
    if (b.isAuto)
        menu.addItem(3, "Rendi manuale");
    menu.addItem(7, "SOLO (solo questa banda)", true, proc.monitoring.auditionedBand() == h);
    menu.addItem(8, "Accorda alla nota");
    menu.addSeparator();

    // The group entry needs the clicked node to be in the group. h is range-checked before has()
    // shifts by it. The number shown counts the same mask that deleteSelected walks.
    const int n = juce::countNumberOfBits(selMask);
    if (h >= 0 && h < keq::numBands && has(selMask, h) && n >= 2)
        menu.addItem(5, "Elimina le " + juce::String(n) + " bande selezionate");
    menu.addItem(4, "Elimina banda");
    menu.addItem(6, "Seleziona tutte le bande");
    return menu;
}

// b is the band as it was when the menu opened, so toggles and the manual conversion work from the
// state the ticks showed, even if the parameters have moved since.
void EQDisplay::applyMenuResult(int result, int h, const keq::Band& b)
{
    if (h < 0 || h >= keq::numBands)
        return;
    // Stays alive until the return, so the several writes of one answer fall inside one scope.
    const auto step = proc.history.scope("Menu banda");
    switch (result)
    {
        case 1:
            params.set(h, keq::BandParam::dyn, b.dyn ? 0.0f : 1.0f);
            break;
        case 2:
            params.set(h, keq::BandParam::sat, b.sat ? 0.0f : 1.0f);
            break;
        case 3:
            // The AUTO weight is baked in, so the band keeps its sound and the next
            // analysis no longer replaces it.
            params.set(h, keq::BandParam::gain, params.autoAmt() * b.gain);
            // With an amount of 0.5, a gain of -6 dB is stored as -3 and a range of 4 as 2.
            params.set(h, keq::BandParam::range, params.autoAmt() * b.range);
            params.set(h, keq::BandParam::isAuto, 0.0f);
            break;
        case 4:
            deleteBand(h);
            break;
        case 5:
            deleteSelected();
            break;
        case 6:
            selectAll();
            break;
        case 7:
            // Compares with the live audition state rather than with b, so choosing the entry for
            // the band being heard turns it off.
            proc.monitoring.auditionBand(h, proc.monitoring.auditionedBand() != h);
            break;
        case 8:
            params.set(h, keq::BandParam::freq, (float) keq::snapToNote(b.freq, 20.0, 20000.0));
            break;
        default:
            // The ranges do not overlap, so at most one branch writes. An id outside them all
            // leaves without a repaint.
            if (result >= 100 && result <= 104)
                params.set(h, keq::BandParam::type, (float) (result - 100));
            else if (result >= 200 && result <= 202)
                params.set(h, keq::BandParam::slope, (float) (result - 200));
            else if (result >= 300 && result <= 303)
                params.set(h, keq::BandParam::shape, (float) (result - 300));
            else if (result >= 400 && result < 400 + keq::channels::count)
                params.set(h, keq::BandParam::chan, (float) (result - 400));
            else if (result >= 500 && result < 500 + keq::trigger::count)
                params.set(h, keq::BandParam::trig, (float) (result - 500));
            else
                return;
    }
    repaint();
}

void EQDisplay::showMenu(int h)
{
    const auto b = params.band(h);
    auto menu = buildMenu(h, b);
    // A menu on the desktop has no parent to inherit the look from.
    menu.setLookAndFeel(&getLookAndFeel());
    // The menu outlives this call; the display may be gone when it answers.
    juce::Component::SafePointer<EQDisplay> safe(this);
    // h and b are captured by value because the answer can come after showMenu has returned.
    auto done = [safe, h, b](int result)
    {
        // JUCE reports 0 when the menu is dismissed without a choice.
        if (result != 0 && safe != nullptr)
            safe->applyMenuResult(result, h, b);
    };
    // When set, presentMenu takes over the showing and receives the same callback. done is moved
    // from in either branch, so it cannot be used below.
    if (presentMenu)
        presentMenu(menu, std::move(done));
    else
        menu.showMenuAsync(juce::PopupMenu::Options().withTargetComponent(this).withMousePosition(),
                           std::move(done));
}
