# The LV2 build: our entry point in front of the framework's, and the
# corrections its generated description needs once the framework has written
# it (the framework offers no setting for any of them).

# The framework's entry point keeps working under another name; ours, in
# source/lv2, is the one hosts find (it explains what it takes over).
target_sources(KessoMorvaneEQ_LV2 PRIVATE "${CMAKE_SOURCE_DIR}/source/lv2/Lv2Entry.cpp")
kesso_first_party_sources(KessoMorvaneEQ_LV2 "${CMAKE_SOURCE_DIR}/source/lv2/Lv2Entry.cpp")
# The LV2 headers it reads come with the framework; read as system headers,
# their own macros do not warn inside them.
if(JUCE_MODULES_DIR)
    target_include_directories(KessoMorvaneEQ_LV2 SYSTEM PRIVATE
        "${JUCE_MODULES_DIR}/juce_audio_processors/format_types/LV2_SDK/lv2")
endif()
target_compile_definitions(KessoMorvaneEQ_LV2 PRIVATE lv2_descriptor=kesso_framework_lv2_descriptor)

# Runs after the framework's own step that writes the .ttl files (steps of one
# target run in the order they were added).
add_custom_command(TARGET KessoMorvaneEQ_LV2 POST_BUILD
    COMMAND "${CMAKE_COMMAND}" "-DKESSO_TTL=$<TARGET_FILE_DIR:KessoMorvaneEQ_LV2>/dsp.ttl"
            -P "${CMAKE_SOURCE_DIR}/cmake/FixLv2Description.cmake"
    VERBATIM)
# A change of the corrections relinks the bundle, so its description is
# written and corrected again.
set_property(TARGET KessoMorvaneEQ_LV2 APPEND PROPERTY LINK_DEPENDS "${CMAKE_SOURCE_DIR}/cmake/FixLv2Description.cmake")
