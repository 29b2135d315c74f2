/*
 * Exercises the button that saves, recalls, overwrites and deletes sounds, together with the menu
 * it offers and the dialog that asks for a name. Many cases skip the real menu and pass an id
 * straight to handleMenuResult, then look at the "target" property in the processor's state, the
 * current name and the files on disk. Dialogs and menus finish through queued messages, so a case
 * has to call pumpMessages before it checks what they leave behind. Cases that open a window are
 * skipped when there is no display.
 */
#include "presets/PresetButton.h"
#include "presets/FactorySounds.h"
#include "presets/PresetFiles.h"
#include "presets/PresetMenu.h"
#include "processor/EQProcessor.h"

#include <gtest/gtest.h>

#include "support/TempHome.h"

#include <cstdlib>
#include <dlfcn.h>
#include <optional>

namespace juce
{
// The framework's own message pump; the tests' binary has no modal loops.
bool dispatchNextMessageOnSystemQueue(bool returnIfNoPendingMessages);
} // namespace juce

using namespace kessopresets;

namespace
{
const juce::String plugin = "Kesso-Morvane EQ";

// Stops as soon as the queue is empty. The limit of 200 keeps a test from hanging if messages go
// on posting new ones.
void pumpMessages()
{
    for (int i = 0; i < 200 && juce::dispatchNextMessageOnSystemQueue(true); ++i)
    {
    }
}

// The menu flattened to one line per entry: "id:text", with " (off)" for a
// disabled item, " [x]" for a ticked one, "==text" for a header, "--" for a separator.
juce::StringArray describe(const juce::PopupMenu& m)
{
    juce::StringArray out;
    // The iterator stays on the top level, so the contents of a submenu would not show up in the
    // result.
    for (juce::PopupMenu::MenuItemIterator it(m); it.next();)
    {
        const auto& item = it.getItem();
        if (item.isSeparator)
            out.add("--");
        else if (item.isSectionHeader)
            out.add("==" + item.text);
        else
            out.add(juce::String(item.itemID) + ":" + item.text + (item.isEnabled ? "" : " (off)") +
                    (item.isTicked ? " [x]" : ""));
    }
    return out;
}

juce::StringArray concat(std::initializer_list<juce::StringArray> parts)
{
    juce::StringArray out;
    for (const auto& p : parts)
        out.addArray(p);
    return out;
}

class PresetButtonTest : public ::testing::Test
{
  protected:
    // This body runs before the members are destroyed, so messages still in the queue find the
    // button, the processor and the home alive. The name is forgotten while the processor it
    // belongs to still exists.
    ~PresetButtonTest() override
    {
        pumpMessages();
        forgetCurrentName(processor);
    }

    juce::File fileOf(const juce::String& n) const
    {
        return folderFor(plugin).getChildFile(n + ".kessosuono");
    }

    // The "target" property serves as a marker that tells one stored sound from another. It stays
    // set on the processor afterwards, so a test that checks a load must first change it to
    // something else.
    void saveWithTarget(const juce::String& name, const juce::String& target)
    {
        processor.apvts.state.setProperty("target", target, nullptr);
        ASSERT_TRUE(save(processor, plugin, name));
    }

    juce::String target() const { return processor.apvts.state["target"].toString(); }

    // Outside a standalone app the framework keeps Xlib's default error
    // handler, which exits on the harmless errors a bare X server without a
    // window manager reports for window-manager properties.
    static void tolerateXErrors()
    {
        using Handler = int (*)(void*, void*);
        using SetHandler = Handler (*)(Handler);
        // The initialiser of a static runs once per process, however many tests call this. If the
        // library or the symbol is not found, the handler is simply left as it was.
        static const bool done = []
        {
            if (void* x11 = dlopen("libX11.so.6", RTLD_LAZY))
                if (auto set = reinterpret_cast<SetHandler>(dlsym(x11, "XSetErrorHandler")))
                    set([](void*, void*) { return 0; });
            return true;
        }();
        (void) done;
    }

    // True means there is no display and the caller has to skip. The skip itself must stand in the
    // test body, because GTEST_SKIP returns only from the function it is written in. On false the
    // desktop exists and X errors are already ignored.
    static bool needsDisplay()
    {
        if (std::getenv("DISPLAY") == nullptr)
            return true;
        juce::Desktop::getInstance();
        tolerateXErrors();
        return false;
    }

