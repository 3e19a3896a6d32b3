#!/usr/bin/env bash
# Records the golden renders again (tests/golden-renders.txt) from the release tree's build and prints
# the rows whose sound moved, with their old and new numbers. Run it when a change is meant to change
# the sound, and say in the commit why those rows moved.
set -euo pipefail
source "$(dirname "$0")/common.sh"

"$root/tools/setup.sh"
configure release -DCMAKE_BUILD_TYPE=Release
cmake --build "$root/build/release" --target ondrel_tests

table="$root/tests/golden-renders.txt"
new=$(mktemp)
trap 'rm -f "$new"' EXIT
ONDREL_GOLDEN_OUTPUT=$new "$root/build/release/tests/ondrel_tests" \
  --gtest_filter='GoldenRenders.*' --gtest_brief=1 >/dev/null
python3 - "$table" "$new" <<'PY'
import sys
def rows(path):
    try:
        lines = open(path).read().splitlines()
    except FileNotFoundError:
        return {}
    out = {}
    for line in lines:
        if line.startswith("#") or not line.strip():
            continue
        f = [x.strip() for x in line.split("|")]
        out[f"{f[0]} @ {f[1]}"] = f[2:]
    return out
old, new = rows(sys.argv[1]), rows(sys.argv[2])
moved = 0
for key, n in new.items():
    o = old.get(key)
    if o is None:
        print(f"new    {key}: {n[0]} samples, peak {n[1]} dBFS, RMS {n[2]} dBFS")
    elif o != n:
        print(f"moved  {key}: peak {o[1]} -> {n[1]} dBFS, RMS {o[2]} -> {n[2]} dBFS, {o[0]} -> {n[0]} samples")
    else:
        continue
    moved += 1
for key in old.keys() - new.keys():
    print(f"gone   {key}")
    moved += 1
print(f"golden: {moved} of {len(new)} rows changed")
PY
cp "$new" "$table"
