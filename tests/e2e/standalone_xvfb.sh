#!/usr/bin/env bash
# The standalone app in a real X server with a window manager (openbox): a real
# pointer double-click on the graph must add band 1, draw its node under the
# pointer and show it in the band panel; dragging that node moves it, and Ctrl+Z
# puts it back where it was. Then SUONI's save dialog, opened from the menu with
# real keys, must take what is typed straight into its name: Return saves the
# sound under that name, and a second save replaces the proposed name.
#
# Usage: standalone_xvfb.sh [path to the standalone app]
# Exit 0 pass, 1 fail, 77 skip (no X server could be started).
# KESSO_E2E_SHOTS=<folder> keeps the screenshots.

set -u

app="${1:-$(dirname "$0")/../../build/KessoMorvaneEQ_artefacts/Release/Standalone/Kesso-Morvane EQ}"
if [[ ! -x "$app" ]]; then
    echo "FAIL: standalone app not found: $app"
    exit 1
fi
source "$(dirname "$0")/x_session.sh"
e2e_need Xvfb openbox xdotool import convert xprop
# Displays :97 to :140.
e2e_start_x 97 140 1280x800
e2e_start_wm

# A fresh home: no saved window position, audio settings or presets.
mkdir -p "$work/home"
HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" "$app" > "$work/app.log" 2>&1 &
app_pid=$!

win="$(timeout 30 xdotool search --sync --name "Kesso-Morvane EQ" | head -n 1)"
[[ -n "$win" ]] || fail "no window named Kesso-Morvane EQ within 30 s"

# Geometry of the app window. The editor (1040 x 680) sits at its bottom, inset by the
# side border; the title bar and the wrapper's notification strip are above it.
eval "$(xdotool getwindowgeometry --shell "$win")"
border=$(((WIDTH - 1040) / 2))
ex=$((X + border))
ey=$((Y + HEIGHT - 680 - border))
echo "window ${WIDTH}x${HEIGHT} at $X,$Y; editor at $ex,$ey"

shot() { import -window root "$work/$1.png"; }

