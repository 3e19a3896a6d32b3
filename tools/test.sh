#!/usr/bin/env bash
# Sets up the machine, builds everything the tests need and runs every test.
set -euo pipefail
source "$(dirname "$0")/common.sh"

"$root/tools/setup.sh"
configure release -DCMAKE_BUILD_TYPE=Release
cmake --build "$root/build/release" --target ondrel_test_targets
ctest --test-dir "$root/build/release" --output-on-failure --timeout 900
"$root/tools/sanitize.sh"
