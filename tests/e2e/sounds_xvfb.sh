#!/usr/bin/env bash
# The SUONI menu and "Abbina" in the standalone app, in a real X server with a
# window manager, driven by real pointer and key events: a factory sound loads
# from the menu while a user's sound of the same name stays untouched; saving
# it asks for a new name; the saved copy sounds like the factory one; the
# user's copy can be deleted while the factory one cannot; a reference picked
# through "Abbina a un file..." is kept in the sound saved afterwards.
#
# Usage: sounds_xvfb.sh STANDALONE KESSO_RENDER
# Exit 0 pass, 1 fail, 77 skip (no X server, window manager or tool).
# KESSO_E2E_SHOTS=<folder> keeps the screenshots.

set -u

app="${1:?usage: sounds_xvfb.sh STANDALONE KESSO_RENDER}"
render="${2:?usage: sounds_xvfb.sh STANDALONE KESSO_RENDER}"
[[ -x "$app" ]] || { echo "FAIL: standalone app not found: $app"; exit 1; }
[[ -x "$render" ]] || { echo "FAIL: kesso-render not found: $render"; exit 1; }
source "$(dirname "$0")/x_session.sh"
e2e_need Xvfb openbox xdotool import python3 xprop
kit=/usr/share/hydrogen/data/drumkits/ForzeeStereo
[[ -f "$kit/Snare-3.wav" ]] || { echo "SKIP: hydrogen-drumkits (ForzeeStereo) is not installed"; exit 77; }

shot() { import -window root "$work/$1.png"; }

# KESSO_E2E_DISPLAY: the first display number to try (default 181, clear of
# the other end-to-end tests' ranges, :97 to :180).
first="${KESSO_E2E_DISPLAY:-181}"
e2e_start_x "$first" $((first + 9)) 1280x900
e2e_start_wm

home="$work/home"
folder="$home/.config/Application Support/Kesso/Kesso-Morvane EQ Suoni"
mkdir -p "$folder"
export HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share"
# The user's own "Tom scuro", which shares the factory sound's name.
"$render" analyse "$kit/TomLow-3.wav" --set b8_on=1 --set b8_gain=5 --save "Tom scuro" > "$work/save.log" 2>&1 ||
    fail "could not save the user's sound: $(cat "$work/save.log")"
users_before="$(md5sum < "$folder/Tom scuro.kessosuono")"

"$app" > "$work/app.log" 2>&1 &
app_pid=$!
win="$(timeout 30 xdotool search --sync --onlyvisible --name "^Kesso-Morvane EQ$" | head -n 1)"
[[ -n "$win" ]] || fail "no window named Kesso-Morvane EQ shown within 30 s"
sleep 2
eval "$(xdotool getwindowgeometry --shell "$win")"
border=$(((WIDTH - 1040) / 2))
ex=$((X + border))
ey=$((Y + HEIGHT - 680 - border))
echo "editor at $ex,$ey"

# SUONI sits in the toolbar row of the graph: find it from the editor's layout.
suoni_x=$((ex + 1044 - 119 - border)) suoni_y=$((ey + 84))
target_x=$((ex + 541)) target_y=$((ey + 33))

# Opens SUONI and takes the item `downs` steps down with the keyboard.
menu_pick() {
    xdotool mousemove --sync "$suoni_x" "$suoni_y" click 1
    sleep 0.8
    xdotool key --delay 80 $(printf 'Down %.0s' $(seq 1 "$1"))
    sleep 0.3
    shot "$2"
    xdotool key Return
    sleep 0.8
}

# The dialog is a window of its own, which a window manager may leave without
# the keyboard: a click in its name field (80 px over its foot) gives it.
type_name() {
    local dlg
    dlg="$(timeout 10 xdotool search --sync --onlyvisible --name "^Salva suono$" | head -n 1)"
    [[ -n "$dlg" ]] || fail "no save dialog"
    eval "$(xdotool getwindowgeometry --shell "$dlg")"
    xdotool mousemove --sync $((X + WIDTH / 2)) $((Y + HEIGHT - 80)) click 1
    sleep 0.3
    xdotool key ctrl+a
    xdotool type --delay 30 "$1"
    sleep 0.3
    shot "$2"
    xdotool key Return
    sleep 0.8
}

