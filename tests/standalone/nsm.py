#!/usr/bin/env python3
"""A session manager of the NSM protocol, as small as the standalone tests need.

nsm.py LOG: listens for OSC over UDP on 127.0.0.1 and prints its URL (osc.udp://127.0.0.1:PORT/) as
the first line on stdout. Every message a client sends is appended to LOG as one line: the address,
then the arguments, separated by spaces. Commands come one a line on stdin and go to the client that
announced itself:
  open PATH       /nsm/client/open PATH "Ondrel" ondrel_test
  save            /nsm/client/save
  show, hide      /nsm/client/show_optional_gui, /nsm/client/hide_optional_gui
An announce is answered with /reply as a manager does.
"""
import select
import socket
import struct
import sys


def pad(data):
    return data + b"\0" * (4 - len(data) % 4)


def encode(address, *arguments):
    types = "," + "".join("i" if isinstance(a, int) else "s" for a in arguments)
    packet = pad(address.encode()) + pad(types.encode())
    for a in arguments:
        packet += struct.pack(">i", a) if isinstance(a, int) else pad(a.encode())
    return packet


def decode(packet):
    def string(at):
        end = packet.index(b"\0", at)
        return packet[at:end].decode(), (end // 4 + 1) * 4

    address, at = string(0)
    types, at = string(at)
    arguments = []
    for t in types[1:]:
        if t == "s":
            value, at = string(at)
        elif t == "i":
            value, at = struct.unpack(">i", packet[at:at + 4])[0], at + 4
        elif t == "f":
            value, at = struct.unpack(">f", packet[at:at + 4])[0], at + 4
        else:
            raise ValueError("type " + t)
        arguments.append(value)
    return address, arguments


def main():
    log = open(sys.argv[1], "a", buffering=1)
    server = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    server.bind(("127.0.0.1", 0))
    print("osc.udp://127.0.0.1:%d/" % server.getsockname()[1], flush=True)
    client = None
    commands = {
        "save": ("/nsm/client/save",),
        "show": ("/nsm/client/show_optional_gui",),
        "hide": ("/nsm/client/hide_optional_gui",),
    }
    while True:
        ready, _, _ = select.select([server, sys.stdin], [], [])
        if server in ready:
            packet, sender = server.recvfrom(65536)
            address, arguments = decode(packet)
            log.write(" ".join([address] + [str(a) for a in arguments]) + "\n")
            if address == "/nsm/server/announce":
                client = sender
                server.sendto(encode("/reply", address, "Welcome.", "test manager", ":server-control:"), client)
        if sys.stdin in ready:
            line = sys.stdin.readline()
            if not line:
                return
            words = line.split(maxsplit=1)
            if client is None or not words:
                continue
            if words[0] == "open":
                server.sendto(encode("/nsm/client/open", words[1].strip(), "Ondrel", "ondrel_test"), client)
            elif words[0] in commands:
                server.sendto(encode(*commands[words[0]]), client)


if __name__ == "__main__":
    main()
