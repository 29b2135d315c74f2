#include "presets/PresetMenu.h"

namespace kessopresets
{
juce::PopupMenu buildMenu(const juce::String& cur, const juce::StringArray& names)
{
    juce::PopupMenu m;
    m.addSectionHeader(cur.isNotEmpty() ? "Suono: " + cur : juce::String("I miei suoni"));
    m.addItem(menuId::saveNew, "Salva come nuovo suono...");
    // Only a sound that still has its file can be overwritten or deleted.
    if (cur.isNotEmpty() && names.contains(cur, false))
    {
        m.addItem(menuId::overwrite, "Sovrascrivi " + cur.quoted());
        m.addItem(menuId::remove, "Elimina " + cur.quoted());
    }
    m.addSeparator();
    if (names.isEmpty())
        m.addItem(menuId::none, "Nessun suono salvato", false);
    for (int i = 0; i < names.size(); ++i)
        m.addItem(menuId::firstSound + i, names[i], true, names[i] == cur);
    m.addSeparator();
    m.addItem(menuId::openFolder, "Apri la cartella dei suoni");
    return m;
}
} // namespace kessopresets
