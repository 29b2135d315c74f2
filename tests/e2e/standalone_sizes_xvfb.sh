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
source "$(dirname "$0")/x_session.sh"
e2e_need Xvfb openbox xdotool import xprop

screen_w=1366
screen_h=768
# Displays :141 to :180, clear of the other standalone test's.
e2e_start_x 141 180 "${screen_w}x${screen_h}"
e2e_start_wm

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
