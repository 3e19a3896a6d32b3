#!/usr/bin/env bash
# Proves the Debian packages and the portable archives on clean Debian 11 (bullseye), 12 (bookworm)
# and 13 (trixie) systems: runs tools/package.sh for amd64 and arm64, then in a fresh copy of a
# minimal debootstrap root of each release:
# - bookworm and trixie: installs the amd64 package with apt, renders the demo through both
#   installed plug-ins (bit for bit the build tree's render), lists the LV2 plug-in, validates the
#   VST3 bundle, checks that the bundles and the program reach the package's one copy of the
#   artwork, runs that release's lintian and appstreamcli on the package, starts the standalone
#   program on ALSA's null device, checks its window's class and icon and the artwork it shows,
#   checks that it refuses an unknown option, purges the package and looks for anything left, then
#   installs the x86-64 archive for a plain user, renders through that copy and uninstalls it again;
# - bookworm also adds the arm64 architecture, installs the arm64 package with apt (which brings its
#   arm64 libraries), runs its ondrel-render under qemu-aarch64-static through the installed VST3
#   and LV2 for a table of programs and sample rates, each render byte for byte the x86-64 build
#   tree's, and does the same with the aarch64 archive installed for a plain user;
# - bullseye (glibc 2.31) installs both archives for a plain user, renders the table through both
#   (the aarch64 one under qemu), validates the x86-64 VST3 bundle and starts the standalone program.
# The roots are cached in ONDREL_ROOT_CACHE (default build/roots); ONDREL_CHECK_SUITES picks
# the releases. Needs root, debootstrap and Debian's archive.
set -euo pipefail

