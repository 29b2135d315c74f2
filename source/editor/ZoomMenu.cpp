/*
 * Relates window widths to the zoom steps in editorprefs: stepOf() recognises the present step,
 * fittingSteps() finds those the screen has room for, and build() lists the offered ones with the
 * present one ticked.
 */
#include "editor/ZoomMenu.h"

#include "editor/EditorPrefs.h"

#include <algorithm>
#include <cmath>

namespace zoommenu
{
int stepOf(int width, int designWidth)
{
    // Two pixels of slack absorb rounding: for a design 1000 wide, widths 1248 to 1252 all count
    // as 125 %, if that is a step.
    for (int z : editorprefs::zoomSteps)
        if (std::abs(width - designWidth * z / 100) <= 2)
            return z;
    return 0;
}

std::vector<int> fittingSteps(int designWidth, int designHeight, float hostScale,
                              const juce::BorderSize<int>& frame, juce::Rectangle<int> workArea)
{
    std::vector<int> fit;
    // An unusable host scale counts as 1.
    const double s = std::isfinite(hostScale) && hostScale > 0.0f ? hostScale : 1.0;
    for (int z : editorprefs::zoomSteps)
    {
        const double w = std::ceil(designWidth * z / 100 * s) + frame.getLeftAndRight();
        const double h = std::ceil(designHeight * z / 100 * s) + frame.getTopAndBottom();
        if (w <= workArea.getWidth() && h <= workArea.getHeight())
            fit.push_back(z);
    }
    // Taking the first step as the smallest relies on zoomSteps being in ascending order.
    if (fit.empty())
        fit.push_back(editorprefs::zoomSteps[0]);
    return fit;
}

juce::PopupMenu build(int currentWidth, int designWidth, const std::vector<int>& offered)
{
    juce::PopupMenu m;
    m.addSectionHeader("Dimensione della finestra");
    const int now = stepOf(currentWidth, designWidth);
    for (int z : editorprefs::zoomSteps)
        if (offered.empty() || std::find(offered.begin(), offered.end(), z) != offered.end())
            m.addItem(z, juce::String(z) + " %", true, z == now);
    return m;
}
} // namespace zoommenu