# Pixels of an area within tol (sum of channel differences) of colour rrggbb.
count_near() {
    local img=$1 x=$2 y=$3 w=$4 h=$5 hex=$6 tol=$7
    convert "$work/$img.png" -crop "${w}x${h}+${x}+${y}" +repage -depth 8 txt:- |
        awk -v r=$((16#${hex:0:2})) -v g=$((16#${hex:2:2})) -v b=$((16#${hex:4:2})) -v tol="$tol" '
            NR > 1 {
                split($2, c, /[(),]/)
                cr = c[2] + 0; cg = c[3] + 0; cb = c[4] + 0
                d = (cr > r ? cr - r : r - cr) + (cg > g ? cg - g : g - cg) + (cb > b ? cb - b : b - cb)
                if (d <= tol) n++
            }
            END { print n + 0 }'
}

# Wait until the editor has painted: its header ground colour at its top-left corner.
painted=0
for _ in $(seq 1 100); do
    shot before
    if [[ "$(count_near before $((ex + 2)) $((ey + 2)) 4 4 0b0d10 6)" == 16 ]]; then
        painted=1
        break
    fi
    sleep 0.1
done
[[ $painted == 1 ]] || fail "the editor was not painted where expected"
sleep 0.5
shot before

# A point of the graph: 1 kHz at +6 dB. The display is at (12, 100, 1016, 370) in the
# editor; its plot at (6, 6, 974, 344) in the display, 18 dB at 46 % of its height.
gx=$(awk -v ex="$ex" 'BEGIN { printf "%d", ex + 12 + 6 + 974 * log(1000 / 20) / log(1000) + 0.5 }')
gy=$(awk -v ey="$ey" 'BEGIN { printf "%d", ey + 100 + 6 + 172 - 0.46 * 344 * 6 / 18 + 0.5 }')
echo "double-click at $gx,$gy"

band1=ff6b6b
node_before=$(count_near before $((gx - 9)) $((gy - 9)) 19 19 $band1 60)
# The band panel (12, 480, 1016, 190 in the editor) draws, for the band it shows, a bar
# in the band's colour at (12, 46, 4, 18) and the heading "BANDA n" in ink at (22, 42).
bar_before=$(count_near before $((ex + 12 + 12)) $((ey + 480 + 47)) 4 16 $band1 60)
head_before=$(count_near before $((ex + 12 + 22)) $((ey + 480 + 42)) 150 26 e6e9ee 90)
echo "before: node $node_before, bar $bar_before, heading $head_before"
[[ $node_before == 0 && $bar_before == 0 && $head_before == 0 ]] ||
    fail "band 1 is already shown before the double-click"

xdotool mousemove --sync "$gx" "$gy" click --repeat 2 --delay 60 1
sleep 0.3
xdotool mousemove --sync 5 5 # keep the pointer and the readout box off the node
sleep 1
shot after

node_after=$(count_near after $((gx - 9)) $((gy - 9)) 19 19 $band1 60)
bar_after=$(count_near after $((ex + 12 + 12)) $((ey + 480 + 47)) 4 16 $band1 60)
head_after=$(count_near after $((ex + 12 + 22)) $((ey + 480 + 42)) 150 26 e6e9ee 90)
echo "after: node $node_after, bar $bar_after, heading $head_after"

# A selected node is a disc of radius 9.5 (about 280 pixels) minus its number and outline.
node_at() { count_near "$1" $(($2 - 9)) $(($3 - 9)) 19 19 $band1 60; }
# Its centre is at x, y when the disc covers all four points 6 px away.
centred_at() {
    local img=$1 x=$2 y=$3 d
    for d in "6 0" "-6 0" "0 6" "0 -6"; do
        set -- $d
        [[ "$(count_near "$img" $((x + $1)) $((y + $2)) 1 1 $band1 60)" == 1 ]] || return 1
    done
}
((node_after >= 120)) || fail "no node of band 1's colour under the pointer ($node_after pixels)"
centred_at after "$gx" "$gy" || fail "node not centred on the pointer"
# The bar is band 1's colour only when the panel shows band 1; the heading text is ink.
((bar_after >= 48)) || fail "band panel shows no band 1 bar ($bar_after pixels)"
((head_after >= 40)) || fail "band panel shows no heading ($head_after pixels)"

# Drag the node with the real pointer: press on it, move in steps, release.
dx=$((gx + 150))
dy=$((gy + 80))
sleep 0.6 # well past the double-click time, so the press is a new click
xdotool mousemove --sync "$gx" "$gy" mousedown 1
for i in 1 2 3 4 5 6; do
    xdotool mousemove --sync $((gx + 25 * i)) $((gy + 80 * i / 6))
    sleep 0.05
done
xdotool mouseup 1
sleep 0.3
xdotool mousemove --sync 5 5
sleep 0.8
shot dragged
moved_old=$(node_at dragged "$gx" "$gy")
moved_new=$(node_at dragged "$dx" "$dy")
echo "dragged: node at the start $moved_old, at the drop point $moved_new"
((moved_new >= 120 && moved_old < 20)) || fail "the drag did not move the node ($moved_old, $moved_new)"
centred_at dragged "$dx" "$dy" || fail "dragged node not centred on the drop point"

# The keyboard stays with the graph the press gave it to: Ctrl+Z takes back the
# drag, and only the drag (the band added before stays).
xdotool key ctrl+z
sleep 0.8
shot undone
back_old=$(node_at undone "$gx" "$gy")
back_new=$(node_at undone "$dx" "$dy")
echo "undone: node at the start $back_old, at the drop point $back_new"
((back_old >= 120 && back_new < 20)) || fail "Ctrl+Z did not put the node back ($back_old, $back_new)"
centred_at undone "$gx" "$gy" || fail "the node is back but not where it started"

# SUONI in the top bar's second row: (890, 73, 64, 22) in the editor.
sounds="$work/home/.config/Application Support/Kesso/Kesso-Morvane EQ Suoni"
save_as() {
    local name=$1 i
    xdotool mousemove --sync $((ex + 922)) $((ey + 84)) click 1
    sleep 0.8
    # The menu's first item is "Salva come nuovo suono...".
    xdotool key Down Return
    local dialog=""
    for i in $(seq 1 50); do
        dialog="$(xdotool search --name "^Salva suono$" 2> /dev/null | head -n 1)"
        [[ -n "$dialog" ]] && break
        sleep 0.1
    done
    [[ -n "$dialog" ]] || fail "no save dialog after SUONI > Salva come nuovo suono"
    sleep 0.8 # the window manager maps and focuses it
    xdotool type --delay 40 "$name"
    sleep 0.3
    shot "dialog-$2"
    xdotool key Return
    for i in $(seq 1 30); do
        [[ -f "$sounds/$name.kessosuono" ]] && break
        sleep 0.1
    done
    [[ -f "$sounds/$name.kessosuono" ]] ||
        fail "typing into the save dialog and Return did not save \"$name\" ($(ls "$sounds" 2> /dev/null | tr '\n' ' '))"
    xdotool search --name "^Salva suono$" > /dev/null 2>&1 && sleep 0.5
    if xdotool search --name "^Salva suono$" > /dev/null 2>&1; then
        fail "the save dialog stayed open after saving \"$name\""
    fi
}
save_as "Rullante e2e" first
echo "saved: Rullante e2e"
# The second dialog proposes the current name, selected: typing replaces it.
save_as "Tom e2e" second
[[ -f "$sounds/Rullante e2e.kessosuono" ]] || fail "the first sound went missing"
[[ ! -e "$sounds/Rullante e2eTom e2e.kessosuono" ]] || fail "typing was added to the proposed name"
echo "saved: Tom e2e"

echo "PASS"
exit 0
