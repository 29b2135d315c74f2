/*
 * Applies the command line's settings step by step and stops at the first failure, leaving in the
 * processor whatever earlier steps set and in error the reason.
 */
#include "Setup.h"

#include "Messages.h"
#include "SoundSetup.h"

namespace render
{
bool configureProcessor(EQProcessor& proc, const Options& o, juce::String& error)
{
    if (o.sound.isNotEmpty() && !applySound(proc, o.sound, error))
        return false;
    if (o.soundFile.isNotEmpty() && !applySoundFile(proc, fileFromArgument(o.soundFile), error))
        return false;
    if (o.state.isNotEmpty() && !applySessionState(proc, fileFromArgument(o.state), error))
        return false;
    for (const auto& s : o.sets)
    {
        // Fresh for each assignment: applyAssignment writes it only when it clamps, so a shared
        // string would repeat an old warning.
        juce::String warning;
        if (!applyAssignment(proc, s, warning, error))
            return false;
        if (warning.isNotEmpty())
            warn(warning);
    }
    return true;
}

juce::File fileFromArgument(const juce::String& path)
{
    return juce::File::getCurrentWorkingDirectory().getChildFile(path);
}
} // namespace render
