#!/usr/bin/env bash
# Makes the release into OUTDIR (default dist/):
#   kesso-morvane-eq-VERSION-linux-x86_64.tar.gz  the VST3, the LV2, the
#       standalone app and the tools, an install script (the user's own
#       folders, or the system's with --system), man pages and a short guide
#       with pictures of the editor;
#   kesso-morvane-eq_VERSION_amd64.deb  the same for /usr/lib/vst3,
#       /usr/lib/lv2 and /usr/bin, with its dependencies declared.
# It builds from the committed tree (git archive of HEAD: changes not yet
# committed are not in a release) with KESSO_PORTABLE, so the binaries run on
# distributions as old as glibc 2.35, and checks every binary's glibc symbol
# versions and needed libraries before packing.
#   KESSO_HOMEPAGE=URL KESSO_EMAIL=ADDRESS  the maker's addresses (default none)
#   KESSO_PACKAGE_BUILD=DIR  where to export the source and build (default build-package)
# Usage: scripts/package.sh [OUTDIR]
set -euo pipefail
source "$(dirname "$0")/env.sh"
out="$(mkdir -p "${1:-$KESSO_ROOT/dist}" && cd "${1:-$KESSO_ROOT/dist}" && pwd)"
"$KESSO_ROOT/scripts/deps.sh"

# The newest glibc symbol version a binary may ask for, and the libraries it
# may need: each has had this name on every distribution for years.
max_glibc=2.34
allowed_needed="libc.so.6 libm.so.6 libgcc_s.so.1 ld-linux-x86-64.so.2 libpthread.so.0 libdl.so.2
    librt.so.1 libz.so.1 libpng16.so.16 libfreetype.so.6 libasound.so.2"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
# The source and the build stay where the next run finds them again (the
# build's cache names its source folder).
place="${KESSO_PACKAGE_BUILD:-$KESSO_ROOT/build-package}"
src="$place/source"
build="$place/build"
if git -C "$KESSO_ROOT" rev-parse --git-dir > /dev/null 2>&1; then
    rm -rf "$src"
    mkdir -p "$src"
    git -C "$KESSO_ROOT" archive HEAD | tar -x -C "$src"
    [ -z "$(git -C "$KESSO_ROOT" status --porcelain --untracked-files=no)" ] ||
        echo "note: uncommitted changes are not in the release (it is built from HEAD)"
    date_of_source="$(git -C "$KESSO_ROOT" log -1 --format=%cs)"
else
    src="$KESSO_ROOT"
    date_of_source="$(date -u +%F)"
fi
# The exported tree shares the compiler cache with the checkout.
export CCACHE_BASEDIR="$src"

cmake -S "$src" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKESSO_PORTABLE=ON \
    -DKESSO_BUILD_TESTS=OFF -DKESSO_BUILD_BENCH=OFF \
    "-DKESSO_HOMEPAGE=${KESSO_HOMEPAGE:-}" "-DKESSO_EMAIL=${KESSO_EMAIL:-}" ${KESSO_CMAKE_ARGS:-}
cmake --build "$build" -j "$KESSO_JOBS"

version="$(sed -n 's/^project(KessoMorvaneEQ VERSION \([0-9.]*\).*/\1/p' "$src/CMakeLists.txt")"
art="$build/KessoMorvaneEQ_artefacts/Release"
vst3="$art/VST3/Kesso-Morvane EQ.vst3"
lv2="$art/LV2/Kesso-Morvane EQ.lv2"
app="$art/Standalone/Kesso-Morvane EQ"
tools=(kesso-render kesso-snapshot kesso-soak)

