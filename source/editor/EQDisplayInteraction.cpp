#include "dsp/BandDesign.h"
#include "editor/EQDisplay.h"

#include "analysis/Notes.h"

#include <cmath>

namespace
{
constexpr float fineFactor = 0.15f;
constexpr float ranges[] = {6.0f, 12.0f, 18.0f, 30.0f};

bool has(std::uint32_t mask, int k)
{
    return ((mask >> k) & 1u) != 0;
}

bool noModifiers(const juce::ModifierKeys& m)
{
    return !(m.isShiftDown() || m.isCtrlDown() || m.isAltDown() || m.isCommandDown());
}

double nowMs()
{
    return juce::Time::getMillisecondCounterHiRes();
}
} // namespace

float EQDisplay::wheelAcc = 0.0f;

void EQDisplay::clearSelection()
{
    sel = -1;
    selMask = 0;
    notifySelect();
}

void EQDisplay::selectOnly(int k)
{
    sel = k;
    selMask = 1u << k;
    notifySelect();
}

void EQDisplay::deleteBand(int k)
{
    const auto step = proc.history.scope("Elimina banda");
    // Switching a band off is how it is deleted; it also stops being an AUTO band so the
    // next analysis does not count it as its own.
    params.set(k, keq::BandParam::on, 0.0f);
    params.set(k, keq::BandParam::isAuto, 0.0f);
    clearSelection();
}

void EQDisplay::toggle(int k)
{
    if (k < 0 || k >= keq::numBands || !params.band(k).on)
        return;
    selMask ^= 1u << k;
    if (has(selMask, k))
        sel = k;
    else if (sel == k)
        choosePrimary();
    notifySelect();
    repaint();
}

void EQDisplay::selectAll()
{
    std::uint32_t all = 0;
    for (int k = 0; k < keq::numBands; ++k)
        if (params.band(k).on)
            all |= 1u << k;
    selMask = all;
    if (all != 0 && (sel < 0 || !has(all, sel)))
        choosePrimary();
    notifySelect();
    repaint();
}

void EQDisplay::deleteSelected()
{
    const auto step = proc.history.scope("Elimina bande");
    for (int k = 0; k < keq::numBands; ++k)
        if (has(selMask, k))
        {
            params.set(k, keq::BandParam::on, 0.0f);
            params.set(k, keq::BandParam::isAuto, 0.0f);
        }
    clearSelection();
    repaint();
}

void EQDisplay::pruneSelection()
{
    // sel survives so the band panel can still switch its band back on.
    for (int k = 0; k < keq::numBands; ++k)
        if (k != sel && !params.band(k).on)
            selMask &= ~(1u << k);
}

void EQDisplay::startLasso(juce::Point<float> p)
{
    lassoActive = true;
    lassoBaseMask = selMask;
    lassoRect = {p, p};
    repaint();
}

EQDisplay::~EQDisplay()
{
    endDrag();
}

void EQDisplay::startDrag(int h, std::uint32_t bands, juce::Point<float> p, bool fine)
{
    endDrag(); // a drag whose mouse-up never came must not leave gestures open
    dragBand = h;
    dragMask = bands;
    dragStart = p;
    dragAnchor = p;
    dragLast = p;
    dragBase = {};
    dragFine = fine;
    for (int k = 0; k < keq::numBands; ++k)
    {
        if (!has(bands, k))
            continue;
        const auto b = params.band(k);
        dragStartFreq[k] = b.freq;
        dragStartGain[k] = displayGain(b);
        freqDrag[(size_t) k].begin(proc.apvts.getParameter(keq::bandParamId(k, keq::BandParam::freq)));
        if (!keq::isCut(b.type))
            gainDrag[(size_t) k].begin(proc.apvts.getParameter(keq::bandParamId(k, keq::BandParam::gain)));
    }
}

void EQDisplay::endDrag()
{
    if (dragBand < 0)
        return;
    hearWhileDragging(false);
    for (int k = 0; k < keq::numBands; ++k)
    {
        freqDrag[(size_t) k].end();
        gainDrag[(size_t) k].end();
    }
    dragBand = -1;
    dragMask = 0;
}

