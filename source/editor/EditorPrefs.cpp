#include "editor/EditorPrefs.h"
#include "processor/OutsideXml.h"

#include <algorithm>
#include <iterator>

namespace editorprefs
{
namespace
{
juce::File& chosenFile()
{
    static juce::File f;
    return f;
}

bool isStep(int percent)
{
    return std::find(std::begin(zoomSteps), std::end(zoomSteps), percent) != std::end(zoomSteps);
}

const char* const zoomKey = "zoom";

// The file is the user's, but may have been edited or replaced: read from
// memory through the same guards as a state, never with a parser that opens
// the files a DOCTYPE names.
std::unique_ptr<juce::XmlElement> readSettings(const juce::File& f)
{
    auto xml = parseOutsideXmlFile(f, 1 << 20);
    if (xml == nullptr || !xml->hasTagName("KESSOEDITOR"))
        return nullptr;
    return xml;
}
} // namespace

juce::File file()
{
    if (chosenFile() != juce::File())
        return chosenFile();
    return juce::File::getSpecialLocation(juce::File::userApplicationDataDirectory)
        .getChildFile("Kesso")
        .getChildFile("Kesso-Morvane EQ.editor.settings");
}

void useFile(const juce::File& f)
{
    chosenFile() = f;
}

int zoomPercent()
{
    const auto f = file();
    if (!f.existsAsFile())
        return 100;
    auto xml = readSettings(f);
    if (xml == nullptr)
        return 100;
    const int z = xml->getIntAttribute(zoomKey, 100);
    return isStep(z) ? z : 100;
}

bool setZoomPercent(int percent)
{
    if (!isStep(percent))
        return false;
    const auto f = file();
    // Keeps whatever else a later version stored in the file.
    auto xml = f.existsAsFile() ? readSettings(f) : nullptr;
    if (xml == nullptr)
        xml = std::make_unique<juce::XmlElement>("KESSOEDITOR");
    xml->setAttribute(zoomKey, percent);
    if (!f.getParentDirectory().createDirectory())
        return false;
    return xml->writeTo(f);
}
} // namespace editorprefs
