#!/usr/bin/env bash
# Builds, for one target architecture, the Debian package build/package/ondrel_<version>_<arch>.deb
# and the portable archive build/package/Ondrel-<version>-linux-<cpu>.tar.gz, their corresponding
# source build/package/Ondrel-<version>-source.tar.gz and, for the vendor's web page, a picture of
# the editor (ondrel-editor.png), and checks the menu entry, the metainfo and the package.
#   tools/package.sh [amd64|arm64]    default: this machine's architecture
# The package's binaries come from the release tree (amd64) or from the aarch64 cross-build with
# Debian's cross toolchain (build/release-arm64). The archive's are built against Debian 11's
# system (tools/sysroot.sh; build/bullseye-<arch>) and linked with the C++ runtime, zlib, libpng
# and libjpeg inside, so that they need nothing newer than glibc 2.31. Programs built for the other
# architecture run under qemu-aarch64-static, called explicitly. The pictures (manual, editor) come
# from this machine's release tree: they are the same on every architecture.
# ONDREL_HOMEPAGE, when the vendor has a web page, is written into the package and the metainfo,
# with the editor's picture at ONDREL_HOMEPAGE/ondrel-editor.png as the metainfo's screenshot.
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

tools=(help2man imagemagick librsvg2-bin lintian desktop-file-utils appstream binutils "binutils-${triple//_/-}")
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

