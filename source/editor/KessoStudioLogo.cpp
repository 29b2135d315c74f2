#include "editor/KessoStudioLogo.h"

#include "KessoLogoData.h"

KessoStudioLogo::KessoStudioLogo()
{
    image =
        juce::ImageCache::getFromMemory(KessoLogoData::studio_logo_png, KessoLogoData::studio_logo_pngSize);
    setInterceptsMouseClicks(false, false);
}

void KessoStudioLogo::paint(juce::Graphics& g)
{
    auto area = getLocalBounds().toFloat();
    if (plate)
    {
        const float h = area.getHeight();
        g.setColour(juce::Colour(0xe0141110));
        g.fillRoundedRectangle(area, 0.18f * h);
        area = area.reduced(0.1f * h);
    }
    if (!image.isValid())
        return;
    g.setImageResamplingQuality(juce::Graphics::highResamplingQuality);
    g.drawImage(image, area, juce::RectanglePlacement::centred);
}
