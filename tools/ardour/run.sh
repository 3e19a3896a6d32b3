#!/usr/bin/env bash
# Reopens an Ardour session with Ondrel, as described in README: creates it, reopens it twice in
# new processes, and compares the saved states and the exports. Needs Debian's ardour package and
# the bundle installed in ~/.vst3.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
export ONDREL_ARDOUR_SCRIPTS=$here
export ONDREL_ARDOUR_DIR=${ONDREL_ARDOUR_DIR:-/tmp/ondrel-ardour}
bundle=${1:-$HOME/.vst3/Ondrel.vst3}

# Ardour finds Lua plug-ins in the user's script folder, and lists only VST3 plug-ins its scanner
# has indexed.
mkdir -p "$HOME/.config/ardour7/scripts"
cp "$here/ondrel_test_notes.lua" "$HOME/.config/ardour7/scripts/"
LD_LIBRARY_PATH=/usr/lib/ardour7 /usr/lib/ardour7/ardour-vst3-scanner -q -f "$bundle"
rm -rf "$ONDREL_ARDOUR_DIR" "$ONDREL_ARDOUR_DIR".states && mkdir -p "$ONDREL_ARDOUR_DIR".states
quiet() { ardour7-lua "$@" 2>&1 | grep -E '^(after|reopened|Error)' || true; }
quiet "$here/create.lua"
cp "$ONDREL_ARDOUR_DIR/reopen.ardour" "$ONDREL_ARDOUR_DIR.states/created.ardour"
ONDREL_ARDOUR_PASS=1 quiet "$here/reopen.lua"
cp "$ONDREL_ARDOUR_DIR/reopen.ardour" "$ONDREL_ARDOUR_DIR.states/reopened-1.ardour"
ONDREL_ARDOUR_PASS=2 quiet "$here/reopen.lua"
python3 "$here/session_values.py" "$ONDREL_ARDOUR_DIR".states/{created,reopened-1}.ardour
python3 "$here/compare.py" "$ONDREL_ARDOUR_DIR"/export/{created,reopened-1,reopened-2}*.wav
