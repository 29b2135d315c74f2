# The framework's switches, in one place for the three copies of it that are
# compiled: the plug-in's shared code (CMakeLists.txt) and the two copies with
# plug-in hosting switched on, the test host's (tests/host) and the peer
# benchmark's (bench/peers). Each copy adds only what sets it apart.

# Every copy: no browser, no network client, no splash screen.
set(KESSO_FRAMEWORK_DEFINITIONS
    JUCE_WEB_BROWSER=0
    JUCE_USE_CURL=0
    JUCE_DISPLAY_SPLASH_SCREEN=0)

# The audio files the processor reads and writes: FLAC through the system's
# library, no other compressed format. For every copy that compiles the processor.
set(KESSO_FRAMEWORK_AUDIO_FILE_DEFINITIONS
    JUCE_USE_FLAC=1
    JUCE_INCLUDE_FLAC_CODE=0
    JUCE_USE_OGGVORBIS=0
    JUCE_USE_MP3AUDIOFORMAT=0
    JUCE_USE_LAME_AUDIO_FORMAT=0
    JUCE_USE_WINDOWS_MEDIA_FORMAT=0)

# A plug-in host inside a test or benchmark program: no application object of
# the framework's, modal loops allowed, the module settings given here. Each
# copy says which plug-in formats it hosts.
set(KESSO_FRAMEWORK_HOSTING_DEFINITIONS
    ${KESSO_FRAMEWORK_DEFINITIONS}
    JUCE_PLUGINHOST_VST=0
    JUCE_PLUGINHOST_LADSPA=0
    JUCE_PLUGINHOST_AU=0
    JUCE_MODAL_LOOPS_PERMITTED=1
    JUCE_STANDALONE_APPLICATION=0
    JUCE_GLOBAL_MODULE_SETTINGS_INCLUDED=1)
