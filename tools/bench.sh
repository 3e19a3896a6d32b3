#!/usr/bin/env bash
# Builds and runs the benchmarks pinned to one core, repeated, and prints each figure's median and
# the ratios that matter (the machine is shared: compare ratios within one run, not absolute times).
set -euo pipefail
source "$(dirname "$0")/common.sh"

"$root/tools/setup.sh"
configure release -DCMAKE_BUILD_TYPE=Release
cmake --build "$root/build/release" --target ondrel_benchmarks

out=$(mktemp)
taskset -c "${BENCH_CPU:-0}" "$root/build/release/benchmarks/ondrel_benchmarks" \
  --benchmark_repetitions="${BENCH_REPETITIONS:-9}" --benchmark_enable_random_interleaving=true \
  --benchmark_min_time=0.2 --benchmark_report_aggregates_only=true \
  --benchmark_format=json > "$out"
python3 - "$out" <<'PY'
import json, sys
runs = {b["run_name"]: b for b in json.load(open(sys.argv[1]))["benchmarks"] if b.get("aggregate_name") == "median"}
ns = {name: 1e9 / runs[name]["items_per_second"] for name in runs}
for name, value in ns.items():
    print(f"{name:15s} {value:8.2f} ns per output sample")
print(f"processBlock / tick   {ns['processBlock'] / ns['tick']:.3f}")
print(f"tick / libraryFloor   {ns['tick'] / ns['libraryFloor']:.3f}")
print(f"referenceTick / tick  {ns['referenceTick'] / ns['tick']:.3f}")
PY
rm -f "$out"
