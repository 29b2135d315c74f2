/*
 * Adjusts the framework slider's mouse handling before passing events on. A drag is replayed from
 * a virtual pointer that mouseDown() sets and mouseDrag() moves, scaled down while Shift is held.
 * Wheel turns are scaled the same way and run inside a history scope found through the parent
 * editor.
 */
#include "editor/KnobSlider.h"

#include "editor/Look.h"
#include "processor/EQProcessor.h"

namespace
{
// Null while the knob is outside an editor, or when that editor's processor is not an EQProcessor.
EditHistory* historyOf(juce::Component& c)
{
    if (auto* editor = c.findParentComponentOfClass<juce::AudioProcessorEditor>())
        if (auto* proc = dynamic_cast<EQProcessor*>(editor->getAudioProcessor()))
            return &proc->history;
    return nullptr;
}
} // namespace

KnobSlider::KnobSlider() : juce::Slider(RotaryHorizontalVerticalDrag, TextBoxBelow)
{
}

void KnobSlider::mouseDown(const juce::MouseEvent& e)
{
    dragPos = lastMouse = e.position;
    // Ctrl+click as a single-click reset; Alt-click (the framework's own) is
    // often taken by the window manager on Linux.
    if (e.mods.isLeftButtonDown() &&
        e.mods.withoutMouseButtons() == juce::ModifierKeys(juce::ModifierKeys::ctrlModifier) &&
        isDoubleClickReturnEnabled())
    {
        // Reuses the double-click reset. Returning before the base mouseDown() keeps the click
        // from starting a drag.
        if (isEnabled())
            juce::Slider::mouseDoubleClick(e);
        return;
    }
    juce::Slider::mouseDown(e);
    // Looked up after the base mouseDown(), which may have just created the bubble.
    if (auto* bubble = getCurrentPopupDisplay())
    {
        bubble->setColour(juce::BubbleComponent::backgroundColourId,
                          juce::Colour(ui::col::panel).withAlpha(0.96f));
        bubble->setColour(juce::BubbleComponent::outlineColourId, juce::Colour(ui::col::edge).brighter(0.3f));
    }
}

void KnobSlider::mouseDrag(const juce::MouseEvent& e)
{
    const float k = e.mods.isShiftDown() ? fineFactor : 1.0f;
    // Only the movement since the last event is scaled: 20 pixels with Shift count as 3.
    dragPos += (e.position - lastMouse) * k;
    lastMouse = e.position;
    juce::Slider::mouseDrag(e.withNewPosition(dragPos));
}

void KnobSlider::mouseWheelMove(const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    auto w = wheel;
    if (e.mods.isShiftDown())
    {
        w.deltaX *= fineFactor;
        w.deltaY *= fineFactor;
    }
    auto* history = historyOf(*this);
    // The key holds this knob's address, so notches on different knobs never share one. The scope
    // must outlive the base call below, where the value changes.
    const auto step =
        history != nullptr
            ? history->scope("Rotella",
                             "knob-wheel:" + juce::String::toHexString((juce::pointer_sized_int) this))
            : EditHistory::Scope();
    juce::Slider::mouseWheelMove(e, w);
}

void KnobSlider::parentHierarchyChanged()
{
    juce::Slider::parentHierarchyChanged();
    // Drawn inside the parent so it scales with the editor and never needs a
    // window of its own.
    setPopupDisplayEnabled(true, false, getParentComponent());
}
