/*
 * A header button that opens a menu of sounds and carries out the choice. showMenu copies the
 * current sound and the list of names, and the menu's answer comes back later to handleMenuResult,
 * which saves, deletes, loads or opens the name dialog; the dialog in turn ends in
 * handleDialogResult. The processor's current entry links these steps, since it records which
 * sound is active and whether it is a factory one. Apart from that, the button listens to a target
 * component and takes a slice of its width whenever the target changes.
 */
#include "presets/PresetButton.h"

#include "presets/FactorySounds.h"
#include "presets/PresetFiles.h"
#include "presets/PresetMenu.h"

namespace kessopresets
{
namespace
{
const char* const blankNameMessage = "Scrivi un nome per il suono";
} // namespace

// The processor is kept by reference and must outlive the button; the name is copied.
Button::Button(juce::AudioProcessor& p, const juce::String& name)
    : juce::TextButton("SUONI"), processor(p), pluginName(name)
{
    setTooltip("Salva il suono o richiama un suono salvato (vale in tutte le sessioni)");
    onClick = [this] { showMenu(); };
}

// target is null here if the component died first, because componentBeingDeleted clears it.
Button::~Button()
{
    if (target != nullptr)
        target->removeComponentListener(this);
}

void Button::showMenu()
{
    // Copied, not referenced: the callback runs after this method has returned, and its result
    // number only makes sense against the lists the menu was built from.
    const auto cur = current(processor);
    const auto names = listSounds(pluginName);
    juce::Component::SafePointer<Button> safe(this);
    auto menu = buildMenu(cur, names, factoryNames());
    // A menu on the desktop has no parent to inherit the look from.
    menu.setLookAndFeel(&getLookAndFeel());
    // Returns at once. The button may be gone by the time the user chooses, which is why the
    // callback goes through a SafePointer.
    menu.showMenuAsync(juce::PopupMenu::Options().withTargetComponent(this).withMaximumNumColumns(3),
                       [safe, names, cur](int r)
                       {
                           if (safe != nullptr)
                               safe->handleMenuResult(r, names, cur);
                       });
}

void Button::handleMenuResult(int r, const juce::StringArray& names, const Current& cur)
{
    const auto loadWith = [this](const std::function<bool()>& doLoad)
    {
        // doLoad reports through this local, captured by reference, so aroundLoad has to run the
        // function before it returns. If it never runs it, the load counts as failed.
        bool loaded = false;
        const auto run = [&] { loaded = doLoad(); };
        if (aroundLoad)
            aroundLoad(run);
        else
            run();
        return loaded;
    };

    if (r == menuId::saveNew)
    {
        // A factory sound cannot be replaced: its changes go under a name of
        // the user's own.
        if (cur.factory && cur.name.isNotEmpty())
            askName({}, cur.name.quoted() + juce::String(juce::CharPointer_UTF8(
                                                " \xc3\xa8 un suono di fabbrica e non si cambia: "
                                                "dai un nome al tuo.")));
        else
            askName(cur.name);
    }
    else if (r == menuId::overwrite)
    {
        if (!cur.factory)
            save(processor, pluginName, cur.name);
    }
    else if (r == menuId::remove)
    {
        // A sound whose file could not be moved is still there and stays
        // current; a factory sound is never deleted.
        if (!cur.factory && deleteSound(pluginName, cur.name))
            current(processor) = {};
    }
    else if (r >= menuId::firstFactory && r < menuId::firstSound)
    {
        // The menu number is an offset: firstFactory + 3 is the factory sound at index 3. Factory
        // numbers have to end below firstSound, where the user's sounds begin.
        const int index = r - menuId::firstFactory;
        const auto factory = factoryNames();
        if (index < factory.size() && loadWith([&] { return loadFactory(processor, index); }))
        {
            // The true flag marks the sound as a factory one, which keeps overwrite and remove
            // from acting on it and makes saving ask for a new name.
            current(processor) = {factory[index], true};
            if (onLoad)
                onLoad();
        }
    }
    else if (r == menuId::openFolder)
    {
        const auto folder = folderFor(pluginName);
        // The folder may not exist before the first save, so it is created before being opened.
        folder.createDirectory();
        if (folder.isDirectory())
            folder.startAsProcess();
    }
    else if (r >= menuId::firstSound && r < menuId::firstSound + names.size())
    {
        // Indexes the list captured with the menu, not a fresh one. If the file has vanished
        // since, load returns false and the current sound stays as it was.
        const auto& name = names[r - menuId::firstSound];
        if (loadWith([&] { return load(processor, pluginName, name); }))
        {
            current(processor) = {name, false};
            if (onLoad)
                onLoad();
        }
    }
}

void Button::askName(const juce::String& initial, const juce::String& note)
{
    const auto dialogText =
        note.isEmpty() ? saveMessage(pluginName) : saveMessage(pluginName) + "\n\n" + note;
    // Assigning destroys any dialog still open, so there is at most one at a time.
    alert = std::make_unique<juce::AlertWindow>("Salva suono", dialogText, juce::MessageBoxIconType::NoIcon,
                                                this);
    alert->setLookAndFeel(&getLookAndFeel());
    alert->addTextEditor("name", initial, "Nome:", false);
    // The result numbers matter: handleDialogResult saves only on 1. The button's text is also
    // what the loop below searches for.
    alert->addButton("SALVA", 1, juce::KeyPress(juce::KeyPress::returnKey));
    alert->addButton("Annulla", 0, juce::KeyPress(juce::KeyPress::escapeKey));

    // SALVA (or Return) with no name keeps the dialog open and says why,
    // rather than closing as if something had been saved.
    for (auto* child : alert->getChildren())
        if (auto* save = dynamic_cast<juce::TextButton*>(child);
            save != nullptr && save->getName() == "SALVA")
        {
            juce::Component::SafePointer<juce::AlertWindow> dialog(alert.get());
            // This replaces the handler that would close the dialog, so a valid name has to end
            // the modal state by hand.
            save->onClick = [dialog, text = dialogText]
            {
                if (dialog == nullptr)
                    return;
                if (dialog->getTextEditorContents("name").trim().isEmpty())
                {
                    // Built from the original text each time, so repeated attempts don't pile up
                    // copies of the message.
                    dialog->setMessage(text + "\n\n" + blankNameMessage);
                    if (auto* ed = dialog->getTextEditor("name"))
                        ed->grabKeyboardFocus();
                    return;
                }
                dialog->exitModalState(1);
            };
        }

    // A window manager focuses a new window only after the program asked for
    // the focus, and the framework then hands it to the first child that
    // takes it. Only the name does, so typing always lands there; Return and
    // Escape still answer through the buttons' shortcuts.
    for (auto* child : alert->getChildren())
        if (auto* b = dynamic_cast<juce::Button*>(child))
            b->setWantsKeyboardFocus(false);

    // A dialog replaced by a newer one still completes later; it must not act
    // on (or delete) its successor.
    juce::Component::SafePointer<Button> safe(this);
    juce::Component::SafePointer<juce::AlertWindow> dialog(alert.get());
    // The final false keeps the modal manager from deleting the window, which alert owns.
    alert->enterModalState(true,
                           juce::ModalCallbackFunction::create(
                               [safe, dialog](int r)
                               {
                                   if (safe != nullptr && dialog != nullptr &&
                                       safe->alert.get() == dialog.getComponent())
                                       safe->handleDialogResult(r);
                               }),
                           false);

    // Typing goes straight into the name, replacing the proposal.
    if (auto* ed = alert->getTextEditor("name"))
    {
        ed->grabKeyboardFocus();
        ed->selectAll();
    }
}

juce::String Button::saveMessage(const juce::String& name)
{
    auto path = folderFor(name).getFullPathName();
    const auto home = juce::File::getSpecialLocation(juce::File::userHomeDirectory).getFullPathName();
    // With home "/Users/me", the path "/Users/me/Library" becomes "~/Library". The added separator
    // keeps "/Users/me2" from matching, and the length check leaves a home of "/" alone.
    if (home.length() > 1 && path.startsWith(home + juce::File::getSeparatorString()))
        path = "~" + path.substring(home.length());
    return "Il suono viene salvato in " + path + "\ne lo richiami con SUONI in qualunque sessione.\n" +
           juce::String(juce::CharPointer_UTF8("Se il nome esiste gi\xc3\xa0, viene sostituito."));
}

void Button::handleDialogResult(int r)
{
    if (alert == nullptr)
        return;
    // Read now, because the window is destroyed soon after.
    const auto name = alert->getTextEditorContents("name").trim();

    juce::Component::SafePointer<Button> safe(this);
    juce::Component::SafePointer<juce::AlertWindow> dialog(alert.get());
    // The dialog is still in the middle of its own callback, so deleting it waits for a later
    // message. By then askName may have opened another one, hence the comparison.
    juce::MessageManager::callAsync(
        [safe, dialog]
        {
            if (safe != nullptr && dialog != nullptr && safe->alert.get() == dialog.getComponent())
                safe->alert.reset();
        });

    // The name is stored as save writes it to disk, so it matches what listSounds returns:
    // "Kick/2" becomes "Kick2". A failed save leaves the current sound unchanged.
    if (r == 1 && name.isNotEmpty() && save(processor, pluginName, name))
        current(processor) = {juce::File::createLegalFileName(name), false};
}

void Button::dockOnto(juce::Component* newTarget)
{
    if (target != nullptr)
        target->removeComponentListener(this);
    target = newTarget;
    // Forgets the old layout, so the new target is laid out even if its bounds happen to equal the
    // previous ones.
    lastTargetBounds = {};
    if (target != nullptr)
        target->addComponentListener(this);
    update();
}

// Does nothing while the target has no parent; componentParentHierarchyChanged calls again once it
// gets one.
void Button::update()
{
    if (target == nullptr || updating || target->getParentComponent() == nullptr)
        return;
    // Resizing the target below calls back into this method through the listener; the flag stops
    // that inner call.
    const juce::ScopedValueSetter<bool> guard(updating, true);

    auto* parent = target->getParentComponent();
    if (getParentComponent() != parent)
    {
        setVisible(true);
        parent->addChildComponent(this);
    }

    const auto b = target->getBounds();
    // Bounds equal to those set last time mean the space is already shared. Without this test each
    // call would shrink the target again, from 300 to 214 to 128.
    if (b.getWidth() <= 0 || b.getHeight() <= 0 || b == lastTargetBounds)
        return;

    // The button takes preferredWidth but at most half, and 6 pixels stay free between the two. A
    // width of 300 gives 80 for the button and 214 for the target; a width of 100 gives 50 and 44.
    const int pw = juce::jmin(b.getWidth() / 2, preferredWidth);
    const int nw = juce::jmax(b.getWidth() - pw, 6) - 6;
    lastTargetBounds = {b.getX(), b.getY(), nw, b.getHeight()};
    target->setBounds(lastTargetBounds);

    // At most 32 high and centred vertically: in a target 50 high it starts 9 pixels down.
    const int h = juce::jmin(b.getHeight(), 32);
    setBounds(b.getX() + b.getWidth() - pw, b.getY() + (b.getHeight() - h) / 2, pw, h);
    setVisible(target->isVisible());
}

void Button::componentMovedOrResized(juce::Component&, bool, bool)
{
    update();
}

void Button::componentParentHierarchyChanged(juce::Component&)
{
    update();
}

void Button::componentVisibilityChanged(juce::Component& c)
{
    setVisible(c.isVisible());
}

// Only the pointer is dropped, so neither the destructor nor dockOnto touches a dead component.
void Button::componentBeingDeleted(juce::Component& c)
{
    if (&c == target)
        target = nullptr;
}
} // namespace kessopresets
