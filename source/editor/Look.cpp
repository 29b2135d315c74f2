/*
 * Chooses the editor's fonts, keeps text legible at small scales and paints the JUCE widgets in
 * one dark style. Look's constructor fills a colour table, and the draw methods read from it
 * through findColour, mixed with fixed colours from ui::col. Font sizes mostly pass through
 * readable, which enlarges them when the window is scaled down. The two typeface names are looked
 * up once and shared by every font made here. Disabled controls are faded through their alpha,
 * while button and combo box outlines keep full strength.
 */
#include "editor/Look.h"

#include <cmath>

namespace ui
{
namespace
{
// The order of the list is the order of preference. Matching ignores case, and the name returned
// is spelled as in the list. An empty string means none of them is installed, and the callers then
// use JUCE's default face.
juce::String firstInstalled(std::initializer_list<const char*> wanted)
{
    const auto installed = juce::Font::findAllTypefaceNames();
    for (auto* name : wanted)
        if (installed.contains(name, true))
            return name;
    return {};
}

bool isDisabled(const juce::Component& c)
{
    // isEnabled() already folds in the parents' state.
    return !c.isEnabled();
}
} // namespace

const juce::String& uiTypefaceName()
{
    // A function-local static, so the scan of installed fonts runs once, on the first call. The
    // returned reference stays valid afterwards, but a font installed while the program runs is
    // not noticed.
    static const juce::String name = []
    {
        auto n = firstInstalled({"Avenir Next", "Inter", "Noto Sans", "DejaVu Sans"});
        return n.isEmpty() ? juce::Font::getDefaultSansSerifFontName() : n;
    }();
    return name;
}

const juce::String& monoTypefaceName()
{
    static const juce::String name = []
    {
        auto n =
            // An open zero comes first: at the readouts' small sizes a dotted or
            // slashed zero reads as an 8 ("10 ms" as "18 ms").
            firstInstalled({"Menlo", "Noto Mono", "Noto Sans Mono", "JetBrains Mono", "DejaVu Sans Mono"});
        return n.isEmpty() ? juce::Font::getDefaultMonospacedFontName() : n;
    }();
    return name;
}

juce::Font uiFont(float size, bool bold)
{
    juce::Font f(uiTypefaceName(), size, bold ? juce::Font::bold : juce::Font::plain);
    // The extra spacing is a fraction of the font height: a 10 px font gets 0.3 px more after each
    // character. Text widths must therefore be measured with this same font.
    f.setExtraKerningFactor(0.03f);
    return f;
}

juce::Font monoFont(float size)
{
    return juce::Font(monoTypefaceName(), size, juce::Font::plain);
}

float readable(const juce::Component& c, float size)
{
    const float s = juce::Component::getApproximateScaleFactorForComponent(&c);
    // Written as a negation so that NaN fails too, along with zero and negative scales. The size
    // is then returned unchanged instead of being divided by an unusable scale.
    if (!(s > 0.0f) || !std::isfinite(s))
        return size;
    return juce::jmax(size, minTextPx / s);
}

// Takes the scale from the graphics context, so it is only usable inside a paint. Layout code,
// which has no context, uses the component overload, whose scale is approximate.
float readable(juce::Graphics& g, float size)
{
    const float s = g.getInternalContext().getPhysicalPixelScaleFactor();
    if (!(s > 0.0f) || !std::isfinite(s))
        return size;
    return juce::jmax(size, minTextPx / s);
}

const char* commandKeyName()
{
#if JUCE_MAC
    return "Cmd";
#else
    return "Ctrl";
#endif
}

juce::Colour scaleAlpha(juce::Colour c, float k)
{
    // Clamped before the narrowing cast, since 256 would wrap round to 0. With k = 0.4 an opaque
    // colour goes from 255 to 102. The uint8 cast selects the withAlpha overload that takes
    // 0..255, not the float one that takes 0..1.
    const int a = juce::jlimit(0, 255, (int) std::lround(c.getAlpha() * k));
    return c.withAlpha((juce::uint8) a);
}

float rotaryOriginAngle(juce::Slider& s, float startAngle, float endAngle)
{
    const double lo = s.getMinimum(), hi = s.getMaximum();
    // Both comparisons are strict, so a range that only touches zero, such as 0..10, fills from
    // startAngle. A linear -12..12 range has its zero at proportion 0.5, the middle of the arc.
    // Asking the slider for the proportion keeps the origin right on skewed ranges too.
    if (lo < 0.0 && hi > 0.0)
        return startAngle + (float) s.valueToProportionOfLength(0.0) * (endAngle - startAngle);
    return startAngle;
}

Look::Look()
{
    using S = juce::Slider;
    using C = juce::ComboBox;
    using P = juce::PopupMenu;
    using T = juce::TextButton;
    const juce::Colour none = juce::Colours::transparentBlack;

    // Colours set here are defaults for the components using this look: a colour set on a
    // component itself takes precedence in findColour.
    setColour(S::textBoxTextColourId, juce::Colour(col::muted));
    setColour(S::textBoxOutlineColourId, none);
    setColour(S::textBoxBackgroundColourId, none);
    // Alpha 0x66 is 102 of 255, or 40 %, so the selected text shows through the highlight.
    setColour(S::textBoxHighlightColourId, juce::Colour(col::accent).withAlpha((juce::uint8) 0x66));
    setColour(S::rotarySliderFillColourId, juce::Colour(col::accent));
    setColour(C::textColourId, juce::Colour(col::ink));
    setColour(C::arrowColourId, juce::Colour(col::dim));
    setColour(P::backgroundColourId, juce::Colour(0xff1a1f26));
    setColour(P::textColourId, juce::Colour(col::ink));
    setColour(P::highlightedBackgroundColourId, juce::Colour(0xff2a323d));
    setColour(P::highlightedTextColourId, juce::Colour(0xffffffff));
    setColour(T::textColourOffId, juce::Colour(col::muted));
    setColour(T::textColourOnId, juce::Colour(col::ground));
    setColour(T::buttonColourId, juce::Colour(col::well));
    setColour(T::buttonOnColourId, juce::Colour(col::accent));
    setColour(juce::TooltipWindow::backgroundColourId, juce::Colour(0xff222831));
    setColour(juce::TooltipWindow::textColourId, juce::Colour(col::ink));
    setColour(juce::TooltipWindow::outlineColourId, juce::Colour(col::edge));
    setColour(juce::Label::textColourId, juce::Colour(col::muted));
    setColour(juce::TextEditor::backgroundColourId, juce::Colour(col::well));
    setColour(juce::TextEditor::textColourId, juce::Colour(col::ink));
    setColour(juce::TextEditor::highlightColourId, juce::Colour(col::accent).withAlpha((juce::uint8) 0x66));
    setColour(juce::CaretComponent::caretColourId, juce::Colour(col::ink));

    // Editing a value box shows the box itself, not a framework field.
    setColour(juce::Label::backgroundWhenEditingColourId, juce::Colour(col::well));
    setColour(juce::Label::textWhenEditingColourId, juce::Colour(col::ink));
    setColour(juce::Label::outlineWhenEditingColourId,
              juce::Colour(col::accent).withAlpha((juce::uint8) 0x99));
    setColour(juce::TextEditor::outlineColourId, juce::Colour(col::edge));
    setColour(juce::TextEditor::focusedOutlineColourId,
              juce::Colour(col::accent).withAlpha((juce::uint8) 0x99));
    setColour(juce::PopupMenu::headerTextColourId, juce::Colour(col::muted));
    setColour(juce::AlertWindow::backgroundColourId, juce::Colour(col::panel));
    setColour(juce::AlertWindow::textColourId, juce::Colour(col::ink));
    setColour(juce::AlertWindow::outlineColourId, juce::Colour(col::edge));
    setColour(juce::ResizableWindow::backgroundColourId, juce::Colour(col::panel));
}

void Look::drawButtonBackground(juce::Graphics& g, juce::Button& b, const juce::Colour&, bool highlighted,
                                bool down)
{
    // Half a pixel in from the bounds, so the 1 px outline is centred on the pixel row and is not
    // clipped at the edge.
    auto r = b.getLocalBounds().toFloat().reduced(0.5f);
    r.setSize(juce::jmax(0.0f, r.getWidth()), juce::jmax(0.0f, r.getHeight()));
    const bool on = b.getToggleState();
    const auto onColour = b.findColour(juce::TextButton::buttonOnColourId);

    auto fill = on ? onColour : b.findColour(juce::TextButton::buttonColourId);
    // The order matters: hover brightens only a button that is off, pressing darkens either state,
    // and the disabled fade comes last so that it applies to whatever colour resulted.
    if (!on && highlighted)
        fill = fill.brighter(0.08f);
    if (down)
        fill = fill.darker(0.15f);
    if (isDisabled(b))
        fill = scaleAlpha(fill, 0.4f);

    g.setColour(fill);
    g.fillRoundedRectangle(r, 5.0f);

    // The outline stays opaque when disabled so the control keeps its shape.
    auto outline = on ? onColour.brighter(0.2f) : juce::Colour(col::edge);
    if (!on && highlighted)
        outline = outline.brighter(0.25f);
    g.setColour(outline);
    g.drawRoundedRectangle(r, 5.0f, 1.0f);
}

void Look::drawButtonText(juce::Graphics& g, juce::TextButton& b, bool, bool)
{
    // Buttons 29 px high or more get the larger text. getTextButtonFont repeats this rule and the
    // two must change together, or JUCE would size buttons for a different font from the one
    // drawn.
    const auto font = uiFont(readable(g, b.getHeight() >= 29 ? 13.0f : 10.5f), true);
    auto c = b.findColour(b.getToggleState() ? juce::TextButton::textColourOnId
                                             : juce::TextButton::textColourOffId);
    if (isDisabled(b))
        c = scaleAlpha(c, 0.4f);
    g.setColour(c);
    g.setFont(font);

    auto text = b.getButtonText();
    const juce::juce_wchar dot = 0x25cf;
    if (!text.endsWithChar(dot))
    {
        // Ordinary captions get 4 px margins on each side and a single line, which JUCE squeezes
        // or shortens when it is too long.
        g.drawFittedText(text, 4, 0, b.getWidth() - 8, b.getHeight(), juce::Justification::centred, 1);
        return;
    }
    // Many UI faces have no "black circle" glyph and would draw a box; the
    // status dot is drawn as a shape after the text instead.
    text = text.dropLastCharacters(1);
    // Text and dot are centred as one unit. In a 100 px wide button with 50 px of text and a 6 px
    // dot, the text starts at 22 and the dot at 72. The floor of 4 keeps the beginning of a long
    // text inside the button.
    const float d = font.getHeight() * 0.5f;
    const float tw = font.getStringWidthFloat(text);
    const float x0 = juce::jmax(4.0f, ((float) b.getWidth() - tw - d) / 2.0f);
    const float cy = (float) b.getHeight() / 2.0f;
    // The extra pixel of width absorbs rounding in the measured width, which could otherwise cut
    // the last letter.
    g.drawText(text, juce::Rectangle<float>(x0, 0.0f, tw + 1.0f, (float) b.getHeight()),
               juce::Justification::centredLeft, false);
    g.fillEllipse(x0 + tw, cy - d / 2.0f, d, d);
}

void Look::drawPopupMenuBackground(juce::Graphics& g, int width, int height)
{
    g.fillAll(findColour(juce::PopupMenu::backgroundColourId));
    g.setColour(juce::Colour(col::edge));
    g.drawRect(0, 0, width, height, 1);
}

juce::Font Look::getPopupMenuFont()
{
    // A fixed size: this callback receives no component or graphics context whose scale readable
    // could use.
    return uiFont(13.5f, false);
}

void Look::drawComboBox(juce::Graphics& g, int width, int height, bool, int, int, int, int,
                        juce::ComboBox& box)
{
    const juce::Rectangle<float> r(0.5f, 0.5f, (float) width - 1.0f, (float) height - 1.0f);
    const bool disabled = isDisabled(box);
    auto fill = juce::Colour(col::well);
    // Only the fill and the arrow fade when the box is disabled; the outline below is drawn at
    // full strength.
    g.setColour(disabled ? fill.withAlpha((juce::uint8) 0x80) : fill);
    g.fillRoundedRectangle(r, 5.0f);
    g.setColour(juce::Colour(col::edge));
    g.drawRoundedRectangle(r, 5.0f, 1.0f);

    const float w = (float) width, h2 = (float) height / 2.0f;
    juce::Path arrow;
    // Placed from the right edge, not from the button rectangle JUCE passes in: 8 px wide, 5 px
    // high, with its tip 13 px from the edge.
    arrow.addTriangle(w - 17.0f, h2 - 2.0f, w - 9.0f, h2 - 2.0f, w - 13.0f, h2 + 3.0f);
    auto dim = juce::Colour(col::dim);
    g.setColour(disabled ? dim.withAlpha((juce::uint8) 0x4c) : dim);
    g.fillPath(arrow);
}

juce::Font Look::getComboBoxFont(juce::ComboBox& box)
{
    return uiFont(readable(box, 12.0f), false);
}

void Look::positionComboBoxText(juce::ComboBox& box, juce::Label& label)
{
    // The label ends 16 px before the right edge, the side where drawComboBox puts its arrow.
    // Changing one offset means checking the other.
    label.setBounds(6, 0, box.getWidth() - 22, box.getHeight());
    label.setFont(getComboBoxFont(box));
}

void Look::drawRotarySlider(juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                            float startAngle, float endAngle, juce::Slider& s)
{
    const juce::Rectangle<float> area((float) x + 2.0f, (float) y + 2.0f, (float) juce::jmax(0, width - 4),
                                      (float) juce::jmax(0, height - 4));
    const float r = juce::jmin(area.getWidth(), area.getHeight()) / 2.0f;
    const auto c = area.getCentre();
    const float lw = rotaryLineWidth(r);
    // A stroke is centred on its path, so the arc is pulled in by a full line width to keep its
    // outer edge within r.
    const float ra = r - lw;
    const bool disabled = isDisabled(s);
    const juce::PathStrokeType stroke(lw, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);

    juce::Path track;
    track.addCentredArc(c.x, c.y, ra, ra, 0.0f, startAngle, endAngle, true);
    g.setColour(juce::Colour(0xff222831));
    g.strokePath(track, stroke);

    const float av = startAngle + sliderPos * (endAngle - startAngle);
    const float a0 = rotaryOriginAngle(s, startAngle, endAngle);
    juce::Path value;
    // The value can lie on either side of the origin in a bipolar range, so the ends are sorted.
    // The small addition keeps the arc from having zero length when the value sits on its origin.
    value.addCentredArc(c.x, c.y, ra, ra, 0.0f, juce::jmin(av, a0), juce::jmax(av, a0) + 0.001f, true);
    auto fill = s.findColour(juce::Slider::rotarySliderFillColourId);
    g.setColour(disabled ? fill.withAlpha((juce::uint8) 0x40) : fill);
    g.strokePath(value, stroke);

    const float rk = r - 2.0f * lw - 2.0f;
    if (rk > 0.0f)
    {
        g.setGradientFill(juce::ColourGradient(juce::Colour(0xff2b323c), c.x, c.y - rk,
                                               juce::Colour(0xff151920), c.x, c.y + rk, false));
        g.fillEllipse(c.x - rk, c.y - rk, 2.0f * rk, 2.0f * rk);
        g.setColour(juce::Colour(0xff353d49));
        g.drawEllipse(c.x - rk, c.y - rk, 2.0f * rk, 2.0f * rk, 1.0f);
    }

    // JUCE measures rotary angles clockwise from twelve o'clock, hence sine for x and minus cosine
    // for y. The pointer runs from 30 % to 86 % of the knob radius.
    const float sn = std::sin(av), cs = std::cos(av);
    g.setColour(disabled ? juce::Colour(col::dim).withAlpha((juce::uint8) 0x80) : juce::Colour(0xfff1f3f5));
    g.drawLine(c.x + sn * 0.3f * rk, c.y - cs * 0.3f * rk, c.x + sn * 0.86f * rk, c.y - cs * 0.86f * rk,
               2.2f);
}

juce::Label* Look::createSliderTextBox(juce::Slider& s)
{
    auto* l = LookAndFeel_V4::createSliderTextBox(s);
    l->setFont(monoFont(10.5f));
    l->setJustificationType(juce::Justification::centred);
    l->setColour(juce::Label::textColourId, juce::Colour(col::muted));
    l->setColour(juce::Label::outlineColourId, juce::Colours::transparentBlack);
    l->setColour(juce::Label::backgroundColourId, juce::Colours::transparentBlack);
    // JUCE creates a new text editor for each edit, so the styling is applied every time one
    // opens. The callback belongs to the label it captures and so cannot outlive it.
    l->onEditorShow = [l]
    {
        if (auto* ed = l->getCurrentTextEditor())
            styleValueEditor(*ed);
    };
    return l;
}

void styleValueEditor(juce::TextEditor& ed)
{
    ed.setColour(juce::TextEditor::backgroundColourId, juce::Colour(col::well));
    ed.setColour(juce::TextEditor::textColourId, juce::Colour(col::ink));
    ed.setColour(juce::TextEditor::outlineColourId, juce::Colour(col::edge));
    ed.setColour(juce::TextEditor::focusedOutlineColourId,
                 juce::Colour(col::accent).withAlpha((juce::uint8) 0x99));
    ed.setColour(juce::TextEditor::highlightColourId,
                 juce::Colour(col::accent).withAlpha((juce::uint8) 0x66));
    ed.setColour(juce::CaretComponent::caretColourId, juce::Colour(col::ink));
    ed.setJustification(juce::Justification::centred);
    ed.setIndents(2, 0);
    // Setting a colour id does not restyle text already in the editor, so font and colour are
    // applied to it explicitly. The true arguments also make them current for what is typed next.
    ed.applyFontToAllText(monoFont(readable(ed, 10.5f)), true);
    ed.applyColourToAllText(juce::Colour(col::ink), true);
}

juce::Font Look::getLabelFont(juce::Label& l)
{
    // Only the height changes, so face and style survive. A 10.5 label shown at scale 0.75 is
    // raised to 9 / 0.75 = 12.
    const auto f = l.getFont();
    return f.withHeight(readable(l, f.getHeight()));
}

juce::Font Look::getAlertWindowTitleFont()
{
    return uiFont(15.0f, true);
}

juce::Font Look::getAlertWindowMessageFont()
{
    return uiFont(13.0f, false);
}

juce::Font Look::getAlertWindowFont()
{
    return uiFont(12.5f, false);
}

juce::Font Look::getTextButtonFont(juce::TextButton& b, int buttonHeight)
{
    return uiFont(readable(b, buttonHeight >= 29 ? 13.0f : 10.5f), true);
}
} // namespace ui