void EQDisplay::mouseDown(const juce::MouseEvent& e)
{
    const auto p = e.position;
    if (scaleArea.contains(p))
    {
        float next = ranges[0];
        for (size_t i = 0; i < std::size(ranges); ++i)
            if (std::abs(dbRange - ranges[i]) < 0.01f)
                next = ranges[(i + 1) % std::size(ranges)];
        dbRange = next;
        repaint();
        return;
    }

    grabKeyboardFocus();
    trackHover(p, false);
    const int h = hit(p);
    const auto& m = e.mods;

    // The listening badge says what is heard instead of the mix; a click on it
    // goes back to the mix.
    if (h < 0 && monitorBadgeBox(makeFrame()).contains(p) && !m.isPopupMenu())
    {
        stopListening();
        return;
    }
    // A right-click on the graph's background, away from every node: the
    // window sizes, as on the editor's own background.
    if (h < 0 && m.isPopupMenu() && !m.isCommandDown())
    {
        if (onBackgroundMenu)
            onBackgroundMenu();
        return;
    }

    // The middle button deletes a node: Alt-click is often the window manager's.
    if (m.isMiddleButtonDown())
    {
        if (h >= 0)
        {
            deleteBand(h);
            repaint();
        }
        return;
    }

    if (m.isCommandDown())
    {
        if (h >= 0)
            toggle(h);
        else
            startLasso(p);
        return;
    }
    if (h < 0)
    {
        if (!m.isShiftDown())
            clearSelection();
        startLasso(p);
        return;
    }

    const bool inGroup = has(selMask, h) && juce::countNumberOfBits(selMask) >= 2;
    if (m.isPopupMenu())
    {
        if (!inGroup)
            selectOnly(h);
        repaint();
        showMenu(h);
        return;
    }
    if (m.isAltDown())
    {
        deleteBand(h);
        repaint();
        return;
    }
    if (inGroup)
    {
        sel = h;
        notifySelect();
        // Only bands that are on move: a switched-off sel may still sit in the mask.
        std::uint32_t group = 0;
        for (int k = 0; k < keq::numBands; ++k)
            if (has(selMask, k) && params.band(k).on)
                group |= 1u << k;
        startDrag(h, group, p, m.isShiftDown());
    }
    else
    {
        selectOnly(h);
        startDrag(h, 1u << h, p, m.isShiftDown());
    }
    repaint();
}

void EQDisplay::mouseDrag(const juce::MouseEvent& e)
{
    const auto p = e.position;
    if (lassoActive)
    {
        lassoRect = juce::Rectangle<float>(e.mouseDownPosition, p);
        std::uint32_t next = lassoBaseMask;
        for (int k = 0; k < keq::numBands; ++k)
        {
            const auto b = params.band(k);
            if (b.on && lassoRect.contains(nodePos(k, b)))
                next |= 1u << k;
        }
        if (next != selMask)
        {
            selMask = next;
            if (sel < 0 || !has(selMask, sel))
            {
                choosePrimary();
                notifySelect();
            }
        }
        // the editor's next tick repaints: once per tick, not per mouse event
        return;
    }
    if (dragBand < 0)
        return;

    hearWhileDragging(e.mods.isCommandDown());

    // Pressing or releasing Shift mid-drag rescales only the motion from then on, so the
    // nodes do not jump.
    const bool fine = e.mods.isShiftDown();
    if (fine != dragFine)
    {
        dragBase += (dragLast - dragAnchor) * (dragFine ? fineFactor : 1.0f);
        dragAnchor = dragLast;
        dragFine = fine;
    }
    const auto d = dragBase + (p - dragAnchor) * (fine ? fineFactor : 1.0f);
    dragLast = p;
    const float amount = params.autoAmt();

    for (int k = 0; k < keq::numBands; ++k)
    {
        if (!has(dragMask, k))
            continue;
        const double f = juce::jlimit(20.0, 20000.0, freqForX(xForFreq(dragStartFreq[k]) + d.x));
        freqDrag[(size_t) k].set((float) f);

        if (!gainDrag[(size_t) k].open())
            continue;
        double g = juce::jlimit(-24.0, 24.0, dbForY(yForDb(dragStartGain[k]) + d.y));
        if (params.band(k).isAuto)
        {
            // The stored gain is scaled back so the node stays under the mouse; at an
            // amount near 0 the band has no visible gain to move.
            if (amount <= 0.01f)
                continue;
            g = juce::jlimit(-24.0, 24.0, g / amount);
        }
        gainDrag[(size_t) k].set((float) g);
    }
}

