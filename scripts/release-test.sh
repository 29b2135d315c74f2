#!/usr/bin/env bash
# The release test: installs the Debian package made by scripts/package.sh into
# a fresh minimal Debian 12 root (debootstrap, from Debian's own packages) and
# there checks that
#   - lv2ls lists the plug-in and lv2info describes it;
#   - kesso-render --help answers, a render at the defaults leaves a drum hit
#     as it was and one with a low cut takes its lows;
#   - a host on liblilv (tests/host/LilvRender.cpp; lv2apply has no event
#     ports) renders the same hit through the installed LV2, at the defaults
#     and with the low cut sent as a parameter, as kesso-render did;
#   - removing the package (with the dependencies it brought) leaves the root
#     as it was before the install.
# The pristine root is kept in ~/.cache/kesso-release (KESSO_RELEASE_CACHE), so
# only the first run downloads it; every run works on a copy of it. Needs root
# (chroot).
# Usage: scripts/release-test.sh PACKAGE.deb [LILV_HOST]
#   LILV_HOST: the test build's kesso_lilv_render (default build/tests/host/)
set -euo pipefail
deb="$(readlink -f "${1:?usage: release-test.sh PACKAGE.deb [LILV_HOST]}")"
root_dir="$(cd "$(dirname "$0")/.." && pwd)"
lilv_render="$(readlink -f "${2:-$root_dir/build/tests/host/kesso_lilv_render}")"
cache="${KESSO_RELEASE_CACHE:-$HOME/.cache/kesso-release}"
mirror="${KESSO_DEBIAN_MIRROR:-http://deb.debian.org/debian}"
uri="urn:kesso:kesso-morvane-eq"
hit=/usr/share/hydrogen/data/drumkits/ForzeeStereo/Kick-2.wav

[ "$(id -u)" -eq 0 ] || { echo "release-test.sh needs root (it uses chroot)" >&2; exit 1; }
for tool in debootstrap chroot python3; do
    command -v "$tool" > /dev/null || { echo "release-test.sh needs $tool (scripts/deps.sh)" >&2; exit 1; }
done
[ -f "$hit" ] || { echo "release-test.sh needs $hit (hydrogen-drumkits)" >&2; exit 1; }
[ -x "$lilv_render" ] || { echo "release-test.sh needs the lilv host $lilv_render (a build with the tests)" >&2; exit 1; }

pristine="$cache/bookworm-minbase"
if [ ! -f "$pristine/.kesso-complete" ]; then
    echo "== making the Debian 12 root in $pristine (once)"
    rm -rf "$pristine.partial"
    mkdir -p "$cache"
    # lilv-utils brings lv2ls, lv2info and the library the test's own host
    # needs; it is not a
    # dependency of the package.
    debootstrap --variant=minbase --include=lilv-utils bookworm "$pristine.partial" "$mirror" > "$cache/debootstrap.log" 2>&1 ||
        { tail -20 "$cache/debootstrap.log"; exit 1; }
    rm -f "$pristine.partial/var/cache/apt/archives/"*.deb
    touch "$pristine.partial/.kesso-complete"
    rm -rf "$pristine"
    mv "$pristine.partial" "$pristine"
fi

work="$(mktemp -d /tmp/kesso-release-XXXXXX)"
root="$work/root"
trap 'rm -rf "$work"' EXIT
cp -a "$pristine" "$root"
cp /etc/resolv.conf "$root/etc/resolv.conf" 2> /dev/null || true
in_root() { chroot "$root" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 "$@"; }
# What the root holds, apart from the package manager's own records and logs.
files_of_root() {
    (cd "$root" && find . -xdev \( -path ./proc -o -path ./sys -o -path ./dev -o -path ./tmp -o -path ./run \
        -o -path ./var/lib/dpkg -o -path ./var/lib/apt -o -path ./var/cache -o -path ./var/log \
        -o -path ./etc/resolv.conf -o -path ./etc/ld.so.cache \) -prune -o -print | sort)
}
files_of_root > "$work/before.txt"

echo "== installing $(basename "$deb")"
cp "$deb" "$root/tmp/kesso.deb"
mkdir -p "$cache/apt-archives"
cp "$cache/apt-archives/"*.deb "$root/var/cache/apt/archives/" 2> /dev/null || true
apt_opts=(-o APT::Sandbox::User=root -o Dpkg::Use-Pty=0 -qq -y --no-install-recommends)
in_root apt-get "${apt_opts[@]}" update > "$work/apt.log" 2>&1 || { cat "$work/apt.log"; exit 1; }
in_root apt-get "${apt_opts[@]}" install /tmp/kesso.deb >> "$work/apt.log" 2>&1 || { cat "$work/apt.log"; exit 1; }
cp "$root/var/cache/apt/archives/"*.deb "$cache/apt-archives/" 2> /dev/null || true
in_root dpkg-query -W -f='  ${Package} ${Version} ${Status}\n' kesso-morvane-eq
in_root dpkg-query -W -f='${Depends}\n' kesso-morvane-eq | sed 's/^/  depends on: /'

fail() { echo "RELEASE TEST FAILED: $*" >&2; exit 1; }

echo "== lv2ls and lv2info"
in_root lv2ls | grep -Fx "$uri" || fail "lv2ls does not list $uri"
in_root lv2info "$uri" > "$work/lv2info.txt" 2>&1 || { cat "$work/lv2info.txt"; fail "lv2info $uri"; }
grep -q "Name: *Kesso-Morvane EQ" "$work/lv2info.txt" || { cat "$work/lv2info.txt"; fail "lv2info names no plug-in"; }
grep -Eq "/usr/lib/lv2/Kesso-Morvane(%20| )EQ\.lv2/" "$work/lv2info.txt" ||
    { head -12 "$work/lv2info.txt"; fail "the bundle is not in /usr/lib/lv2"; }
