#!/usr/bin/env bash
# The sanitizer stages of the test suite, each in its own build tree:
#   asan  the whole ctest suite under AddressSanitizer and UndefinedBehaviorSanitizer (build/asan)
#   tsan  the concurrency test under ThreadSanitizer (build/tsan)
#   fuzz  libFuzzer on setStateInformation, seeded with real saved states, for a bounded time (build/fuzz)
# Usage: tools/sanitize.sh [asan] [tsan] [fuzz]      (all three when none is named)
# ONDREL_FUZZ_SECONDS sets the fuzzing time (default 90), ONDREL_FUZZ_SEED its seed (default 1).
set -euo pipefail
source "$(dirname "$0")/common.sh"

stages=("$@")
((${#stages[@]})) || stages=(asan tsan fuzz)

# NDEBUG builds, like the shipped code. The suite's exactness tests hold for the release compiler,
# so asan and tsan use it too; libFuzzer needs clang.
common=(-DCMAKE_BUILD_TYPE=RelWithDebInfo)
clang=(-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++)
# Any report fails the stage. halt_on_error matters for the one check the build leaves recoverable
# (signed overflow, so that tests/fuzz/ubsan.supp can let JUCE's known report through).
export ASAN_OPTIONS=${ASAN_OPTIONS:-halt_on_error=1:detect_stack_use_after_return=1:strict_string_checks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1:suppressions=$root/tests/fuzz/ubsan.supp}
export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1}

stage_asan() {
  configure asan "${common[@]}" -DONDREL_SANITIZE=address,undefined
  cmake --build "$root/build/asan" --target ondrel_test_targets
  ctest --test-dir "$root/build/asan" --output-on-failure --timeout 900
}

stage_tsan() {
  configure tsan "${common[@]}" -DONDREL_SANITIZE=thread
  cmake --build "$root/build/tsan" --target ondrel_concurrency_tests
  "$root/build/tsan/tests/concurrency/ondrel_concurrency_tests"
}

stage_fuzz() {
  local tree="$root/build/fuzz"
  configure fuzz "${common[@]}" "${clang[@]}" -DONDREL_SANITIZE=fuzzer-no-link,address,undefined -DONDREL_LIBFUZZER=ON
  cmake --build "$tree" --target ondrel_state_fuzz ondrel_state_fuzz_replay
  # Seeds are written afresh, so they always match the current state format; the corpus libFuzzer
  # grows is kept between runs of the same tree.
  rm -rf "$tree/seeds" && mkdir -p "$tree/corpus" "$tree/findings"
  "$tree/tests/fuzz/ondrel_state_fuzz_replay" --write-seeds "$tree/seeds"
  # A fixed seed keeps CI repeatable: the same inputs in the same order on every run.
  "$tree/tests/fuzz/ondrel_state_fuzz" -seed="${ONDREL_FUZZ_SEED:-1}" -max_total_time="${ONDREL_FUZZ_SECONDS:-90}" -timeout=10 -rss_limit_mb=4096 \
    -print_final_stats=1 -dict="$root/tests/fuzz/state.dict" -artifact_prefix="$tree/findings/" \
    "$tree/corpus" "$tree/seeds"
}

for stage in "${stages[@]}"; do
  start=$SECONDS
  "stage_$stage"
  echo "sanitize: $stage passed in $((SECONDS - start)) s"
done
