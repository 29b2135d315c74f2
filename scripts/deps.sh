#!/usr/bin/env bash
# Installs the Debian 12 packages the build, the tests and the tools need.
set -euo pipefail

packages=(
    build-essential cmake ninja-build ccache pkg-config git
    juce-modules-source
    libasound2-dev libjack-jackd2-dev libfreetype-dev libfontconfig1-dev
    libx11-dev libxext-dev libxinerama-dev libxrandr-dev libxcursor-dev libxcomposite-dev libgl-dev
    libcurl4-openssl-dev libpng-dev libjpeg-dev zlib1g-dev libflac-dev libvorbis-dev libogg-dev
    lv2-dev
    libgtest-dev libgmock-dev libbenchmark-dev
    clang-14 libclang-rt-14-dev
    fonts-noto-core fonts-noto-mono fonts-dejavu-core
    xvfb xdotool imagemagick x11-utils gdb openbox debootstrap
    hydrogen-drumkits lsp-plugins-lv2 x42-plugins
)
# The real hosts the LV2 is tested in. One that cannot be installed is
# reported here, and its test reports itself as skipped.
host_packages=(liblilv-dev lilv-utils sordi jalv jackd2 ardour)

missing_of() {
    for p in "$@"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || echo "$p"
    done
}
mapfile -t missing < <(missing_of "${packages[@]}")
mapfile -t missing_hosts < <(missing_of "${host_packages[@]}")
[ ${#missing[@]} -eq 0 ] && [ ${#missing_hosts[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
$sudo apt-get update -qq
if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
for p in "${missing_hosts[@]}"; do
    echo "Installing host: $p"
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "$p" ||
        echo "WARNING: the host package $p could not be installed; its test will be SKIPPED" >&2
done
