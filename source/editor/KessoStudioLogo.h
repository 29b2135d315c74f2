#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The maker's wordmark, placed by the editor in fractions of its own size.
class KessoStudioLogo : public juce::Component
{
  public:
    KessoStudioLogo();

    void paint(juce::Graphics&) override;

    // Bottom left of the band panel, under the band's type choices: further
    // right it would sit on the saturation group's drive knob.
    float relX = 0.023f, relY = 0.915f;
    float relH = 0.034f; // of the editor width
    bool plate = false;
    juce::Image image;
};
