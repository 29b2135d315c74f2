/*
 * Checks the command line before printing anything, then writes one tab-separated line per sound
 * to standard output, the first column telling factory sounds (fabbrica) from the user's (utente).
 */
#include "SoundsCommand.h"

#include "Messages.h"
#include "SoundSetup.h"

#include "presets/FactorySounds.h"
#include "presets/PresetFiles.h"

#include <cstdio>

namespace render
{
int runSounds(const Options& o)
{
    juce::String error;
    if (!checkAllowed(o, {}, error))
        return fail(error);
    if (!o.inputs.isEmpty())
        return fail("sounds takes no input file");
    for (const auto& n : kessopresets::factoryNames())
        std::printf("fabbrica\t%s\n", n.toRawUTF8());
    for (const auto& n : kessopresets::listSounds(pluginName))
        std::printf("utente\t%s\n", n.toRawUTF8());
    return 0;
}
} // namespace render
