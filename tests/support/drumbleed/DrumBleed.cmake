# The drum tracks with bleed of the drum-bleed benchmark and of the tests of
# the learned anti-bleed, and the measures both take of them. Included by
# tests/ and bench/, whichever comes first defines it.
if(NOT TARGET kesso_drum_bleed)
    add_library(kesso_drum_bleed STATIC
        ${CMAKE_SOURCE_DIR}/tests/support/drumbleed/DrumBleedTracks.cpp
        ${CMAKE_SOURCE_DIR}/tests/support/drumbleed/DrumBleedTracks.h
        ${CMAKE_SOURCE_DIR}/tests/support/drumbleed/DrumBleedMeasure.cpp
        ${CMAKE_SOURCE_DIR}/tests/support/drumbleed/DrumBleedMeasure.h)
    target_include_directories(kesso_drum_bleed PUBLIC ${CMAKE_SOURCE_DIR}/tests/support/drumbleed)
    # The learned proposal comes the way kesso-render analyse makes it.
    target_link_libraries(kesso_drum_bleed PUBLIC kesso_render_lib)
    kesso_first_party(kesso_drum_bleed)
endif()
