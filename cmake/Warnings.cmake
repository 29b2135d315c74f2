# One warning policy for every first-party target: the product library, the
# plug-in's own sources, tests, tools, benchmarks and fuzz targets. The
# framework's module sources, which the plug-in and host targets compile, are
# kept out of it, and its headers are read as system headers so their
# warnings do not bury ours.

option(KESSO_WERROR "Treat warnings in first-party code as errors" OFF)

set(KESSO_WARNING_FLAGS -Wall -Wextra -Wpedantic -Wshadow
    $<$<COMPILE_LANGUAGE:CXX>:-Wnon-virtual-dtor> $<$<COMPILE_LANGUAGE:CXX>:-Woverloaded-virtual>)
if(KESSO_WERROR)
    list(APPEND KESSO_WARNING_FLAGS -Werror)
endif()

# The framework's headers as system headers. A directory given both with -I
# (by the framework's module targets) and with -isystem is searched as a
# system directory.
function(kesso_framework_headers_as_system target)
    if(JUCE_MODULES_DIR)
        target_include_directories(${target} SYSTEM PRIVATE "${JUCE_MODULES_DIR}")
    endif()
    get_target_property(generated ${target} JUCE_GENERATED_SOURCES_DIRECTORY)
    if(generated)
        target_include_directories(${target} SYSTEM PRIVATE "${generated}")
    endif()
endfunction()

# Every source of a target that holds first-party code only.
function(kesso_first_party target)
    target_compile_options(${target} PRIVATE ${KESSO_WARNING_FLAGS})
    kesso_framework_headers_as_system(${target})
endfunction()

# Only the listed sources of a target that also compiles the framework's modules.
function(kesso_first_party_sources target)
    set_source_files_properties(${ARGN} TARGET_DIRECTORY ${target}
        PROPERTIES COMPILE_OPTIONS "${KESSO_WARNING_FLAGS}")
    kesso_framework_headers_as_system(${target})
endfunction()