# --- the binaries' requirements
check_binary() {
    local f="$1" bad=0 newest lib
    newest="$(objdump -T "$f" | grep -o 'GLIBC_[0-9][0-9.]*' | sed 's/GLIBC_//' | sort -uV | tail -1)"
    if [ -n "$newest" ] && [ "$(printf '%s\n%s\n' "$newest" "$max_glibc" | sort -V | tail -1)" != "$max_glibc" ]; then
        echo "  $f asks for GLIBC_$newest (at most $max_glibc):"
        objdump -T "$f" | grep "GLIBC_$newest" | sed 's/^/    /'
        bad=1
    fi
    if objdump -T "$f" | grep -q 'GLIBCXX_\|CXXABI_'; then
        echo "  $f needs the system's C++ runtime (GLIBCXX/CXXABI symbols)"
        bad=1
    fi
    for lib in $(objdump -p "$f" | awk '$1 == "NEEDED" { print $2 }'); do
        case " $(echo $allowed_needed) " in
            *" $lib "*) ;;
            *) echo "  $f needs $lib, which an older distribution may lack or name otherwise"; bad=1 ;;
        esac
    done
    echo "  $(basename "$f"): GLIBC_${newest:-none}, needs $(objdump -p "$f" | awk '$1 == "NEEDED" { printf "%s ", $2 }')"
    return $bad
}
# The binaries as shipped: stripped of their symbol tables.
stage="$work/stage"
mkdir -p "$stage/bin"
cp -r "$vst3" "$lv2" "$stage/"
cp "$app" "$stage/bin/kesso-morvane-eq"
for t in "${tools[@]}"; do cp "$build/tools/${t#kesso-}/$t" "$stage/bin/"; done
vst3="$stage/Kesso-Morvane EQ.vst3" lv2="$stage/Kesso-Morvane EQ.lv2"
binaries=("$vst3/Contents/x86_64-linux/Kesso-Morvane EQ.so" "$lv2"/*.so "$stage/bin/"*)
strip --strip-unneeded "${binaries[@]}"
echo "== checking the binaries"
failed=0
for f in "${binaries[@]}"; do check_binary "$f" || failed=1; done
[ "$failed" -eq 0 ] || { echo "package.sh: the binaries would not run on older distributions" >&2; exit 1; }

# --- man pages, from each tool's own --help
mkdir -p "$work/man"
declare -A about=(
    [kesso-render]="the Kesso-Morvane EQ processor on sound files"
    [kesso-snapshot]="renders the Kesso-Morvane EQ editor to a PNG picture"
    [kesso-soak]="a long-session soak of the Kesso-Morvane EQ processor"
)
for t in "${tools[@]}"; do
    bin="$stage/bin/$t"
    {
        printf '.TH %s 1 "%s" "Kesso-Morvane EQ %s" "User Commands"\n' \
            "$(echo "$t" | tr a-z- A-Z-)" "$date_of_source" "$version"
        printf '.SH NAME\n%s \\- %s\n.SH DESCRIPTION\n.nf\n' "$t" "${about[$t]}"
        "$bin" --help 2>&1 | sed -e 's/\\/\\e/g' -e "s/^\\([.']\\)/\\\\\\&\\1/"
        printf '.fi\n.SH SEE ALSO\n'
        printf '%s\n' "${tools[@]}" | grep -vx "$t" | sed 's/$/(1)/' | paste -sd, | sed 's/,/, /g'
    } > "$work/man/$t.1"
done

# --- the guide, with pictures rendered by the editor itself
guide="$work/guide"
mkdir -p "$guide"
cp "$src/docs/guide/index.html" "$guide/"
snap="$stage/bin/kesso-snapshot"
"$snap" --out "$guide/editor.png" --width 1040 b1_on=1 b1_type=3 b1_freq=60 b3_on=1 b3_freq=400 b3_gain=-4 \
    b3_q=2 b6_on=1 b6_freq=5000 b6_gain=3 b8_on=1 b8_type=2 b8_freq=10000 b8_gain=2 @sel=2
"$snap" --out "$guide/dynamic.png" --width 1040 b2_on=1 b2_freq=250 b2_dyn=1 b2_thr=-30 b2_range=-8 \
    b5_on=1 b5_freq=3000 b5_sat=1 b5_drive=60 @sel=1
"$snap" --out "$guide/antibleed.png" --width 1040 ab_on=1 b1_on=1 b1_type=3 b1_freq=50 @abview=1

# --- the tarball
name="kesso-morvane-eq-$version-linux-x86_64"
tree="$work/$name"
mkdir -p "$tree/bin" "$tree/man/man1" "$tree/guide"
cp -r "$vst3" "$lv2" "$tree/"
cp "$stage/bin/"* "$tree/bin/"
cp "$work/man/"*.1 "$tree/man/man1/"
cp "$guide/"* "$tree/guide/"
cp "$src/scripts/release/install.sh" "$tree/install.sh"
cp "$src/LICENSE" "$tree/"
chmod 755 "$tree/install.sh" "$tree/bin/"*
tar -C "$work" --owner=0 --group=0 -czf "$out/$name.tar.gz" "$name"

# --- the Debian package
deb="$work/deb"
mkdir -p "$deb/DEBIAN" "$deb/usr/lib/vst3" "$deb/usr/lib/lv2" "$deb/usr/bin" "$deb/usr/share/man/man1" \
    "$deb/usr/share/doc/kesso-morvane-eq/guide" "$deb/usr/share/applications" "$deb/usr/share/pixmaps"
cp -r "$vst3" "$deb/usr/lib/vst3/"
cp -r "$lv2" "$deb/usr/lib/lv2/"
cp "$tree/bin/"* "$deb/usr/bin/"
for t in "${tools[@]}"; do gzip -9n < "$work/man/$t.1" > "$deb/usr/share/man/man1/$t.1.gz"; done
cp "$guide/"* "$deb/usr/share/doc/kesso-morvane-eq/guide/"
cp "$src/assets/studio_logo.png" "$deb/usr/share/pixmaps/kesso-morvane-eq.png"
cat > "$deb/usr/share/applications/kesso-morvane-eq.desktop" << 'EOF'
[Desktop Entry]
Type=Application
Name=Kesso-Morvane EQ
Comment=Eight-band equaliser for close-miked drums
Exec=kesso-morvane-eq
Icon=kesso-morvane-eq
Categories=AudioVideo;Audio;
EOF
{
    echo "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/"
    echo "Upstream-Name: Kesso-Morvane EQ"
    echo
    echo "Files: *"
    echo "License: GPL-3"
    echo " /usr/share/common-licenses/GPL-3"
} > "$deb/usr/share/doc/kesso-morvane-eq/copyright"
find "$deb" -type d -exec chmod 755 {} +
find "$deb/usr" -type f -exec chmod 644 {} +
chmod 755 "$deb/usr/bin/"*

# The dependencies, from the binaries' needed libraries and the symbols they use.
mkdir -p "$work/shlibs/debian"
echo "Source: kesso-morvane-eq" > "$work/shlibs/debian/control"
depends="$(cd "$work/shlibs" && dpkg-shlibdeps -O -e"$deb/usr/bin/kesso-morvane-eq" \
    $(for t in "${tools[@]}"; do printf -- '-e%s ' "$deb/usr/bin/$t"; done) \
    -e"$(ls "$deb/usr/lib/lv2/Kesso-Morvane EQ.lv2/"*.so)" \
    -e"$deb/usr/lib/vst3/Kesso-Morvane EQ.vst3/Contents/x86_64-linux/Kesso-Morvane EQ.so" 2> /dev/null |
    sed -n 's/^shlibs:Depends=//p')"
[ -n "$depends" ] || { echo "package.sh: dpkg-shlibdeps found no dependencies" >&2; exit 1; }
maintainer="Kesso"
[ -n "${KESSO_EMAIL:-}" ] && maintainer="Kesso <$KESSO_EMAIL>"
{
    echo "Package: kesso-morvane-eq"
    echo "Version: $version"
    echo "Architecture: amd64"
    echo "Maintainer: $maintainer"
    echo "Installed-Size: $(du -sk "$deb/usr" | cut -f1)"
    echo "Depends: $depends"
    echo "Section: sound"
    echo "Priority: optional"
    [ -n "${KESSO_HOMEPAGE:-}" ] && echo "Homepage: $KESSO_HOMEPAGE"
    echo "Description: eight-band equaliser for close-miked drums (VST3, LV2, standalone)"
    echo " Kesso-Morvane EQ is an equaliser with an Italian interface for mixing"
    echo " single tracks, above all close-miked drums: bells, shelves and cuts with"
    echo " dynamics and saturation, an anti-bleed section, an auto-correction that"
    echo " listens to the track, and named sounds. The package holds the VST3 and LV2"
    echo " plug-ins, the standalone app and the command-line tools kesso-render,"
    echo " kesso-snapshot and kesso-soak."
} > "$deb/DEBIAN/control"
dpkg-deb --root-owner-group -Zxz --build "$deb" "$out/kesso-morvane-eq_${version}_amd64.deb" > /dev/null

echo "== release $version in $out"
ls -l "$out/$name.tar.gz" "$out/kesso-morvane-eq_${version}_amd64.deb" | awk '{ print "  " $5 "  " $NF }'
echo "  Depends: $depends"