    // First, so the processor and button are made and destroyed inside it.
    TempHome home;
    const juce::File& root = home.root;
    EQProcessor processor;
    // Members are destroyed in reverse order, so the button goes before the processor it refers
    // to.
    Button button{processor, plugin};
};

TEST(PresetMenu, ListsItemsHeaderAndTicks)
{
    struct Case
    {
        const char* label;
        Current cur;
        juce::StringArray names, factory;
        juce::StringArray expected;
    };
    const juce::StringArray factory{"Cassa dentro", "Kick"};
    // An id is a base plus the position in its list: factory sounds count from 50 and the user's
    // from 100. "Kick", second in this list, is therefore 51, and the same name second among the
    // user's sounds is 101.
    const juce::StringArray factoryItems{"==Fabbrica", "50:Cassa dentro", "51:Kick", "--"};
    // Overwrite and delete appear only when the current sound is the user's own and its exact name
    // is in the list. A factory sound, a file that has gone or a name differing in case leaves
    // both out, though the header still names the sound. The tick follows the same match, in the
    // list the sound came from.
    const Case cases[] = {
        {"no sounds, no factory",
         {},
         {},
         {},
         {"==I miei suoni", "1:Salva come nuovo suono...", "--", "-1:Nessun suono salvato (off)", "--",
          "4:Apri la cartella dei suoni"}},
        {"no sounds of the user's",
         {},
         {},
         factory,
         concat(
             {{"==I miei suoni", "1:Salva come nuovo suono...", "--", "-1:Nessun suono salvato (off)", "--"},
              factoryItems,
              {"4:Apri la cartella dei suoni"}})},
        {"current sound with its file",
         {"Kick", false},
         {"Basso", "Kick", "Kick 2"},
         factory,
         concat(
             {{"==Suono: Kick", "1:Salva come nuovo suono...", "2:Sovrascrivi \"Kick\"", "3:Elimina \"Kick\"",
               "--", "==I miei suoni", "100:Basso", "101:Kick [x]", "102:Kick 2", "--"},
              factoryItems,
              {"4:Apri la cartella dei suoni"}})},
        {"a factory sound current while the user has one of the same name",
         {"Kick", true},
         {"Basso", "Kick"},
         factory,
         {"==Suono: Kick (Fabbrica)", "1:Salva come nuovo suono...", "--", "==I miei suoni", "100:Basso",
          "101:Kick", "--", "==Fabbrica", "50:Cassa dentro", "51:Kick [x]", "--",
          "4:Apri la cartella dei suoni"}},
        {"current sound removed outside",
         {"Kick", false},
         {"Basso"},
         {},
         {"==Suono: Kick", "1:Salva come nuovo suono...", "--", "==I miei suoni", "100:Basso", "--",
          "4:Apri la cartella dei suoni"}},
        {"current name matches only ignoring case",
         {"kick", false},
         {"Kick"},
         {},
         {"==Suono: kick", "1:Salva come nuovo suono...", "--", "==I miei suoni", "100:Kick", "--",
          "4:Apri la cartella dei suoni"}},
    };
    // Joined into one text, so a failure prints both menus whole.
    for (const auto& c : cases)
        EXPECT_EQ(describe(buildMenu(c.cur, c.names, c.factory)).joinIntoString("\n"),
                  c.expected.joinIntoString("\n"))
            << c.label;
}

TEST_F(PresetButtonTest, ShowsItsCaptionAndTooltip)
{
    EXPECT_EQ(button.getButtonText(), "SUONI");
    EXPECT_EQ(button.getTooltip(), "Salva il suono o richiama un suono salvato (vale in tutte le sessioni)");
}

TEST_F(PresetButtonTest, LoadingASoundMakesItCurrentForEveryButtonOfTheProcessor)
{
    saveWithTarget("Basso", "A");
    saveWithTarget("Kick", "B");
    // The last save left "B" in the state, so without this line the check below would pass even if
    // nothing were loaded.
    processor.apvts.state.setProperty("target", "altro", nullptr);
    int loads = 0;
    button.onLoad = [&] { ++loads; };

    const auto names = listSounds(plugin);
    // The id means a position in the names passed with it, so both must come from the same
    // listing.
    button.handleMenuResult(menuId::firstSound + names.indexOf("Kick"), names, {});
    EXPECT_EQ(target(), "B");
    EXPECT_EQ(loads, 1);
    EXPECT_EQ(currentName(processor), "Kick");

    // A reopened editor's new button shows the same sound.
    Button reopened(processor, plugin);
    EXPECT_EQ(describe(buildMenu(current(processor), listSounds(plugin), {}))[0], "==Suono: Kick");

    EQProcessor other;
    EXPECT_TRUE(currentName(other).isEmpty());
    // The fixture forgets only its own processor's name, so this one is cleared by hand.
    forgetCurrentName(other);
}

TEST_F(PresetButtonTest, FailedLoadChangesNothing)
{
    saveWithTarget("Kick", "B");
    const auto names = listSounds(plugin);
    currentName(processor) = "Basso";
    processor.apvts.state.setProperty("target", "prima", nullptr);
    bool loaded = false;
    button.onLoad = [&] { loaded = true; };

    // The file keeps its place and its name, but its content is no longer a sound that can be
    // loaded. The state, the name and the callback must then all stay untouched.
    fileOf("Kick").replaceWithText("<KESSOSUONO>0.</KESSOSUONO>");
    button.handleMenuResult(menuId::firstSound, names, Current{"Basso"});
    EXPECT_EQ(target(), "prima");
    EXPECT_EQ(currentName(processor), "Basso");
    EXPECT_FALSE(loaded);
}

TEST_F(PresetButtonTest, ResultsOutsideTheMenuDoNothing)
{
    saveWithTarget("Kick", "B");
    const auto names = listSounds(plugin);
    currentName(processor) = "Kick";
    processor.apvts.state.setProperty("target", "prima", nullptr);
    const auto before = fileOf("Kick").loadFileAsString();

    // 0 is what a dismissed menu returns and -1 is the disabled placeholder. 5 lies just past the
    // commands and 99 just below the user's sounds. With one sound stored, firstSound + 1 is the
    // first position past the end of the list.
    for (int r : {0, -1, 5, 99, menuId::firstSound + 1, 1000})
        button.handleMenuResult(r, names, Current{"Kick"});
    EXPECT_EQ(target(), "prima");
    EXPECT_EQ(currentName(processor), "Kick");
    EXPECT_EQ(fileOf("Kick").loadFileAsString(), before);
    EXPECT_EQ(button.getAlert(), nullptr);
}

TEST_F(PresetButtonTest, OverwriteStoresTheCurrentStateUnderTheCurrentName)
{
    saveWithTarget("Kick", "vecchio");
    currentName(processor) = "Kick";
    processor.apvts.state.setProperty("target", "nuovo", nullptr);

    button.handleMenuResult(menuId::overwrite, listSounds(plugin), Current{"Kick"});
    EXPECT_EQ(currentName(processor), "Kick");
    // Reading the file into another processor proves that "nuovo" reached the disk, since the
    // first processor holds it in memory anyway.
    EQProcessor fresh;
    ASSERT_TRUE(load(fresh, plugin, "Kick"));
    EXPECT_EQ(fresh.apvts.state["target"].toString(), "nuovo");
}

TEST_F(PresetButtonTest, DeletingTheCurrentSoundTrashesItAndClearsTheHeader)
{
    saveWithTarget("Kick", "B");
    currentName(processor) = "Kick";

    button.handleMenuResult(menuId::remove, listSounds(plugin), Current{"Kick"});
    EXPECT_TRUE(currentName(processor).isEmpty());
    EXPECT_FALSE(fileOf("Kick").exists());
    // The desktop trash keeps the file and a matching .trashinfo record in two folders. Both are
    // needed for a file manager to offer to restore it.
    EXPECT_TRUE(root.getChildFile(".local/share/Trash/files/Kick.kessosuono").existsAsFile());
    EXPECT_TRUE(root.getChildFile(".local/share/Trash/info/Kick.kessosuono.trashinfo").existsAsFile());
    EXPECT_EQ(describe(buildMenu(current(processor), listSounds(plugin), {}))[0], "==I miei suoni");
}

TEST_F(PresetButtonTest, DeleteThatCannotReachTheTrashKeepsTheSound)
{
    saveWithTarget("Kick", "B");
    currentName(processor) = "Kick";
    const auto blocker = root.getChildFile("blocked");
    ASSERT_TRUE(blocker.replaceWithText("x"));
    // The data folder now points at a plain file, so no trash folder can be made below it. The
    // delete has to give up and leave both the sound and its name, instead of removing the file
    // for good.
    setenv("XDG_DATA_HOME", blocker.getFullPathName().toRawUTF8(), 1);

    button.handleMenuResult(menuId::remove, listSounds(plugin), Current{"Kick"});
    EXPECT_EQ(currentName(processor), "Kick");
    EXPECT_TRUE(fileOf("Kick").existsAsFile());
}

TEST_F(PresetButtonTest, SaveDialogOffersTheCurrentNameWithItsKeys)
{
    if (needsDisplay())
        GTEST_SKIP() << "the dialog needs a display";
    button.handleMenuResult(menuId::saveNew, {}, Current{"Kick"});
    auto* alert = button.getAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->getName(), "Salva suono");
    EXPECT_EQ(alert->getTextEditorContents("name"), "Kick");
    EXPECT_EQ(alert->getNumButtons(), 2);

