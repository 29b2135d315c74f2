/*
 * Moves settings between a processor and sound files, session files, sound names or ID=VALUE text.
 * The apply functions answer false with a sentence for the user in error. Sound files go through
 * readSoundState, and session files through similar checks in applySessionState, before the
 * processor is handed their bytes, because it drops a blob it cannot use without saying so.
 * writeSoundFile goes the other way and builds the document that readSoundState unpacks.
 */
#include "SoundSetup.h"

#include "presets/FactorySounds.h"
#include "presets/PresetFiles.h"
#include "processor/OutsideXml.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace render
{
namespace
{
// Refuses, with a reason, a sound file whose content would be silently ignored
// by the processor: the state must decode and carry the processor's tree.
bool readSoundState(const juce::File& file, juce::MemoryBlock& state, juce::String& error)
{
    // The checks run from cheap to costly and each leans on the one before: existence, size, XML,
    // root tag, encoded content, and last the tree inside. The decoding step fills state, so after
    // a false return it may still hold bytes of a refused file and must not be used.
    if (!file.existsAsFile())
    {
        error = "no sound file " + file.getFullPathName();
        return false;
    }
    if (file.getSize() > kessopresets::maxSoundFileBytes)
    {
        // A megabyte here is 1 << 20 = 1048576 bytes: a file of 7864320 bytes is reported as 7.5
        // MB.
        error = file.getFullPathName() + " holds " + juce::String((double) file.getSize() / (1 << 20), 1) +
                " MB: sound files are limited to " + juce::String(kessopresets::maxSoundFileBytes >> 20) +
                " MB (a sound is a few kilobytes), so this is not one; check the file name";
        return false;
    }
    // From memory through the same guards as the plug-in's own loader: the
    // framework's file parser would open whatever a DOCTYPE names.
    juce::String why;
    const auto xml = parseOutsideXmlFile(file, kessopresets::maxSoundFileBytes, &why);
    if (xml == nullptr)
    {
        error = file.getFullPathName() + " is not a sound file: " + why;
        return false;
    }
    if (!xml->getTagName().equalsIgnoreCase(kessopresets::rootTag))
    {
        error = file.getFullPathName() + " is not a sound file (its root is <" + xml->getTagName() + ">)";
        return false;
    }
    if (!kessopresets::decodeState(xml->getAllSubText().trim(), state))
    {
        error = file.getFullPathName() + " holds no readable plug-in state";
        return false;
    }
    // The tree serves only as a test and is dropped; callers work with the raw bytes left in
    // state.
    const auto tree = parseStateBlob(state.getData(), state.getSize(), &why);
    if (tree == nullptr)
    {
        error = file.getFullPathName() + " holds a plug-in state that cannot be read: " + why;
        return false;
    }
    if (!tree->getTagName().equalsIgnoreCase("KessoMorvaneEQ"))
    {
        error = file.getFullPathName() + " holds the state of another plug-in";
        return false;
    }
    return true;
}

// A session blob is a few kilobytes; anything far larger is not one, and is
// not read into memory whole.
constexpr juce::int64 maxStateBytes = 4 * 1024 * 1024;

// Accepts text only when all of it is one finite number: "-4.5" passes, while "12dB" fails because
// strtod stops at the "d". value may be overwritten even when the answer is false.
bool parseNumber(const juce::String& text, double& value)
{
    const auto s = text.trim().toStdString();
    if (s.empty())
        return false;
    char* end = nullptr;
    // strtod sets errno on a range error but does not clear it on success, so a value left by an
    // earlier call would refuse a good number. "1e999" is caught here; "inf" and "nan" parse
    // without an error and are caught by isfinite.
    errno = 0;
    value = std::strtod(s.c_str(), &end);
    return errno == 0 && end == s.c_str() + s.size() && std::isfinite(value);
}
} // namespace

// Meant to be called after a save has failed. For /a/b/c where only /a exists, the search ends at
// /a, and the message then says that /a/b/c cannot be made in it; when the folder itself exists,
// the message names it alone.
juce::String whyFolderIsNotWritable(const juce::File& folder)
{
    // The nearest part of the path that exists decides.
    auto at = folder;
    // The root is its own parent, so the second test ends the walk even if nothing on the path
    // exists.
    while (!at.exists() && at.getParentDirectory() != at)
        at = at.getParentDirectory();
    if (at.existsAsFile())
        return at.getFullPathName() + " is a file, where a folder is needed: rename or move it";
    if (!at.hasWriteAccess())
        return (at == folder ? "the folder "
                             : "the folder " + folder.getFullPathName() + " cannot be made in ") +
               at.getFullPathName() + (at == folder ? " is read-only" : ", which is read-only") +
               ": make it writable, or write the sound elsewhere with --write FILE";
    return "the disk may be full, or the folder may have been removed while saving";
}

bool applySound(EQProcessor& proc, const juce::String& name, juce::String& error)
{
    // A user's sound wins over a factory sound of the same name; the prefix
    // reaches the factory one all the same.
    const bool factoryOnly = name.startsWithIgnoreCase(kessopresets::factoryPrefix);
    // The name without its prefix is what findFactory and the messages need; a name that had no
    // prefix passes through unchanged.
    const auto bare = factoryOnly ? name.substring((int) std::strlen(kessopresets::factoryPrefix)) : name;
    const auto file = factoryOnly ? juce::File() : kessopresets::soundFile(pluginName, name);
    if (file == juce::File() || !file.existsAsFile())
    {
        // Reached with the prefix, or when the user has no file of that name. A negative index
        // means the factory has none either, and the error then lists what could have been asked
        // for.
        const int factory = kessopresets::findFactory(bare);
        if (factory >= 0)
        {
            if (kessopresets::loadFactory(proc, factory))
                return true;
            error = "the factory sound \"" + bare + "\" could not be loaded";
            return false;
        }
        const auto names = kessopresets::listSounds(pluginName);
        error = (factoryOnly
                     ? "no factory sound named \"" + bare + "\""
                     : "no sound named \"" + name + "\" in " +
                           kessopresets::folderFor(pluginName).getFullPathName() + " nor in the factory") +
                (names.isEmpty() ? juce::String() : " (yours: " + names.joinIntoString(", ") + ")") +
                " (factory: " + kessopresets::factoryNames().joinIntoString(", ") +
                "; kesso-render sounds lists them all)";
        return false;
    }
    // These bytes are only checked, then discarded: load reads the sound again by name. The check
    // comes first because it can give the exact reason for a refusal, where load answers just true
    // or false.
    juce::MemoryBlock state;
    if (!readSoundState(file, state, error))
        return false;
    if (!kessopresets::load(proc, pluginName, name))
    {
        error = "the sound \"" + name + "\" could not be loaded";
        return false;
    }
    return true;
}

bool applySoundFile(EQProcessor& proc, const juce::File& file, juce::String& error)
{
    juce::MemoryBlock state;
    if (!readSoundState(file, state, error))
        return false;
    // Takes the form that writeSoundFile obtains from getCurrentProgramStateInformation; whole
    // session blobs go through setStateInformation in applySessionState instead.
    proc.setCurrentProgramStateInformation(state.getData(), (int) state.getSize());
    return true;
}

bool applySessionState(EQProcessor& proc, const juce::File& file, juce::String& error)
{
    if (!file.existsAsFile())
    {
        error = "no state file " + file.getFullPathName();
        return false;
    }
    if (file.getSize() > maxStateBytes)
    {
        error = file.getFullPathName() + " is not a session state (" + juce::String(file.getSize()) +
                " bytes; a state is a few kilobytes)";
        return false;
    }
    juce::MemoryBlock state;
    if (!file.loadFileAsData(state))
    {
        error = "cannot read " + file.getFullPathName();
        return false;
    }
    // The processor ignores a blob it cannot use; said here instead, so a
    // render never runs on the default setting by mistake.
    const auto tree = parseStateBlob(state.getData(), state.getSize());
    if (tree == nullptr)
        error = file.getFullPathName() + " holds no readable plug-in state";
    else if (!tree->getTagName().equalsIgnoreCase("KessoMorvaneEQ"))
        error = file.getFullPathName() + " holds the state of another plug-in";
    // Whether the tree was refused is read from error itself, so callers must pass it in empty:
    // text left from an earlier step would turn away a good file.
    if (error.isNotEmpty())
        return false;
    proc.setStateInformation(state.getData(), (int) state.getSize());
    return true;
}

bool applyAssignment(EQProcessor& proc, const juce::String& assignment, juce::String& warning,
                     juce::String& error)
{
    const int eq = assignment.indexOfChar('=');
    // Refuses both a missing "=" (-1) and an empty ID (0). The first "=" splits the text: in
    // "b1_freq=120" it stands at 7, giving "b1_freq" and "120".
    if (eq <= 0)
    {
        error = "--set needs ID=VALUE, got \"" + assignment + "\"";
        return false;
    }
    const auto id = assignment.substring(0, eq).trim();
    const auto text = assignment.substring(eq + 1).trim();
    auto* param = proc.apvts.getParameter(id);
    if (param == nullptr)
    {
        error = "unknown parameter \"" + id + "\" (band parameters are b1_freq .. b8_auto, see --help)";
        return false;
    }

    double value = 0.0;
    // A number is tried first, so for a choice "1" means the item at index 1, even if some item's
    // text reads "1". Item texts are looked up only when this fails.
    if (!parseNumber(text, value))
    {
        // A choice may also be given by its item text, as the editor shows it.
        int index = -1;
        // The search ignores case. A parameter that is not a choice keeps -1 and ends in the error
        // below.
        if (auto* choice = dynamic_cast<juce::AudioParameterChoice*>(param))
            index = choice->choices.indexOf(text, true);
        if (index < 0)
        {
            const auto& r = param->getNormalisableRange();
            error = "\"" + text + "\" is not a value for " + id + ": a number from " + juce::String(r.start) +
                    " to " + juce::String(r.end);
            if (auto* choice = dynamic_cast<juce::AudioParameterChoice*>(param))
            {
                juce::StringArray quoted;
                for (const auto& c : choice->choices)
                    quoted.add(c.containsChar(' ') ? "\"" + c + "\"" : c);
                error << ", or one of " << quoted.joinIntoString(", ")
                      << " (a name with a space in quotes: --set \"" << id << "="
                      << choice->choices[choice->choices.size() - 1] << "\")";
            }
            return false;
        }
        value = index;
    }

    const auto& range = param->getNormalisableRange();
    const double lo = range.start, hi = range.end;
    if (value < lo || value > hi)
    {
        // With a range of 0 to 2, a value of 5 becomes 2 and the warning names both. This is still
        // a success, so the caller has to look at warning as well as at the result.
        const double clamped = juce::jlimit(lo, hi, value);
        warning = id + "=" + text + " is outside " + juce::String(lo) + " .. " + juce::String(hi) +
                  ": using " + juce::String(clamped);
        value = clamped;
    }
    // The host side works in 0..1, so the plain value is converted first: index 1 of a three-item
    // choice, range 0 to 2, is sent as 0.5.
    param->setValueNotifyingHost(param->convertTo0to1((float) value));
    return true;
}

bool writeSoundFile(EQProcessor& proc, const juce::File& target, juce::String& error)
{
    juce::MemoryBlock state;
    proc.getCurrentProgramStateInformation(state);

    // The same document the preset button writes, so the file can be copied
    // into the sound folder and listed there.
    juce::XmlElement root(kessopresets::rootTag);
    root.setAttribute("plugin", pluginName);
    root.setAttribute("name", target.getFileNameWithoutExtension());
    root.addTextElement(state.toBase64Encoding());

    // The document is completed in the temporary file before target is replaced, so a failed write
    // leaves an existing sound as it was. The temporary file is deleted when temp goes out of
    // scope.
    juce::TemporaryFile temp(target, juce::TemporaryFile::useHiddenFile);
    if (!root.writeTo(temp.getFile()))
    {
        error = "cannot write " + target.getFullPathName();
        return false;
    }
    if (!temp.overwriteTargetFileWithTemporary())
    {
        error = "cannot move the finished sound to " + target.getFullPathName();
        return false;
    }
    return true;
}
} // namespace render
