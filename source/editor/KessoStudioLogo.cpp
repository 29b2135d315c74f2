/*
 * Draws the logo image sharply at whatever size it has on screen. paint() fits the image into the
 * component, works out its size in physical pixels and asks downscaled() for a copy of that size.
 * The copy is kept in shown and made again only when that size changes, so ordinary repaints skip
 * the scaling.
 */
#include "editor/KessoStudioLogo.h"

#include "KessoLogoData.h"

KessoStudioLogo::KessoStudioLogo()
{
    image =
        juce::ImageCache::getFromMemory(KessoLogoData::studio_logo_png, KessoLogoData::studio_logo_pngSize);
    // Clicks pass through to whatever lies beneath the logo.
    setInterceptsMouseClicks(false, false);
}

void KessoStudioLogo::paint(juce::Graphics& g)
{
    auto area = getLocalBounds().toFloat();
    if (plate)
    {
        // Corners and inset follow the height: at 50 high the radius is 9 and the inset 5.
        const float h = area.getHeight();
        g.setColour(juce::Colour(0xe0141110));
        g.fillRoundedRectangle(area, 0.18f * h);
        area = area.reduced(0.1f * h);
    }
    if (!image.isValid())
        return;
    const auto fit = juce::RectanglePlacement(juce::RectanglePlacement::centred)
                         .appliedTo(image.getBounds().toFloat(), area);
    // Drawn at the size it has on screen, from an image made for that size.
    const float scale = g.getInternalContext().getPhysicalPixelScaleFactor();
    // A fit of 100 x 20 at scale 2 needs 200 x 40 pixels. The floor of 1 keeps a tiny logo from
    // asking for an empty image.
    const int w = juce::jmax(1, juce::roundToInt(fit.getWidth() * scale)),
              h = juce::jmax(1, juce::roundToInt(fit.getHeight() * scale));
    if (!shown.isValid() || shown.getWidth() != w || shown.getHeight() != h)
        shown = downscaled(image, w, h);
    g.setImageResamplingQuality(juce::Graphics::highResamplingQuality);
    g.drawImage(shown, fit);
}

juce::Image KessoStudioLogo::downscaled(const juce::Image& source, int w, int h)
{
    if (!source.isValid() || w <= 0 || h <= 0)
        return {};
    auto img = source.convertedToFormat(juce::Image::ARGB);
    // Each halving averages every source pixel, so no stroke is skipped.
    while (img.getWidth() >= 2 * w && img.getHeight() >= 2 * h)
    {
        // From 1000 x 200 to 120 x 24 the steps are 500 x 100, 250 x 50 and 125 x 25, and the
        // resampler does the rest. An odd last row or column is dropped.
        const int hw = img.getWidth() / 2, hh = img.getHeight() / 2;
        juce::Image half(juce::Image::ARGB, hw, hh, false, juce::SoftwareImageType());
        const juce::Image::BitmapData in(img, juce::Image::BitmapData::readOnly);
        juce::Image::BitmapData out(half, juce::Image::BitmapData::writeOnly);
        for (int y = 0; y < hh; ++y)
            for (int x = 0; x < hw; ++x)
            {
                // Premultiplied values average as they blend.
                int sum[4] = {};
                for (int dy = 0; dy < 2; ++dy)
                    for (int dx = 0; dx < 2; ++dx)
                    {
                        const auto* px = in.getPixelPointer(2 * x + dx, 2 * y + dy);
                        for (int c = 0; c < 4; ++c)
                            sum[c] += px[c];
                    }
                auto* o = out.getPixelPointer(x, y);
                // Adding 2 rounds to nearest instead of down: a sum of 7 gives 2. Four values of
                // 255 still give 255.
                for (int c = 0; c < 4; ++c)
                    o[c] = (juce::uint8)((sum[c] + 2) / 4);
            }
        img = half;
    }
    if (img.getWidth() == w && img.getHeight() == h)
        return img;
    return img.rescaled(w, h, juce::Graphics::highResamplingQuality);
}
