#!/usr/bin/env bash
# jalv runs the LV2 on a JACK server of this test's own (dummy driver, so no
# sound card): a saved state with the output at -6 dB is loaded, a WAV is
# played in through JACK, and the recording must be the input at half level;
# jalv must then exit cleanly.
# Usage: jalv_test.sh BUNDLE URI LILV_HOST_TESTS PLAY_RECORD
set -euo pipefail
bundle=$1 uri=$2 lilv_tool=$3 player=$4

work=$(mktemp -d /tmp/kesso-jalv-XXXXXX)
server="kesso-jalv-$$"
# JACK names a client's socket after the client alone, not its server: a fixed
# name would race any other jalv starting on another server at the same moment.
client="kesso-eq-$$"
export JACK_DEFAULT_SERVER="$server"
export JACK_NO_AUDIO_RESERVATION=1
export LV2_PATH="$(dirname "$bundle")"
export HOME="$work/home"
mkdir -p "$HOME"
jackd_pid="" jalv_pid=""
cleanup() {
    [ -n "$jalv_pid" ] && kill "$jalv_pid" 2> /dev/null || true
    [ -n "$jackd_pid" ] && kill "$jackd_pid" 2> /dev/null || true
    wait 2> /dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

jackd --no-realtime -n "$server" -d dummy -r 48000 -p 256 > "$work/jackd.log" 2>&1 &
jackd_pid=$!
if ! jack_wait -w -t 10 > /dev/null; then
    echo "the JACK server did not start:"; cat "$work/jackd.log"; exit 1
fi

"$lilv_tool" --write-state "$work/state"
"$player" --write-wav "$work/in.wav" 3

# jalv's console reads commands from its input; it gets one that stays open.
mkfifo "$work/commands"
jalv -n "$client" -x -l "$work/state" "$uri" < "$work/commands" > "$work/jalv.log" 2>&1 &
jalv_pid=$!
exec 3> "$work/commands"
for _ in $(seq 100); do
    jack_lsp 2> /dev/null | grep -q "^$client:audio_out_2$" && break
    kill -0 "$jalv_pid" 2> /dev/null || break
    sleep 0.1
done
if ! jack_lsp 2> /dev/null | grep -q "^$client:audio_out_2$"; then
    echo "jalv did not come up:"; cat "$work/jalv.log"; exit 1
fi

status=0
"$player" "$client" "$work/in.wav" "$work/out.wav" 0.5 || status=1

kill -INT "$jalv_pid"
jalv_status=0
wait "$jalv_pid" || jalv_status=$?
jalv_pid=""
exec 3>&-
echo "--- jalv said:"; cat "$work/jalv.log"
if [ "$jalv_status" -ne 0 ]; then
    echo "jalv exited with status $jalv_status"; status=1
fi
[ "$status" -eq 0 ] && echo "jalv ran the plug-in and exited cleanly"
exit "$status"
