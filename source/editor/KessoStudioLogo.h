#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The maker's wordmark, placed by the editor in fractions of its own size.
class KessoStudioLogo : public juce::Component
{
  public:
    KessoStudioLogo();

    void paint(juce::Graphics&) override;

    // Under the drive knob at the foot of the saturation group: the only
    // corner of the band panel that no control needs, whatever the band is
    // (the left column's foot holds the AUTO label and "Rendi manuale").
    float relX = 0.835f, relY = 0.928f;
    float relH = 0.034f; // of the editor width
    bool plate = false;
    juce::Image image;
};
