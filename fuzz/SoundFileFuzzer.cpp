// Sound files are edited by hand, synced between machines and cut short by
// full disks; loading any content must either restore a state or change
// nothing.

#include "ProcessorFixture.h"
#include "presets/PresetFiles.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace
{
const char* const pluginName = "Kesso-Morvane EQ";
const char* const soundName = "fuzz";

// The sounds folder lives under the user's home; point it at a private
// temporary folder before the framework first looks it up.
juce::File& soundPath()
{
    static juce::File file = []
    {
        char pattern[] = "/tmp/kesso-fuzz-home-XXXXXX";
        const char* home = mkdtemp(pattern);
        FUZZ_CHECK(home != nullptr);
        setenv("HOME", home, 1);
        auto f = kessopresets::soundFile(pluginName, soundName);
        FUZZ_CHECK(f != juce::File());
        FUZZ_CHECK(f.getParentDirectory().createDirectory().wasOk());
        return f;
    }();
    return file;
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    soundPath();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    auto& f = ProcessorFixture::get();
    const auto& file = soundPath();
    FUZZ_CHECK(file.replaceWithData(data, size));

    const bool loaded = kessopresets::load(f.processor, pluginName, soundName);
    if (!loaded)
        FUZZ_CHECK(f.state() == f.baseline); // a refused file changes nothing
    f.checkSane();
    if (loaded)
        f.reset();

    // The file itself is never touched by loading.
    FUZZ_CHECK(file.getSize() == (juce::int64) size);
    juce::MemoryBlock onDisk;
    if (size > 0)
        FUZZ_CHECK(file.loadFileAsData(onDisk) && std::memcmp(onDisk.getData(), data, size) == 0);
    return 0;
}
