#!/usr/bin/env bash
# Sets up the machine, builds the plug-in and installs it to ~/.vst3 and ~/.lv2, and the standalone
# program to ~/.local/lib/ondrel with a link in ~/.local/bin.
set -euo pipefail
source "$(dirname "$0")/common.sh"

"$root/tools/setup.sh"
configure release -DCMAKE_BUILD_TYPE=Release
cmake --build "$root/build/release" --target Ondrel_VST3 Ondrel_LV2 Ondrel_Standalone

bundle="$root/build/release/Ondrel_artefacts/Release/VST3/Ondrel.vst3"
mkdir -p "$HOME/.vst3"
rm -rf "$HOME/.vst3/Ondrel.vst3"
cp -R "$bundle" "$HOME/.vst3/"
echo "Installed $HOME/.vst3/Ondrel.vst3"

lv2="$root/build/release/Ondrel_artefacts/Release/LV2/Ondrel.lv2"
mkdir -p "$HOME/.lv2"
rm -rf "$HOME/.lv2/Ondrel.lv2"
cp -R "$lv2" "$HOME/.lv2/"
echo "Installed $HOME/.lv2/Ondrel.lv2"

# The program finds its artwork beside its real file, so the link in bin/ may point at it.
app="$HOME/.local/lib/ondrel"
rm -rf "$app" && mkdir -p "$app" "$HOME/.local/bin"
cp -R "$root/build/release/Ondrel_artefacts/Release/Standalone/." "$app/"
ln -sfn "$app/Ondrel" "$HOME/.local/bin/Ondrel"
echo "Installed $HOME/.local/bin/Ondrel (standalone)"

# The demo phrase through the installed plug-in, with the factory program "Resonant Bass".
cmake --build "$root/build/release" --target ondrel-render
mkdir -p "$root/build/demo"
"$root/build/release/Ondrel_artefacts/Release/ondrel-render" --plugin "$HOME/.vst3/Ondrel.vst3" \
  --midi "$root/demo/ondrel-demo.mid" --program 13 \
  --out "$root/build/demo/demo.wav" --png "$root/build/demo/demo.png"
echo "Demo render: $root/build/demo/demo.wav and $root/build/demo/demo.png"
