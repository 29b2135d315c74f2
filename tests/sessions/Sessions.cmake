# What users have saved: sessions and sounds of every earlier version, and
# hostile state blobs. The tests run inside the plug-in test binary, so the
# sanitizer pass covers them; the two fixture writers are run by hand.

target_sources(kesso_plugin_tests PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/OldSessionsTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/HostileStateTest.cpp)

# Writes the fixtures of tests/data/fixtures; run by hand when a new version
# adds a fixture, never by the tests.
add_executable(kesso_make_fixtures EXCLUDE_FROM_ALL ${CMAKE_CURRENT_LIST_DIR}/MakeFixtures.cpp)
target_link_libraries(kesso_make_fixtures PRIVATE kesso_core)
target_include_directories(kesso_make_fixtures PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
kesso_first_party(kesso_make_fixtures)
target_compile_definitions(kesso_make_fixtures PRIVATE KESSO_TEST_DATA="${CMAKE_CURRENT_SOURCE_DIR}/data")

# Writes the sessions and sounds of tests/data/render-check that
# scripts/render-check.sh renders; run by hand, never by the tests.
add_executable(kesso_make_render_fixtures EXCLUDE_FROM_ALL ${CMAKE_CURRENT_LIST_DIR}/MakeRenderFixtures.cpp)
target_link_libraries(kesso_make_render_fixtures PRIVATE kesso_core)
target_include_directories(kesso_make_render_fixtures PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
kesso_first_party(kesso_make_render_fixtures)
target_compile_definitions(kesso_make_render_fixtures PRIVATE KESSO_TEST_DATA="${CMAKE_CURRENT_SOURCE_DIR}/data")
