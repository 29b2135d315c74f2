#!/usr/bin/env bash
# The standalone app on a small screen (1366 x 768) under a window manager
# (openbox): a window size remembered from a larger screen (200 %) must open at
# the largest size that fits, inside the screen; the header's size button then
# offers only the sizes that fit, and the largest of them keeps the window
# inside the screen too.
#
# Usage: standalone_sizes_xvfb.sh [path to the standalone app]
# Exit 0 pass, 1 fail, 77 skip (no X server could be started).
# KESSO_E2E_SHOTS=<folder> keeps the screenshots.

set -u

app="${1:-$(dirname "$0")/../../build/KessoMorvaneEQ_artefacts/Release/Standalone/Kesso-Morvane EQ}"
if [[ ! -x "$app" ]]; then
    echo "FAIL: standalone app not found: $app"
    exit 1
fi
for tool in Xvfb openbox xdotool import xprop; do
    if ! command -v "$tool" > /dev/null; then
        echo "SKIP: $tool is not installed"
        exit 77
    fi
done

screen_w=1366
screen_h=768
work="$(mktemp -d)"
xvfb_pid=""
wm_pid=""
app_pid=""
cleanup() {
    [[ -n "$app_pid" ]] && kill "$app_pid" 2> /dev/null && wait "$app_pid" 2> /dev/null
    [[ -n "$wm_pid" ]] && kill "$wm_pid" 2> /dev/null && wait "$wm_pid" 2> /dev/null
    [[ -n "$xvfb_pid" ]] && kill "$xvfb_pid" 2> /dev/null && wait "$xvfb_pid" 2> /dev/null
    if [[ -n "${KESSO_E2E_SHOTS:-}" ]]; then
        mkdir -p "$KESSO_E2E_SHOTS" && cp "$work"/*.png "$KESSO_E2E_SHOTS"/ 2> /dev/null
    fi
    rm -rf "$work"
}
trap cleanup EXIT

fail() {
    echo "FAIL: $*"
    exit 1
}

# First free display from :141 on (the other end-to-end test starts at :97).
for n in $(seq 141 180); do
    [[ -e "/tmp/.X11-unix/X$n" || -e "/tmp/.X$n-lock" ]] && continue
    Xvfb ":$n" -screen 0 "${screen_w}x${screen_h}x24" -nolisten tcp > "$work/xvfb.log" 2>&1 &
    xvfb_pid=$!
    for _ in $(seq 1 50); do
        [[ -e "/tmp/.X11-unix/X$n" ]] && break
        kill -0 "$xvfb_pid" 2> /dev/null || break
        sleep 0.1
    done
    if kill -0 "$xvfb_pid" 2> /dev/null && [[ -e "/tmp/.X11-unix/X$n" ]]; then
        export DISPLAY=":$n"
        break
    fi
    xvfb_pid=""
done
if [[ -z "$xvfb_pid" ]]; then
    echo "SKIP: Xvfb could not start"
    exit 77
fi

HOME="$work" openbox --sm-disable > "$work/openbox.log" 2>&1 &
wm_pid=$!
for _ in $(seq 1 50); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2> /dev/null | grep -q 'window id' && break
    sleep 0.1
done
kill -0 "$wm_pid" 2> /dev/null || fail "openbox did not start: $(cat "$work/openbox.log")"

# 200 % chosen on a larger screen.
mkdir -p "$work/home/.config/Kesso"
echo '<KESSOEDITOR zoom="200"/>' > "$work/home/.config/Kesso/Kesso-Morvane EQ.editor.settings"
HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" "$app" > "$work/app.log" 2>&1 &
app_pid=$!
win="$(timeout 30 xdotool search --sync --name "Kesso-Morvane EQ" | head -n 1)"
[[ -n "$win" ]] || fail "no window named Kesso-Morvane EQ within 30 s"

# The window inside the screen, and its editor at a size step that fits.
inside() {
    eval "$(xdotool getwindowgeometry --shell "$win")"
    echo "$1: window ${WIDTH}x${HEIGHT} at $X,$Y"
    ((X >= 0 && Y >= 0 && X + WIDTH <= screen_w && Y + HEIGHT <= screen_h)) ||
        fail "$1: the window ${WIDTH}x${HEIGHT} at $X,$Y is not inside the ${screen_w}x${screen_h} screen"
}
for _ in $(seq 1 30); do
    sleep 0.2
    eval "$(xdotool getwindowgeometry --shell "$win")"
    ((WIDTH < 1100)) && break
done
sleep 0.5
import -window root "$work/sizes-open.png"
inside "opened"
# The editor at 100 %: 1040 wide, at the window's bottom, inset by the side border.
((WIDTH >= 1040 && WIDTH < 1060)) || fail "opened at ${WIDTH} wide, not at 100 % (the largest that fits)"
ex=$((X + (WIDTH - 1040) / 2))
ey=$((Y + HEIGHT - 680 - (WIDTH - 1040) / 2))

# The size button, (964, 73, 64, 22) in the editor. Its menu's first item is
# the smallest size, the last one the largest that fits.
size_menu() {
    local key=$1 bx=$2 by=$3
    xdotool mousemove --sync "$bx" "$by" click 1
    sleep 0.8
    import -window root "$work/sizes-menu-$key.png"
    xdotool key "$key" Return
    sleep 1.2
}
size_menu Down $((ex + 996)) $((ey + 84))
import -window root "$work/sizes-smallest.png"
inside "smallest offered"
((WIDTH >= 780 && WIDTH < 800)) || fail "the smallest size offered made the window ${WIDTH} wide, not 75 %"

# At 75 % the editor is 780 x 510.
ex=$((X + (WIDTH - 780) / 2))
ey=$((Y + HEIGHT - 510 - (WIDTH - 780) / 2))
size_menu Up $((ex + 996 * 75 / 100)) $((ey + 84 * 75 / 100))
import -window root "$work/sizes-largest.png"
inside "largest offered"
((WIDTH >= 1040 && WIDTH < 1060)) || fail "the largest size offered made the window ${WIDTH} wide, not 100 %"

echo "PASS"
exit 0
