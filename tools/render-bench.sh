#!/usr/bin/env bash
# Benchmarks ondrel-render on long scores: a 10-second and a 1-hour render at 48 kHz, each pinned to
# one core and repeated, printing the median peak resident memory and speed (the summary line's
# multiple of real time). Memory must not grow with the length: the two peaks differ by little.
# Usage: tools/render-bench.sh [TOOL...]   (default: the release build's ondrel-render; several
# tools are measured in one interleaved run, so that their figures compare)
# BENCH_CPU picks the core (default 0), BENCH_REPETITIONS the runs of each (default 3).
set -euo pipefail
source "$(dirname "$0")/common.sh"

tools=("$@")
if ((${#tools[@]} == 0)); then
  "$root/tools/setup.sh"
  configure release -DCMAKE_BUILD_TYPE=Release
  cmake --build "$root/build/release" --target ondrel-render
  tools=("$root/build/release/Ondrel_artefacts/Release/ondrel-render")
fi

# Rendering needs no display. Without one named, JUCE connects to :0 if it can, and a server there
# that goes away mid-run would end the render.
export DISPLAY=none:0
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
python3 - "$work" "${BENCH_CPU:-0}" "${BENCH_REPETITIONS:-3}" "${tools[@]}" <<'PY'
import os, re, statistics, struct, subprocess, sys

work, cpu, repetitions, tools = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4:]

def varlen(n):
    out = [n & 0x7f]
    while n > 127:
        n >>= 7
        out.insert(0, (n & 0x7f) | 0x80)
    return bytes(out)

def score(path, seconds):
    # A bass line of eighth notes at 120 BPM (480 ticks per quarter), accents on the beat.
    notes = [36, 36, 48, 36, 39, 36, 43, 41]
    track = b""
    for i in range(int(seconds * 4)):
        note = notes[i % len(notes)]
        track += varlen(0 if i == 0 else 40) + bytes([0x90, note, 110 if i % 2 == 0 else 70])
        track += varlen(200) + bytes([0x80, note, 0])
    track += b"\x00\xff\x2f\x00"
    with open(path, "wb") as f:
        f.write(b"MThd" + struct.pack(">IHHH", 6, 0, 1, 480) + b"MTrk" + struct.pack(">I", len(track)) + track)

cases = [("10 s", 10), ("1 h", 3600)]
for name, seconds in cases:
    score(os.path.join(work, f"{seconds}.mid"), seconds)

results = {}
for _ in range(repetitions):
    for t, tool in enumerate(tools):
        for name, seconds in cases:
            out = os.path.join(work, "out.wav")
            process = subprocess.Popen(["taskset", "-c", cpu, tool, "--midi", os.path.join(work, f"{seconds}.mid"),
                                        "--out", out, "--rate", "48000"], stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
            summary = process.stdout.read().decode()
            _, status, usage = os.wait4(process.pid, 0)
            process.returncode = status
            if status != 0:
                sys.exit(f"{tool} failed: {summary}")
            speed = float(re.search(r"rendered at ([0-9.]+)x real time", summary).group(1))
            results.setdefault((t, name), []).append((usage.ru_maxrss / 1024.0, speed))
            os.remove(out)

for t, tool in enumerate(tools):
    print(tool)
    peaks = {}
    for name, _ in cases:
        runs = results[(t, name)]
        peaks[name] = statistics.median(r[0] for r in runs)
        print(f"  {name:5s} peak {peaks[name]:8.1f} MB   {statistics.median(r[1] for r in runs):7.1f}x real time")
    print(f"  1 h - 10 s peak: {peaks['1 h'] - peaks['10 s']:.1f} MB")
PY
