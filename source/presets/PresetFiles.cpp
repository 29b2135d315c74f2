#include "presets/PresetFiles.h"
#include "processor/EQProcessor.h"
#include "processor/OutsideXml.h"

#include "presets/Trash.h"

#include <cstring>
#include <map>

namespace kessopresets
{
namespace
{
// A state blob is a few kilobytes; anything near this is not one of ours.
constexpr juce::int64 maxStateBytes = maxSoundFileBytes / 2;

constexpr const char* base64Table = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+";
} // namespace

juce::File folderFor(const juce::String& pluginName)
{
    return juce::File::getSpecialLocation(juce::File::userApplicationDataDirectory)
        .getChildFile("Application Support")
        .getChildFile("Kesso")
        .getChildFile(juce::File::createLegalFileName(pluginName + " Suoni"));
}

juce::File soundFile(const juce::String& pluginName, const juce::String& name)
{
    if (name.isEmpty() || name.containsAnyOf("/\\") || name.containsChar(0))
        return {};
    const auto folder = folderFor(pluginName);
    const auto file = folder.getChildFile(name + soundExtension);
    if (file.getParentDirectory() != folder || file.getFileName() != name + soundExtension)
        return {};
    return file;
}

bool save(juce::AudioProcessor& p, const juce::String& pluginName, const juce::String& name)
{
    const auto legal = juce::File::createLegalFileName(name);
    // A name made only of dropped characters would give a nameless hidden file.
    if (legal.trim().isEmpty())
        return false;
    const auto file = soundFile(pluginName, legal);
    if (file == juce::File())
        return false;

    // A sound is the live setting, not the whole state a host session keeps.
    juce::MemoryBlock state;
    p.getCurrentProgramStateInformation(state);

    juce::XmlElement root(rootTag);
    root.setAttribute("plugin", pluginName);
    root.setAttribute("name", name);
    root.addTextElement(state.toBase64Encoding());

    file.getParentDirectory().createDirectory();
    return root.writeTo(file);
}

bool decodeState(const juce::String& text, juce::MemoryBlock& out)
{
    const int dot = text.indexOfChar('.');
    if (dot <= 0 || dot > 9)
        return false;
    const auto count = text.substring(0, dot);
    if (!count.containsOnly("0123456789"))
        return false;
    const auto bytes = count.getLargeIntValue();
    // Line breaks a text editor may have wrapped into the payload carry no bits.
    const auto payload = text.substring(dot + 1).removeCharacters(" \t\r\n");
    if (bytes <= 0 || bytes > maxStateBytes || payload.length() != (bytes * 8 + 5) / 6 ||
        !payload.containsOnly(base64Table))
        return false;
    juce::MemoryBlock block;
    if (!block.fromBase64Encoding(count + "." + payload) || block.getSize() != (size_t) bytes)
        return false;
    out = std::move(block);
    return true;
}

bool load(juce::AudioProcessor& p, const juce::String& pluginName, const juce::String& name)
{
    const auto file = soundFile(pluginName, name);
    return file != juce::File() && loadFile(p, file);
}

bool loadFile(juce::AudioProcessor& p, const juce::File& file)
{
    // Parsed from memory, so the parser has no way to open files that a
    // hand-edited DOCTYPE names, and guarded against text it mishandles.
    const auto xml = parseOutsideXmlFile(file, maxSoundFileBytes);
    if (xml == nullptr || !xml->getTagName().equalsIgnoreCase(rootTag))
        return false;

    juce::MemoryBlock state;
    if (!decodeState(xml->getAllSubText().trim(), state))
        return false;
    // A state the processor would ignore must not be reported as loaded.
    if (parseStateBlob(state.getData(), state.getSize()) == nullptr)
        return false;

    p.setCurrentProgramStateInformation(state.getData(), (int) state.getSize());
    p.updateHostDisplay();
    return true;
}

namespace
{
std::map<juce::AudioProcessor*, Current>& nameMap()
{
    static std::map<juce::AudioProcessor*, Current> names;
    return names;
}
} // namespace

juce::String& currentName(juce::AudioProcessor& p)
{
    return current(p).name;
}

Current& current(juce::AudioProcessor& p)
{
    auto& names = nameMap();
    auto found = names.find(&p);
    if (found != names.end())
        return found->second;
    // A later processor at the same address must not inherit this one's name.
    if (auto* eq = dynamic_cast<EQProcessor*>(&p))
        eq->onDestruction = [&p] { forgetCurrentName(p); };
    return names[&p];
}

void forgetCurrentName(juce::AudioProcessor& p)
{
    nameMap().erase(&p);
}

juce::StringArray listSounds(const juce::String& pluginName)
{
    juce::StringArray names;
    const auto folder = folderFor(pluginName);
    if (!folder.isDirectory())
        return names;
    for (const auto& f :
         folder.findChildFiles(juce::File::findFiles, false, juce::String("*") + soundExtension))
    {
        const auto n = f.getFileName().dropLastCharacters((int) std::strlen(soundExtension));
        // A bare ".kessosuono" has no name to show or load.
        if (n.isNotEmpty())
            names.add(n);
    }
    names.sortNatural();
    return names;
}

bool deleteSound(const juce::String& pluginName, const juce::String& name)
{
    const auto file = soundFile(pluginName, name);
    if (file == juce::File())
        return false;
    if (!file.exists())
        return true;
    return moveToTrash(file);
}
} // namespace kessopresets
