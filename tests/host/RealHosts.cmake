# Each real-host test needs a Debian package (scripts/deps.sh installs them).
# Where one is missing the test is still registered and reports itself as
# skipped, with the reason, so that a run without it never looks complete.

function(kesso_skipped_host_test name reason)
    message(WARNING "${name} will be SKIPPED: ${reason}")
    add_test(NAME ${name}
        COMMAND "${CMAKE_COMMAND}" -E echo "SKIPPED ${name}: ${reason} (run scripts/deps.sh)")
    set_tests_properties(${name} PROPERTIES SKIP_REGULAR_EXPRESSION "SKIPPED")
endfunction()

pkg_check_modules(LILV IMPORTED_TARGET lilv-0)
if(LILV_FOUND)
    add_executable(kesso_lilv_host_tests LilvHostTest.cpp LilvHost.cpp LilvHost.h)
    target_link_libraries(kesso_lilv_host_tests PRIVATE PkgConfig::LILV GTest::gtest)
    target_include_directories(kesso_lilv_host_tests PRIVATE "${CMAKE_SOURCE_DIR}/source")
    target_compile_definitions(kesso_lilv_host_tests PRIVATE
        KESSO_LV2_BUNDLE="${KESSO_LV2_BUNDLE}"
        KESSO_LV2_URI="${KESSO_LV2_URI}")
    kesso_first_party(kesso_lilv_host_tests)
    add_dependencies(kesso_lilv_host_tests KessoMorvaneEQ_LV2)
    gtest_discover_tests(kesso_lilv_host_tests DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES PROPERTIES TIMEOUT 300)
    # The release test's host (scripts/release-test.sh): the installed plug-in.
    add_executable(kesso_lilv_render LilvRender.cpp LilvHost.cpp LilvHost.h Wav16.h)
    target_link_libraries(kesso_lilv_render PRIVATE PkgConfig::LILV)
    kesso_first_party(kesso_lilv_render)
    target_include_directories(kesso_lilv_render PRIVATE "${CMAKE_SOURCE_DIR}/source")
    target_compile_definitions(kesso_lilv_render PRIVATE
        KESSO_LV2_BUNDLE="${KESSO_LV2_BUNDLE}"
        KESSO_LV2_URI="${KESSO_LV2_URI}")
else()
    kesso_skipped_host_test(LilvHost "liblilv-dev is not installed")
endif()

find_program(KESSO_JALV jalv)
find_program(KESSO_JACKD jackd)
find_program(KESSO_JACK_WAIT jack_wait)
find_program(KESSO_JACK_LSP jack_lsp)
pkg_check_modules(JACK IMPORTED_TARGET jack)
if(NOT LILV_FOUND)
    kesso_skipped_host_test(JalvHost "liblilv-dev is not installed (the test's state comes from the lilv host)")
elseif(NOT JACK_FOUND)
    kesso_skipped_host_test(JalvHost "libjack-jackd2-dev is not installed")
elseif(NOT KESSO_JALV)
    kesso_skipped_host_test(JalvHost "jalv is not installed")
elseif(NOT KESSO_JACKD OR NOT KESSO_JACK_WAIT OR NOT KESSO_JACK_LSP)
    kesso_skipped_host_test(JalvHost "jackd2 is not installed")
else()
    add_executable(kesso_jack_play_record JackPlayRecord.cpp)
    target_link_libraries(kesso_jack_play_record PRIVATE PkgConfig::JACK)
    kesso_first_party(kesso_jack_play_record)
    add_test(NAME JalvHost
        COMMAND "${CMAKE_CURRENT_SOURCE_DIR}/jalv_test.sh" "${KESSO_LV2_BUNDLE}" "${KESSO_LV2_URI}"
                "$<TARGET_FILE:kesso_lilv_host_tests>" "$<TARGET_FILE:kesso_jack_play_record>")
    set_tests_properties(JalvHost PROPERTIES TIMEOUT 120)
endif()

# The bundle's description against the LV2 standard's own rules.
find_program(KESSO_LV2_VALIDATE lv2_validate)
find_program(KESSO_SORD_VALIDATE sord_validate)
if(KESSO_LV2_VALIDATE AND KESSO_SORD_VALIDATE)
    add_test(NAME Lv2Validate
        COMMAND "${CMAKE_CURRENT_SOURCE_DIR}/lv2_validate_test.sh" "${KESSO_LV2_VALIDATE}" "${KESSO_LV2_BUNDLE}")
    set_tests_properties(Lv2Validate PROPERTIES TIMEOUT 60)
else()
    kesso_skipped_host_test(Lv2Validate "lv2_validate (lv2-dev) or sord_validate (sordi) is not installed")
endif()

add_executable(kesso_wav_tones WavTones.cpp Wav16.h)
kesso_first_party(kesso_wav_tones)
find_program(KESSO_ARDOUR_LUA NAMES ardour7-lua ardour8-lua)
if(KESSO_ARDOUR_LUA)
    add_test(NAME ArdourHost
        COMMAND "${CMAKE_CURRENT_SOURCE_DIR}/ardour_test.sh" "${KESSO_ARDOUR_LUA}" "${KESSO_LV2_BUNDLE}"
                "${KESSO_LV2_URI}" "$<TARGET_FILE:kesso_wav_tones>")
    set_tests_properties(ArdourHost PROPERTIES TIMEOUT 300)
else()
    kesso_skipped_host_test(ArdourHost "Ardour's headless Lua tool (package ardour) is not installed")
endif()
