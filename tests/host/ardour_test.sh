#!/usr/bin/env bash
# Ardour's headless Lua tool builds a session with our LV2 on a mono and a
# stereo track, exports it, changes a setting on each, saves; then reopens
# the session and exports again: the setting must be in the new export.
# The VST3 is not in it: the headless tool offers a VST3 only from Ardour's
# plug-in cache, which Ardour's scanner writes when the desktop app scans;
# with a cache written by that scanner (/usr/lib/ardour7/ardour-vst3-scanner)
# the tool found the plug-in in some runs and not in others. The VST3 is
# tested through the framework's hosting (WrapperTest, FixedLatencyTest).
# Usage: ardour_test.sh ARDOUR_LUA BUNDLE URI WAV_TONES
set -euo pipefail
ardour_lua=$1 bundle=$2 uri=$3 tones=$4
here="$(cd "$(dirname "$0")" && pwd)"
work=$(mktemp -d /tmp/kesso-ardour-XXXXXX)
trap 'rm -rf "$work"' EXIT
export HOME="$work/home" LV2_PATH="$(dirname "$bundle")"
mkdir -p "$HOME"

run() {
    local log="$work/$1.log"
    if ! timeout 120 "$ardour_lua" "$here/ardour_session.lua" "$@" < /dev/null > "$log" 2>&1; then
        echo "ardour7-lua $1 failed:"; cat "$log"; exit 1
    fi
    grep -q "FAILED" "$log" && { cat "$log"; exit 1; }
    grep -v "MP3\|midi-audition\|Butler" "$log" || true
}
run create "$work/session" "$uri" "$work/before.wav"
run reopen "$work/session" "$uri" "$work/after.wav"
# The mono track's 1 kHz at -6 dB, the stereo track's 300 Hz at -12 dB.
"$tones" "$work/before.wav" "$work/after.wav" 1000:0.5 300:0.25