    // Looks through the dialog's direct children by caption. The cast passes over children of
    // other kinds, such as the text field.
    auto findButton = [alert](const juce::String& text) -> juce::Button*
    {
        for (auto* c : alert->getChildren())
            if (auto* b = dynamic_cast<juce::TextButton*>(c); b != nullptr && b->getButtonText() == text)
                return b;
        return nullptr;
    };
    auto* salva = findButton("SALVA");
    auto* annulla = findButton("Annulla");
    ASSERT_NE(salva, nullptr);
    ASSERT_NE(annulla, nullptr);
    EXPECT_TRUE(salva->isRegisteredForShortcut(juce::KeyPress(juce::KeyPress::returnKey)));
    EXPECT_TRUE(annulla->isRegisteredForShortcut(juce::KeyPress(juce::KeyPress::escapeKey)));
}

TEST_F(PresetButtonTest, SavingWhileAFactorySoundIsCurrentAsksForANewName)
{
    if (needsDisplay())
        GTEST_SKIP() << "the dialog needs a display";
    // Loading a factory sound makes it current with the factory flag set. The dialog must then
    // offer an empty name, not the factory one.
    button.handleMenuResult(menuId::firstFactory, {}, {});
    ASSERT_TRUE(current(processor).factory);
    button.handleMenuResult(menuId::saveNew, {}, current(processor));
    auto* alert = button.getAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_TRUE(alert->getTextEditorContents("name").isEmpty());
    EXPECT_TRUE(alert->getDescription().contains("di fabbrica")) << alert->getDescription();

    alert->getTextEditor("name")->setText(factoryNames()[0]);
    // keyPressed is not public in AlertWindow, but it is in Component, hence the cast. The key
    // only starts the closing; the save is checked after the messages have run.
    static_cast<juce::Component*>(alert)->keyPressed(juce::KeyPress(juce::KeyPress::returnKey));
    pumpMessages();
    EXPECT_EQ(listSounds(plugin), juce::StringArray(factoryNames()[0]))
        << "a user's sound may take the factory name";
    EXPECT_EQ(current(processor).name, factoryNames()[0]);
    // The name is the same before and after the save, so only this flag tells the two sounds
    // apart.
    EXPECT_FALSE(current(processor).factory) << "what is current now is the user's copy";
}

