// Sessions and sounds saved by earlier versions must restore exactly: every
// fixture here was written by a released version and is never regenerated.

#include "presets/PresetFiles.h"
#include "processor/EQProcessor.h"
#include "support/FixtureValues.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace
{
// The sounds folder hangs off the user's home; the sound fixtures are loaded
// from a private one so no real user folder is touched.
class ScopedHome
{
  public:
    ScopedHome()
    {
        if (const char* old = std::getenv("HOME"))
            previous = old;
        setenv("HOME", dir.getFullPathName().toRawUTF8(), 1);
    }
    ~ScopedHome()
    {
        if (previous.isEmpty())
            unsetenv("HOME");
        else
            setenv("HOME", previous.toRawUTF8(), 1);
        dir.deleteRecursively();
    }

  private:
    juce::File dir = juce::File::createTempFile("kesso-home");
    juce::String previous;
    bool made = dir.createDirectory().wasOk();
};

// Every value of the fixture comes back; a parameter the fixture's version did
// not have yet takes its default, whatever the instance held before.
void expectRestored(EQProcessor& p, const fixtures::Values& expected, const juce::String& what)
{
    for (const auto& [id, value] : expected.params)
    {
        auto* raw = p.apvts.getRawParameterValue(id);
        ASSERT_NE(raw, nullptr) << what << ": " << id;
        EXPECT_NEAR(raw->load(), value, 1e-5 * (1.0 + std::abs(value))) << what << ": " << id;
    }
    size_t newer = 0;
    for (auto* param : p.getParameters())
        if (auto* rp = dynamic_cast<juce::RangedAudioParameter*>(param))
            if (expected.params.count(rp->getParameterID()) == 0)
            {
                ++newer;
                EXPECT_EQ(rp->getValue(), rp->getDefaultValue()) << what << ": " << rp->getParameterID();
            }
    EXPECT_EQ(expected.params.size() + newer, (size_t) p.getParameters().size()) << what;
    for (const auto& [name, value] : expected.properties)
        EXPECT_EQ(p.apvts.state.getProperty(juce::Identifier(name)).toString(), value)
            << what << ": " << name;
}

juce::Array<juce::File> fixturesOf(const juce::String& pattern)
{
    auto files = fixtures::folder().findChildFiles(juce::File::findFiles, false, pattern);
    files.sort();
    return files;
}
} // namespace

TEST(OldSessions, EveryFixtureHasItsValues)
{
    const auto states = fixturesOf("*.state");
    EXPECT_GE(states.size(), 3);
    for (const auto& f : states)
    {
        EXPECT_TRUE(f.withFileExtension("values").existsAsFile()) << f.getFileName();
        EXPECT_TRUE(f.withFileExtension("kessosuono").existsAsFile()) << f.getFileName();
    }
}

TEST(OldSessions, StateBlobsRestoreEveryValue)
{
    for (const auto& f : fixturesOf("*.state"))
    {
        juce::MemoryBlock blob;
        ASSERT_TRUE(f.loadFileAsData(blob));
        const auto expected = fixtures::readValues(f.withFileExtension("values"));

        // Into a fresh instance and into one whose settings all differ, so a
        // value the blob fails to carry cannot pass by being the default.
        EQProcessor fresh, used;
        for (auto* param : used.getParameters())
            param->setValueNotifyingHost(0.37f);
        for (auto* p : {&fresh, &used})
        {
            p->setStateInformation(blob.getData(), (int) blob.getSize());
            expectRestored(*p, expected, f.getFileName());
        }
    }
}

TEST(OldSessions, SoundFilesRestoreEveryValue)
{
    ScopedHome home;
    for (const auto& f : fixturesOf("*.kessosuono"))
    {
        const auto name = f.getFileNameWithoutExtension();
        const auto installed = kessopresets::soundFile("Kesso-Morvane EQ", name);
        ASSERT_NE(installed, juce::File()) << name;
        ASSERT_TRUE(installed.getParentDirectory().createDirectory().wasOk());
        ASSERT_TRUE(f.copyFileTo(installed));

        EQProcessor p;
        for (auto* param : p.getParameters())
            param->setValueNotifyingHost(0.63f);
        ASSERT_TRUE(kessopresets::load(p, "Kesso-Morvane EQ", name)) << name;
        expectRestored(p, fixtures::readValues(f.withFileExtension("values")), f.getFileName());
    }
}

TEST(OldSessions, StateSavedAgainKeepsTheValues)
{
    // A session opened and saved by this version must read back the same.
    for (const auto& f : fixturesOf("*.state"))
    {
        juce::MemoryBlock blob, again;
        ASSERT_TRUE(f.loadFileAsData(blob));
        EQProcessor a, b;
        a.setStateInformation(blob.getData(), (int) blob.getSize());
        a.getStateInformation(again);
        b.setStateInformation(again.getData(), (int) again.getSize());
        expectRestored(b, fixtures::readValues(f.withFileExtension("values")), f.getFileName() + " resaved");
    }
}
