#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>

namespace ui
{
namespace col
{
constexpr std::uint32_t ground = 0xff0b0d10;
constexpr std::uint32_t panel = 0xff13171d;
constexpr std::uint32_t edge = 0xff242a33;
constexpr std::uint32_t well = 0xff0e1115;
constexpr std::uint32_t ink = 0xffe6e9ee;
constexpr std::uint32_t muted = 0xffaeb6c2;
constexpr std::uint32_t dim = 0xff7d8796;
constexpr std::uint32_t grid = 0xff1c222a;
constexpr std::uint32_t accent = 0xff4fd1c5;
constexpr std::uint32_t bleed = 0xffb197fc;

constexpr std::uint32_t band[8] = {0xffff6b6b, 0xffffa94d, 0xffffd43b, 0xff69db7c,
                                   0xff38d9a9, 0xff4dabf7, 0xff9775fa, 0xfff783ac};
} // namespace col

// Typeface names actually used: the preferred faces when installed, else the
// first installed stand-in, so sizes and weights stay as designed.
const juce::String& uiTypefaceName();
const juce::String& monoTypefaceName();

juce::Font uiFont(float size, bool bold);
juce::Font monoFont(float size);

// Text is never drawn smaller than this on screen, however far the window is
// scaled down: below it captions stop being readable.
constexpr float minTextPx = 9.0f;
// A font size in c's own coordinates, raised so that it shows at least
// minTextPx high once every scale above c (window, zoom, host) is applied.
float readable(const juce::Component& c, float size);
// The same for a paint under way, from the device pixels it lands on.
float readable(juce::Graphics& g, float size);

// The platform's name of the command modifier, as tooltips and hints spell it.
const char* commandKeyName();

// The editor's dark, flat widget look; installed once on the editor's tree.
class Look : public juce::LookAndFeel_V4
{
  public:
    Look();

    void drawButtonBackground(juce::Graphics&, juce::Button&, const juce::Colour& colour, bool highlighted,
                              bool down) override;
    void drawButtonText(juce::Graphics&, juce::TextButton&, bool highlighted, bool down) override;
    void drawPopupMenuBackground(juce::Graphics&, int width, int height) override;
    juce::Font getPopupMenuFont() override;
    void drawComboBox(juce::Graphics&, int width, int height, bool isButtonDown, int buttonX, int buttonY,
                      int buttonW, int buttonH, juce::ComboBox&) override;
    juce::Font getComboBoxFont(juce::ComboBox&) override;
    void positionComboBoxText(juce::ComboBox&, juce::Label&) override;
    void drawRotarySlider(juce::Graphics&, int x, int y, int width, int height, float sliderPos,
                          float rotaryStartAngle, float rotaryEndAngle, juce::Slider&) override;
    juce::Label* createSliderTextBox(juce::Slider&) override;
    // Labels (value boxes, combo texts) keep their font but never shrink below minTextPx.
    juce::Font getLabelFont(juce::Label&) override;
    // Popups, menus and dialogs in the same colours and faces as the editor.
    juce::Font getAlertWindowTitleFont() override;
    juce::Font getAlertWindowMessageFont() override;
    juce::Font getAlertWindowFont() override;
    juce::Font getTextButtonFont(juce::TextButton&, int buttonHeight) override;
};

// Gives a text editor opened from a value box the look of the value box.
void styleValueEditor(juce::TextEditor&);

// Rotary line width: the thicker stroke only once the knob is big enough.
inline float rotaryLineWidth(float radius)
{
    return radius > 26.0f ? 3.5f : 3.0f;
}

// Angle the value arc starts from: bipolar ranges fill from their zero.
float rotaryOriginAngle(juce::Slider&, float startAngle, float endAngle);

// Alpha times k, rounded and capped at 255.
juce::Colour scaleAlpha(juce::Colour c, float k);
} // namespace ui
