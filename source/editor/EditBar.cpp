#include "editor/EditBar.h"

#include "editor/Look.h"

namespace
{
juce::String utf8(const char* s)
{
    return juce::String(juce::CharPointer_UTF8(s));
}

constexpr int arrowW = 26, slotW = 24, copyW = 40, gap = 3, groupGap = 10;
} // namespace

EditBar::EditBar(EQProcessor& p) : proc(p)
{
    undoButton.setButtonText(utf8("\xe2\x86\xb6"));
    redoButton.setButtonText(utf8("\xe2\x86\xb7"));
    copyButton.setButtonText(utf8("A\xe2\x86\x92"
                                  "B"));
    undoButton.setComponentID("undo");
    redoButton.setComponentID("redo");
    aButton.setComponentID("slotA");
    bButton.setComponentID("slotB");
    copyButton.setComponentID("copyAB");
    undoButton.setTooltip("Annulla");
    redoButton.setTooltip("Ripeti");
    aButton.setTooltip("Impostazione A");
    bButton.setTooltip("Impostazione B");
    copyButton.setTooltip("Copia A in B");

    undoButton.onClick = [this]
    {
        proc.history.undo();
        refresh();
    };
    redoButton.onClick = [this]
    {
        proc.history.redo();
        refresh();
    };
    aButton.onClick = [this] { selectSlot(0); };
    bButton.onClick = [this] { selectSlot(1); };
    copyButton.onClick = [this]
    {
        {
            const auto step = proc.history.scope("Copia A in B");
            proc.abSlots.copyAToB();
        }
        refresh();
    };

    for (auto* b : {&aButton, &bButton})
        b->setColour(juce::TextButton::buttonOnColourId, juce::Colour(ui::col::accent).withAlpha(0.35f));
    for (auto* b : {&undoButton, &redoButton, &aButton, &bButton, &copyButton})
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
    {
        const auto step = proc.history.scope(slot == 0 ? "A" : "B");
        proc.abSlots.select(slot);
    }
    refresh();
}

void EditBar::refresh()
{
    undoButton.setEnabled(proc.history.canUndo());
    redoButton.setEnabled(proc.history.canRedo());
    const int live = proc.abSlots.live();
    aButton.setToggleState(live == 0, juce::dontSendNotification);
    bButton.setToggleState(live == 1, juce::dontSendNotification);
}

int EditBar::preferredWidth(int)
{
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
