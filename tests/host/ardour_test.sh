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
#
# Ardour 7.3's headless tool corrupts its own heap now and then around an
# export: glibc aborts in ~PortExportChannel, ~ExportFormatSpecification or
# ~ExportProfileManager (the Lua collector freeing the export object), or it
# dies of a SIGSEGV while the session is torn down. Its own a-EQ in our place
# crashes the same way, the same step under valgrind reports no invalid
# access, ours or its, and a build of ours that never tells the host its
# values crashes as often. Most of these crashes come after the step's work
# (each step prints DONE once all it checks is checked, then closes the
# session); a crash after DONE is reported and accepted. One before it is run
# again (up to five times in all) unless the crashing thread's backtrace, where
# a core file and gdb allow one, passes through our plug-in: then it is ours,
# and the test fails. The crash is far more frequent when Ardour has no synth
# for its MIDI auditioner, so the plug-in path here also holds Ardour's
# Reasonable Synth, as any install of Ardour has.
set -euo pipefail
ardour_lua=$1 bundle=$2 uri=$3 tones=$4
here="$(cd "$(dirname "$0")" && pwd)"
work=$(mktemp -d /tmp/kesso-ardour-XXXXXX)
trap 'rm -rf "$work"' EXIT
export HOME="$work/home" LV2_PATH="$work/lv2"
mkdir -p "$HOME" "$LV2_PATH"
ln -s "$(cd "$bundle" && pwd)" "$LV2_PATH/"
for synth in /usr/lib/lv2/reasonablesynth.lv2 /usr/lib/ardour7/LV2/reasonablesynth.lv2; do
    [ -d "$synth" ] && { ln -s "$synth" "$LV2_PATH/"; break; }
done
plugin_so=$(cd "$bundle" && ls *.so | head -1)
# ardour7-lua is a wrapper script around the program that dumps the core.
host_exe=$(sed -n 's/^exec \([^ ]*\) .*/\1/p' "$ardour_lua" 2> /dev/null)
[ -x "$host_exe" ] || host_exe="$ardour_lua"

# Prints the crashing thread's frames from a core, if there is one to read;
# fails when one of them is in our plug-in.
crash_is_ours() {
    local core
    core=$(ls "$1"/core* 2> /dev/null | head -1)
    [ -n "$core" ] && command -v gdb > /dev/null || { echo "(no core file or gdb for a backtrace)"; return 1; }
    gdb -q -batch -ex bt "$host_exe" "$core" 2> /dev/null | grep '^#' | uniq > "$1/bt.txt" || true
    head -14 "$1/bt.txt"
    # A frame of ours names the library, or with debug information its
    # function: the processor, the DSP, our LV2 layer or the framework in it.
    grep -qF "$plugin_so" "$1/bt.txt" || grep -qE "EQProcessor|keq::|kessolv2|juce::" "$1/bt.txt"
}

run() {
    local log rc attempt
    for attempt in 1 2 3 4 5; do
        log="$work/$1-$attempt.log"
        mkdir -p "$work/cwd-$1-$attempt"
        # A crashed create may have left half a session behind.
        [ "$1" = create ] && rm -rf "$2"
        rc=0
        (cd "$work/cwd-$1-$attempt" && ulimit -c unlimited &&
            timeout 120 "$ardour_lua" "$here/ardour_session.lua" "$@" < /dev/null > "$log" 2>&1) || rc=$?
        grep -q "FAILED" "$log" && { cat "$log"; exit 1; }
        [ "$rc" -eq 0 ] && break
        # 124 is the timeout's, 1 the script's own failure: only a death by a
        # signal (128 + its number) is the host crash described above.
        if [ "$rc" -le 128 ]; then
            echo "ardour7-lua $1 failed (exit $rc):"; cat "$log"; exit 1
        fi
        echo "ardour7-lua $1: the host crashed (exit $rc, attempt $attempt); its last lines:"
        tail -3 "$log"
        if crash_is_ours "$work/cwd-$1-$attempt"; then
            echo "the crash is in our plug-in"; exit 1
        fi
        rm -rf "$work/cwd-$1-$attempt"
        if grep -q "^DONE $1" "$log"; then
            echo "not in our plug-in, and after the step's checks: accepted"
            break
        fi
        [ "$attempt" -eq 5 ] && { echo "ardour7-lua $1 crashed five times"; exit 1; }
        echo "not in our plug-in: running $1 again"
    done
    grep -v "MP3\|midi-audition\|Butler" "$log" || true
}
run create "$work/session" "$uri" "$work/before.wav"
run reopen "$work/session" "$uri" "$work/after.wav"
# The mono track's 1 kHz at -6 dB, the stereo track's 300 Hz at -12 dB.
"$tones" "$work/before.wav" "$work/after.wav" 1000:0.5 300:0.25
