#!/usr/bin/env bash
# The bundle's description against the LV2 standard's own rules
# (lv2_validate). One complaint is expected and allowed: lv2:portProperty
# lv2:enumeration on a choice parameter, which the LV2 standard gives to
# ports only but the framework's LV2 host needs to show a choice's names
# (cmake/FixLv2Description.cmake). Every other error fails the test.
# Usage: lv2_validate_test.sh LV2_VALIDATE BUNDLE
set -euo pipefail
validate=$1 bundle=$2
# lv2_validate passes its file names on unquoted: the bundle's name has a
# space, so its files are checked from a folder without one.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$bundle"/*.ttl "$work/"
out=$("$validate" "$work"/*.ttl 2>&1 || true)
echo "$out" | tail -1
echo "$out" | awk '
    /^error: / { if (block != "") check(); block = $0; n = 0; next }
    block != "" && n < 4 { lines[n++] = $0; if (n == 3) { check(); block = "" } }
    function check() {
        if (block ~ /Subject not in domain <http:\/\/lv2plug.in\/ns\/lv2core#Port>/ &&
            lines[1] ~ /lv2core#portProperty$/ && lines[2] ~ /lv2core#enumeration$/) { allowed++; return }
        print block; for (i = 0; i < n; i++) print lines[i]; bad++
    }
    END {
        printf "%d allowed (lv2:enumeration on a choice parameter), %d other errors\n", allowed, bad
        exit bad > 0 || !/Found/
    }'