TEST_F(PresetButtonTest, SaveDialogSaysWhereOnThisComputerTheSoundGoes)
{
    const auto text = Button::saveMessage(plugin);
    const auto folder = folderFor(plugin).getFullPathName();
    const auto homePath = juce::File::getSpecialLocation(juce::File::userHomeDirectory).getFullPathName();
    // The shortening below cuts the home path off the front of the folder, which makes sense only
    // if the folder lies inside it.
    ASSERT_TRUE(folder.startsWith(homePath)) << "the test home holds the sounds";
    // The folder, with the home written short.
    EXPECT_TRUE(text.contains("~" + folder.substring(homePath.length()))) << text;
    EXPECT_FALSE(text.contains(homePath)) << text;
    EXPECT_FALSE(text.contains("Mac"));
    EXPECT_TRUE(text.contains(juce::CharPointer_UTF8("gi\xc3\xa0,"))) << "an accented a, not an apostrophe";
    EXPECT_FALSE(text.contains("gia'"));
}

TEST_F(PresetButtonTest, ReturnSavesTheTypedNameAndEscapeCancels)
{
    if (needsDisplay())
        GTEST_SKIP() << "the dialog needs a display";
    struct Case
    {
        const char* label;
        const char* typed;
        int key;
        const char* savedAs; // empty: nothing saved
    };
    // The first name loses its outer spaces and its colon, so "  Kick: 2  " is stored as "Kick 2".
    // Escape with a blank name must close the dialog, while return with one keeps it open, as a
    // later test shows.
    const Case cases[] = {
        {"return saves trimmed legal name", "  Kick: 2  ", juce::KeyPress::returnKey, "Kick 2"},
        {"escape cancels", "Snare", juce::KeyPress::escapeKey, ""},
        {"escape with a blank name cancels", "   ", juce::KeyPress::escapeKey, ""}};
    for (const auto& c : cases)
    {
        // Each round starts without a folder, so a folder found afterwards was made by that round.
        folderFor(plugin).deleteRecursively();
        currentName(processor) = "prima";
        button.askName({});
        auto* alert = button.getAlert();
        ASSERT_NE(alert, nullptr) << c.label;
        alert->getTextEditor("name")->setText(c.typed);
        static_cast<juce::Component*>(alert)->keyPressed(juce::KeyPress(c.key));
        pumpMessages();

        EXPECT_EQ(button.getAlert(), nullptr) << c.label << ": the dialog goes once it has closed";
        const juce::String savedAs(c.savedAs);
        // When nothing is saved, the current name must still be "prima", the value set before the
        // dialog opened.
        EXPECT_EQ(currentName(processor), savedAs.isEmpty() ? "prima" : savedAs) << c.label;
        EXPECT_EQ(listSounds(plugin).joinIntoString("|"), savedAs) << c.label;
        EXPECT_FALSE(folderFor(plugin).exists() && savedAs.isEmpty()) << c.label;
    }
}

