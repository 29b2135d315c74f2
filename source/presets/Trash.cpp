/*
 * Moves a deleted sound to the user's trash. On Linux and BSD moveToTrash() passes the file to
 * moveIntoTrash(), which finds a free name, writes the restore record and only then moves the
 * file. That order matters: the record reserves the name, and it is taken back if the move fails.
 * Other platforms use the framework's own trash call.
 */
#include "presets/Trash.h"

#if JUCE_LINUX || JUCE_BSD
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace kessopresets
{
namespace
{
// The slash counts as unreserved here so that the separators of an escaped path stay readable as
// separators.
bool isUnreserved(juce::juce_wchar c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_' || c == '.' || c == '~' || c == '/';
}

// Two kinds of refusal are kept apart because the caller treats them differently: taken means try
// the next name, failed ends the whole move.
enum class Claim
{
    created,
    taken,
    failed
};

// Claims the record name atomically, so two deletions never share a record.
Claim createRecord(const juce::File& record, const juce::String& text)
{
#if JUCE_LINUX || JUCE_BSD
    // O_EXCL makes the existence check and the creation one step in the file system; 0600 keeps
    // the record, which holds a path, readable by its owner alone.
    const int fd = ::open(record.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    if (fd < 0)
        return errno == EEXIST ? Claim::taken : Claim::failed;
    const auto* data = text.toRawUTF8();
    const auto size = std::strlen(data);
    size_t written = 0;
    // write() may accept fewer bytes than asked, so the loop goes on from where it stopped. An
    // error leaves written short of size, which the check after close() catches.
    while (written < size)
    {
        const auto n = ::write(fd, data + written, size - written);
        if (n <= 0)
            break;
        written += (size_t) n;
    }
    // close() can be the first call to report a failed write, so its result counts too.
    const bool closed = ::close(fd) == 0;
    if (written != size || !closed)
    {
        // A truncated record would keep the name occupied and could not restore anything.
        record.deleteFile();
        return Claim::failed;
    }
    return Claim::created;
#else
    if (record.exists())
        return Claim::taken;
    return record.replaceWithText(text, false, false, "\n") ? Claim::created : Claim::failed;
#endif
}

bool makePrivateFolder(const juce::File& folder)
{
    // A folder that already exists is accepted with the permissions it has; the chmod below
    // applies just to one made here.
    if (folder.isDirectory())
        return true;
    if (!folder.createDirectory().wasOk() || !folder.isDirectory())
        return false;
#if JUCE_LINUX || JUCE_BSD
    ::chmod(folder.getFullPathName().toRawUTF8(), 0700);
#endif
    return true;
}
} // namespace

// Escapes byte by byte over the UTF-8 form, not by character: a space becomes %20, and an accented
// e (bytes C3 A8) becomes %C3%A8.
juce::String trashInfoPath(const juce::File& file)
{
    juce::String out;
    const auto* p = file.getFullPathName().toRawUTF8();
    for (; *p != 0; ++p)
    {
        // Plain char may be signed; without the cast a byte such as C3 would turn negative and
        // give a wrong hex number.
        const auto byte = (unsigned char) *p;
        if (byte < 0x80 && isUnreserved((juce::juce_wchar) byte))
            out << (char) byte;
        else
            out << "%" << juce::String::toHexString((int) byte).paddedLeft('0', 2).toUpperCase();
    }
    return out;
}

juce::File homeTrash()
{
    const auto dataHome = juce::SystemStats::getEnvironmentVariable("XDG_DATA_HOME", {});
    // A relative value is invalid and must be ignored.
    if (juce::File::isAbsolutePath(dataHome))
        return juce::File(dataHome).getChildFile("Trash");
    return juce::File("~/.local/share/Trash");
}

bool moveIntoTrash(const juce::File& file, const juce::File& trash, juce::Time deletedAt)
{
    if (!file.existsAsFile())
        return false;

    const auto files = trash.getChildFile("files");
    const auto info = trash.getChildFile("info");
    if (!makePrivateFolder(trash) || !makePrivateFolder(files) || !makePrivateFolder(info))
        return false;

    // The record names the place the file came from, not its name in the trash, so one text serves
    // every attempt below.
    const auto record = "[Trash Info]\nPath=" + trashInfoPath(file) +
                        "\nDeletionDate=" + deletedAt.formatted("%Y-%m-%dT%H:%M:%S") + "\n";
    const auto stem = file.getFileNameWithoutExtension();
    const auto ext = file.getFileExtension();

    // For "Pad.kessosuono" the attempts are that name, then "Pad 2.kessosuono", "Pad 3.kessosuono"
    // and so on up to 9999.
    for (int n = 1; n < 10000; ++n)
    {
        const auto name = n == 1 ? file.getFileName() : stem + " " + juce::String(n) + ext;
        const auto dest = files.getChildFile(name);
        const auto recordFile = info.getChildFile(name + ".trashinfo");
        // moveFileTo() replaces an existing target, so without this test an earlier deleted sound
        // of the same name would be lost. It also covers a trashed file that has no record.
        if (dest.exists())
            continue;
        const auto claim = createRecord(recordFile, record);
        if (claim == Claim::taken)
            continue;
        if (claim == Claim::failed)
            return false;
        if (file.moveFileTo(dest))
            return true;
        // The file is still in its folder, so the record must go or the trash would list something
        // it does not hold.
        recordFile.deleteFile();
        return false;
    }
    return false;
}

bool moveToTrash(const juce::File& file)
{
#if JUCE_LINUX || JUCE_BSD
    // The framework's version here needs the trash folder to exist already and
    // writes no record, so the file manager could not restore the sound.
    return moveIntoTrash(file, homeTrash(), juce::Time::getCurrentTime());
#else
    // The second test makes the result depend on the file having really left, not just on the call
    // reporting success.
    return file.moveToTrash() && !file.exists();
#endif
}
} // namespace kessopresets
