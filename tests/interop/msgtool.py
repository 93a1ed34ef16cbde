#!/usr/bin/env python3
# Copyright (c) 2026 the ZARVO developers
# SPDX-License-Identifier: ISC
"""Small readers for the interoperability checks.

  msgtool.py dump DIR            one line per stored message in DIR, by number:
                                 name, attribute word, destination and origin
                                 as zone:net/node.point from the header (bytes
                                 176-183 hold the zones and points), subject,
                                 control text
  msgtool.py packet FILE         one line per message packed in the type 2
                                 packet FILE: subject, "\\0", control text up
                                 to its Via line's "^AVia" (the rest of that
                                 line holds the time of packing)
  msgtool.py contains FILE TEXT  status 0 when FILE holds TEXT (Python string
                                 escapes such as \\x01 and \\r are understood)
"""
import os
import re
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "lib"))
import msgdump  # noqa: E402  (the header reader the end-to-end runners use too)


def address(h, end):
    """One end of a message as zone:net/node.point."""
    return f"{h[end + '_zone']}:{h[end + '_net']}/{h[end + '_node']}.{h[end + '_point']}"


def shown(raw):
    """Message text as one line: ^A for 0x01, \\r for CR, \\0 for NUL."""
    return raw.decode("latin-1").replace("\x01", "^A").replace("\r", "\\r").replace("\0", "\\0")


def dump(directory):
    names = [n for n in os.listdir(directory) if re.fullmatch(r"\d+\.msg", n, re.I)]
    for name in sorted(names, key=lambda n: int(n.split(".")[0])):
        with open(os.path.join(directory, name), "rb") as f:
            data = f.read()
        h = msgdump.header(data)
        if h is None:
            print(f"{name} short {len(data)}")
            continue
        text = shown(data[msgdump.HEADER:])
        print(f"{name} attr={h['attr']:04x} to={address(h, 'dest')} "
              f"from={address(h, 'orig')} subj={h['subj'].decode('latin-1')} text={text}")


# A type 2 packet (FTS-0001): a 58-byte header, then each packed message:
# seven 16-bit numbers (the message type 2 first), a 20-byte date, then
# the addressee, sender, subject and text, each ending in a NUL.
PACKET_HEADER = 58
PACKED_NUMBERS = 14
PACKED_DATE = 20


def packet(path):
    with open(path, "rb") as f:
        data = f.read()
    at = PACKET_HEADER
    while data[at:at + 2] == b"\x02\x00":
        at += PACKED_NUMBERS + PACKED_DATE
        fields = []
        for _ in range(4):
            end = data.index(b"\0", at)
            fields.append(data[at:end])
            at = end + 1
        subj, text = fields[2], fields[3]
        via = text.find(b"\x01Via")
        if via >= 0:
            text = text[:via + 4]
        print(shown(subj) + "\\0" + shown(text))


def contains(path, text):
    want = text.encode("latin-1").decode("unicode_escape").encode("latin-1")
    with open(path, "rb") as f:
        return want in f.read()


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "dump":
        dump(sys.argv[2])
        return 0
    if len(sys.argv) == 3 and sys.argv[1] == "packet":
        packet(sys.argv[2])
        return 0
    if len(sys.argv) == 4 and sys.argv[1] == "contains":
        return 0 if contains(sys.argv[2], sys.argv[3]) else 1
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main())
