#!/bin/sh
# Installs Kesso-Morvane EQ from this folder (the release tarball).
#   ./install.sh                 for you: ~/.vst3, ~/.lv2, ~/.local/bin, ~/.local/share/man
#   sudo ./install.sh --system   for everyone: /usr/local/lib/vst3, /usr/local/lib/lv2,
#                                /usr/local/bin, /usr/local/share/man
#   ./install.sh --uninstall [--system]   removes what the same install put there
# (The Debian package installs into /usr instead; use one or the other.)
set -eu
here="$(cd "$(dirname "$0")" && pwd)"
system=0 remove=0
for a in "$@"; do
    case "$a" in
        --system) system=1 ;;
        --uninstall) remove=1 ;;
        -h | --help) sed -n '2,7s/^# \{0,1\}//p' "$0"; exit 0 ;;
        *) echo "install.sh: unknown option $a (see ./install.sh --help)" >&2; exit 2 ;;
    esac
done
if [ "$system" -eq 1 ]; then
    vst3=/usr/local/lib/vst3 lv2=/usr/local/lib/lv2 bin=/usr/local/bin man=/usr/local/share/man/man1
else
    vst3="$HOME/.vst3" lv2="$HOME/.lv2" bin="$HOME/.local/bin" man="$HOME/.local/share/man/man1"
fi
programs="kesso-morvane-eq kesso-render kesso-snapshot kesso-soak"

rm -rf "$vst3/Kesso-Morvane EQ.vst3" "$lv2/Kesso-Morvane EQ.lv2"
for p in $programs; do rm -f "$bin/$p"; done
for p in kesso-render kesso-snapshot kesso-soak; do rm -f "$man/$p.1"; done
if [ "$remove" -eq 1 ]; then
    echo "Removed Kesso-Morvane EQ from $vst3, $lv2, $bin and $man."
    exit 0
fi

mkdir -p "$vst3" "$lv2" "$bin" "$man"
cp -r "$here/Kesso-Morvane EQ.vst3" "$vst3/"
cp -r "$here/Kesso-Morvane EQ.lv2" "$lv2/"
for p in $programs; do cp "$here/bin/$p" "$bin/"; done
cp "$here/man/man1/"*.1 "$man/"
echo "Installed:"
echo "  VST3  $vst3/Kesso-Morvane EQ.vst3"
echo "  LV2   $lv2/Kesso-Morvane EQ.lv2"
echo "  the standalone app and the tools in $bin: $programs"
case ":$PATH:" in
    *":$bin:"*) ;;
    *)
        echo "$bin is not on your PATH in this shell. To run the tools by name:"
        echo "  export PATH=\"$bin:\$PATH\"      (add the line to ~/.profile to keep it)"
        ;;
esac
echo "The guide: $here/guide/index.html"
