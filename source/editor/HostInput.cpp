/*
 * Holds the one check that problem() shares by reference, empty until set.
 */
#include "editor/HostInput.h"

namespace hostinput
{
std::function<juce::String()>& problem()
{
    static std::function<juce::String()> check;
    return check;
}
} // namespace hostinput
