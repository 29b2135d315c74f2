/*
 * Turns clicks on five buttons into calls on the processor's edit history and compare slots, then
 * shows the result. Undo, redo and the slot buttons change the processor first, call refresh() to
 * read back what is now possible and live, and then fire onHistoryMoved; the copy button reports
 * through onMessage instead. The bar keeps no copy of that state and does not listen for it, so a
 * change made elsewhere shows only once refresh() is called. IconButton paints the arrows itself,
 * and resized() and preferredWidth() share one set of widths.
 */
#include "editor/EditBar.h"

#include "editor/Look.h"

namespace
{
// The bytes must be marked as UTF-8: a juce::String built from a plain char pointer expects ASCII
// only.
juce::String utf8(const char* s)
{
    return juce::String(juce::CharPointer_UTF8(s));
}

// Used by both preferredWidth() and resized(); a change to the layout in one must be matched in
// the other.
constexpr int arrowW = 26, slotW = 24, copyW = 40, gap = 3, groupGap = 10;
} // namespace

EditBar::EditBar(EQProcessor& p) : proc(p)
{
    undoButton.setButtonText(utf8("\xe2\x86\xb6"));
    redoButton.setButtonText(utf8("\xe2\x86\xb7"));
    // The literal is split because B is a hex digit: unsplit, it would be read as part of the \x92
    // escape.
    copyButton.setButtonText(utf8("A\xe2\x86\x92"
                                  "B"));
    undoButton.setComponentID("undo");
    redoButton.setComponentID("redo");
    aButton.setComponentID("slotA");
    bButton.setComponentID("slotB");
    copyButton.setComponentID("copyAB");
    const juce::String cmd = ui::commandKeyName();
    undoButton.setTooltip("Annulla (" + cmd + "+Z)");
    redoButton.setTooltip("Ripeti (" + cmd + "+Maiusc+Z o " + cmd + "+Y)");
    aButton.setTooltip("Impostazione A: ognuna ha il suo Annulla");
    bButton.setTooltip("Impostazione B: ognuna ha il suo Annulla");
    copyButton.setTooltip("Copia A in B (si annulla con " + cmd + "+Z)");

    // Copied into both click handlers. It looks at onHistoryMoved at click time, so the owner may
    // set that callback after construction.
    const auto moved = [this]
    {
        refresh();
        if (onHistoryMoved)
            onHistoryMoved();
    };
    undoButton.onClick = [this, moved]
    {
        proc.history.undo();
        moved();
    };
    redoButton.onClick = [this, moved]
    {
        proc.history.redo();
        moved();
    };
    aButton.onClick = [this] { selectSlot(0); };
    bButton.onClick = [this] { selectSlot(1); };
    copyButton.onClick = [this]
    {
        {
            // The inner block ends the scope's life before refresh() asks the history whether undo
            // is possible.
            const auto step = proc.history.scope(utf8("A\xe2\x86\x92"
                                                      "B"));
            proc.compareSlots.copyAToB();
        }
        refresh();
        if (onMessage)
            onMessage("A copiata in B");
    };

    for (auto* b : {&aButton, &bButton})
    {
        b->setColour(juce::TextButton::buttonOnColourId, juce::Colour(ui::col::accent).withAlpha(0.35f));
        b->setColour(juce::TextButton::textColourOnId, juce::Colour(ui::col::ink));
    }
    for (juce::TextButton* b :
         std::initializer_list<juce::TextButton*>{&undoButton, &redoButton, &aButton, &bButton, &copyButton})
    {
        // Clicks must leave the keyboard where it was (on the graph, for its keys).
        b->setMouseClickGrabsKeyboardFocus(false);
        b->setWantsKeyboardFocus(false);
        addAndMakeVisible(b);
    }
    refresh();
}

void EditBar::selectSlot(int slot)
{
    // A switch is no step: each setting keeps its own history.
    proc.history.switchSlot(slot);
    refresh();
    if (onHistoryMoved)
        onHistoryMoved();
}

