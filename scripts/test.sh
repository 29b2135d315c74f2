#!/usr/bin/env bash
# Installs what is needed, builds everything (a warning in our own code fails
# the build) and runs every test.
# Usage: scripts/test.sh            (release build + tests + sanitizer tests)
#        KESSO_SANITIZER=0 scripts/test.sh   (skip the sanitizer pass)
set -euo pipefail
source "$(dirname "$0")/env.sh"
"$KESSO_ROOT/scripts/deps.sh"

cd "$KESSO_ROOT"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DKESSO_BUILD_TESTS=ON -DKESSO_BUILD_BENCH=ON -DKESSO_WERROR=ON ${KESSO_CMAKE_ARGS:-}
cmake --build build -j "$KESSO_JOBS"
# The dialog and menu tests need an X display; without one, give them a
# virtual one (the end-to-end test starts its own either way).
runner=()
if [ -z "${DISPLAY:-}" ] && command -v xvfb-run > /dev/null; then
    runner=(xvfb-run -a -s "-screen 0 1280x800x24")
fi
rc=0
(cd build && "${runner[@]}" ctest --output-on-failure -j "$KESSO_JOBS" --timeout 600) || rc=$?
"$KESSO_ROOT/scripts/skipped.sh" build
[ "$rc" -eq 0 ] || exit "$rc"

# The release as users get it, installed into a fresh Debian 12 root.
if [ "${KESSO_RELEASE_TEST:-1}" = "0" ]; then
    echo "SKIPPED the release test: KESSO_RELEASE_TEST=0"
elif [ "$(id -u)" -ne 0 ]; then
    echo "SKIPPED the release test: it needs root (chroot); run scripts/release-test.sh as root"
else
    "$KESSO_ROOT/scripts/package.sh" "$KESSO_ROOT/dist"
    "$KESSO_ROOT/scripts/release-test.sh" "$KESSO_ROOT/dist/kesso-morvane-eq_"*"_amd64.deb"
fi

if [ -x "$KESSO_ROOT/scripts/extra-tests.sh" ]; then
    "$KESSO_ROOT/scripts/extra-tests.sh"
fi
