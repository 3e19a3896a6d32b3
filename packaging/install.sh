#!/bin/sh
# Installs Ondrel for the current user, without root: the plug-ins to ~/.vst3 and ~/.lv2, the
# standalone program and ondrel-render to ~/.local/lib/ondrel with links in ~/.local/bin, and the
# menu entry, icons and manual pages under ~/.local/share. Everything it adds, and every folder it
# creates, is listed in ~/.local/lib/ondrel/installed, which uninstall.sh (copied there too) reads.
#   install.sh [FOLDER]    FOLDER holds VST3/, LV2/, Standalone/, ondrel-render and optionally
#                          share/ (default: this script's folder, the unpacked archive)
set -eu
here=$(cd "$(dirname "$0")" && pwd)
src=$(cd "${1:-$here}" && pwd)
lib=$HOME/.local/lib/ondrel
bin=$HOME/.local/bin

# An earlier install goes first, so nothing of it is left unlisted.
[ ! -f "$lib/installed" ] || sh "$here/uninstall.sh" >/dev/null
list=$(mktemp)
trap 'rm -f "$list"' EXIT

# folder PATH: creates PATH and the folders above it that are missing, listing each one made.
folder() {
  [ -d "$1" ] && return 0
  folder "$(dirname "$1")"
  mkdir "$1"
  echo "d $1" >>"$list"
}

# put FROM TO: copies a file or a folder to TO, replacing what is there.
put() {
  folder "$(dirname "$2")"
  rm -rf "$2"
  cp -R "$1" "$2"
  echo "f $2" >>"$list"
}

put "$src/VST3/Ondrel.vst3" "$HOME/.vst3/Ondrel.vst3"
put "$src/LV2/Ondrel.lv2" "$HOME/.lv2/Ondrel.lv2"
# The program finds its artwork beside its real file, so the link in bin/ may point at it.
put "$src/Standalone" "$lib"
cp "$src/ondrel-render" "$here/uninstall.sh" "$lib/"
folder "$bin"
for link in ondrel:Ondrel ondrel-render:ondrel-render; do
  rm -f "$bin/${link%%:*}"
  ln -s "$lib/${link#*:}" "$bin/${link%%:*}"
  echo "f $bin/${link%%:*}" >>"$list"
done

if [ -d "$src/share" ]; then
  (cd "$src/share" && find . -type f) | sort | while IFS= read -r file; do
    put "$src/share/$file" "$HOME/.local/share/${file#./}"
  done
  # A menu does not always search ~/.local/bin: the entry names the program by its full path.
  desktop=$HOME/.local/share/applications/com.brindlewerk.ondrel.desktop
  [ ! -f "$desktop" ] || sed -i "s|^Exec=ondrel\$|Exec=$bin/ondrel|" "$desktop"
fi

cp "$list" "$lib/installed"
echo "Installed Ondrel for $(id -un): $HOME/.vst3/Ondrel.vst3, $HOME/.lv2/Ondrel.lv2, $bin/ondrel, $bin/ondrel-render"
echo "Remove it with $lib/uninstall.sh"
# Debian and others put ~/.local/bin on PATH at login only when it exists then: after a first
# install the commands are not found until the next login.
case ":$PATH:" in
  *":$bin:"*) ;;
  *) echo "$bin is not on your PATH yet, so the commands ondrel and ondrel-render are not found by"
     echo "name: log out and in again (most systems add it at login once it exists), or run"
     echo "  export PATH=\"$bin:\$PATH\""
     echo "in this shell, or add that line to ~/.profile." ;;
esac