# inside STEP: the steps that run in the root (this script is copied to /check there).
if [ "${1:-}" = inside ]; then
  cd /check
  export DEBIAN_FRONTEND=noninteractive
  render() { # render PROGRAM PLUGIN OUT: the demo phrase with "Resonant Bass", as tools/install.sh does
    "$1" --plugin "$2" --midi /check/ondrel-demo.mid --program 13 --out "$3" >/dev/null
    cmp "$3" /check/reference.wav
    echo "  render through $2: identical to the build tree's"
  }
  # render_table PLUGIN COMMAND...: the demo phrase for each program and sample rate of /check/table,
  # each byte for byte the x86-64 build tree's render.
  render_table() {
    local plugin=$1 program rate out=/tmp/table-$(id -u).wav; shift
    while read -r program rate; do
      "$@" --plugin "$plugin" --midi /check/ondrel-demo.mid --program "$program" --rate "$rate" \
        --out "$out" >/dev/null </dev/null
      cmp "$out" "/check/table-$program-$rate.wav"
    done </check/table
    echo "  $(wc -l </check/table) renders through $plugin ($(basename "$1")): identical to x86-64's"
  }
  qemu=/check/qemu-aarch64-static
  case $2 in
    install)
      dpkg-query -W -f='${Package}\n' | sort >before
      apt-get update -qq
      apt-get install -y -qq ./ondrel_*_amd64.deb >apt.log 2>&1 || { cat apt.log; exit 1; }
      dpkg-query -W -f='${Package}\n' | sort >after
      added=$(comm -13 before after | grep -vx ondrel)
      for p in $added; do
        apt-cache madison "$p" | grep -q . || { echo "  $p is not from Debian's archive"; exit 1; }
      done
      echo "  apt-get install ./$(basename ondrel_*_amd64.deb): ondrel and $(echo "$added" | wc -w) packages, all from Debian's archive"
      dpkg -L ondrel >files
      render ondrel-render /usr/lib/vst3/Ondrel.vst3 vst3.wav
      render ondrel-render /usr/lib/lv2/Ondrel.lv2 lv2.wav
      apt-get install -y -qq --no-install-recommends lilv-utils xvfb xauth xdotool x11-utils x11-apps python3 >>apt.log 2>&1 || { cat apt.log; exit 1; }
      lv2ls | grep -qx urn:brindlewerk:ondrel
      echo "  lv2ls lists urn:brindlewerk:ondrel"
      ./vst3_validator -e /usr/lib/vst3/Ondrel.vst3 >validator.log 2>&1 || { tail -20 validator.log; exit 1; }
      echo "  VST3 validator: $(grep -o 'Result: .*' validator.log | tail -1)"
      ;;
    artwork)
      # One copy, in /usr/share/ondrel; where each binary looks, a link that leads to it.
      copies=$(grep -c '/Panel\.jpg$' files)
      [ "$copies" = 1 ] || { echo "  the package holds $copies copies of the artwork"; exit 1; }
      for folder in /usr/lib/vst3/Ondrel.vst3/Contents/Resources /usr/lib/lv2/Ondrel.lv2 /usr/lib/ondrel; do
        [ "$(readlink -f $folder/OndrelArtwork)" = /usr/share/ondrel/OndrelArtwork ] &&
          cmp -s $folder/OndrelArtwork/Knobs.jpg /usr/share/ondrel/OndrelArtwork/Knobs.jpg ||
          { echo "  $folder/OndrelArtwork does not lead to /usr/share/ondrel/OndrelArtwork"; exit 1; }
      done
      echo "  one copy of the artwork, /usr/share/ondrel/OndrelArtwork, reached from both bundles and the program"
      # And each installed plug-in's editor, opened as a host opens it, shows it.
      for bundle in /usr/lib/vst3/Ondrel.vst3 /usr/lib/lv2/Ondrel.lv2; do
        xvfb-run -a -s '-screen 0 1280x1024x24' ./ondrel_editor_probe $bundle >probe.log 2>&1 || { cat probe.log; exit 1; }
        echo "  $(grep -o "$bundle: .*" probe.log)"
      done
      ;;
    lint)
      apt-get install -y -qq --no-install-recommends lintian appstream desktop-file-utils >>apt.log 2>&1 ||
        { cat apt.log; exit 1; }
      rm -rf tree && mkdir tree && dpkg-deb -x ./ondrel_*_amd64.deb tree
      appstreamcli validate-tree --no-net tree >appstream.log 2>&1 || true
      ! grep -q '^ *E:' appstream.log || { cat appstream.log; exit 1; }
      # Without a web page appstreamcli warns url-homepage-missing, and lintian passes that on as
      # appstream-metadata-validation-failed; no other warning may stay.
      others=$(grep '^ *W:' appstream.log | grep -v url-homepage-missing || true)
      lintian --display-level '>=info' ./ondrel_*_amd64.deb >lintian.log 2>&1 || true
      if grep -v '^W: ondrel: appstream-metadata-validation-failed' lintian.log | grep -q '^[EW]: ' ||
         { grep -q appstream-metadata-validation-failed lintian.log && [ -n "$others" ]; }; then
        cat lintian.log appstream.log; exit 1
      fi
      warned=$(grep -o 'url-homepage-missing' appstream.log || true)
      echo "  lintian $(dpkg-query -W -f='${Version}' lintian): no error, $(grep -q '^W:' lintian.log &&
        echo 'one warning: appstream-metadata-validation-failed, for the missing homepage alone' || echo 'no warning')"
      echo "  appstreamcli $(appstreamcli --version | grep -o '[0-9][0-9.]*' | head -1) validate-tree: no error, ${warned:+the warning $warned and }nothing else"
      validated=$(desktop-file-validate /usr/share/applications/com.brindlewerk.ondrel.desktop 2>&1) && [ -z "$validated" ] ||
        { echo "$validated"; exit 1; }
      echo "  desktop-file-validate: clean"
      ;;
    standalone)
      bash ./run.sh null-device /usr/bin/ondrel >standalone.log 2>&1 || { cat standalone.log; exit 1; }
      echo "  ondrel opened its window on ALSA's null device, its audio ran and a clicked key sounded"
      class=$(sed -n 's/^StartupWMClass=//p' /usr/share/applications/com.brindlewerk.ondrel.desktop)
      bash ./run.sh desktop /usr/bin/ondrel "$class" >desktop.log 2>&1 || { cat desktop.log; exit 1; }
      echo "  ondrel's $(tail -n 1 desktop.log) (StartupWMClass=$class)"
      status=0
      ondrel --badoption >badoption.log 2>&1 || status=$?
      [ $status = 2 ] || { echo "  ondrel --badoption: exit status $status"; cat badoption.log; exit 1; }
      echo "  ondrel --badoption: exit status 2"
      ;;
    purge)
      apt-get remove --purge -y -qq ondrel >>apt.log 2>&1 || { cat apt.log; exit 1; }
      left=$(while IFS= read -r f; do [ -e "$f" ] && [ ! -d "$f" ] && echo "$f"; done <files || true)
      left+=$(find / -xdev -path /check -prune -o -iname '*ondrel*' -print)
      [ -z "$left" ] || { echo "  left behind by purge:"; echo "$left"; exit 1; }
      echo "  apt-get remove --purge ondrel: no file of the package left"
      ;;
    tarball)
      id player >/dev/null 2>&1 || useradd -m player
      ;;
    arm64)
      dpkg --add-architecture arm64
      apt-get update -qq
      apt-get install -y -qq ./ondrel_*_arm64.deb >apt.log 2>&1 || { cat apt.log; exit 1; }
      echo "  apt-get install ./$(basename ondrel_*_arm64.deb): $(dpkg-query -W -f='${Package}:${Architecture}\n' | grep -c ':arm64$') arm64 packages"
      render_table /usr/lib/vst3/Ondrel.vst3 "$qemu" /usr/bin/ondrel-render
      render_table /usr/lib/lv2/Ondrel.lv2 "$qemu" /usr/bin/ondrel-render
      apt-get remove --purge -y -qq ondrel:arm64 >>apt.log 2>&1 || { cat apt.log; exit 1; }
      ;;
    bullseye) # what the archives need from a desktop system, for both architectures
      id player >/dev/null 2>&1 || useradd -m player
      dpkg --add-architecture arm64
      apt-get update -qq
      apt-get install -y -qq --no-install-recommends libasound2 libfreetype6 libfontconfig1 \
        libc6:arm64 libasound2:arm64 libfreetype6:arm64 libfontconfig1:arm64 \
        xvfb xauth xdotool x11-utils x11-apps python3 >apt.log 2>&1 || { cat apt.log; exit 1; }
      echo "  glibc $(ldd --version | head -1 | grep -o '[0-9.]*$'), with the archives' libraries for amd64 and arm64"
      ;;
    home) # runs as the plain user: home CPU [validate]
      cpu=$3
      run=()
      [ "$cpu" = "$(uname -m)" ] || run=("$qemu")
      snapshot() { (cd "$HOME" && find . -printf '%y %m %s %p\n' | sort && find . -type f -exec md5sum {} + | sort); }
      snapshot >/tmp/home-before
      rm -rf /tmp/unpacked && mkdir -p /tmp/unpacked && tar -xzf /check/Ondrel-*-linux-"$cpu".tar.gz -C /tmp/unpacked
      /tmp/unpacked/Ondrel-*/install.sh >/dev/null
      echo "  $cpu tarball install.sh into $HOME: $(cd "$HOME" && find . -newer /tmp/home-before -type f | wc -l) files"
      if [ "$cpu" = x86_64 ]; then
        render "$HOME/.local/bin/ondrel-render" "$HOME/.vst3/Ondrel.vst3" /tmp/tarball-vst3.wav
        render "$HOME/.local/bin/ondrel-render" "$HOME/.lv2/Ondrel.lv2" /tmp/tarball-lv2.wav
      fi
      if [ "$cpu" != x86_64 ] || [ "${4:-}" = validate ]; then
        render_table "$HOME/.vst3/Ondrel.vst3" "${run[@]}" "$HOME/.local/bin/ondrel-render"
        render_table "$HOME/.lv2/Ondrel.lv2" "${run[@]}" "$HOME/.local/bin/ondrel-render"
      fi
      if [ "${4:-}" = validate ]; then
        /check/vst3_validator-bullseye -e "$HOME/.vst3/Ondrel.vst3" >/tmp/validator.log 2>&1 ||
          { tail -20 /tmp/validator.log; exit 1; }
        echo "  VST3 validator: $(grep -o 'Result: .*' /tmp/validator.log | tail -1)"
        # The X server's graphics library keeps a shader cache in the user's cache folder: another one
        # than this home's, which is compared below.
        mkdir -p /tmp/xcache
        XDG_CACHE_HOME=/tmp/xcache bash /check/run.sh null-device "$HOME/.local/bin/ondrel" >/tmp/standalone.log 2>&1 ||
          { cat /tmp/standalone.log; exit 1; }
        echo "  ondrel from the archive opened its window on ALSA's null device, its audio ran and a clicked key sounded"
      fi
      "$HOME/.local/lib/ondrel/uninstall.sh" >/dev/null
      snapshot >/tmp/home-after
      diff /tmp/home-before /tmp/home-after || { echo "  uninstall.sh left HOME changed"; exit 1; }
      echo "  uninstall.sh: HOME as it was"
      ;;
  esac
  exit 0
