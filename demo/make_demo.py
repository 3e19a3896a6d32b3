#!/usr/bin/env python3
"""Writes demo/ondrel-demo.mid: eight bars of acid bass in A minor for Ondrel.

It shows the voice's three party tricks: slides (overlapping notes glide legato), accents (loud
notes open the filter and lift the level) and a pitch-wheel rise and dive. Run it again after
changing the phrase; the .mid file is committed so that nothing else needs Python.
"""
import pathlib
import struct

PPQ = 480
SIXTEENTH = PPQ // 4
BAR = 16 * SIXTEENTH
ACCENT, NORMAL, GHOST = 127, 84, 52
OVERLAP = 30    # ticks a sliding note holds past the next note-on

# One bar: (sixteenth, length in sixteenths, note, velocity, slides into the next note).
A_RIFF = [(0, 2, 45, ACCENT, False), (2, 1, 45, GHOST, False), (3, 1, 57, NORMAL, True),
          (4, 2, 52, NORMAL, False), (6, 1, 45, GHOST, False), (7, 1, 48, ACCENT, False),
          (8, 2, 45, NORMAL, False), (10, 1, 55, NORMAL, True), (11, 2, 57, ACCENT, False),
          (13, 1, 52, GHOST, False), (14, 1, 50, ACCENT, True), (15, 1, 48, NORMAL, False)]
F_RIFF = [(0, 2, 41, ACCENT, False), (2, 1, 41, GHOST, False), (3, 1, 53, NORMAL, True),
          (4, 2, 48, NORMAL, False), (6, 1, 41, GHOST, False), (7, 1, 43, ACCENT, False),
          (8, 2, 43, NORMAL, False), (10, 1, 55, NORMAL, True), (11, 2, 50, ACCENT, False),
          (13, 1, 47, GHOST, False), (14, 1, 43, ACCENT, True), (15, 1, 44, NORMAL, True)]
D_RIFF = [(s, l, n + 5, v, g) for s, l, n, v, g in A_RIFF]
RISE_BAR = A_RIFF[:6] + [(8, 8, 52, ACCENT, False)]   # a long E under the wheel's rise and fall
LAST_BAR = [(0, 16, 45, ACCENT, False)]               # a long A that dives at the end
BARS = [A_RIFF, A_RIFF, F_RIFF, A_RIFF, D_RIFF, F_RIFF, RISE_BAR, LAST_BAR]


def notes():
    steps = [(bar * BAR + s * SIXTEENTH, l * SIXTEENTH, n, v, g)
             for bar, riff in enumerate(BARS) for s, l, n, v, g in riff]
    for i, (start, length, note, velocity, slide) in enumerate(steps):
        if slide and i + 1 < len(steps):
            end = steps[i + 1][0] + OVERLAP
        else:
            end = start + length - SIXTEENTH // 2   # detached: the next note starts afresh
        yield start, end, note, velocity


def wheel(start, length, shape):
    """Wheel positions every 1/64 note for length ticks from start, following shape(0..1) in -1..+1."""
    events = []
    count = length // (PPQ // 16)
    for i in range(count + 1):
        value = round(8192 + shape(i / count) * 8191)
        events.append((start + i * (PPQ // 16), max(0, min(16383, value))))
    return events


def rise_and_fall(x):
    # Up a fifth (7 of the wheel's 12 semitones) and back, slowly at the top.
    return (7 / 12) * (1 - (2 * x - 1) ** 2)


def dive(x):
    return -x ** 2   # down the full octave, faster and faster


def variable_length(value):
    out = [value & 0x7F]
    value >>= 7
    while value:
        out.insert(0, (value & 0x7F) | 0x80)
        value >>= 7
    return bytes(out)


def track(events):
    """events: (tick, order, bytes); order keeps note-offs before note-ons at one tick."""
    data, now = b"", 0
    for tick, _, message in sorted(events, key=lambda e: (e[0], e[1])):
        data += variable_length(tick - now) + message
        now = tick
    data += variable_length(0) + b"\xff\x2f\x00"
    return b"MTrk" + struct.pack(">I", len(data)) + data


def tempo(bpm):
    return b"\xff\x51\x03" + round(60_000_000 / bpm).to_bytes(3, "big")


def main():
    conductor = [(0, 0, b"\xff\x03\x0bOndrel demo"), (0, 0, b"\xff\x58\x04\x04\x02\x18\x08"),
                 (0, 0, tempo(124)), (7 * BAR, 0, tempo(118)), (7 * BAR + 8 * SIXTEENTH, 0, tempo(108))]
    bass = [(0, 0, b"\xff\x03\x04Bass")]
    for start, end, note, velocity in notes():
        bass.append((start, 2, bytes([0x90, note, velocity])))
        bass.append((end, 1, bytes([0x80, note, 64])))
    bend = wheel(6 * BAR + 8 * SIXTEENTH, 7 * SIXTEENTH, rise_and_fall) \
        + wheel(7 * BAR + 8 * SIXTEENTH, 7 * SIXTEENTH, dive) + [(8 * BAR, 8192)]
    for tick, value in bend:
        bass.append((tick, 3, bytes([0xE0, value & 0x7F, value >> 7])))

    header = b"MThd" + struct.pack(">IHHH", 6, 1, 2, PPQ)
    path = pathlib.Path(__file__).with_name("ondrel-demo.mid")
    path.write_bytes(header + track(conductor) + track(bass))
    print(f"wrote {path}")


if __name__ == "__main__":
    main()
