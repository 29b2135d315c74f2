#pragma once

#include "editor/EQEditor.h"
#include "processor/EQProcessor.h"
#include "support/TestParams.h"

#include <gtest/gtest.h>

#include <memory>

namespace edtest
{
inline void setParam(EQProcessor& p, const juce::String& id, float value)
{
    testsupport::setPlain(p, id, value);
}

using testsupport::setBand;

// A processor prepared at a known rate, as a host would leave it.
struct Fixture
{
    explicit Fixture(double fs = 48000.0) { proc.prepareToPlay(fs, 512); }
    EQProcessor proc;
};

inline juce::Image paintDisplay(EQDisplay& d)
{
    juce::Image img(juce::Image::ARGB, d.getWidth(), d.getHeight(), true, juce::SoftwareImageType());
    juce::Graphics g(img);
    d.paint(g);
    return img;
}

// Saves a PNG for looking at when KESSO_EDITOR_SNAPSHOTS names a folder.
inline void save(const juce::Image& image, const char* name)
{
    const auto dir = juce::SystemStats::getEnvironmentVariable("KESSO_EDITOR_SNAPSHOTS", {});
    if (dir.isEmpty())
        return;
    auto file = juce::File(dir).getChildFile(juce::String(name) + ".png");
    file.deleteFile();
    juce::FileOutputStream out(file);
    juce::PNGImageFormat().writeImageToStream(image, out);
}

// Per-channel distance of two colours, ignoring alpha.
inline int colourDistance(juce::Colour a, juce::Colour b)
{
    return std::abs(a.getRed() - b.getRed()) + std::abs(a.getGreen() - b.getGreen()) +
           std::abs(a.getBlue() - b.getBlue());
}
} // namespace edtest
