#pragma once

// kesso-render run as a child process on files in a scratch folder.

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace testsupport
{
inline const juce::File renderBinary(KESSO_BINARY_DIR "/tools/render/kesso-render");

struct Run
{
    int exitCode = -1;
    juce::String output; // stdout and stderr together
};

// home: when given, the child runs with HOME there, so the sound folder is a
// scratch folder and the user's own sounds are never touched.
inline Run runTool(const juce::StringArray& args, const juce::File& home = {})
{
    juce::StringArray cmd(renderBinary.getFullPathName());
    cmd.addArray(args);
    juce::ChildProcess child;
    Run r;
    const char* oldHome = std::getenv("HOME");
    const std::string savedHome = oldHome != nullptr ? oldHome : "";
    if (home != juce::File())
        ::setenv("HOME", home.getFullPathName().toRawUTF8(), 1);
    const bool started = child.start(cmd, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr);
    if (home != juce::File())
        ::setenv("HOME", savedHome.c_str(), 1);
    if (!started)
        return r;
    r.output = child.readAllProcessOutput();
    child.waitForProcessToFinish(60000);
    r.exitCode = (int) child.getExitCode();
    return r;
}

// A fixture with a scratch folder of its own, skipped while kesso-render is
// not built.
class RenderScratch : public ::testing::Test
{
  protected:
    explicit RenderScratch(const char* folderPrefix) : prefix(folderPrefix) {}

    void SetUp() override
    {
        if (!renderBinary.existsAsFile())
            GTEST_SKIP() << "\n*** kesso-render is not built at " << renderBinary.getFullPathName()
                         << ": build the kesso-render target to run these tests ***\n";
        // A unique name: ctest runs these cases in parallel processes, and a
        // shared "next free name" lets one case delete another's folder.
        dir = juce::File::getSpecialLocation(juce::File::tempDirectory)
                  .getChildFile(juce::String(prefix) + juce::Uuid().toString());
        ASSERT_TRUE(dir.createDirectory());
    }

    void TearDown() override
    {
        if (dir.isDirectory())
            dir.deleteRecursively();
    }

    juce::String path(const char* name) const { return dir.getChildFile(name).getFullPathName(); }

    juce::File dir;

  private:
    const char* prefix;
};
} // namespace testsupport