fi

source "$(dirname "$0")/common.sh"
cache=${ONDREL_ROOT_CACHE:-$root/build/roots}
read -r -a suites <<<"${ONDREL_CHECK_SUITES:-bullseye bookworm trixie}"
work=$root/build/package-check
mirror=$(awk '/^URIs:/ {print $2; exit}' /etc/apt/sources.list.d/*.sources 2>/dev/null || true)
[ -n "$mirror" ] || mirror=$(awk '$1 == "deb" {print ($2 ~ /^\[/ ? $3 : $2); exit}' /etc/apt/sources.list)

command -v debootstrap >/dev/null || { apt-get update -qq && apt-get install -y -qq debootstrap >/dev/null; }
for arch in amd64 arm64; do
  "$root/tools/package.sh" $arch >"$root/build/package-$arch.log" 2>&1 || { cat "$root/build/package-$arch.log"; exit 1; }
  grep '^package:' "$root/build/package-$arch.log"
done
cmake --build "$root/build/release" --target vst3_validator ondrel_editor_probe >/dev/null
# The validator for Debian 11, built against it as the archive is.
cmake --build "$root/build/bullseye-amd64" --target vst3_validator >/dev/null

art=$root/build/release/Ondrel_artefacts/Release
rm -rf "$work" && mkdir -p "$work"
"$art/ondrel-render" --plugin "$art/VST3/Ondrel.vst3" --midi "$root/demo/ondrel-demo.mid" --program 13 \
  --out "$work/reference.wav" >/dev/null
# The table the other systems and processors render: programs and sample rates, each rendered here
# by the x86-64 build tree.
printf '%s\n' "13 48000" "0 44100" "5 96000" "9 22050" "14 88200" >"$work/table"
while read -r program rate; do
  "$art/ondrel-render" --plugin "$art/VST3/Ondrel.vst3" --midi "$root/demo/ondrel-demo.mid" --program "$program" \
    --rate "$rate" --out "$work/table-$program-$rate.wav" >/dev/null
done <"$work/table"

# in_root ROOT [unshare options] -- COMMAND...: runs COMMAND in ROOT with /proc, /dev and the cached
# package downloads mounted, in a mount namespace of its own, so nothing stays mounted afterwards.
in_root() {
  local r=$1; shift
  local opts=()
  while [ "$1" != -- ]; do opts+=("$1"); shift; done
  shift
  unshare --mount --propagation private --fork "${opts[@]}" bash -c '
    r=$1 archives=$2; shift 2
    mount -t proc proc "$r/proc" && mount --rbind /dev "$r/dev" && mount --bind "$archives" "$r/var/cache/apt/archives"
    exec chroot "$r" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 "$@"' \
    sh "$r" "$cache/$suite-archives" "$@"
}

# as_player ROOT [unshare options] -- COMMAND...: in_root as the plain user.
as_player() {
  local r=$1; shift
  local opts=()
  while [ "$1" != -- ]; do opts+=("$1"); shift; done
  shift
  in_root "$r" "${opts[@]}" -- setpriv --reuid=player --regid=player --init-groups env HOME=/home/player USER=player "$@"
}

# check_SUITE ROOT: the steps for each release. The standalone's X server gets a network namespace
# of its own, so its display number cannot meet another X server's on this machine.
check_trixie() {
  in_root "$1" -- bash /check/package-check.sh inside install &&
  in_root "$1" --net -- bash /check/package-check.sh inside artwork &&
  in_root "$1" -- bash /check/package-check.sh inside lint &&
  in_root "$1" --net -- bash /check/package-check.sh inside standalone &&
  in_root "$1" -- bash /check/package-check.sh inside purge &&
  in_root "$1" -- bash /check/package-check.sh inside tarball &&
  as_player "$1" -- bash /check/package-check.sh inside home x86_64
}
check_bookworm() {
  check_trixie "$1" &&
  in_root "$1" -- bash /check/package-check.sh inside arm64 &&
  as_player "$1" -- bash /check/package-check.sh inside home aarch64
}
check_bullseye() {
  in_root "$1" -- bash /check/package-check.sh inside bullseye &&
  as_player "$1" --net -- bash /check/package-check.sh inside home x86_64 validate &&
  as_player "$1" -- bash /check/package-check.sh inside home aarch64
}

failed=0
start=$SECONDS
for suite in "${suites[@]}"; do
  if [ ! -f "$cache/$suite.ready" ]; then
    echo "$suite: debootstrap (cached in $cache)"
    rm -rf "$cache/$suite" "$cache/$suite.tmp" && mkdir -p "$cache"
    debootstrap --variant=minbase "$suite" "$cache/$suite.tmp" "$mirror" >"$cache/$suite.log" 2>&1 ||
      { tail -20 "$cache/$suite.log"; exit 1; }
    mv "$cache/$suite.tmp" "$cache/$suite" && touch "$cache/$suite.ready"
  fi
  mkdir -p "$cache/$suite-archives/partial"
  r=$work/$suite
  cp -a "$cache/$suite" "$r"
  cp /etc/resolv.conf "$r/etc/resolv.conf"
  mkdir -p "$r/check"
  cp "$root"/build/package/ondrel_*.deb "$root"/build/package/Ondrel-*-linux-*.tar.gz "$root/demo/ondrel-demo.mid" \
    "$work/reference.wav" "$work"/table* "$root/build/release/vst3_validator" \
    "$root/build/release/tests/package/ondrel_editor_probe" "$root/tests/standalone/run.sh" "$0" \
    "$(command -v qemu-aarch64-static)" "$r/check/"
  cp "$root/build/bullseye-amd64/vst3_validator" "$r/check/vst3_validator-bullseye"
  echo "$suite:"
  if check_$suite "$r"; then
    echo "$suite: passed"
    rm -rf "$r"
  else
    echo "$suite: FAILED (the root is kept in $r)"
    failed=1
  fi
done
echo "package-check: the roots' part took $((SECONDS - start)) s"
exit $failed
