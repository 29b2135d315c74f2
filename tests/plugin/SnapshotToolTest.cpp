// kesso-snapshot run as a child process on real files: a sound file or a
// saved state is drawn, anything else is refused with a reason.

#include "processor/EQProcessor.h"

#include <gtest/gtest.h>
#include <juce_graphics/juce_graphics.h>

namespace
{
// KESSO_BINARY_DIR has to be a string literal macro, since it is joined to the rest of the path at
// compile time.
const juce::File snapshotBinary(KESSO_BINARY_DIR "/tools/snapshot/kesso-snapshot");

struct Run
{
    // Stays -1 when the child can't be started, so a run that never happened can't pass for a
    // success.
    int exitCode = -1;
    juce::String output;
};

Run runSnapshot(const juce::StringArray& args)
{
    juce::StringArray cmd(snapshotBinary.getFullPathName());
    cmd.addArray(args);
    juce::ChildProcess child;
    Run r;
    if (!child.start(cmd, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
        return r;
    // Reading comes before waiting: it drains the pipe until the child closes it, so a long output
    // can't fill the pipe and stall the child. The exit code is only final once the process has
    // ended.
    r.output = child.readAllProcessOutput();
    child.waitForProcessToFinish(60000);
    r.exitCode = (int) child.getExitCode();
    return r;
}

struct SnapshotTool : ::testing::Test
{
    // The fixture is built anew for each test, so the Uuid gives each its own folder and parallel
    // runs don't meet.
    juce::File dir = juce::File::getSpecialLocation(juce::File::tempDirectory)
                         .getChildFile("kesso-snapshot-" + juce::Uuid().toString());
    void SetUp() override
    {
        ASSERT_TRUE(snapshotBinary.existsAsFile()) << snapshotBinary.getFullPathName();
        dir.createDirectory();
    }
    void TearDown() override { dir.deleteRecursively(); }
    juce::String path(const char* name) const { return dir.getChildFile(name).getFullPathName(); }

    // A state with one loud band, so its picture differs from the default one.
    static juce::MemoryBlock bandState()
    {
        EQProcessor p;
        for (auto [id, v] :
             {std::pair<const char*, float>{"b1_on", 1.0f}, {"b1_freq", 800.0f}, {"b1_gain", 12.0f}})
        {
            // The host-facing setter takes a normalised value, so 800 Hz or 12 dB must first be
            // mapped into 0 to 1 by the parameter's own range.
            auto* param = p.apvts.getParameter(id);
            param->setValueNotifyingHost(param->convertTo0to1(v));
        }
        juce::MemoryBlock blob;
        p.getStateInformation(blob);
        return blob;
    }

    juce::Image render(const juce::StringArray& extra, const char* name)
    {
        juce::StringArray args{"--out", path(name), "--width", "400"};
        args.addArray(extra);
        const auto r = runSnapshot(args);
        // EXPECT, not ASSERT, because ASSERT needs a void function. After a failure the caller
        // still gets an image, invalid if no file could be loaded.
        EXPECT_EQ(r.exitCode, 0) << r.output;
        return juce::ImageFileFormat::loadFrom(dir.getChildFile(name));
    }
};

bool differs(const juce::Image& a, const juce::Image& b)
{
    // Equal bounds come first, so the loop can use one set of coordinates for both images.
    if (a.getBounds() != b.getBounds())
        return true;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt(x, y) != b.getPixelAt(x, y))
                return true;
    return false;
}
} // namespace

TEST_F(SnapshotTool, DrawsASoundFileAndEveryFormOfSavedState)
{
    const auto blob = bandState();
    // All three files carry the same blob: base64 inside an XML wrapper, the raw bytes, and the
    // XML text unpacked from them.
    ASSERT_TRUE(dir.getChildFile("kick.kessosuono")
                    .replaceWithText(
                        "<?xml version=\"1.0\"?>\n<KESSOSUONO plugin=\"Kesso-Morvane EQ\" name=\"kick\">" +
                        blob.toBase64Encoding() + "</KESSOSUONO>\n"));
    ASSERT_TRUE(dir.getChildFile("state.bin").replaceWithData(blob.getData(), blob.getSize()));
    auto xml = juce::AudioProcessor::getXmlFromBinary(blob.getData(), (int) blob.getSize());
    ASSERT_NE(xml, nullptr);
    ASSERT_TRUE(dir.getChildFile("state.xml").replaceWithText(xml->toString()));

    const auto plain = render({}, "plain.png");
    ASSERT_TRUE(plain.isValid());
    for (const char* file : {"kick.kessosuono", "state.bin", "state.xml"})
    {
        // Each round overwrites with.png, while plain.png stays as the picture of the default
        // state.
        const auto img = render({"--state", path(file)}, "with.png");
        ASSERT_TRUE(img.isValid()) << file;
        EXPECT_TRUE(differs(plain, img)) << file << " was not applied";
    }
}

TEST_F(SnapshotTool, RefusesWhatIsNeitherAStateNorASound)
{
    ASSERT_TRUE(dir.getChildFile("notes.txt").replaceWithText("just some words"));
    ASSERT_TRUE(dir.getChildFile("other.xml").replaceWithText("<SOMETHING a=\"1\"/>"));
    ASSERT_TRUE(
        dir.getChildFile("broken.kessosuono").replaceWithText("<KESSOSUONO>@@not base64@@</KESSOSUONO>"));
    ASSERT_TRUE(dir.getChildFile("empty.bin").replaceWithText(""));
    juce::MemoryBlock riff;
    // The length is explicit because the literal holds zero bytes. The header announces 0x24 = 36
    // further bytes, but only the 8 of "WAVEfmt " follow.
    riff.append("RIFF\x24\0\0\0WAVEfmt ", 16);
    ASSERT_TRUE(dir.getChildFile("drum.wav").replaceWithData(riff.getData(), riff.getSize()));
    const struct
    {
        const char* file;
        const char* reason;
    } cases[] = {
        {"notes.txt", "neither a saved state nor a sound file"},
        {"other.xml", "<SOMETHING> is neither"},
        {"broken.kessosuono", "cannot be decoded"},
        {"empty.bin", "empty"},
        {"drum.wav", "neither a saved state nor a sound file"},
        {"missing.state", "no such file"},
    };
    for (const auto& c : cases)
    {
        const auto r = runSnapshot({"--out", path("x.png"), "--state", path(c.file)});
        EXPECT_NE(r.exitCode, 0) << c.file;
        // A child that failed to start also has a nonzero code, but its empty output can't contain
        // the reason.
        EXPECT_TRUE(r.output.contains(c.reason)) << c.file << ": " << r.output;
        EXPECT_FALSE(dir.getChildFile("x.png").exists()) << c.file << ": no picture of the default state";
    }
}
