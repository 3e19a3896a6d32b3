#!/usr/bin/env bash
# Sets up the machine, builds everything the tests need and runs every test.
set -euo pipefail
source "$(dirname "$0")/common.sh"

start=$SECONDS
"$root/tools/setup.sh"
echo "test: setup done in $((SECONDS - start)) s"

start=$SECONDS
configure release -DCMAKE_BUILD_TYPE=Release
cmake --build "$root/build/release" --target ondrel_test_targets
echo "test: release build done in $((SECONDS - start)) s"
start=$SECONDS
# Every test case is a program of its own: as many at once as there are build jobs.
ctest --test-dir "$root/build/release" --output-on-failure --timeout 900 --parallel "$CMAKE_BUILD_PARALLEL_LEVEL"
echo "test: release suite passed in $((SECONDS - start)) s"

"$root/tools/sanitize.sh"
