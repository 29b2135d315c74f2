#include "PluginHost.h"
#include <gtest/gtest.h>

#include <cstdlib>

// The LV2 format scans the user's ~/.lv2 when it starts; an installed copy of
// the plug-in there would shadow the freshly built bundle, so the tests run
// with a private, empty home.
int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    char pattern[] = "/tmp/kesso-host-home-XXXXXX";
    if (const char* home = mkdtemp(pattern))
        setenv("HOME", home, 1);
    int result = 0;
    {
        juce::ScopedJuceInitialiser_GUI juceInit;
        result = RUN_ALL_TESTS();
        hosttest::shutdownHost();
    }
    juce::File(pattern).deleteRecursively();
    return result;
}
