#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// Synthesized mouse, wheel and key input for driving real components.
namespace uitest
{
inline const juce::ModifierKeys none, shift(juce::ModifierKeys::shiftModifier),
    ctrl(juce::ModifierKeys::commandModifier), popup(juce::ModifierKeys::rightButtonModifier),
    middle(juce::ModifierKeys::middleButtonModifier), left(juce::ModifierKeys::leftButtonModifier);

// Event times must differ between wheel events, or the slider drops repeats.
inline juce::Time nextEventTime()
{
    static juce::int64 ms = juce::Time::currentTimeMillis();
    return juce::Time(++ms);
}

inline juce::MouseEvent mouse(juce::Component& c, juce::Point<float> p, juce::ModifierKeys mods,
                              juce::Point<float> down, int clicks = 1)
{
    const auto t = nextEventTime();
    return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), p, mods,
                            juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c, t, down,
                            t, clicks, false);
}

// Press, move in two steps, release, with the given keys held throughout.
inline void drag(juce::Component& c, juce::Point<float> from, juce::Point<float> to,
                 juce::ModifierKeys keys = none)
{
    const auto held = keys.withFlags(juce::ModifierKeys::leftButtonModifier);
    c.mouseDown(mouse(c, from, held, from));
    c.mouseDrag(mouse(c, from + (to - from) * 0.5f, held, from));
    c.mouseDrag(mouse(c, to, held, from));
    c.mouseUp(mouse(c, to, keys, from));
}

inline void click(juce::Component& c, juce::Point<float> p, juce::ModifierKeys keys = none)
{
    c.mouseDown(mouse(c, p, keys.withFlags(juce::ModifierKeys::leftButtonModifier), p));
    c.mouseUp(mouse(c, p, keys, p));
}

// The framework's order: two clicks, the double-click after the second release.
inline void doubleClick(juce::Component& c, juce::Point<float> p)
{
    const auto l = juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier);
    c.mouseDown(mouse(c, p, l, p));
    c.mouseUp(mouse(c, p, {}, p));
    c.mouseDown(mouse(c, p, l, p, 2));
    c.mouseUp(mouse(c, p, {}, p, 2));
    c.mouseDoubleClick(mouse(c, p, {}, p, 2));
}

inline void wheel(juce::Component& c, juce::Point<float> p, float dy, juce::ModifierKeys keys = none)
{
    juce::MouseWheelDetails w{};
    w.deltaY = dy;
    c.mouseWheelMove(mouse(c, p, keys, p), w);
}

inline juce::KeyPress key(int code, juce::ModifierKeys mods = none)
{
    return juce::KeyPress(code, mods, 0);
}
} // namespace uitest
