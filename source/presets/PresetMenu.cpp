/*
 * Builds the preset popup from the current sound and two lists of names, without touching the
 * disk. A choice comes back as an item id: fixed ids for the actions, and a base plus the list
 * index for a sound. The current sound's name and its factory flag together decide the header, the
 * tick and whether the overwrite and delete items appear.
 */
#include "presets/PresetMenu.h"

#include "presets/FactorySounds.h"

namespace kessopresets
{
juce::PopupMenu buildMenu(const Current& cur, const juce::StringArray& names,
                          const juce::StringArray& factory)
{
    // At most one of these two is true, so a name found in both lists is ticked in the section it
    // came from.
    const bool userCurrent = cur.name.isNotEmpty() && !cur.factory;
    const bool factoryCurrent = cur.name.isNotEmpty() && cur.factory;
    juce::PopupMenu m;
    if (cur.name.isEmpty())
        m.addSectionHeader("I miei suoni");
    else
        m.addSectionHeader("Suono: " + cur.name +
                           (cur.factory ? " (" + juce::String(factorySection) + ")" : ""));
    m.addItem(menuId::saveNew, "Salva come nuovo suono...");
    // Only a user's sound that still has its file can be overwritten or
    // deleted; a factory sound never, even when a user's sound shares its name.
    if (userCurrent && names.contains(cur.name, false))
    {
        m.addItem(menuId::overwrite, "Sovrascrivi " + cur.name.quoted());
        m.addItem(menuId::remove, "Elimina " + cur.name.quoted());
    }
    m.addSeparator();
    // With no current sound the menu already opened with this header, so it is added here just for
    // the other case.
    if (cur.name.isNotEmpty())
        m.addSectionHeader("I miei suoni");
    if (names.isEmpty())
        m.addItem(menuId::none, "Nessun suono salvato", false);
    // The index travels in the id: the third name gets 102. Ids are valid only against the same
    // list in the same order.
    for (int i = 0; i < names.size(); ++i)
        m.addItem(menuId::firstSound + i, names[i], true, userCurrent && names[i] == cur.name);
    m.addSeparator();
    if (!factory.isEmpty())
    {
        m.addSectionHeader(factorySection);
        // The bound keeps factory ids within 50 to 99; a 51st entry would get id 100, which
        // already means the first user sound.
        for (int i = 0; i < factory.size() && i < menuId::firstSound - menuId::firstFactory; ++i)
            m.addItem(menuId::firstFactory + i, factory[i], true, factoryCurrent && factory[i] == cur.name);
        m.addSeparator();
    }
    m.addItem(menuId::openFolder, "Apri la cartella dei suoni");
    return m;
}
} // namespace kessopresets