# The package's binaries, and the picture programs of this machine's release tree.
configure release -DCMAKE_BUILD_TYPE=Release
cmake --build "$root/build/release" --target ondrel_snapshots ondrel_manual
if [ "$arch" = "$(dpkg --print-architecture)" ]; then
  tree=release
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
export SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(git -C "$root" log -1 --format=%ct 2>/dev/null || stat -c %Y "$root/CMakeLists.txt")}
# The other architecture's files stay.
mkdir -p "$out" && rm -rf "$out/deb" "$out/share" "$out"/*_"$arch".deb "$out"/Ondrel-*-linux-"$cpu"*

# What both carry under share/: menu entry, metainfo, icons and manual pages.
share=$out/share
mkdir -p "$share/applications" "$share/metainfo" "$share/man/man1"
cp "$pkg/com.brindlewerk.ondrel.desktop" "$share/applications/"
# Hints count as failures too: the entry must be clean.
validated=$(desktop-file-validate "$share/applications/com.brindlewerk.ondrel.desktop" 2>&1) && [ -z "$validated" ] ||
  { echo "$validated" >&2; exit 1; }
# The editor's picture, made by the snapshot program from the real editor.
snapshots=$out/snapshots
"$root/build/release/tools/snapshots/ondrel_snapshots" "$snapshots" >/dev/null
cp "$snapshots/editor-1024-keyboard.png" "$out/ondrel-editor.png"
rm -rf "$snapshots"
# The web page and the screenshot's address exist only where the vendor has a web page.
web=
if [ -n "${ONDREL_HOMEPAGE:-}" ]; then
  web="  <url type=\"homepage\">$ONDREL_HOMEPAGE</url>\n  <screenshots>\n    <screenshot type=\"default\">\n"
  web+="      <caption>The editor, with its on-screen keyboard</caption>\n"
  web+="      <image type=\"source\" width=\"1024\" height=\"800\">${ONDREL_HOMEPAGE%/}/ondrel-editor.png</image>\n"
  web+="    </screenshot>\n  </screenshots>"
fi
sed -e "s/@VERSION@/$version/" -e "s/@DATE@/$(date -u -d "@$SOURCE_DATE_EPOCH" +%F)/" -e "s|^ *@WEB@\$|$web|" -e '/^$/d' \
  "$pkg/com.brindlewerk.ondrel.metainfo.xml" >"$share/metainfo/com.brindlewerk.ondrel.metainfo.xml"
appstreamcli validate --no-net --pedantic "$share/metainfo/com.brindlewerk.ondrel.metainfo.xml" ||
  { echo "package: appstreamcli found errors in the metainfo" >&2; exit 1; }
# The icon: a knob drawn as shapes (resources/icon/ondrel.svg), at every size the menus ask for.
mkdir -p "$share/icons/hicolor/scalable/apps"
cp "$root/resources/icon/ondrel.svg" "$share/icons/hicolor/scalable/apps/ondrel.svg"
for size in 16 22 24 32 48 64 128 256 512; do
  mkdir -p "$share/icons/hicolor/${size}x$size/apps"
  rsvg-convert -w "$size" -h "$size" "$root/resources/icon/ondrel.svg" |
    convert png:- -strip -define png:exclude-chunks=date,time "$share/icons/hicolor/${size}x$size/apps/ondrel.png"
done
# The manual pages are the programs' own --help and --version, with the sections help2man cannot
# know from packaging/*.h2m; ondrel-render's also lists the parameters and programs that the built
# plug-in reports. help2man makes a subsection of "Exit status:"; it is a section of its own.
# A program of the other architecture is asked through the emulator, by a script of the same name.
asked=$out/asked
mkdir -p "$asked"
for program in "$art/Standalone/Ondrel" "$art/ondrel-render"; do
  printf '#!/bin/sh\nexec %s "%s" "$@"\n' "$emulator" "$program" >"$asked/$(basename "$program")"
  chmod +x "$asked/$(basename "$program")"
done
render_h2m=$out/ondrel-render.h2m
{
  cat "$pkg/ondrel-render.h2m"
  for list in params programs; do
    [ $list = params ] && printf '[PARAMETERS]\nWhat \\-\\-param takes, as the plug-in reports it:\n' ||
      printf '[PROGRAMS]\nWhat \\-\\-program takes, by index or name:\n'
    printf '.PP\n.nf\n'
    "$asked/ondrel-render" --list-$list | sed -e 's/\\/\\e/g' -e 's/-/\\-/g' -e 's/\xe2\x80\xb2/\\(fm/g'
    printf '.fi\n'
  done
} >"$render_h2m"
for page in ondrel ondrel-render; do
  program=$asked/ondrel-render include=$render_h2m
  [ $page = ondrel ] && program=$asked/Ondrel include=$pkg/ondrel.h2m
  help2man --no-info --section=1 --include="$include" "$program" |
    sed -e 's/^\.SS "Exit status:"$/.SH "EXIT STATUS"/' | gzip -9n >"$share/man/man1/$page.1.gz"
  text=$(zcat "$share/man/man1/$page.1.gz")
  for section in NAME SYNOPSIS DESCRIPTION OPTIONS 'EXIT STATUS' FILES EXAMPLES 'SEE ALSO'; do
    grep -Eq "^\.SH \"?$section\"?\$" <<<"$text" ||
      { echo "package: the manual page $page.1 has no $section section" >&2; exit 1; }
  done
done
rm -r "$render_h2m" "$asked"

# The HTML manual, its pictures made from the real editor by the snapshot program.
cmake --build "$root/build/release" --target ondrel_manual
mkdir -p "$share/doc/ondrel/manual"
cp "$root/build/release/manual/"* "$share/doc/ondrel/manual/"
for picture in $(grep -o 'src="[^"]*"' "$share/doc/ondrel/manual/index.html" | cut -d'"' -f2); do
  [ -f "$share/doc/ondrel/manual/$picture" ] || { echo "package: the manual's picture $picture is missing" >&2; exit 1; }
done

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

# notices FOLDER [LICENSE]: the notices and the copyright file, with this version's names, and the
# licence's own file when asked (the package's copyright file holds the same text).
notices() {
  mkdir -p "$1"
  [ -z "${2:-}" ] || cp "$root/LICENSE" "$1/"
  sed "s/@VERSION@/$version/g" "$pkg/NOTICES" >"$1/NOTICES"
  sed "s/@VERSION@/$version/g" "$pkg/copyright" >"$1/copyright"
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
notices "$usr/share/doc/ondrel"
# One copy of the artwork, in /usr/share/ondrel: the bundles and the program reach it through
# relative links in the place they look, which every host follows as it opens the files.
mkdir -p "$usr/share/ondrel"
mv "$usr/lib/ondrel/OndrelArtwork" "$usr/share/ondrel/OndrelArtwork"
for folder in "$usr/lib/ondrel" "$usr/lib/vst3/Ondrel.vst3/Contents/Resources" "$usr/lib/lv2/Ondrel.lv2"; do
  rm -rf "$folder/OndrelArtwork"
  ln -sr "$usr/share/ondrel/OndrelArtwork" "$folder/OndrelArtwork"
done
printf 'ondrel (%s) unstable; urgency=medium\n\n  * Release %s.\n\n -- %s  %s\n' "$version" "$version" \
  "Brindlewerk <ondrel@brindlewerk.invalid>" "$(date -u -R -d "@$SOURCE_DATE_EPOCH")" |
  gzip -9n >"$usr/share/doc/ondrel/changelog.gz"
elves=("$usr/lib/vst3/Ondrel.vst3/Contents/$cpu-linux/Ondrel.so" "$usr/lib/lv2/Ondrel.lv2/libOndrel.so"
       "$usr/lib/ondrel/Ondrel" "$usr/bin/ondrel-render")
strip_elf "${elves[@]}"
# The HTML manual registered with doc-base, for documentation browsers.
mkdir -p "$usr/share/doc-base" && cp "$pkg/ondrel-manual.doc-base" "$usr/share/doc-base/ondrel-manual"
normalize "$deb"
# Depends from the libraries the binaries need, as dpkg-shlibdeps finds them (it wants a control file).
mkdir -p "$out/shlibs/debian"
printf 'Source: ondrel\n\nPackage: ondrel\nArchitecture: %s\n' "$arch" >"$out/shlibs/debian/control"
depends=$(cd "$out/shlibs" && DEB_HOST_ARCH=$arch dpkg-shlibdeps -O "${elves[@]}" | sed -n 's/^shlibs:Depends=//p')
rm -rf "$out/shlibs"
# JUCE opens X11's libraries itself (dlopen) when a window opens, so dpkg-shlibdeps cannot see them.
for library in libx11-6 libxext6 libxcursor1 libxinerama1 libxrandr2 libxrender1; do
  grep -q "\b$library\b" <<<"$depends" || depends+=", $library"
done
cat >"$deb/DEBIAN/control" <<EOF
Package: ondrel
Version: $version
Architecture: $arch
Maintainer: Brindlewerk <ondrel@brindlewerk.invalid>
${ONDREL_HOMEPAGE:+Homepage: $ONDREL_HOMEPAGE
}Installed-Size: $(du -sk --apparent-size "$usr" | cut -f1)
Depends: $depends
Recommends: libjack-jackd2-0 | libjack-0.125 | pipewire-jack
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
notices "$tree/share/doc/ondrel" LICENSE
# Debian systems have these in /usr/share/common-licenses; other systems may not.
mkdir -p "$tree/share/doc/ondrel/licenses"
cp /usr/share/common-licenses/GPL-3 /usr/share/common-licenses/Apache-2.0 "$tree/share/doc/ondrel/licenses/"
cp "$pkg/install.sh" "$pkg/uninstall.sh" "$tree/"
sed "s/VERSION/$version/g" "$pkg/README.txt" >"$tree/README.txt"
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

# The corresponding source, beside the packages: the project's files as built (the last commit with
# any uncommitted changes to them), JUCE and the VST3 SDK as unpacked and patched in .deps/, and
# the sources of the libpng and libjpeg-turbo built above. With .deps/ in place the scripts build
# it without fetching anything.
source_name=Ondrel-$version-source
stage=$out/source
mkdir -p "$stage/$source_name/.deps/downloads"
if snapshot=$(git -C "$root" stash create 2>/dev/null); then
  git -C "$root" archive --prefix="$source_name/" "${snapshot:-HEAD}" | tar -x -C "$stage"
else
  # Built from an unpacked source archive: its files as they are (whose dates are the commit's).
  tar -C "$root" --exclude=./build --exclude=./.deps -cf - . | tar -x -C "$stage/$source_name"
fi
cp -a "$root/.deps/juce" "$root/.deps/vst3sdk" "$stage/$source_name/.deps/"
cp "$(ls "$root"/.deps/downloads/libpng1.6_*.orig.tar.gz | tail -1)" \
  "$(ls "$root"/.deps/downloads/libjpeg-turbo_*.orig.tar.gz | tail -1)" "$stage/$source_name/.deps/downloads/"
tar --sort=name --mtime="@$SOURCE_DATE_EPOCH" --owner=0 --group=0 --numeric-owner \
  -C "$stage" -czf "$out/$source_name.tar.gz" "$source_name"
rm -rf "$stage"
echo "package: $out/$source_name.tar.gz ($(du -m "$out/$source_name.tar.gz" | cut -f1) MB)"

# Without a web page appstreamcli (from Debian 13's on) warns url-homepage-missing, and lintian
# passes that on as appstream-metadata-validation-failed; no other warning may stay.
lintian --display-level '>=info' "$debfile" | tee "$out/lintian-$arch.log"
tree=$out/lintian-tree
rm -rf "$tree" && mkdir -p "$tree" && dpkg-deb -x "$debfile" "$tree"
others=$(appstreamcli validate-tree --no-net "$tree" 2>&1 | grep '^ *[EW]:' | grep -v url-homepage-missing || true)
rm -rf "$tree"
if grep -v '^W: ondrel: appstream-metadata-validation-failed' "$out/lintian-$arch.log" | grep -q '^[EW]: ' ||
   { grep -q appstream-metadata-validation-failed "$out/lintian-$arch.log" && [ -n "$others" ]; }; then
  echo "package: lintian found errors or warnings${others:+; appstreamcli: $others}" >&2
  exit 1
fi
# The hardening tags are only informational to lintian, but every binary must be hardened.
! grep hardening- "$out/lintian-$arch.log" || { echo "package: lintian reports hardening tags" >&2; exit 1; }
echo "package: lintian passed"
