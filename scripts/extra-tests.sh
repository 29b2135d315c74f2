#!/usr/bin/env bash
# Reliability passes run after the main tests (scripts/test.sh):
#  1. the DSP and plug-in tests again under AddressSanitizer, LeakSanitizer and
#     UndefinedBehaviorSanitizer, the framework included;
#  2. the threaded tests under ThreadSanitizer: the plug-in tests of states,
#     sounds, A/B slots and the audio thread's hand-overs, the LV2 in a host on
#     liblilv and a 30 s session of kesso-soak (audio, automation and message
#     threads, the editor's timer);
#  3. the libFuzzer targets (state blobs, sound files, track analysis), about a
#     minute each, built with clang.
# Skip one with KESSO_SANITIZER=0, KESSO_TSAN=0 or KESSO_FUZZ_RUN=0;
# KESSO_FUZZ_TIME sets the seconds per fuzz target.
set -euo pipefail
source "$(dirname "$0")/env.sh"
cd "$KESSO_ROOT"

asan_dir="${KESSO_ASAN_DIR:-build-asan}"
fuzz_dir="${KESSO_FUZZ_DIR:-build-fuzz}"
tsan_dir="${KESSO_TSAN_DIR:-build-tsan}"

if [ "${KESSO_SANITIZER:-1}" != "0" ]; then
    echo "== sanitizer pass ($asan_dir)"
    # -O1 -g1: fast enough to run, cheap enough to compile on two cores, and
    # still line numbers in every report.
    cmake -S . -B "$asan_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKESSO_SANITIZE=ON \
        -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g1" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1" \
        -DKESSO_BUILD_BENCH=OFF ${KESSO_CMAKE_ARGS:-}
    # Everything, since some tests drive the built tools and bundles. The
    # build runs instrumented helpers (the LV2 description writer), whose
    # exit is no place for leak reports.
    ASAN_OPTIONS=detect_leaks=0 cmake --build "$asan_dir" -j "$KESSO_JOBS"
    export ASAN_OPTIONS="detect_leaks=1"
    export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
    # The desktop end-to-end run is bound to wall-clock waits that an
    # instrumented app misses; it runs in the main pass. So does the short
    # soak (its session again under ThreadSanitizer below, its hostile states
    # in the fuzzers): instrumented it would take minutes.
    # No display here: on a real one the framework's X11 cursors trip both
    # sanitizers inside the framework (its GIF decoder reads its table at
    # index -2 unpacking the dragging-hand cursor, and the X cursor library it
    # opens at run time keeps blocks it never frees), which would stop the
    # pass on code that is not ours. The dialog and menu tests that need a
    # display run in the main pass and say here that they skip.
    rc=0
    (cd "$asan_dir" && env -u DISPLAY ctest --output-on-failure -j "$KESSO_JOBS" --timeout 900 -LE "e2e|soak") || rc=$?
    scripts/skipped.sh "$asan_dir"
    [ "$rc" -eq 0 ] || exit "$rc"
fi

if [ "${KESSO_TSAN:-1}" != "0" ]; then
    echo "== thread sanitizer pass ($tsan_dir)"
    cmake -S . -B "$tsan_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKESSO_TSAN=ON \
        -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g1" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1" \
        -DKESSO_BUILD_BENCH=OFF ${KESSO_CMAKE_ARGS:-}
    # Only what runs threads of ours: the tests that load states, sounds and
    # A/B slots from other threads or hand samples between threads, the LV2
    # beside the framework's message thread, and the soak's session (audio,
    # automation and message threads, the editor's timer). The tests of a
    # tool not built here skip.
    cmake --build "$tsan_dir" -j "$KESSO_JOBS" --target kesso_plugin_tests kesso_lilv_host_tests kesso-soak
    export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1"
    tsan_home="$(mktemp -d)"
    trap 'rm -rf "$tsan_home"' EXIT
    (
        cd "$tsan_dir"
        HOME="$tsan_home" ./tests/kesso_plugin_tests \
            --gtest_filter='ABSlots*:State*:PresetFiles*:PresetTrash*:EditHistory*:Tap*:HostileXml*:Cases/HostileXml*:ManyBands*:Blocks/ManyBands*:AudioThread*:AudioPath.AudioCallbackNeverAllocates'
        ./tests/host/kesso_lilv_host_tests
        # The heap counter works here too (it hooks the sanitizer's allocator).
        HOME="$tsan_home" ./tools/soak/kesso-soak --only session --seconds 30
    )
fi

if [ "${KESSO_FUZZ_RUN:-1}" != "0" ]; then
    clangxx="$(command -v clang++-14 || command -v clang++ || true)"
    clangc="$(command -v clang-14 || command -v clang || true)"
    if [ -z "$clangxx" ] || [ -z "$clangc" ]; then
        echo "clang is missing (scripts/deps.sh installs clang-14)" >&2
        exit 1
    fi
    echo "== fuzz pass ($fuzz_dir)"
    flags="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer -g1"
    cmake -S . -B "$fuzz_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_C_COMPILER="$clangc" -DCMAKE_CXX_COMPILER="$clangxx" \
        -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
        -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" \
        -DCMAKE_SHARED_LINKER_FLAGS="-fsanitize=address,undefined" \
        -DKESSO_FUZZ=ON -DKESSO_FUZZ_TIME="${KESSO_FUZZ_TIME:-60}" -DKESSO_BUILD_BENCH=OFF ${KESSO_CMAKE_ARGS:-}
    cmake --build "$fuzz_dir" -j "$KESSO_JOBS" --target kesso_fuzz_state kesso_fuzz_sound kesso_fuzz_analyse
    export ASAN_OPTIONS="detect_leaks=1"
    export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
    (cd "$fuzz_dir" && ctest --output-on-failure -L fuzz -j "$KESSO_JOBS")
fi
