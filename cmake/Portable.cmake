# KESSO_PORTABLE: binaries for distributions older than the one that builds
# them (the oldest aimed at has glibc 2.35 and a C++ runtime older than ours).
# - the C++ runtime is linked in, and its symbols stay inside each binary, so
#   a host with another C++ runtime, or another plug-in with its own, never
#   meets ours;
# - FLAC, Ogg and JPEG are linked in: their library names differ between
#   distributions (libFLAC.so.8 or .12, libjpeg.so.8 or .62); what is left
#   (libc, libm, libgcc_s, libz, libpng16, libfreetype, libasound) has had
#   one name for many years;
# - glibc 2.35 gave hypot and hypotf new symbol versions; calls are bound to
#   the older ones, which every glibc still has, and the C++ runtime's
#   arc4random (glibc 2.36) is served through getrandom (source/compat).
# scripts/package.sh builds with it and checks every binary's symbol versions
# and needed libraries.

find_library(KESSO_FLAC_ARCHIVE NAMES libFLAC.a REQUIRED)
find_library(KESSO_OGG_ARCHIVE NAMES libogg.a REQUIRED)
find_library(KESSO_JPEG_ARCHIVE NAMES libjpeg.a REQUIRED)

set_target_properties(PkgConfig::FLAC PROPERTIES
    INTERFACE_LINK_LIBRARIES "${KESSO_FLAC_ARCHIVE};${KESSO_OGG_ARCHIVE};m")
if(TARGET pkgconfig_JUCE_IMG_LINUX_DEPS)
    set_target_properties(pkgconfig_JUCE_IMG_LINUX_DEPS PROPERTIES
        INTERFACE_LINK_LIBRARIES "png16;${KESSO_JPEG_ARCHIVE};z;m")
endif()

add_library(kesso_glibc_compat STATIC "${CMAKE_SOURCE_DIR}/source/compat/GlibcCompat.c")
set_target_properties(kesso_glibc_compat PROPERTIES POSITION_INDEPENDENT_CODE ON)
kesso_first_party(kesso_glibc_compat)
add_link_options(-static-libstdc++ -Wl,--as-needed -Wl,--exclude-libs,ALL
                 -Wl,--wrap=hypot -Wl,--wrap=hypotf -Wl,--wrap=arc4random)
# Every target made from here on links the wrappers the options above name.
link_libraries(kesso_glibc_compat)
