/*
 * Tests saving, listing, loading and deleting sounds as files in one folder per plugin, and moving
 * files into a trash folder with a record of where they came from. A typical test scrambles an
 * EQProcessor from a seed, saves it, then reads the raw file or loads it into a second processor
 * and looks for that seed's values. Expected file names are spelled out by hand through fileOf, so
 * a name cleaned differently by save shows up as a missing file. The trash tests at the end use no
 * fixture and pass their own paths.
 */
#include "presets/PresetFiles.h"
#include "presets/Trash.h"
#include "processor/EQProcessor.h"

#include <gtest/gtest.h>

#include "support/TempHome.h"

#include <cstdlib>
#include <optional>

using namespace kessopresets;

namespace
{
const juce::String plugin = "Kesso-Morvane EQ";

class PresetFilesTest : public ::testing::Test
{
  protected:
    juce::File folder() const { return folderFor(plugin); }
    // Appends the extension to the name as given, with no cleaning, so callers must pass the form
    // a sound is listed under. A dot in the name survives: "Kick.v2" becomes "Kick.v2.kessosuono".
    juce::File fileOf(const juce::String& n) const { return folder().getChildFile(n + ".kessosuono"); }

    // What a sound holds: the live setting, without the A/B slots a session keeps.
    static juce::MemoryBlock stateOf(juce::AudioProcessor& p)
    {
        juce::MemoryBlock b;
        p.getCurrentProgramStateInformation(b);
        return b;
    }

    // Moves every parameter away from its default, differently for each seed.
    static void scramble(EQProcessor& p, int seed)
    {
        // The same seed gives the same values on every run, so a failure can be repeated.
        juce::Random r(seed);
        // Snapped to each parameter's steps, so switches and choices hold
        // exactly what the state can carry.
        for (auto* param : p.getParameters())
            if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(param))
                ranged->setValueNotifyingHost(ranged->convertTo0to1(ranged->convertFrom0to1(r.nextFloat())));
        // These two properties are not parameters, so they show that the rest of the state tree
        // travels too. The seed in the text tells which save a loaded state came from.
        p.apvts.state.setProperty("ab_inst", "Rullante " + juce::String(seed), nullptr);
        p.apvts.state.setProperty("target", "Cassa " + juce::String(seed), nullptr);
    }

    // Puts arbitrary text where a sound would be, bypassing save. A failed ASSERT here leaves only
    // this helper, not the test that called it.
    void writeRaw(const juce::String& n, const juce::String& text)
    {
        folder().createDirectory();
        ASSERT_TRUE(fileOf(n).replaceWithText(text));
    }

    // GoogleTest builds a new fixture object for each test, so each one gets its own TempHome.
    TempHome home;
};

TEST_F(PresetFilesTest, FolderLivesUnderTheUserApplicationData)
{
    EXPECT_EQ(
        folder().getFullPathName(),
        home.root.getChildFile(".config/Application Support/Kesso/Kesso-Morvane EQ Suoni").getFullPathName());
    EXPECT_FALSE(folder().exists()) << "computing the folder must not create it";
}

