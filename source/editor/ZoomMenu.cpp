#include "editor/ZoomMenu.h"

#include "editor/EditorSettings.h"

#include <cmath>

namespace zoommenu
{
int stepOf(int width, int designWidth)
{
    for (int z : editorsettings::zoomSteps)
        if (std::abs(width - designWidth * z / 100) <= 2)
            return z;
    return 0;
}

juce::PopupMenu build(int currentWidth, int designWidth)
{
    juce::PopupMenu m;
    m.addSectionHeader("Dimensione della finestra");
    const int now = stepOf(currentWidth, designWidth);
    for (int z : editorsettings::zoomSteps)
        m.addItem(z, juce::String(z) + " %", true, z == now);
    return m;
}
} // namespace zoommenu