void EQDisplay::hearWhileDragging(bool hear)
{
    if (dragBand < 0 || hear == dragHearing)
        return;
    if (hear)
    {
        // A band already heard through its panel stays heard after the drag.
        if (proc.monitoring.auditionedBand() == dragBand)
            return;
        proc.monitoring.auditionBand(dragBand, true);
    }
    else
        proc.monitoring.auditionBand(dragBand, false);
    dragHearing = hear;
    repaint();
}

void EQDisplay::modifierKeysChanged(const juce::ModifierKeys& mods)
{
    hearWhileDragging(mods.isCommandDown());
}

void EQDisplay::mouseUp(const juce::MouseEvent&)
{
    if (lassoActive)
    {
        lassoActive = false;
        repaint();
    }
    else if (dragBand >= 0)
    {
        endDrag();
        repaint();
    }
}

void EQDisplay::mouseMove(const juce::MouseEvent& e)
{
    const int h = hit(e.position);
    if (h != hover)
    {
        hover = h;
        repaint();
    }
    trackHover(e.position, h < 0);
    const bool clickable =
        scaleArea.contains(e.position) || monitorBadgeBox(makeFrame()).contains(e.position);
    setMouseCursor(h >= 0      ? juce::MouseCursor::DraggingHandCursor
                   : clickable ? juce::MouseCursor::PointingHandCursor
                               : juce::MouseCursor::NormalCursor);
}

void EQDisplay::mouseExit(const juce::MouseEvent& e)
{
    trackHover(e.position, false);
    if (hover >= 0)
    {
        hover = -1;
        repaint();
    }
}

void EQDisplay::mouseDoubleClick(const juce::MouseEvent& e)
{
    const auto p = e.position;
    if (!plot.contains(p))
        return;

    if (const int h = hit(p); h >= 0)
    {
        deleteBand(h);
        return;
    }

    const int k = params.firstFree();
    if (k < 0)
    {
        message = "Tutte le 8 bande sono in uso";
        messageUntil = nowMs() + ownMessageMs;
        repaint();
        return;
    }

    const auto step = proc.history.scope("Aggiungi banda");
    double f = juce::jlimit(20.0, 20000.0, freqForX(p.x));
    // In a shaded fight with the sidechain: a gentle cut ready on this track,
    // at the named frequency when it is that fight.
    const int column = (int) std::floor(p.x - plot.getX() + 0.5f);
    const bool inFight = column >= 0 && fightAt((size_t) column);
    if (inFight)
        if (const auto fight = strongestFight(); fight.valid && column >= fight.first && column <= fight.last)
            f = juce::jlimit(20.0, 20000.0, fight.freq);
    const int type = inFight       ? keq::bandType::bell
                     : f < 30.0    ? keq::bandType::lowCut
                     : f > 16000.0 ? keq::bandType::highCut
                                   : keq::bandType::bell;
    const double gain = inFight                       ? -3.0
                        : type == keq::bandType::bell ? juce::jlimit(-24.0, 24.0, dbForY(p.y))
                                                      : 0.0;
    params.set(k, keq::BandParam::type, (float) type);
    params.set(k, keq::BandParam::freq, (float) f);
    params.set(k, keq::BandParam::gain, (float) gain);
    params.set(k, keq::BandParam::q, 1.0f);
    params.set(k, keq::BandParam::slope, 1.0f);
    params.set(k, keq::BandParam::shape, 1.0f);
    params.set(k, keq::BandParam::dyn, 0.0f);
    params.set(k, keq::BandParam::sat, 0.0f);
    params.set(k, keq::BandParam::isAuto, 0.0f);
    params.set(k, keq::BandParam::on, 1.0f);

    // A band was free after all, so "all bands in use" no longer holds.
    if (messageUntil > 0.0)
    {
        message = {};
        messageUntil = 0.0;
    }
    selectOnly(k);
    repaint();
}

