#!/usr/bin/env bash
# Builds the plug-ins, installs them for this user and starts the standalone app.
set -euo pipefail
source "$(dirname "$0")/env.sh"
"$KESSO_ROOT/scripts/deps.sh"

cd "$KESSO_ROOT"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DKESSO_BUILD_TESTS=OFF -DKESSO_BUILD_BENCH=OFF ${KESSO_CMAKE_ARGS:-}
cmake --build build -j "$KESSO_JOBS"

art="build/KessoMorvaneEQ_artefacts/Release"
mkdir -p "$HOME/.vst3" "$HOME/.lv2" "$HOME/.local/bin"
rm -rf "$HOME/.vst3/Kesso-Morvane EQ.vst3" "$HOME/.lv2/Kesso-Morvane EQ.lv2"
cp -r "$art/VST3/Kesso-Morvane EQ.vst3" "$HOME/.vst3/"
cp -r "$art/LV2/Kesso-Morvane EQ.lv2" "$HOME/.lv2/"
for tool in build/tools/*/kesso-*; do
    [ -x "$tool" ] && cp "$tool" "$HOME/.local/bin/"
done
echo "Installed: $HOME/.vst3/Kesso-Morvane EQ.vst3 and $HOME/.lv2/Kesso-Morvane EQ.lv2"
echo "The tools kesso-render, kesso-snapshot and kesso-soak are in $HOME/.local/bin."
case ":$PATH:" in
    *":$HOME/.local/bin:"*) ;;
    *)
        echo "$HOME/.local/bin is not on your PATH in this shell; to call the tools by name, run"
        echo "  export PATH=\"\$HOME/.local/bin:\$PATH\""
        echo "(Debian's ~/.profile adds the folder by itself from your next login on.)"
        ;;
esac

if [ -n "${DISPLAY:-}" ] && [ -z "${CI:-}" ]; then
    exec "$art/Standalone/Kesso-Morvane EQ"
else
    echo "No display: the standalone app is at $KESSO_ROOT/$art/Standalone/Kesso-Morvane EQ"
fi
