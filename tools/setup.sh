#!/usr/bin/env bash
# Installs the Debian packages the build needs and fetches the sources of JUCE 8.0.6 and the
# VST3 SDK (for its validator) from Debian trixie into .deps/. Safe to run again: each step
# is skipped when its result is already there.
#   tools/setup.sh [arm64]   arm64: also what the aarch64 cross-build needs (Debian's cross toolchain,
#                            the arm64 -dev libraries beside the native ones, qemu to run its helpers)
set -euo pipefail

source "$(dirname "$0")/common.sh"
deps="$root/.deps"
juce_version=8.0.6+ds-2
vst3sdk_version=3.7.10.14+~4.13.3

packages=(
  build-essential cmake ninja-build ccache pkg-config dpkg-dev xz-utils
  libasound2-dev libjack-jackd2-dev libfreetype-dev libfontconfig1-dev libx11-dev libxcomposite-dev libxcursor-dev
  libxext-dev libxinerama-dev libxrandr-dev libxrender-dev libgl-dev
  zlib1g-dev libjpeg-dev libpng-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-14-dev
  xvfb xauth openbox libxtst-dev xdotool x11-utils x11-apps python3 jackd2
  lilv-utils lv2-dev
  jalv
)

ensure_packages setup "${packages[@]}"

# The libraries the plug-in links, as arm64 multiarch packages next to the amd64 ones.
target_libs=(libasound2-dev libfreetype-dev libfontconfig1-dev libx11-dev libxcomposite-dev libxcursor-dev
             libxext-dev libxinerama-dev libxrandr-dev libxrender-dev libgl-dev zlib1g-dev libjpeg-dev libpng-dev
             libjack-jackd2-dev)
if [ "${1:-}" = arm64 ]; then
  dpkg --print-foreign-architectures | grep -qx arm64 || dpkg --add-architecture arm64
  ensure_packages setup crossbuild-essential-arm64 qemu-user-static "${target_libs[@]/%/:arm64}"
fi

mkdir -p "$deps/downloads"
# Unpacked again whenever the project's JUCE patches change.
patches_id=$(cat "$root"/patches/juce/*.patch | sha256sum | cut -d' ' -f1)
if [ "$(cat "$deps/juce/.patched" 2>/dev/null)" != "$patches_id" ]; then
  (cd "$deps/downloads" && [ -f "juce_${juce_version}.dsc" ] || apt_private source --download-only "juce=$juce_version")
  rm -rf "$deps/juce"
  dpkg-source --no-check --no-copy -x "$deps/downloads/juce_${juce_version}.dsc" "$deps/juce" >/dev/null
  for p in "$root"/patches/juce/*.patch; do
    [ -f "$p" ] || continue
    patch -d "$deps/juce" -p1 --quiet --forward < "$p"
  done
  echo "$patches_id" > "$deps/juce/.patched"
fi

# Trixie publishes the SDK's orig tarballs but not always its .dsc: apt fetches what exists and
# the tarballs are unpacked by hand (apt has checked their hashes).
if [ ! -f "$deps/vst3sdk/.unpacked" ]; then
  (cd "$deps/downloads" && apt_private source --download-only "vst3sdk" >/dev/null 2>&1 || true)
  rm -rf "$deps/vst3sdk" && mkdir -p "$deps/vst3sdk"
  tar -xzf "$deps/downloads/vst3sdk_${vst3sdk_version}.orig.tar.gz" -C "$deps/vst3sdk" --strip-components=1
  for part in base cmake pluginterfaces public-sdk vstgui4; do
    f="$deps/downloads/vst3sdk_${vst3sdk_version}.orig-$part.tar.gz"
    [ -f "$f" ] || { echo "setup: $f was not downloaded" >&2; exit 1; }
    dest="$deps/vst3sdk/$part"
    [ "$part" = public-sdk ] && dest="$deps/vst3sdk/public.sdk"
    mkdir -p "$dest" && tar -xzf "$f" -C "$dest" --strip-components=1
  done
  touch "$deps/vst3sdk/.unpacked"
fi