void EditBar::refresh()
{
    undoButton.setEnabled(proc.history.canUndo());
    redoButton.setEnabled(proc.history.canRedo());
    const int live = proc.compareSlots.live();
    // No notification is sent, so lighting a slot cannot run its click handler and switch slots
    // again.
    aButton.setToggleState(live == 0, juce::dontSendNotification);
    bButton.setToggleState(live == 1, juce::dontSendNotification);
}

void EditBar::IconButton::paintButton(juce::Graphics& g, bool highlighted, bool down)
{
    auto& lf = getLookAndFeel();
    lf.drawButtonBackground(g, *this, findColour(buttonColourId), highlighted, down);

    auto c = findColour(getToggleState() ? textColourOnId : textColourOffId);
    if (!isEnabled())
        c = c.withMultipliedAlpha(0.4f);
    g.setColour(c);
    const float w = (float) getWidth(), h = (float) getHeight();
    const float cx = w / 2.0f, cy = h / 2.0f;
    const juce::PathStrokeType stroke(1.6f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);

    if (icon == copy)
    {
        const auto font = ui::uiFont(ui::readable(g, 10.5f), true);
        g.setFont(font);
        const float gapW = 12.0f, aw = font.getStringWidthFloat("A"), bw = font.getStringWidthFloat("B");
        const float x0 = cx - (aw + gapW + bw) / 2.0f;
        g.drawText("A", juce::Rectangle<float>(x0, 0.0f, aw + 1.0f, h), juce::Justification::centredLeft,
                   false);
        g.drawText("B", juce::Rectangle<float>(x0 + aw + gapW, 0.0f, bw + 1.0f, h),
                   juce::Justification::centredLeft, false);
        // The arrow fills the 12-unit gap less 2 on each side, so it is 8 long. Its shaft stops
        // 1.5 short of the tip, inside the head, which keeps the point sharp.
        const float l = x0 + aw + 2.0f, r = x0 + aw + gapW - 2.0f;
        juce::Path line;
        line.startNewSubPath(l, cy);
        line.lineTo(r - 1.5f, cy);
        g.strokePath(line, juce::PathStrokeType(1.3f));
        juce::Path head;
        head.addTriangle(r, cy, r - 3.5f, cy - 2.6f, r - 3.5f, cy + 2.6f);
        g.fillPath(head);
        return;
    }

    // A half turn over the top, its arrowhead at the end pointing down.
    const float radius = juce::jmin(w, h) * 0.24f;
    // The half turn lies wholly above its centre, so the centre is lowered to balance the shape in
    // the button.
    const float ay = cy + radius * 0.45f;
    // Mirrors one drawing for both icons. Angles run clockwise from the top: undo sweeps from the
    // right (+90 degrees) over to about -83 and has its tip on the left; redo is the reverse.
    // Stopping short of 90 ends the stroke by the arrowhead's base.
    const float sign = icon == undo ? 1.0f : -1.0f;
    juce::Path arc;
    arc.addCentredArc(cx, ay, radius, radius, 0.0f, sign * juce::MathConstants<float>::halfPi,
                      -sign * juce::MathConstants<float>::halfPi * 0.92f, true);
    g.strokePath(arc, stroke);
    const float tipX = cx - sign * radius;
    juce::Path head;
    head.addTriangle(tipX - 3.2f, ay - 0.5f, tipX + 3.2f, ay - 0.5f, tipX, ay + 3.8f);
    g.fillPath(head);
}

int EditBar::preferredWidth(int)
{
    // 52 + 3 + 10 + 48 + 40 + 6 = 159, which is where resized() ends the copy button (119 + 40).
    return 2 * arrowW + gap + groupGap + 2 * slotW + copyW + 2 * gap;
}

void EditBar::resized()
{
    const int h = getHeight();
    int x = 0;
    undoButton.setBounds(x, 0, arrowW, h);
    x += arrowW + gap;
    redoButton.setBounds(x, 0, arrowW, h);
    x += arrowW + groupGap;
    aButton.setBounds(x, 0, slotW, h);
    x += slotW + gap;
    bButton.setBounds(x, 0, slotW, h);
    x += slotW + gap;
    copyButton.setBounds(x, 0, copyW, h);
}