# Menu order: save, the user's sounds, then the factory section, then the folder.
factory_tom=$("$render" sounds | grep '^fabbrica' | cut -f2 | grep -n '^Tom scuro$' | cut -d: -f1)
[[ -n "$factory_tom" ]] || fail "no factory Tom scuro"
menu_pick $((1 + 1 + factory_tom)) menu-factory
menu_pick 1 menu-save
type_name "Tom mio" dialog-factory
[[ -f "$folder/Tom mio.kessosuono" ]] || fail "saving from the factory sound wrote no Tom mio"
[[ "$(md5sum < "$folder/Tom scuro.kessosuono")" == "$users_before" ]] || fail "the user's Tom scuro changed"

# The copy is the factory sound; the user's sound of that name is another.
"$render" render "$kit/Snare-3.wav" -o "$work/copy.wav" --sound "Tom mio" > /dev/null 2>&1 || fail "render Tom mio"
"$render" render "$kit/Snare-3.wav" -o "$work/factory.wav" --sound "fabbrica:Tom scuro" > /dev/null 2>&1 ||
    fail "render the factory Tom scuro"
"$render" render "$kit/Snare-3.wav" -o "$work/users.wav" --sound "Tom scuro" > /dev/null 2>&1 || fail "render Tom scuro"
cmp -s "$work/copy.wav" "$work/factory.wav" || fail "the saved copy does not sound like the factory sound"
cmp -s "$work/users.wav" "$work/factory.wav" && fail "--sound Tom scuro took the factory sound, not the user's"

# Now a user's sound is current: the third item deletes it (to the trash).
menu_pick 3 menu-user
[[ -f "$folder/Tom mio.kessosuono" ]] && fail "Elimina left Tom mio in the folder"
[[ -f "$home/.local/share/Trash/files/Tom mio.kessosuono" ]] || fail "Tom mio is not in the trash"

# "Abbina a un file..." in the target box; the chooser takes a path.
"$render" render "$kit/Snare-2.wav" -o "$work/riferimento.wav" --set b1_on=1 --set b1_freq=3000 --set b1_gain=6 \
    > /dev/null 2>&1 || fail "could not make the reference"
xdotool mousemove --sync "$target_x" "$target_y" click 1
sleep 0.8
# The box opens on the current target (Bilanciato); "Abbina" is disabled with
# no reference yet, so three steps reach "Abbina a un file...".
xdotool key --delay 80 Down Down Down
sleep 0.3
shot target-box
xdotool key Return
sleep 1.5
# The chooser opens over the editor, centred in it: its file field, then "Apri".
xdotool mousemove --sync $((ex + 529)) $((ey + 499)) click 1
sleep 0.3
xdotool type --delay 20 "$work/riferimento.wav"
xdotool key Return
sleep 0.8
shot chooser
xdotool mousemove --sync $((ex + 772)) $((ey + 538)) click 1
sleep 1.5
shot abbina
menu_pick 1 menu-save-abbina
type_name "Abbinato" dialog-abbina
[[ -f "$folder/Abbinato.kessosuono" ]] || fail "no Abbinato sound"
python3 - "$folder/Abbinato.kessosuono" << 'PY' || fail "the saved sound does not keep the reference"
import re, sys
text = open(sys.argv[1], encoding="utf-8").read()
blob = re.search(r">\s*(\d+)\.([^<\s]+)\s*<", text)
table = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+"
size, payload = int(blob.group(1)), blob.group(2)
bits = 0
for i, ch in enumerate(payload):
    bits |= table.index(ch) << (6 * i)
data = bits.to_bytes((6 * len(payload) + 7) // 8, "little")[:size]
xml = data[8:].decode("utf-8", "replace")
ok = '<ABBINA name="riferimento.wav"' in xml and 'target="3"' in xml
print("reference kept" if ok else "no reference in: " + xml[:300])
sys.exit(0 if ok else 1)
PY

echo "PASS"
exit 0
