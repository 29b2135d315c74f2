#!/usr/bin/env bash
# CPU use of the standalone app in a real window, as a share of one core:
# idle in its default state, idle with eight bands, with audio playing
# through it into the analyzer, and with the analyzer's layers on as well
# (held peaks and the readout under the pointer; KESSO_IDLE_LAYERS=0 leaves
# that last state out, for builds from before those layers). It runs under its own Xvfb display and JACK
# server (dummy driver: no sound card needed) with a temporary HOME, so the
# user's settings and sounds are never touched, and reads the app's CPU time
# from /proc.
#
#   scripts/measure-idle.sh [path/to/standalone] [seconds per state]
#
# Needs Xvfb, xdotool, jackd and jack_metro (Debian: xvfb, xdotool, jackd2,
# jackd2's example clients).
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
app="${1:-$root/build/KessoMorvaneEQ_artefacts/Release/Standalone/Kesso-Morvane EQ}"
seconds="${2:-15}"
[ -x "$app" ] || { echo "no standalone app at $app (build the KessoMorvaneEQ_Standalone target)" >&2; exit 1; }
for tool in Xvfb xdotool jackd jack_metro jack_connect; do
    command -v "$tool" >/dev/null || { echo "missing $tool" >&2; exit 1; }
done

work="$(mktemp -d)"
pids=()
cleanup() {
    for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
        kill "${pids[i]}" 2>/dev/null || true
        wait "${pids[i]}" 2>/dev/null || true
    done
    rm -rf "$work"
}
trap cleanup EXIT

export HOME="$work/home"
mkdir -p "$HOME/.config"
# Input unmuted, so the audio fed in below reaches the analyzer.
cat >"$HOME/.config/Kesso-Morvane EQ.settings" <<'EOF'
<?xml version="1.0" encoding="UTF-8"?>
<PROPERTIES>
  <VALUE name="shouldMuteInput" val="0"/>
</PROPERTIES>
EOF

display=":$((90 + RANDOM % 400))"
Xvfb "$display" -screen 0 1920x1080x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
pids+=($!)
export DISPLAY="$display"
export JACK_DEFAULT_SERVER="kesso-idle-$$"
jackd -n "$JACK_DEFAULT_SERVER" -d dummy -r 48000 -p 512 >"$work/jackd.log" 2>&1 &
pids+=($!)
sleep 2

"$app" >"$work/app.log" 2>&1 &
app_pid=$!
pids+=("$app_pid")

window=""
for _ in $(seq 50); do
    window="$(xdotool search --onlyvisible --name 'Kesso-Morvane EQ' 2>/dev/null | head -1 || true)"
    [ -n "$window" ] && break
    sleep 0.2
done
[ -n "$window" ] || { echo "the app's window did not appear" >&2; exit 1; }
sleep 3

ticks="$(getconf CLK_TCK)"
cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$app_pid/stat"; }
measure() {
    local before after
    before="$(cpu_ticks)"
    sleep "$seconds"
    after="$(cpu_ticks)"
    awk -v d="$((after - before))" -v t="$ticks" -v s="$seconds" -v what="$1" \
        'BEGIN { printf "  %-34s %5.1f %% of a core\n", what, 100.0 * d / t / s }'
}

echo "$(basename "$app"), ${seconds} s per state"
measure "idle, default state"

# Eight bands by double clicks along the graph: the window's content is the
# editor at its design size (1040 x 680) at the bottom of the window.
eval "$(xdotool getwindowgeometry --shell "$window")"
top=$((HEIGHT - 680 - 4))
left=$(((WIDTH - 1040) / 2))
for k in 0 1 2 3 4 5 6 7; do
    x=$((left + 90 + k * 115))
    y=$((top + (k % 2 == 0 ? 220 : 320)))
    xdotool mousemove --window "$window" "$x" "$y" click --repeat 2 --delay 80 1
    sleep 0.3
done
# away from the nodes, and past the display's own short messages
xdotool mousemove --window "$window" $((left + 500)) $((top + 30))
sleep 5
measure "idle, 8 bands"

jack_metro -n kesso-idle-metro -b 240 -f 330 -D 40 >"$work/metro.log" 2>&1 &
pids+=($!)
sleep 1
jack_connect kesso-idle-metro:240_bpm "Kesso-Morvane EQ:in_1"
jack_connect kesso-idle-metro:240_bpm "Kesso-Morvane EQ:in_2"
sleep 2
measure "audio and analyzer, 8 bands"

if [ "${KESSO_IDLE_LAYERS:-1}" != 0 ]; then
    # "Picchi: 3 s" (the box beside the analyzer's mode box: its third item),
    # so the peaks rise and fall all the time, and the readout (on by
    # default) under a pointer resting on the graph's background. The
    # standalone has no sidechain bus, so SIDECHAIN would draw nothing here.
    xdotool mousemove --window "$window" $((left + 264)) $((top + 83)) click 1
    sleep 0.5
    xdotool key Down Down Return
    xdotool mousemove --window "$window" $((left + 600)) $((top + 260))
    sleep 3
    measure "the same, peaks held 3 s, readout"
fi

if [ -n "${KESSO_IDLE_SCREENSHOT:-}" ] && command -v import >/dev/null; then
    import -window root "$KESSO_IDLE_SCREENSHOT"
fi