sed -n 's/^\t*\(Name\|Class\|Bundle\|Binary\):/  \1:/p' "$work/lv2info.txt" | head -4

# Compares two sound files' levels (RMS, dB), PCM 16/24/32 or float WAV.
levels() {
    python3 - "$@" << 'EOF'
import math, struct, sys
def read(path):
    data = open(path, 'rb').read()
    assert data[:4] == b'RIFF' and data[8:12] == b'WAVE', path + ': not a WAV file'
    pos, fmt, samples = 12, None, None
    while pos + 8 <= len(data):
        cid, size = data[pos:pos + 4], struct.unpack('<I', data[pos + 4:pos + 8])[0]
        body = data[pos + 8:pos + 8 + size]
        if cid == b'fmt ':
            tag, ch, rate, _, _, bits = struct.unpack('<HHIIHH', body[:16])
            if tag == 0xFFFE:
                tag = struct.unpack('<H', body[24:26])[0]
            fmt = (tag, ch, bits)
        elif cid == b'data':
            tag, ch, bits = fmt
            w = bits // 8
            n = len(body) // w
            if tag == 3 and bits == 32:
                samples = struct.unpack('<%df' % n, body[:n * 4])
            elif tag == 1 and bits == 16:
                samples = [v / 32768.0 for v in struct.unpack('<%dh' % n, body[:n * 2])]
            elif tag == 1 and bits in (24, 32):
                samples = [int.from_bytes(body[i * w:(i + 1) * w], 'little', signed=True) / float(1 << (bits - 1))
                           for i in range(n)]
            else:
                raise SystemExit(path + ': unsupported WAV format %r' % (fmt,))
        pos += 8 + size + (size & 1)
    return samples
for path in sys.argv[1:]:
    s = read(path)
    rms = math.sqrt(sum(v * v for v in s) / max(1, len(s)))
    print('%.2f' % (20 * math.log10(rms) if rms > 0 else -999.0))
EOF
}

echo "== kesso-render"
cp "$hit" "$root/tmp/hit.wav"
in_root kesso-render --help > "$work/help.txt" 2>&1 || { cat "$work/help.txt"; fail "kesso-render --help"; }
head -1 "$work/help.txt" | sed 's/^/  /'
# At the default settings the sound passes unchanged; the 16-bit copy is the
# lilv host's input below.
in_root kesso-render render /tmp/hit.wav -o /tmp/hit16.wav --bits 16 > "$work/render.log" 2>&1 ||
    { cat "$work/render.log"; fail "kesso-render render"; }
in_root kesso-render render /tmp/hit.wav -o /tmp/cut.wav --bits 16 --set b1_on=1 --set b1_type=3 --set b1_freq=300 \
    > "$work/render.log" 2>&1 || { cat "$work/render.log"; fail "kesso-render render with a low cut"; }
read -r in_db flat_db cut_db < <(levels "$root/tmp/hit.wav" "$root/tmp/hit16.wav" "$root/tmp/cut.wav" | paste -sd' ')
echo "  a kick: $in_db dB RMS; rendered at the defaults $flat_db dB; with a 300 Hz low cut $cut_db dB"
python3 -c "import sys; sys.exit(0 if abs($in_db - ($flat_db)) < 0.1 else 1)" || fail "the default render changed the sound"
python3 -c "import sys; sys.exit(0 if $cut_db < $in_db - 3 else 1)" || fail "the low cut took nothing off a kick"

echo "== a lilv host renders through the installed plug-in"
cp "$lilv_render" "$root/tmp/kesso_lilv_render"
in_root /tmp/kesso_lilv_render /tmp/hit16.wav /tmp/lilv.wav > "$work/lilv.log" 2>&1 ||
    { cat "$work/lilv.log"; fail "the lilv host at the default settings"; }
in_root /tmp/kesso_lilv_render /tmp/hit16.wav /tmp/lilv-cut.wav b1_on=1 b1_type=3 b1_freq=300 > "$work/lilv.log" 2>&1 ||
    { cat "$work/lilv.log"; fail "the lilv host with a low cut"; }
read -r lilv_db lilv_cut_db < <(levels "$root/tmp/lilv.wav" "$root/tmp/lilv-cut.wav" | paste -sd' ')
echo "  through the LV2: $lilv_db dB RMS at the defaults, $lilv_cut_db dB with the low cut"
python3 -c "import sys; sys.exit(0 if abs($lilv_db - ($flat_db)) < 0.1 else 1)" ||
    fail "the LV2 at its defaults changed the sound"
python3 -c "import sys; sys.exit(0 if abs($lilv_cut_db - ($cut_db)) < 0.5 else 1)" ||
    fail "the LV2 with a low cut differs from kesso-render with the same setting"
rm -f "$root/tmp/"*

echo "== removing the package"
in_root apt-get "${apt_opts[@]}" purge --autoremove kesso-morvane-eq >> "$work/apt.log" 2>&1 ||
    { cat "$work/apt.log"; fail "apt-get purge"; }
files_of_root > "$work/after.txt"
if ! diff "$work/before.txt" "$work/after.txt" > "$work/left.txt"; then
    sed 's/^/  /' "$work/left.txt"
    fail "removing the package changed the root (above: < gone, > left behind)"
fi
echo "  the root is as before the install"
echo "RELEASE TEST PASSED"
