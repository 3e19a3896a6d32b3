#!/usr/bin/env python3
"""Prints what an Ardour session file holds for Ondrel: the host's preset and parameter record,
and the program and values inside Ondrel's own saved state (the base64 "chunk")."""
import base64
import re
import sys
import xml.etree.ElementTree as ET

WATCH = ("octave", "cutoff", "resonance")

for path in sys.argv[1:]:
    root = ET.parse(path).getroot()
    for vst3 in root.iter("vst3"):
        ports = [float(p.get("value")) for p in vst3.findall("Port")]
        print(f"{path}: host preset {vst3.get('last-preset-label')!r}, "
              f"host's Octave/Cutoff/Resonance {ports[1]:.4f} {ports[3]:.4f} {ports[4]:.4f}")
        chunk = base64.b64decode(vst3.find("chunk").text)
        # Ardour wraps the component state; inside it, JUCE's binary XML is a marker, a length
        # and the XML text.
        start = chunk.index(b"VC2!")
        length = int.from_bytes(chunk[start + 4:start + 8], "little")
        state = ET.fromstring(chunk[start + 8:start + 8 + length].rstrip(b"\0"))
        values = {p.get("id"): p.get("value") for p in state.iter("PARAM")}
        print(f"{path}: Ondrel state program {state.get('program')}, "
              + ", ".join(f"{k} {values[k]}" for k in WATCH))
