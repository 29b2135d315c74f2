#include "presets/PresetButton.h"

namespace kessopresets
{
Button::Button(juce::AudioProcessor& p, const juce::String& name)
    : juce::TextButton("SUONI"), processor(p), pluginName(name)
{
    setTooltip("Salva il suono o richiama un suono salvato (vale in tutte le sessioni)");
    onClick = [this] { showMenu(); };
}

Button::~Button() = default;

void Button::showMenu() {}
void Button::askName(const juce::String&) {}
void Button::update() {}
void Button::handleMenuResult(int, const juce::StringArray&, const juce::String&) {}
void Button::handleDialogResult(int) {}
void Button::componentMovedOrResized(juce::Component&, bool, bool) { update(); }
void Button::componentParentHierarchyChanged(juce::Component&) { update(); }
void Button::componentVisibilityChanged(juce::Component& c) { setVisible(c.isVisible()); }
} // namespace kessopresets
