#!/usr/bin/env bash
# Builds, for one target architecture, the Debian package build/package/ondrel_<version>_<arch>.deb
# and the portable archive build/package/Ondrel-<version>-linux-<cpu>.tar.gz, and checks the package
# with lintian.
#   tools/package.sh [amd64|arm64]    default: this machine's architecture
# The package's binaries come from the release tree (amd64) or from the aarch64 cross-build with
# Debian's cross toolchain (build/release-arm64). The archive's are built against Debian 11's
# system (tools/sysroot.sh; build/bullseye-<arch>) and linked with the C++ runtime, zlib, libpng
# and libjpeg inside, so that they need nothing newer than glibc 2.31. Programs built for the other
# architecture run under qemu-aarch64-static, called explicitly.
set -euo pipefail
source "$(dirname "$0")/common.sh"

arch=${1:-$(dpkg --print-architecture)}
case $arch in
  amd64) cpu=x86_64 triple=x86_64-linux-gnu ;;
  arm64) cpu=aarch64 triple=aarch64-linux-gnu ;;
  *) echo "package: no build for the architecture $arch (amd64 or arm64)" >&2; exit 2 ;;
esac
# How a program built for the target runs here.
emulator=
[ "$cpu" = "$(uname -m)" ] || emulator=qemu-$cpu-static

tools=(help2man imagemagick lintian desktop-file-utils appstream binutils "binutils-${triple//_/-}")
ensure_packages package "${tools[@]}"

if [ "$arch" = "$(dpkg --print-architecture)" ]; then "$root/tools/setup.sh"; else "$root/tools/setup.sh" "$arch"; fi
sysroot=$("$root/tools/sysroot.sh")

# image_libs NAME CMAKE_OPTIONS...: position-independent static libpng and libjpeg for the portable
# link, from Debian trixie's sources (the same ABI as Debian's libpng16 and libjpeg62; Debian ships
# their static archives position-dependent), built once into build/portable-libs-NAME/lib.
image_libs() {
  local name=$1; shift
  local images=$root/build/portable-libs-$name
  if [ ! -f "$images/lib/libpng16.a" ] || [ ! -f "$images/lib/libjpeg.a" ]; then
    # As for the VST3 SDK, trixie does not always publish every file of a source package; the
    # upstream tarballs are what is needed, and apt has checked their hashes.
    (cd "$root/.deps/downloads" && { ls libpng1.6_*.orig.tar.gz libjpeg-turbo_*.orig.tar.gz >/dev/null 2>&1 ||
      apt_private source --download-only libpng1.6 libjpeg-turbo >/dev/null 2>&1 || true; })
    ls "$root"/.deps/downloads/{libpng1.6,libjpeg-turbo}_*.orig.tar.gz >/dev/null ||
      { echo "package: the sources of libpng1.6 and libjpeg-turbo could not be fetched" >&2; exit 1; }
    rm -rf "$images" && mkdir -p "$images/src/png" "$images/src/jpeg"
    tar -xzf "$(ls "$root"/.deps/downloads/libpng1.6_*.orig.tar.gz | tail -1)" -C "$images/src/png" --strip-components=1
    tar -xzf "$(ls "$root"/.deps/downloads/libjpeg-turbo_*.orig.tar.gz | tail -1)" -C "$images/src/jpeg" --strip-components=1
    local common=(-G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_POSITION_INDEPENDENT_CODE=ON -DCMAKE_C_COMPILER_LAUNCHER=ccache "$@")
    cmake -S "$images/src/png" -B "$images/build/png" "${common[@]}" -DPNG_SHARED=OFF -DPNG_TESTS=OFF -DPNG_TOOLS=OFF >/dev/null
    # Without SIMD no assembler is needed; its decoding is bit for bit the same.
    cmake -S "$images/src/jpeg" -B "$images/build/jpeg" "${common[@]}" -DENABLE_SHARED=OFF -DWITH_TURBOJPEG=OFF -DWITH_SIMD=OFF >/dev/null
    cmake --build "$images/build/png" --target png_static >/dev/null
    cmake --build "$images/build/jpeg" --target jpeg-static >/dev/null
    mkdir -p "$images/lib"
    cp "$images/build/png/libpng16.a" "$images/build/jpeg/libjpeg.a" "$images/lib/"
  fi
  echo "$images/lib"
}

