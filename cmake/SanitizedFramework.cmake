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