void EQDisplay::mouseWheelMove(const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    const int k = hover >= 0 ? hover : sel;
    if (k < 0 || k >= keq::numBands || !std::isfinite(wheel.deltaY))
        return;
    const auto b = params.band(k);
    if (!b.on)
        return;

    // Notches in quick succession over one node are one step of the history.
    const auto step = proc.history.scope("Rotella", "node-wheel:" + juce::String(k));
    const float delta = wheel.deltaY * (e.mods.isShiftDown() ? fineFactor : 1.0f);
    if (keq::isCut(b.type))
    {
        wheelAcc += delta;
        if (std::abs(wheelAcc) > 0.25f)
        {
            const int slope = juce::jlimit(0, 2, b.slope + (wheelAcc > 0.0f ? 1 : -1));
            params.set(k, keq::BandParam::slope, (float) slope);
            wheelAcc = 0.0f;
        }
    }
    else
    {
        params.set(k, keq::BandParam::q, juce::jlimit(0.1f, 18.0f, b.q * std::exp(1.6f * delta)));
    }
    repaint();
}

bool EQDisplay::keyPressed(const juce::KeyPress& key)
{
    const auto mods = key.getModifiers();
    const int code = key.getKeyCode();

    if ((code == juce::KeyPress::backspaceKey || code == juce::KeyPress::deleteKey) && noModifiers(mods))
    {
        // Not consumed when there is nothing to delete, so the host or the editor can use it.
        if (selMask == 0)
            return false;
        deleteSelected();
        return true;
    }

    const bool isA = juce::CharacterFunctions::toLowerCase((juce::juce_wchar) code) == 'a' ||
                     juce::CharacterFunctions::toLowerCase(key.getTextCharacter()) == 'a';
    if (isA && mods.withoutMouseButtons().getRawFlags() == juce::ModifierKeys::commandModifier)
    {
        selectAll();
        return true;
    }

    if (code == juce::KeyPress::escapeKey && noModifiers(mods))
    {
        clearSelection();
        repaint();
        return true;
    }
    return nudge(key);
}

bool EQDisplay::nudge(const juce::KeyPress& key)
{
    const auto mods = key.getModifiers().withoutMouseButtons();
    if (!(noModifiers(mods) || mods == juce::ModifierKeys(juce::ModifierKeys::shiftModifier)))
        return false;
    const bool fine = mods.isShiftDown();
    const int code = key.getKeyCode();
    const double octaves = fine ? 1.0 / 96.0 : 1.0 / 24.0;
    const float db = fine ? 0.1f : 0.5f;
    double freqRatio = 1.0, qRatio = 1.0;
    float gainStep = 0.0f;
    if (code == juce::KeyPress::leftKey)
        freqRatio = std::exp2(-octaves);
    else if (code == juce::KeyPress::rightKey)
        freqRatio = std::exp2(octaves);
    else if (code == juce::KeyPress::upKey)
        gainStep = db;
    else if (code == juce::KeyPress::downKey)
        gainStep = -db;
    // With Shift a quarter of the plain step, as for the frequency.
    else if (code == juce::KeyPress::pageUpKey)
        qRatio = std::pow(1.1, fine ? 0.25 : 1.0);
    else if (code == juce::KeyPress::pageDownKey)
        qRatio = 1.0 / std::pow(1.1, fine ? 0.25 : 1.0);
    else
        return false;

    std::uint32_t bands = 0;
    for (int k = 0; k < keq::numBands; ++k)
        if (has(selMask, k) && params.band(k).on)
            bands |= 1u << k;
    // Nothing selected: the keys stay free for the host.
    if (bands == 0)
        return false;

    // A run of presses (or a held key) is one step.
    const auto step = proc.history.scope("Sposta", "nudge:" + juce::String((int) bands));
    for (int k = 0; k < keq::numBands; ++k)
    {
        if (!has(bands, k))
            continue;
        const auto b = params.band(k);
        if (freqRatio != 1.0)
            params.set(k, keq::BandParam::freq, (float) juce::jlimit(20.0, 20000.0, b.freq * freqRatio));
        if (keq::isCut(b.type))
            continue;
        if (gainStep != 0.0f)
            params.set(k, keq::BandParam::gain, juce::jlimit(-24.0f, 24.0f, b.gain + gainStep));
        if (qRatio != 1.0)
            params.set(k, keq::BandParam::q, (float) juce::jlimit(0.1, 18.0, b.q * qRatio));
    }
    repaint();
    return true;
}

void EQDisplay::takeEditorMessage(const juce::String& text, double now)
{
    if (text.isNotEmpty())
    {
        message = text;
        messageUntil = 0.0; // the editor's newer message replaces the display's own
    }
    else if (!(now < messageUntil))
    {
        message = {};
        messageUntil = 0.0;
    }
}