TEST_F(PresetButtonTest, NameFieldTakesTheKeyboardWithItsTextSelected)
{
    if (needsDisplay())
        GTEST_SKIP() << "the dialog needs a display";
    button.handleMenuResult(menuId::saveNew, {}, Current{"Kick"});
    auto* alert = button.getAlert();
    ASSERT_NE(alert, nullptr);
    auto* ed = alert->getTextEditor("name");
    ASSERT_NE(ed, nullptr);
    // The range covers the four letters of "Kick", with the end not included.
    EXPECT_EQ(ed->getHighlightedRegion(), juce::Range<int>(0, 4)) << "typing replaces the proposal";
    EXPECT_EQ(juce::Component::getCurrentlyFocusedComponent(), ed);

    // Keys reach the field: what is typed replaces the selection.
    ed->insertTextAtCaret("Rullante");
    EXPECT_EQ(alert->getTextEditorContents("name"), "Rullante");
    button.handleDialogResult(0);
}

TEST_F(PresetButtonTest, ReturnWithABlankNameKeepsTheDialogAndSaysWhy)
{
    if (needsDisplay())
        GTEST_SKIP() << "the dialog needs a display";
    for (const char* typed : {"", "   "})
    {
        folderFor(plugin).deleteRecursively();
        button.askName({});
        auto* alert = button.getAlert();
        ASSERT_NE(alert, nullptr);
        alert->getTextEditor("name")->setText(typed);
        static_cast<juce::Component*>(alert)->keyPressed(juce::KeyPress(juce::KeyPress::returnKey));
        pumpMessages();

        // The same pointer is expected, so a dialog that closed and was replaced by a new one
        // would fail here.
        EXPECT_EQ(button.getAlert(), alert) << "'" << typed << "': the dialog stays";
        EXPECT_TRUE(alert->isCurrentlyModal()) << "'" << typed << "'";
        EXPECT_TRUE(alert->getDescription().contains("Scrivi un nome per il suono")) << "'" << typed << "'";
        EXPECT_FALSE(folderFor(plugin).exists()) << "nothing saved";

        // A name typed afterwards saves as usual.
        alert->getTextEditor("name")->setText("Tom");
        static_cast<juce::Component*>(alert)->keyPressed(juce::KeyPress(juce::KeyPress::returnKey));
        pumpMessages();
        EXPECT_EQ(button.getAlert(), nullptr);
        EXPECT_EQ(listSounds(plugin).joinIntoString("|"), "Tom");
        EXPECT_EQ(currentName(processor), "Tom");
    }
}

TEST_F(PresetButtonTest, DialogIsDeletedOnlyAfterItsCompletion)
{
    if (needsDisplay())
        GTEST_SKIP() << "the dialog needs a display";
    button.askName("Kick");
    ASSERT_NE(button.getAlert(), nullptr);
    // Calls the completion directly, with the result that saves. The file and the name are checked
    // before any message runs, so the save itself must not be put off.
    button.handleDialogResult(1);
    // The completion is still part of the window's own closing, so deleting the window here would
    // pull it away from code still using it. The deletion waits for a message and shows only after
    // the pump.
    EXPECT_NE(button.getAlert(), nullptr) << "deleted inside its own completion";
    EXPECT_TRUE(fileOf("Kick").existsAsFile());
    EXPECT_EQ(currentName(processor), "Kick");
    pumpMessages();
    EXPECT_EQ(button.getAlert(), nullptr);
}

