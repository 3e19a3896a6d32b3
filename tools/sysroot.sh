#!/usr/bin/env bash
# Makes the Debian 11 (bullseye, glibc 2.31) system the portable archives are linked against: a
# minimal debootstrap root with the C library, GCC 10's C++ runtime and the -dev packages of the
# libraries the build needs, for amd64 and arm64. Nothing runs in it during the build: the host's
# clang compiles with it as --sysroot (its cmake 3.18 is too old for JUCE, and no compiler of its
# own is needed), so the archives' programs ask for nothing newer than bullseye has.
# Prints the root's path. Cached in ONDREL_ROOT_CACHE (default build/roots); needs root.
set -euo pipefail
source "$(dirname "$0")/common.sh"

cache=${ONDREL_ROOT_CACHE:-$root/build/roots}
sysroot=$cache/bullseye-sysroot
dev=(libc6-dev libstdc++-10-dev libgcc-10-dev zlib1g-dev libasound2-dev libfreetype-dev libfontconfig1-dev
     libx11-dev libxcomposite-dev libxcursor-dev libxext-dev libxinerama-dev libxrandr-dev libxrender-dev libgl-dev
     libjpeg-dev libpng-dev libjack-jackd2-dev)
packages=("${dev[@]}" "${dev[@]/%/:arm64}")
stamp=$(echo "${packages[*]}" | sha256sum | cut -d' ' -f1)

if [ ! -d "$sysroot" ]; then
  command -v debootstrap >/dev/null || ensure_packages sysroot debootstrap
  mirror=$(awk '/^URIs:/ {print $2; exit}' /etc/apt/sources.list.d/*.sources 2>/dev/null || true)
  [ -n "$mirror" ] || mirror=$(awk '$1 == "deb" {print ($2 ~ /^\[/ ? $3 : $2); exit}' /etc/apt/sources.list)
  echo "sysroot: debootstrap bullseye into $sysroot" >&2
  rm -rf "$sysroot.tmp" && mkdir -p "$cache"
  debootstrap --variant=minbase bullseye "$sysroot.tmp" "$mirror" >"$cache/bullseye-sysroot.log" 2>&1 ||
    { tail -20 "$cache/bullseye-sysroot.log" >&2; exit 1; }
  cp /etc/resolv.conf "$sysroot.tmp/etc/resolv.conf"
  mv "$sysroot.tmp" "$sysroot"
fi
# The packages, installed again whenever the list changes.
if [ "$(cat "$sysroot.ready" 2>/dev/null)" != "$stamp" ]; then
  echo "sysroot: installing the -dev packages into $sysroot" >&2
  unshare --mount --propagation private --fork bash -c '
    r=$1; shift
    mount -t proc proc "$r/proc"
    exec chroot "$r" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin DEBIAN_FRONTEND=noninteractive sh -c "
      dpkg --add-architecture arm64 && apt-get update -qq &&
      apt-get install -y -qq --no-install-recommends \"\$@\" && apt-get clean" sh "$@"' \
    sh "$sysroot" "${packages[@]}" >>"$cache/bullseye-sysroot.log" 2>&1 ||
    { tail -20 "$cache/bullseye-sysroot.log" >&2; exit 1; }
  # Absolute symbolic links inside the root would point into the host's system when it is used as
  # a sysroot: they are made relative to the root.
  find "$sysroot/usr" -type l -lname '/*' | while IFS= read -r link; do
    target=$(readlink "$link")
    ln -sfn "$(realpath -m --relative-to="$(dirname "$link")" "$sysroot$target")" "$link"
  done
  echo "$stamp" >"$sysroot.ready"
fi
echo "$sysroot"
