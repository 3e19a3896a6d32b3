#!/usr/bin/env bash
# The sanitizer stages of the test suite:
#   asan  the whole ctest suite under AddressSanitizer and UndefinedBehaviorSanitizer (build/asan)
#   tsan  the concurrency test under ThreadSanitizer (build/tsan)
#   fuzz  libFuzzer on setStateInformation, seeded with real saved states, and on ondrel-render's
#         MIDI file reading, seeded with the demo and the tests' files, each for a bounded time
#         (build/asan: the same tree as asan, whose code carries libFuzzer's instrumentation too)
# Usage: tools/sanitize.sh [asan] [tsan] [fuzz]      (all three when none is named)
# ONDREL_FUZZ_SECONDS sets the state fuzzing time (default 90), ONDREL_MIDI_FUZZ_SECONDS the MIDI
# fuzzing time (default 40), ONDREL_FUZZ_SEED the seed of both (default 1).
set -euo pipefail
source "$(dirname "$0")/common.sh"

stages=("$@")
((${#stages[@]})) || stages=(asan tsan fuzz)

# NDEBUG builds, like the shipped code, at -O1 with line tables only: enough for the reports'
# stack traces, and much cheaper to compile than the release flags for all of JUCE.
flags="-O1 -g1 -DNDEBUG"
common=(-DCMAKE_BUILD_TYPE=RelWithDebInfo "-DCMAKE_C_FLAGS_RELWITHDEBINFO=$flags" "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=$flags")
# One clang tree serves asan and fuzz: libFuzzer needs clang, -fsanitize=fuzzer-no-link only adds
# coverage hooks that the sanitizer runtime answers when no fuzzer is linked, and the fuzzer's
# runtime goes into the fuzz program alone. The exactness tests compare the engine with a
# reference compiled by the same compiler with the same flags, so they hold under clang too.
asan=(asan "${common[@]}" -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
      -DONDREL_SANITIZE=fuzzer-no-link,address,undefined -DONDREL_LIBFUZZER=ON)
tsan=(tsan "${common[@]}" -DONDREL_SANITIZE=thread)
# Any report fails the stage. halt_on_error matters for the one check the build leaves recoverable
# (signed overflow, so that tests/fuzz/ubsan.supp can let JUCE's known report through).
# intercept_tls_get_addr=0: clang 14's runtime misreads the dynamic TLS of libraries loaded with
# dlopen under this glibc, and its leak check then crashes at exit (google/sanitizers#1322);
# without the interception it leaves dynamic TLS unscanned and checks everything else.
export ASAN_OPTIONS=${ASAN_OPTIONS:-halt_on_error=1:detect_stack_use_after_return=1:strict_string_checks=1:intercept_tls_get_addr=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1:suppressions=$root/tests/fuzz/ubsan.supp}
export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1}

# A tree that an earlier version of this script configured with gcc starts afresh: CMake would
# switch compilers by dropping the cache, and the sanitizer options with it.
cache="$root/build/asan/CMakeCache.txt"
if [ -f "$cache" ] && ! grep -q '^CMAKE_CXX_COMPILER:.*=clang++$' "$cache"; then
  rm -rf "$root/build/asan"
fi

stage_asan() {
  configure "${asan[@]}"
  cmake --build "$root/build/asan" --target ondrel_test_targets
  ctest --test-dir "$root/build/asan" --output-on-failure --timeout 900 --parallel "$CMAKE_BUILD_PARALLEL_LEVEL"
}

stage_tsan() {
  configure "${tsan[@]}"
  cmake --build "$root/build/tsan" --target ondrel_concurrency_tests
  "$root/build/tsan/tests/concurrency/ondrel_concurrency_tests"
}

stage_fuzz() {
  local tree="$root/build/asan" run="$root/build/asan/fuzzing"
  configure "${asan[@]}"
  cmake --build "$tree" --target ondrel_state_fuzz ondrel_state_fuzz_replay ondrel_midi_fuzz ondrel_midi_fuzz_replay
  # Seeds are written afresh, so they always match the current state format; the corpus libFuzzer
  # grows is kept between runs of the same tree.
  rm -rf "$run/seeds" && mkdir -p "$run/corpus" "$run/findings"
  "$tree/tests/fuzz/ondrel_state_fuzz_replay" --write-seeds "$run/seeds"
  # A fixed seed keeps CI repeatable: the same inputs in the same order on every run.
  "$tree/tests/fuzz/ondrel_state_fuzz" -seed="${ONDREL_FUZZ_SEED:-1}" -max_total_time="${ONDREL_FUZZ_SECONDS:-90}" -timeout=10 -rss_limit_mb=4096 \
    -print_final_stats=1 -dict="$root/tests/fuzz/state.dict" -artifact_prefix="$run/findings/" \
    "$run/corpus" "$run/seeds"
  # MIDI files: no allocation may grow with a number read from the file, hence the malloc limit.
  rm -rf "$run/midi-seeds" && mkdir -p "$run/midi-corpus"
  "$tree/tests/fuzz/ondrel_midi_fuzz_replay" --write-seeds "$run/midi-seeds"
  "$tree/tests/fuzz/ondrel_midi_fuzz" -seed="${ONDREL_FUZZ_SEED:-1}" -max_total_time="${ONDREL_MIDI_FUZZ_SECONDS:-40}" -timeout=10 \
    -rss_limit_mb=2048 -malloc_limit_mb=256 -print_final_stats=1 -artifact_prefix="$run/findings/" \
    "$run/midi-corpus" "$run/midi-seeds" "$root/tests/fuzz/midi"
}

for stage in "${stages[@]}"; do
  start=$SECONDS
  "stage_$stage"
  echo "sanitize: $stage passed in $((SECONDS - start)) s"
done