TEST_F(PresetFilesTest, SavedFileHoldsTheStateInTheDocumentedForm)
{
    EQProcessor p;
    scramble(p, 1);
    ASSERT_TRUE(save(p, plugin, "Kick"));

    const auto text = fileOf("Kick").loadFileAsString();
    // Checked on the raw text, because an XML parser would hide a different header or line ending.
    EXPECT_TRUE(text.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"));

    auto xml = juce::XmlDocument::parse(fileOf("Kick"));
    ASSERT_NE(xml, nullptr);
    EXPECT_EQ(xml->getTagName(), "KESSOSUONO");
    EXPECT_EQ(xml->getStringAttribute("plugin"), plugin);
    EXPECT_EQ(xml->getStringAttribute("name"), "Kick");
    // Trimmed because line breaks around the block are layout, not content.
    const auto content = xml->getAllSubText().trim();
    EXPECT_EQ(content, stateOf(p).toBase64Encoding());
}

TEST_F(PresetFilesTest, LoadRestoresEveryParameterAndPropertyIntoAFreshProcessor)
{
    EQProcessor source;
    scramble(source, 2);
    ASSERT_TRUE(save(source, plugin, "Snare"));

    // Starts at the defaults, which scramble moved the source away from, so matching values have
    // to come from the file.
    EQProcessor fresh;
    ASSERT_TRUE(load(fresh, plugin, "Snare"));
    const auto& a = source.getParameters();
    const auto& b = fresh.getParameters();
    ASSERT_EQ(a.size(), b.size());
    // Values are compared on the normalised 0 to 1 scale; the tolerance absorbs rounding on the
    // way through the file.
    for (int i = 0; i < a.size(); ++i)
        EXPECT_NEAR(a[i]->getValue(), b[i]->getValue(), 1e-6) << a[i]->getName(64);
    EXPECT_EQ(fresh.apvts.state["ab_inst"].toString(), "Rullante 2");
    EXPECT_EQ(fresh.apvts.state["target"].toString(), "Cassa 2");
}

TEST_F(PresetFilesTest, SavingTwiceKeepsOneFileWithTheSecondState)
{
    EQProcessor p;
    scramble(p, 3);
    ASSERT_TRUE(save(p, plugin, "Tom"));
    scramble(p, 4);
    ASSERT_TRUE(save(p, plugin, "Tom"));

    // Counts folders and files of any extension, so a temporary file left behind by the second
    // save would fail this too.
    EXPECT_EQ(folder().getNumberOfChildFiles(juce::File::findFilesAndDirectories), 1);
    EQProcessor fresh;
    ASSERT_TRUE(load(fresh, plugin, "Tom"));
    EXPECT_EQ(fresh.apvts.state["target"].toString(), "Cassa 4");
}

TEST_F(PresetFilesTest, TypedNamesAreStoredUnderTheirLegalFileName)
{
    struct Case
    {
        const char* typed;
        const char* listed;
    };
    // Characters that cannot stand in a file name are dropped, not replaced. "../../up" loses its
    // two slashes and keeps its four dots, which makes it one plain file name in the folder
    // instead of a path out of it.
    const Case cases[] = {{"Kick: dry", "Kick dry"},
                          {"Snare/top", "Snaretop"},
                          {"../../up", "....up"},
                          {"a\\b?", "ab"},
                          {"Charleston aperto", "Charleston aperto"}};

    EQProcessor p;
    for (const auto& c : cases)
    {
        ASSERT_TRUE(save(p, plugin, c.typed)) << c.typed;
        ASSERT_TRUE(fileOf(c.listed).existsAsFile()) << c.typed;
        auto xml = juce::XmlDocument::parse(fileOf(c.listed));
        ASSERT_NE(xml, nullptr);
        // The attribute keeps the name exactly as typed, while listing and loading go by the file
        // name.
        EXPECT_EQ(xml->getStringAttribute("name"), juce::String(c.typed));
        EXPECT_TRUE(listSounds(plugin).contains(c.listed)) << c.typed;
        EXPECT_TRUE(load(p, plugin, c.listed)) << c.typed;
    }
    // Nothing was written outside the folder.
    EXPECT_EQ(folder().getParentDirectory().getNumberOfChildFiles(juce::File::findFiles), 0);
}

TEST_F(PresetFilesTest, NameOfOnlyDroppedCharactersIsRefused)
{
    EQProcessor p;
    // Nothing is left of this name once its characters are dropped, so it must end like the empty
    // name below and not as a file called just ".kessosuono".
    EXPECT_FALSE(save(p, plugin, ":/?"));
    EXPECT_FALSE(save(p, plugin, ""));
    EXPECT_FALSE(fileOf("").exists());
    EXPECT_TRUE(listSounds(plugin).isEmpty());
}

TEST_F(PresetFilesTest, SaveIntoReadOnlyFolderFailsAndKeepsTheOldFile)
{
    EQProcessor p;
    scramble(p, 5);
    ASSERT_TRUE(save(p, plugin, "Kick"));
    const auto before = fileOf("Kick").loadFileAsString();

    // Not recursive, so Kick itself stays writable. The failure expected below therefore holds
    // save to creating a new file in the folder rather than writing over the old one in place.
    ASSERT_TRUE(folder().setReadOnly(true));
    scramble(p, 6);
    // Some users, such as root, can write here regardless; the probe finds that out by trying,
    // since the refusals below would not happen for them.
    if (fileOf("Probe").create().wasOk())
        GTEST_SKIP() << "running with rights that ignore read-only folders";
    EXPECT_FALSE(save(p, plugin, "Kick"));
    EXPECT_FALSE(save(p, plugin, "Nuovo"));
    // Write access comes back so the folder can be cleaned up. The two checks above are EXPECT and
    // not ASSERT so that this line is reached even when they fail.
    folder().setReadOnly(false);
    EXPECT_EQ(fileOf("Kick").loadFileAsString(), before);
}

TEST_F(PresetFilesTest, ListingShowsOnlySoundFilesInNaturalOrder)
{
    EXPECT_TRUE(listSounds(plugin).isEmpty()) << "a missing folder lists nothing";

    EQProcessor p;
    // Saved out of order on purpose. Natural order ignores case and compares digits as numbers, so
    // "kick 2" falls between "Kick 1" and "Kick 10"; plain text order would put 10 before 2.
    // "Kick.v2" must not lose its ending as if it were an extension.
    for (auto n : {"Kick 10", "kick 2", "Kick 1", "Basso", "Kick.v2"})
        ASSERT_TRUE(save(p, plugin, n));
    // Four things that must stay out of the list: another extension, a folder named like a sound,
    // a sound inside a subfolder, and a file with an extension but no name.
    folder().getChildFile("Nota.txt").replaceWithText("x");
    folder().getChildFile("Cartella.kessosuono").createDirectory();
    folder().getChildFile("Sotto").getChildFile("Dentro.kessosuono").create();
    folder().getChildFile(".kessosuono").create();

    EXPECT_EQ(listSounds(plugin).joinIntoString("|"), "Basso|Kick 1|kick 2|Kick 10|Kick.v2");
}

TEST_F(PresetFilesTest, LoadRefusesBadFilesAndLeavesTheProcessorUnchanged)
{
    EQProcessor good;
    scramble(good, 7);
    const auto blob = stateOf(good).toBase64Encoding();
    // Wraps a body in a well-formed document, so that each case using it is wrong in its root tag
    // or its content alone.
    const auto doc = [](const juce::String& tag, const juce::String& body)
    { return "<?xml version=\"1.0\"?>\n<" + tag + " plugin=\"x\" name=\"y\">" + body + "</" + tag + ">"; };

    struct Case
    {
        const char* label;
        juce::String text;
    };
    // A JUCE block is written as a byte count, a dot, then six bits per character. In "3.AB!D" the
    // four characters match the three bytes, leaving the "!" as the only fault, while
    // "999999999.ABCD" claims far more than the three bytes it carries.
    const Case cases[] = {
        {"malformed xml", "<KESSOSUONO>" + blob},
        {"not xml", "just words"},
        {"empty file", ""},
        {"other root", doc("PRESET", blob)},
        {"no content", doc("KESSOSUONO", "")},
        {"empty block", doc("KESSOSUONO", "0.")},
        {"no dot", doc("KESSOSUONO", "ABCDEF")},
        {"negative count", doc("KESSOSUONO", "-5.ABCDEFG")},
        {"huge count", doc("KESSOSUONO", "999999999.ABCD")},
        {"truncated payload", doc("KESSOSUONO", blob.dropLastCharacters(3))},
        {"foreign characters", doc("KESSOSUONO", "3.AB!D")},
    };

    EQProcessor p;
    scramble(p, 8);
    // Seed 8 differs from the seed 7 in the files, so even a partly applied load would change this
    // snapshot.
    const auto before = stateOf(p);
    for (const auto& c : cases)
    {
        writeRaw("Rotto", c.text);
        EXPECT_FALSE(load(p, plugin, "Rotto")) << c.label;
        EXPECT_EQ(stateOf(p), before) << c.label;
    }
    EXPECT_FALSE(load(p, plugin, "Assente"));
    EXPECT_EQ(stateOf(p), before);
}

TEST_F(PresetFilesTest, LoadAcceptsLowerCaseRootForeignPluginAndWrappedContent)
{
    EQProcessor source;
    scramble(source, 9);
    const auto blob = stateOf(source).toBase64Encoding();
    // The break falls inside the encoded data, past the count and its dot, so load has to drop
    // white space within the block as well as around it.
    const auto wrapped = blob.substring(0, 40) + "\n  " + blob.substring(40);

    const juce::String bodies[] = {"<kessosuono plugin=\"Altro EQ\">" + blob + "</kessosuono>",
                                   "<KessoSuono>\n  " + wrapped + "\n</KessoSuono>"};
    for (const auto& body : bodies)
    {
        writeRaw("Scritto a mano", body);
        // A new processor for each body, or the second could pass on what the first had loaded.
        EQProcessor fresh;
        EXPECT_TRUE(load(fresh, plugin, "Scritto a mano")) << body;
        EXPECT_EQ(fresh.apvts.state["target"].toString(), "Cassa 9");
    }
}

TEST_F(PresetFilesTest, NamesThatLeaveTheFolderAreNeverOpened)
{
    EQProcessor source;
    scramble(source, 10);
    ASSERT_TRUE(save(source, plugin, "Fuori"));
    // A valid sound one level up, where a traversing name would reach it.
    const auto outside = folder().getParentDirectory().getChildFile("Fuori.kessosuono");
    ASSERT_TRUE(fileOf("Fuori").copyFileTo(outside));

    EQProcessor p;
    // "../Fuori" and "sub/../../Fuori" both lead to the copy made above, so their refusal cannot
    // be put down to a missing file.
    for (auto n : {"../Fuori", "", "sub/../../Fuori", "/tmp/Fuori", "..\\Fuori"})
    {
        EXPECT_EQ(soundFile(plugin, n), juce::File()) << n;
        EXPECT_FALSE(load(p, plugin, n)) << n;
        // False here means refused: deleting an acceptable name that has no file returns true, as
        // the deletion test below checks.
        EXPECT_FALSE(deleteSound(plugin, n)) << n;
    }
    EXPECT_TRUE(outside.existsAsFile());
}

TEST_F(PresetFilesTest, CurrentNameIsKeptPerProcessor)
{
    EQProcessor a, b;
    EXPECT_TRUE(currentName(a).isEmpty());
    currentName(a) = "Kick";
    currentName(b) = "Snare";
    EXPECT_EQ(currentName(a), "Kick");
    EXPECT_EQ(currentName(b), "Snare");
    // Repeated calls must return the same string object, as callers assign through the reference.
    EXPECT_EQ(&currentName(a), &currentName(a));

    EQProcessor p;
    save(p, plugin, "Altro");
    load(p, plugin, "Altro");
    EXPECT_TRUE(currentName(p).isEmpty()) << "save and load leave the name to their callers";
    forgetCurrentName(p);

    forgetCurrentName(a);
    EXPECT_TRUE(currentName(a).isEmpty());
    EXPECT_EQ(currentName(b), "Snare");
    forgetCurrentName(b);
}

TEST_F(PresetFilesTest, DeletedSoundGoesToTheTrashWithARecord)
{
    EQProcessor p;
    ASSERT_TRUE(save(p, plugin, "Kick 1"));
    const auto original = fileOf("Kick 1").getFullPathName();
    const auto content = fileOf("Kick 1").loadFileAsString();

    ASSERT_TRUE(deleteSound(plugin, "Kick 1"));
    EXPECT_FALSE(fileOf("Kick 1").exists());
    EXPECT_FALSE(listSounds(plugin).contains("Kick 1"));

    const auto trash = home.root.getChildFile(".local/share/Trash");
    EXPECT_EQ(trash.getChildFile("files/Kick 1.kessosuono").loadFileAsString(), content);
    juce::StringArray lines;
    trash.getChildFile("info/Kick 1.kessosuono.trashinfo").readLines(lines);
    lines.removeEmptyStrings();
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(lines[0], "[Trash Info]");
    // Replacing only spaces is enough as long as the scratch path holds nothing else that needs
    // escaping; the other characters have their own test below.
    EXPECT_EQ(lines[1], "Path=" + original.replace(" ", "%20"));
    EXPECT_TRUE(lines[2].startsWith("DeletionDate="));
    const auto date = lines[2].fromFirstOccurrenceOf("=", false, false);
    // Ten characters of date, the T and eight of time make 19.
    EXPECT_EQ(date.length(), 19);
    EXPECT_TRUE(date.matchesWildcard("???\?-?\?-??T??:??:??", false)) << date;

    // Same name again: both stay restorable.
    ASSERT_TRUE(save(p, plugin, "Kick 1"));
    // The second copy takes a number before the extension, and its record must take the same one,
    // since a record is matched to its file by name.
    ASSERT_TRUE(deleteSound(plugin, "Kick 1"));
    EXPECT_TRUE(trash.getChildFile("files/Kick 1 2.kessosuono").existsAsFile());
    EXPECT_TRUE(trash.getChildFile("info/Kick 1 2.kessosuono.trashinfo").existsAsFile());
    EXPECT_TRUE(trash.getChildFile("files/Kick 1.kessosuono").existsAsFile());

    EXPECT_TRUE(deleteSound(plugin, "Mai esistito")) << "a missing sound is already gone";
}

TEST_F(PresetFilesTest, DeleteReportsATrashThatCannotBeWritten)
{
    EQProcessor p;
    ASSERT_TRUE(save(p, plugin, "Kick"));
    // The trash path is taken by a plain file, so no trash folder can exist.
    const auto blocker = home.root.getChildFile("blocked");
    ASSERT_TRUE(blocker.replaceWithText("x"));
    // Points the trash below a plain file. The sound must then stay where it is, not be deleted
    // outright.
    setenv("XDG_DATA_HOME", blocker.getFullPathName().toRawUTF8(), 1);

    EXPECT_FALSE(deleteSound(plugin, "Kick"));
    EXPECT_TRUE(fileOf("Kick").existsAsFile());
}

TEST(PresetTrash, RecordPathEscapesEverythingButUnreservedCharacters)
{
    struct Case
    {
        const char* path;
        const char* escaped;
    };
    // Escaping works on UTF-8 bytes, so the single letter "ù" becomes %C3%B9. The percent sign is
    // escaped as well, which keeps the path decodable, while slashes stay as separators.
    const Case cases[] = {{"/tmp/a b.kessosuono", "/tmp/a%20b.kessosuono"},
                          {"/tmp/Più forte.x", "/tmp/Pi%C3%B9%20forte.x"},
                          {"/tmp/50%#&=.x", "/tmp/50%25%23%26%3D.x"},
                          {"/tmp/ok-_.~", "/tmp/ok-_.~"}};
    for (const auto& c : cases)
        EXPECT_EQ(trashInfoPath(juce::File(juce::CharPointer_UTF8(c.path))), c.escaped) << c.path;
}

TEST(PresetTrash, MoveIntoTrashCreatesItsFoldersAndRefusesMissingFiles)
{
    const auto dir = juce::File::getSpecialLocation(juce::File::tempDirectory)
                         .getChildFile(juce::String("kesso-trash-") + juce::Uuid().toString());
    const auto file = dir.getChildFile("x.kessosuono");
    ASSERT_TRUE(file.create().wasOk());
    const auto trash = dir.getChildFile("deep/Trash");

    // juce::Time counts months from 0, so month 0 is the 01 expected in the record.
    EXPECT_TRUE(moveIntoTrash(file, trash, juce::Time(2024, 0, 5, 9, 7, 3)));
    EXPECT_FALSE(file.exists());
    EXPECT_TRUE(trash.getChildFile("files/x.kessosuono").existsAsFile());
    EXPECT_TRUE(trash.getChildFile("info/x.kessosuono.trashinfo")
                    .loadFileAsString()
                    .contains("DeletionDate=2024-01-05T09:07:03"));

    // The first call already moved the file away. Unlike deleteSound, this reports a missing file
    // as a failure, and it must leave no second record behind.
    EXPECT_FALSE(moveIntoTrash(file, trash, juce::Time::getCurrentTime()));
    EXPECT_EQ(trash.getChildFile("info").getNumberOfChildFiles(juce::File::findFiles), 1);
    dir.deleteRecursively();
}
} // namespace
