# Reliability checks: old sessions and hostile blobs (inside the plug-in test
# binary, so the sanitizer pass covers them), the plug-in driven through its
# real format wrappers, and the libFuzzer targets.

target_sources(kesso_plugin_tests PRIVATE
    ${CMAKE_CURRENT_SOURCE_DIR}/host/OldSessionsTest.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/host/HostileStateTest.cpp)

# The heap counter kesso-soak uses (it replaces the global operator new), so
# the audio-path tests and the soak count allocations the same way.
target_link_libraries(kesso_plugin_tests PRIVATE kesso_allocation_counter)

# Writes the fixtures of tests/data/fixtures; run by hand when a new version
# adds a fixture, never by the tests.
add_executable(kesso_make_fixtures EXCLUDE_FROM_ALL ${CMAKE_CURRENT_SOURCE_DIR}/host/MakeFixtures.cpp)
target_link_libraries(kesso_make_fixtures PRIVATE kesso_core)
target_include_directories(kesso_make_fixtures PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
kesso_first_party(kesso_make_fixtures)
target_compile_definitions(kesso_make_fixtures PRIVATE KESSO_TEST_DATA="${CMAKE_CURRENT_SOURCE_DIR}/data")

# Writes the sessions and sounds of tests/data/render-check that
# scripts/render-check.sh renders; run by hand, never by the tests.
add_executable(kesso_make_render_fixtures EXCLUDE_FROM_ALL ${CMAKE_CURRENT_SOURCE_DIR}/host/MakeRenderFixtures.cpp)
target_link_libraries(kesso_make_render_fixtures PRIVATE kesso_core)
target_include_directories(kesso_make_render_fixtures PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
kesso_first_party(kesso_make_render_fixtures)
target_compile_definitions(kesso_make_render_fixtures PRIVATE KESSO_TEST_DATA="${CMAKE_CURRENT_SOURCE_DIR}/data")

# The wrapper test loads the built VST3 and LV2 bundles; sanitizer and fuzz
# builds do not build the bundles.
if(NOT KESSO_SANITIZE AND NOT KESSO_FUZZ)
    add_subdirectory(${CMAKE_CURRENT_SOURCE_DIR}/host ${CMAKE_CURRENT_BINARY_DIR}/host)
endif()

# Three checks of the undefined-behaviour sanitizer trip inside the framework
# itself, not in our code: the popup menu reads a null display when there is no
# screen (every headless test run), the FLAC reader shifts negative samples
# left, and the number reader overflows an int on an exponent of ten or more
# digits (any "value" text in a state can carry one). Those checks are switched
# off for those framework files only.
if((KESSO_SANITIZE OR KESSO_FUZZ) AND JUCE_MODULES_DIR)
    set_source_files_properties("${JUCE_MODULES_DIR}/juce_gui_basics/juce_gui_basics.cpp"
        TARGET_DIRECTORY KessoMorvaneEQ PROPERTIES COMPILE_OPTIONS -fno-sanitize=null)
    set_source_files_properties("${JUCE_MODULES_DIR}/juce_audio_formats/juce_audio_formats.cpp"
        TARGET_DIRECTORY KessoMorvaneEQ PROPERTIES COMPILE_OPTIONS -fno-sanitize=shift-base)
    set_source_files_properties("${JUCE_MODULES_DIR}/juce_core/juce_core.cpp"
        TARGET_DIRECTORY KessoMorvaneEQ PROPERTIES COMPILE_OPTIONS -fno-sanitize=signed-integer-overflow)
endif()

if(KESSO_FUZZ)
    add_subdirectory(${CMAKE_SOURCE_DIR}/fuzz ${CMAKE_BINARY_DIR}/fuzz)
endif()
include(${CMAKE_CURRENT_SOURCE_DIR}/e2e/e2e.cmake)
