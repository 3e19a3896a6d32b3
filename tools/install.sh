#!/usr/bin/env bash
# Sets up the machine, builds the plug-in and installs it for the current user the way the portable
# archive's install.sh does (packaging/install.sh): ~/.vst3/Ondrel.vst3, ~/.lv2/Ondrel.lv2, and the
# standalone program and ondrel-render in ~/.local/lib/ondrel with links in ~/.local/bin.
set -euo pipefail
source "$(dirname "$0")/common.sh"

"$root/tools/setup.sh"
configure release -DCMAKE_BUILD_TYPE=Release
cmake --build "$root/build/release" --target Ondrel_VST3 Ondrel_LV2 Ondrel_Standalone ondrel-render

# Earlier versions of this script linked the program as ~/.local/bin/Ondrel; it is ondrel now.
[ "$(readlink "$HOME/.local/bin/Ondrel" 2>/dev/null)" != "$HOME/.local/lib/ondrel/Ondrel" ] ||
  rm "$HOME/.local/bin/Ondrel"
"$root/packaging/install.sh" "$root/build/release/Ondrel_artefacts/Release"

# The demo phrase through the installed plug-in, with the factory program "Resonant Bass".
mkdir -p "$root/build/demo"
"$HOME/.local/bin/ondrel-render" --plugin "$HOME/.vst3/Ondrel.vst3" \
  --midi "$root/demo/ondrel-demo.mid" --program 13 \
  --out "$root/build/demo/demo.wav" --png "$root/build/demo/demo.png"
echo "Demo render: $root/build/demo/demo.wav and $root/build/demo/demo.png"
