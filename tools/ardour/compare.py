#!/usr/bin/env python3
"""Compares exports with the first one. The oscillators' phase differs from run to run, so the
samples are not compared; the level, the zero-crossing rate before and after a 200 Hz low-pass
(brightness and pitch) and the level envelope in 20 ms windows (the notes start at the same
session positions) are."""
import math
import struct
import sys


def samples(path):
    data = open(path, "rb").read()
    pos, fmt, frames = 12, None, b""
    while pos + 8 <= len(data):
        tag, size = data[pos:pos + 4], struct.unpack("<I", data[pos + 4:pos + 8])[0]
        body = data[pos + 8:pos + 8 + size]
        if tag == b"fmt ":
            fmt = struct.unpack("<HHIIHH", body[:16])
            if fmt[0] == 0xFFFE:  # extensible: the real format code opens the sub-format
                fmt = (struct.unpack("<H", body[24:26])[0],) + fmt[1:]
        elif tag == b"data":
            frames = body
        pos += 8 + size + (size & 1)
    code, channels, rate, _, _, bits = fmt
    width = bits // 8
    if code == 3:
        values = struct.unpack(f"<{len(frames) // 4}f", frames)
    else:
        values = [int.from_bytes(frames[i:i + width], "little", signed=True) / float(1 << (bits - 1))
                  for i in range(0, len(frames) - width + 1, width)]
    return list(values[::channels]), rate  # the channels carry the same signal


def rms(xs):
    return math.sqrt(sum(x * x for x in xs) / max(1, len(xs)))


def crossings(xs, rate):
    return sum(1 for a, b in zip(xs, xs[1:]) if (a < 0) != (b < 0)) * rate / max(1, len(xs))


def low_pass(xs, rate, cutoff=200.0):
    k = 1.0 - math.exp(-2.0 * math.pi * cutoff / rate)
    out, y1, y2 = [], 0.0, 0.0
    for x in xs:
        y1 += (x - y1) * k
        y2 += (y1 - y2) * k
        out.append(y2)
    return out


def envelope(xs, rate):
    step = rate // 50
    return [rms(xs[i:i + step]) for i in range(0, len(xs) - step + 1, step)]


reference, rate = samples(sys.argv[1])
reference_envelope = envelope(reference, rate)
for path in sys.argv[1:]:
    xs, rate = samples(path)
    env = envelope(xs, rate)
    n = min(len(env), len(reference_envelope))
    distance = rms([a - b for a, b in zip(env[:n], reference_envelope[:n])]) / max(1e-12, rms(reference_envelope))
    print(f"{path.split('/')[-1]:>16}: level {rms(xs):.4f}, zero crossings {crossings(xs, rate):5.0f}/s, "
          f"below 200 Hz {crossings(low_pass(xs, rate), rate):4.0f}/s, "
          f"envelope off the first by {100 * distance:5.1f} %")