# The package's binaries.
if [ "$arch" = amd64 ]; then
  tree=release
  configure release -DCMAKE_BUILD_TYPE=Release
else
  tree=release-$arch
  configure "$tree" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchains/debian-$arch.cmake"
fi
cmake --build "$root/build/$tree" --target Ondrel_VST3 Ondrel_LV2 Ondrel_Standalone ondrel-render

# The archive's binaries, against Debian 11.
toolchain=(-DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchains/bullseye-$arch.cmake" -DCMAKE_SYSROOT="$sysroot")
images=$(image_libs "bullseye-$arch" "${toolchain[@]}")
configure "bullseye-$arch" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF "${toolchain[@]}" \
  -DONDREL_PORTABLE_IMAGE_LIBS="$images"
cmake --build "$root/build/bullseye-$arch" --target Ondrel_VST3 Ondrel_LV2 Ondrel_Standalone ondrel-render ondrel_portable

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$root/build/$tree/CMakeCache.txt")
art=$root/build/$tree/Ondrel_artefacts/Release
portable_art=$root/build/bullseye-$arch/Ondrel_artefacts/Release
portable=$root/build/bullseye-$arch/portable
out=$root/build/package
pkg=$root/packaging
# Dates in the package come from the last commit, so the same sources give the same package.
export SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(git -C "$root" log -1 --format=%ct)}
# The other architecture's files stay.
mkdir -p "$out" && rm -rf "$out/deb" "$out/share" "$out"/*_"$arch".deb "$out"/Ondrel-*-linux-"$cpu"*

# What both carry under share/: menu entry, metainfo, icons and manual pages.
share=$out/share
mkdir -p "$share/applications" "$share/metainfo" "$share/man/man1"
cp "$pkg/com.brindlewerk.ondrel.desktop" "$share/applications/"
desktop-file-validate "$share/applications/com.brindlewerk.ondrel.desktop"
sed -e "s/@VERSION@/$version/" -e "s/@DATE@/$(date -u -d "@$SOURCE_DATE_EPOCH" +%F)/" \
  "$pkg/com.brindlewerk.ondrel.metainfo.xml" >"$share/metainfo/com.brindlewerk.ondrel.metainfo.xml"
appstreamcli validate --no-net --pedantic "$share/metainfo/com.brindlewerk.ondrel.metainfo.xml" >/dev/null
# The icon is the panel's cutoff knob, cut from the artwork the plug-in shows.
for size in 16 22 24 32 48 64 128 256; do
  mkdir -p "$share/icons/hicolor/${size}x$size/apps"
  convert "$root/resources/OndrelArtwork/Panel.jpg" -crop 250x250+861+230 +repage -resize "${size}x$size" \
    -strip -define png:exclude-chunks=date,time "$share/icons/hicolor/${size}x$size/apps/ondrel.png"
done
# The manual pages are the programs' own --help and --version, with the sections help2man cannot
# know from packaging/*.h2m.
# A program of the other architecture is asked through the emulator, by a script of the same name.
mkdir -p "$out/emulated"
printf '#!/bin/sh\nexec %s "%s" "$@"\n' "$emulator" "$art/Standalone/Ondrel" >"$out/emulated/Ondrel"
chmod +x "$out/emulated/Ondrel"
help2man --no-info --section=1 --include="$pkg/ondrel.h2m" "$out/emulated/Ondrel" |
  gzip -9n >"$share/man/man1/ondrel.1.gz"
rm -r "$out/emulated"
# help2man takes the synopsis from one "Usage:" line; ondrel-render's usage is wrapped over three.
cat >"$out/ondrel-render" <<EOF
#!/bin/sh
[ "\$1" = --help ] || exec $emulator "$art/ondrel-render" "\$@"
$emulator "$art/ondrel-render" --help | sed -e 's/^usage:/Usage:/' -e :a -e '\$!N' -e 's/\n  */ /' -e ta -e P -e D
EOF
chmod +x "$out/ondrel-render"
help2man --no-info --section=1 --include="$pkg/ondrel-render.h2m" "$out/ondrel-render" |
  gzip -9n >"$share/man/man1/ondrel-render.1.gz"
