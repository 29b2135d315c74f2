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
endif()
