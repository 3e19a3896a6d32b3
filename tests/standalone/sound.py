#!/usr/bin/env python3
"""Reads and changes the parameters of a saved sound, for the standalone tests.

  sound.py FILE get ID            prints the value of parameter ID
  sound.py FILE set ID=VALUE...   sets those parameters

FILE is either the settings file (~/.config/Ondrel.settings, the sound in its "filterState" in
JUCE's own base-64 form) or a session's state file (the sound's bytes as they are). The sound is
JUCE's binary XML: a magic number, the text's length, the text and a zero byte.
"""
import re
import struct
import sys

TABLE = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+"
SETTING = r'name="filterState" val="(\d+)\.([^"]*)"'


def read(path):
    data = open(path, "rb").read()
    encoded = re.search(SETTING, data.decode(errors="replace"))
    if encoded is None:
        block = data
    else:
        size, chars = int(encoded.group(1)), encoded.group(2)
        number = sum(TABLE.index(c) << (6 * i) for i, c in enumerate(chars))
        block = number.to_bytes(size + 1, "little")[:size]
    return block[8:8 + struct.unpack("<I", block[4:8])[0]].decode()


def write(path, text):
    block = struct.pack("<II", 0x21324356, len(text)) + text.encode() + b"\0"
    data = open(path, "rb").read().decode(errors="replace")
    encoded = re.search(SETTING, data)
    if encoded is None:
        open(path, "wb").write(block)
        return
    number = int.from_bytes(block, "little")
    chars = "".join(TABLE[(number >> (6 * i)) & 63] for i in range((len(block) * 8 + 5) // 6))
    open(path, "w").write(data.replace(encoded.group(0), 'name="filterState" val="%d.%s"' % (len(block), chars)))


def main():
    path, action = sys.argv[1], sys.argv[2]
    text = read(path)
    if action == "get":
        print(re.search(r'<PARAM id="%s" value="([^"]*)"' % sys.argv[3], text).group(1))
        return
    for assignment in sys.argv[3:]:
        name, value = assignment.split("=")
        text, count = re.subn(r'<PARAM id="%s" value="[^"]*"' % name, '<PARAM id="%s" value="%s"' % (name, value), text)
        if count != 1:
            sys.exit("no parameter " + name)
    write(path, text)


if __name__ == "__main__":
    main()
