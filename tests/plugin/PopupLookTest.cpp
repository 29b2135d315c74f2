// Menus open on the desktop, outside the editor's tree, so they inherit no
// look: each is shown for real here and the window that appears is checked.

#include "support/EditorTestSupport.h"

#include <dlfcn.h>

using namespace edtest;

namespace
{
bool noDisplay()
{
    if (std::getenv("DISPLAY") == nullptr)
        return true;
    // A bare X server without a window manager reports harmless errors that
    // Xlib's default handler would exit on.
    static const bool quiet = []
    {
        using Handler = int (*)(void*, void*);
        using SetHandler = Handler (*)(Handler);
        if (void* x11 = dlopen("libX11.so.6", RTLD_LAZY))
            if (auto set = reinterpret_cast<SetHandler>(dlsym(x11, "XSetErrorHandler")))
                set([](void*, void*) { return 0; });
        return true;
    }();
    (void) quiet;
    juce::Desktop::getInstance();
    return false;
}

// The look of the menu window now on the desktop, or null when none is open.
const juce::LookAndFeel* openMenuLook()
{
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* c = desktop.getComponent(i); c != nullptr && c->getName() == "menu" && c->isVisible())
            return &c->getLookAndFeel();
    return nullptr;
}
} // namespace

TEST(PopupLook, TheNodeMenuAndTheSoundsMenuUseTheEditorsLook)
{
    if (noDisplay())
        GTEST_SKIP() << "menus need a display";
    Fixture fx;
    EQEditor ed(fx.proc);
    ed.addToDesktop(0);
    ed.setVisible(true);
    setBand(fx.proc, 0, {{"on", 1}, {"freq", 1000}, {"gain", 0}});

    // A right-click on the node shows the framework's menu, as in a host.
    const auto p = ed.display.nodePos(0, ed.params.band(0));
    const auto now = juce::Time::getCurrentTime();
    ed.display.mouseDown(juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), p,
                                          juce::ModifierKeys(juce::ModifierKeys::rightButtonModifier),
                                          juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f,
                                          &ed.display, &ed.display, now, p, now, 1, false));
    EXPECT_EQ(openMenuLook(), &ed.look) << "node menu";
    juce::PopupMenu::dismissAllActiveMenus();

    ed.presetButton->showMenu();
    EXPECT_EQ(openMenuLook(), &ed.look) << "SUONI menu";
    juce::PopupMenu::dismissAllActiveMenus();

    ed.showZoomMenu();
    EXPECT_EQ(openMenuLook(), &ed.look) << "window size menu";
    juce::PopupMenu::dismissAllActiveMenus();
    ed.removeFromDesktop();
}
