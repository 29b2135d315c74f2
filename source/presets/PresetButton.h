#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "presets/PresetFiles.h"

#include <functional>
#include <memory>

namespace kessopresets
{
// The "SUONI" header button: saves, overwrites, deletes and recalls sounds
// through a pop-up menu. It knows only the processor and the plug-in name.
class Button : public juce::TextButton, public juce::ComponentListener
{
  public:
    Button(juce::AudioProcessor& processor, const juce::String& pluginName);
    ~Button() override;

    void showMenu();
    // note, when given, is a line the dialog adds to its text.
    void askName(const juce::String& initial, const juce::String& note = {});
    // The save dialog's text: where on this computer the sound goes, the
    // home folder written as "~" so the path stays short.
    static juce::String saveMessage(const juce::String& pluginName);
    void update();

    // Docks the button onto the right end of newTarget (null undocks).
    void dockOnto(juce::Component* newTarget);

    // Acts on a menu result; names and cur are the ones the menu was built from.
    void handleMenuResult(int result, const juce::StringArray& names, const Current& cur);

    // Acts on the name dialog closing with the given result.
    void handleDialogResult(int result);

    juce::AlertWindow* getAlert() const { return alert.get(); }

    void componentMovedOrResized(juce::Component&, bool wasMoved, bool wasResized) override;
    void componentParentHierarchyChanged(juce::Component&) override;
    void componentVisibilityChanged(juce::Component&) override;
    void componentBeingDeleted(juce::Component&) override;

    std::function<void()> onLoad;
    // When set, a load from the menu runs inside it (the editor records it as
    // one edit); it must call the function it is given.
    std::function<void(const std::function<void()>&)> aroundLoad;
    juce::Component* target = nullptr;
    juce::Rectangle<int> lastTargetBounds;
    int preferredWidth = 80;
    bool updating = false;

  private:
    juce::AudioProcessor& processor;
    juce::String pluginName;
    std::unique_ptr<juce::AlertWindow> alert;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(Button)
};
} // namespace kessopresets
