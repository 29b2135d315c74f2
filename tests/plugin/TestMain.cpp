#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

// The framework's message manager and fonts must exist for processors,
// editors and presets; one initialiser serves the whole binary.
int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    juce::ScopedJuceInitialiser_GUI juceInit;
    return RUN_ALL_TESTS();
}
