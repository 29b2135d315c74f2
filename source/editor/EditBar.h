#pragma once

#include "processor/EQProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>

// The header's undo/redo and A/B buttons, laid out as one group: ↶ ↷, then
// A B A→B. The editor places the group; the buttons' places inside it are here.
class EditBar : public juce::Component
{
  public:
    explicit EditBar(EQProcessor&);

    // Enabling and the lit slot, from the processor's history and slots.
    void refresh();
    void resized() override;

    // The width the group wants at the given height.
    static int preferredWidth(int height);

    // Told after an undo or redo from the buttons (the editor brings its
    // panels in line), and of a short message to show ("A copiata in B").
    std::function<void()> onHistoryMoved;
    std::function<void(const juce::String&)> onMessage;

    // The arrows are drawn as shapes: few interface faces have their glyphs.
    // The button texts stay "↶", "↷" and "A→B" for whoever reads them.
    class IconButton : public juce::TextButton
    {
      public:
        enum Icon
        {
            undo,
            redo,
            copy
        };
        explicit IconButton(Icon i) : icon(i) {}
        void paintButton(juce::Graphics&, bool highlighted, bool down) override;

      private:
        Icon icon;
    };

    IconButton undoButton{IconButton::undo}, redoButton{IconButton::redo};
    juce::TextButton aButton{"A"}, bButton{"B"};
    IconButton copyButton{IconButton::copy};

  private:
    void selectSlot(int slot);
    EQProcessor& proc;
};
