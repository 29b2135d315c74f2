#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The maker's wordmark, placed by the editor in fractions of its own size.
class KessoStudioLogo : public juce::Component
{
  public:
    KessoStudioLogo();

    void paint(juce::Graphics&) override;

    float relX = 0.8f, relY = 0.89f;
    float relH = 0.034f; // of the editor width
    bool plate = false;
    juce::Image image;
};
