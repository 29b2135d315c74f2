#include "editor/EditorPrefs.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

// The framework's message manager and fonts must exist for processors,
// editors and presets; one initialiser serves the whole binary.
int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    juce::ScopedJuceInitialiser_GUI juceInit;
    // Editors open at the design size whatever zoom the person running the tests chose.
    editorprefs::useFile(juce::File::getSpecialLocation(juce::File::tempDirectory)
                             .getChildFile("kesso-editor-settings-" + juce::Uuid().toString())
                             .getChildFile("none.settings"));
    return RUN_ALL_TESTS();
}
