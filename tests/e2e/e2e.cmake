# The standalone app in a virtual X server with a window manager, driven by real
# pointer and key events. The app is
# not built by the test: build KessoMorvaneEQ_Standalone first. Skipped (77) when no
# X server can be started.
if(TARGET KessoMorvaneEQ_Standalone)
    add_test(NAME e2e.StandaloneGraphAndSaveDialog
        COMMAND ${CMAKE_CURRENT_LIST_DIR}/standalone_xvfb.sh $<TARGET_FILE:KessoMorvaneEQ_Standalone>)
    # Alone, because its waits are wall-clock ones that a fully loaded machine
    # can outlast.
    set_tests_properties(e2e.StandaloneGraphAndSaveDialog PROPERTIES
        RUN_SERIAL TRUE
        SKIP_RETURN_CODE 77
        TIMEOUT 120
        LABELS e2e)
    # A size remembered from a larger screen, and the sizes offered, on a 1366 x 768 one.
    add_test(NAME e2e.StandaloneSizesFitASmallScreen
        COMMAND ${CMAKE_CURRENT_LIST_DIR}/standalone_sizes_xvfb.sh $<TARGET_FILE:KessoMorvaneEQ_Standalone>)
    set_tests_properties(e2e.StandaloneSizesFitASmallScreen PROPERTIES
        RUN_SERIAL TRUE
        SKIP_RETURN_CODE 77
        TIMEOUT 120
        LABELS e2e)
endif()

# The SUONI menu's factory and user sections and "Abbina a un file..." with a
# window manager, by real pointer and key events; the sounds it saves are
# checked through kesso-render. Skipped (77) without Xvfb, openbox or the kit.
if(TARGET KessoMorvaneEQ_Standalone AND TARGET kesso-render)
    add_test(NAME e2e.StandaloneSoundsMenuAndAbbina
        COMMAND ${CMAKE_CURRENT_LIST_DIR}/sounds_xvfb.sh $<TARGET_FILE:KessoMorvaneEQ_Standalone>
                $<TARGET_FILE:kesso-render>)
    set_tests_properties(e2e.StandaloneSoundsMenuAndAbbina PROPERTIES
        RUN_SERIAL TRUE
        SKIP_RETURN_CODE 77
        TIMEOUT 180
        LABELS e2e)
endif()
