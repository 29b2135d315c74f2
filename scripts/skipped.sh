#!/usr/bin/env bash
# Lists the tests of the last ctest run in a build folder that skipped, each
# with the reason it gave (ctest itself shows only the count).
# Usage: scripts/skipped.sh BUILD_DIR
log="${1:?usage: skipped.sh BUILD_DIR}/Testing/Temporary/LastTest.log"
[ -f "$log" ] || exit 0
awk '
    /^[0-9]+\/[0-9]+ Test: / { name = $0; sub(/^[0-9]+\/[0-9]+ Test: /, "", name); reason = ""; next_is = 0; next }
    next_is { reason = $0; next_is = 0 }
    /: Skipped$/ { next_is = 1 }
    /^SKIPPED / && reason == "" { reason = $0; sub(/^SKIPPED [^:]*: /, "", reason) }
    /^Skip regular expression found/ { printf "  %s -- %s\n", name, reason == "" ? "(no reason given)" : reason; n++ }
    END { if (n) printf "%d skipped (reasons above)\n", n }
' "$log" | { out="$(cat)"; [ -z "$out" ] || { echo "Skipped tests:"; echo "$out"; }; }