rm "$out/ondrel-render"

# strip FILE...: drops symbols and build notes; the code, and so the sound, stays as it is.
strip_elf() {
  for f in "$@"; do
    case $f in
      *.so) $triple-strip --strip-unneeded --remove-section=.comment --remove-section=.note "$f" ;;
      *) $triple-strip --remove-section=.comment --remove-section=.note "$f" ;;
    esac
  done
}
# normalize ROOT: the modes a package expects: folders and programs 755, everything else 644.
normalize() {
  find "$1" -type d -exec chmod 755 {} +
  find "$1" -type f -exec chmod 644 {} +
  find "$1" -type f \( -name Ondrel -o -name ondrel-render -o -name '*.sh' \) -exec chmod 755 {} +
}

# The Debian package.
deb=$out/deb
usr=$deb/usr
mkdir -p "$usr/lib/vst3" "$usr/lib/lv2" "$usr/bin" "$usr/share/doc/ondrel" "$deb/DEBIAN"
cp -R "$art/VST3/Ondrel.vst3" "$usr/lib/vst3/"
cp -R "$art/LV2/Ondrel.lv2" "$usr/lib/lv2/"
cp -R "$art/Standalone" "$usr/lib/ondrel"
ln -s ../lib/ondrel/Ondrel "$usr/bin/ondrel"
cp "$art/ondrel-render" "$usr/bin/"
cp -R "$share/." "$usr/share/"
cp "$pkg/copyright" "$usr/share/doc/ondrel/"
printf 'ondrel (%s) unstable; urgency=medium\n\n  * Release %s.\n\n -- %s  %s\n' "$version" "$version" \
  "Brindlewerk <ondrel@brindlewerk.invalid>" "$(date -u -R -d "@$SOURCE_DATE_EPOCH")" |
  gzip -9n >"$usr/share/doc/ondrel/changelog.gz"
elves=("$usr/lib/vst3/Ondrel.vst3/Contents/$cpu-linux/Ondrel.so" "$usr/lib/lv2/Ondrel.lv2/libOndrel.so"
       "$usr/lib/ondrel/Ondrel" "$usr/bin/ondrel-render")
strip_elf "${elves[@]}"
normalize "$deb"
# Depends from the libraries the binaries need, as dpkg-shlibdeps finds them (it wants a control file).
mkdir -p "$out/shlibs/debian"
printf 'Source: ondrel\n\nPackage: ondrel\nArchitecture: %s\n' "$arch" >"$out/shlibs/debian/control"
depends=$(cd "$out/shlibs" && DEB_HOST_ARCH=$arch dpkg-shlibdeps -O "${elves[@]}" | sed -n 's/^shlibs:Depends=//p')
rm -rf "$out/shlibs"
cat >"$deb/DEBIAN/control" <<EOF
Package: ondrel
Version: $version
Architecture: $arch
Maintainer: Brindlewerk <ondrel@brindlewerk.invalid>
Installed-Size: $(du -sk --apparent-size "$usr" | cut -f1)
Depends: $depends
Section: sound
Priority: optional
Description: monophonic bass synthesizer (VST3, LV2 and standalone)
 Ondrel is a monophonic bass synthesizer: one voice with last-note priority
 and fingered glide, a sawtooth and a square an octave below mixed into a
 four-stage ladder low-pass with a saturating input, decaying filter and
 volume envelopes with velocity scaling, overdrive and output volume.
 .
 This package holds the VST3 plug-in (/usr/lib/vst3/Ondrel.vst3), the LV2
 plug-in (/usr/lib/lv2/Ondrel.lv2, urn:brindlewerk:ondrel), the standalone
 program "ondrel" with a menu entry, and "ondrel-render", which renders a
 MIDI file through the plug-in to a WAV file.