TEST_F(PresetButtonTest, ANewDialogSurvivesTheOneItReplaced)
{
    if (needsDisplay())
        GTEST_SKIP() << "the dialog needs a display";
    button.askName("primo");
    // No messages run between the two calls, so the end of the first dialog is still pending when
    // the second is already open. That late completion must not delete the new dialog or save
    // "primo".
    button.askName("secondo");
    pumpMessages();
    ASSERT_NE(button.getAlert(), nullptr);
    EXPECT_EQ(button.getAlert()->getTextEditorContents("name"), "secondo");
    EXPECT_FALSE(folderFor(plugin).exists());
}

TEST_F(PresetButtonTest, ButtonDestroyedWithAnOpenDialogIgnoresItsCompletion)
{
    if (needsDisplay())
        GTEST_SKIP() << "the dialog needs a display";
    auto owned = std::make_unique<Button>(processor, plugin);
    owned->askName("Kick");
    // A SafePointer turns null when its component is deleted, so it can be asked about the dialog
    // after the button that owned it is gone.
    juce::Component::SafePointer<juce::AlertWindow> dialog(owned->getAlert());
    owned.reset();
    pumpMessages();
    EXPECT_EQ(dialog.getComponent(), nullptr);
    EXPECT_FALSE(folderFor(plugin).exists());
}

TEST_F(PresetButtonTest, DismissedMenuChangesNothingEvenAfterTheButtonIsGone)
{
    if (needsDisplay())
        GTEST_SKIP() << "the menu needs a display";
    saveWithTarget("Kick", "B");
    currentName(processor) = "Kick";
    auto owned = std::make_unique<Button>(processor, plugin);
    owned->setBounds(0, 0, 80, 24);
    // The button has no parent here, so it goes on the desktop itself to have a place on screen to
    // open its menu from.
    owned->addToDesktop(0);

    owned->showMenu();
    pumpMessages();
    // True proves that a menu was really open; otherwise the rest of the case would check nothing.
    EXPECT_EQ(juce::PopupMenu::dismissAllActiveMenus(), true);
    pumpMessages();
    EXPECT_EQ(currentName(processor), "Kick");

    owned->showMenu();
    pumpMessages();
    // The menu is still open when its button dies, so its result arrives with no button left to
    // handle it.
    owned.reset();
    juce::PopupMenu::dismissAllActiveMenus();
    pumpMessages();
    EXPECT_EQ(currentName(processor), "Kick");
    EXPECT_TRUE(fileOf("Kick").existsAsFile());
}

TEST_F(PresetButtonTest, DockingTakesTheRightEndOfTheTarget)
{
    juce::Component parent, targetBox;
    parent.setBounds(0, 0, 400, 100);
    parent.addAndMakeVisible(targetBox);
    targetBox.setBounds(10, 20, 200, 40);

    button.dockOnto(&targetBox);
    EXPECT_EQ(button.getParentComponent(), &parent);
    // The target's 200 are shared out as 114 for itself, a gap of 6 and 80 for the button, which
    // so starts at 10 + 114 + 6 = 130. The button is 32 high and centred in 40, so its top is at
    // 20 + 4 = 24.
    EXPECT_EQ(targetBox.getBounds(), juce::Rectangle<int>(10, 20, 114, 40));
    EXPECT_EQ(button.getBounds(), juce::Rectangle<int>(130, 24, 80, 32));

    // Resizing the target docks again from the new width.
    targetBox.setBounds(0, 0, 50, 20);
    // In a width of 50 the button takes half, 25, and the gap of 6 leaves 19. Docking itself
    // narrows the target, and that change must not count as a new resize, or the target would
    // shrink again.
    EXPECT_EQ(targetBox.getBounds(), juce::Rectangle<int>(0, 0, 19, 20));
    EXPECT_EQ(button.getBounds(), juce::Rectangle<int>(25, 0, 25, 20));

    targetBox.setVisible(false);
    EXPECT_FALSE(button.isVisible());
    targetBox.setVisible(true);
    EXPECT_TRUE(button.isVisible());

    // The button belongs to the fixture and outlives the two local components, so it lets go of
    // the target and leaves the parent before they are destroyed.
    button.dockOnto(nullptr);
    parent.removeChildComponent(&button);
}
} // namespace
