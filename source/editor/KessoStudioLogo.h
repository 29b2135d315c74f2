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
    // Small enough to sit between the drive value and the group's bottom
    // border with a few pixels to spare at every window size.
    float relX = 0.877f, relY = 0.932f;
    float relH = 0.023f; // of the editor width
    bool plate = false;
    juce::Image image;

    // The image at exactly w x h pixels, brought down from the full size by
    // halving steps: one big step of the resampler drops the thin letters
    // between its samples and leaves them broken.
    static juce::Image downscaled(const juce::Image& source, int w, int h);

  private:
    // The image made for the last paint's size on screen, kept until that changes.
    juce::Image shown;
};