EOF
(cd "$deb" && find usr -type f | LC_ALL=C sort | xargs md5sum) >"$deb/DEBIAN/md5sums"
chmod 644 "$deb/DEBIAN/control" "$deb/DEBIAN/md5sums"
debfile=$out/ondrel_${version}_$arch.deb
dpkg-deb --root-owner-group -Zxz --build "$deb" "$debfile" >/dev/null
echo "package: $debfile"
echo "package: Depends: $depends"

# The portable archive: the build tree's layout, with the portable link of each binary.
name=Ondrel-$version-linux-$cpu
tree=$out/$name
mkdir -p "$tree/VST3" "$tree/LV2"
cp -R "$portable_art/VST3/Ondrel.vst3" "$tree/VST3/"
cp -R "$portable_art/LV2/Ondrel.lv2" "$tree/LV2/"
cp -R "$portable_art/Standalone" "$tree/Standalone"
cp "$portable/Ondrel_VST3_portable.so" "$tree/VST3/Ondrel.vst3/Contents/$cpu-linux/Ondrel.so"
cp "$portable/Ondrel_LV2_portable.so" "$tree/LV2/Ondrel.lv2/libOndrel.so"
cp "$portable/Ondrel_Standalone_portable" "$tree/Standalone/Ondrel"
cp "$portable/ondrel-render_portable" "$tree/ondrel-render"
cp -R "$share" "$tree/share"
mkdir -p "$tree/share/doc/ondrel"
cp "$pkg/copyright" "$tree/share/doc/ondrel/"
cp "$pkg/install.sh" "$pkg/uninstall.sh" "$pkg/README.txt" "$tree/"
strip_elf "$tree/VST3/Ondrel.vst3/Contents/$cpu-linux/Ondrel.so" "$tree/LV2/Ondrel.lv2/libOndrel.so" \
  "$tree/Standalone/Ondrel" "$tree/ondrel-render"
normalize "$tree"
tar --sort=name --mtime="@$SOURCE_DATE_EPOCH" --owner=0 --group=0 --numeric-owner \
  -C "$out" -czf "$out/$name.tar.gz" "$name"
echo "package: $out/$name.tar.gz"

# What the archive's binaries still take from the system. The archive promises glibc 2.31 (Debian 11,
# Ubuntu 20.04) and carries its C++ runtime: a binary that asks for more fails the build.
for f in "$tree/VST3/Ondrel.vst3/Contents/$cpu-linux/Ondrel.so" "$tree/LV2/Ondrel.lv2/libOndrel.so" \
         "$tree/Standalone/Ondrel" "$tree/ondrel-render"; do
  needed=$($triple-objdump -p "$f" | awk '/NEEDED/ {print $2}' | tr '\n' ' ')
  versions=$($triple-objdump -T "$f" | grep -o 'GLIBC_[0-9.]*\|GLIBCXX_[0-9.]*' | sort -uV || true)
  glibc=$(grep '^GLIBC_' <<<"$versions" | tail -1 || true)
  glibcxx=$(grep '^GLIBCXX_' <<<"$versions" | tail -1 || true)
  echo "package: ${f#"$tree"/} needs ${needed}(highest ${glibc:-no GLIBC_}, ${glibcxx:-no GLIBCXX_})"
  if [ -n "$glibcxx" ] || [ "$(printf '%s\n' "$glibc" GLIBC_2.31 | sort -V | tail -1)" != GLIBC_2.31 ]; then
    echo "package: ${f#"$tree"/} asks for more than GLIBC_2.31, or for a GLIBCXX_ version" >&2
    exit 1
  fi
  # lintian checks the package's binaries for hardening; these are checked here.
  if ! readelf -d "$f" | grep -q 'BIND_NOW' || ! readelf -l "$f" | grep -q GNU_RELRO ||
     ! $triple-objdump -T "$f" | grep -q __stack_chk_fail; then
    echo "package: ${f#"$tree"/} is not built with full RELRO, immediate binding and the stack protector" >&2
    exit 1
  fi
done

lintian --fail-on error,warning --display-level '>=info' "$debfile" | tee "$out/lintian-$arch.log"
# The hardening tags are only informational to lintian, but every binary must be hardened.
! grep hardening- "$out/lintian-$arch.log" || { echo "package: lintian reports hardening tags" >&2; exit 1; }
echo "package: lintian passed"
