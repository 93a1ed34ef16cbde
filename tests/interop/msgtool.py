#!/usr/bin/env python3
# Copyright (c) 2026 the ZARVO developers
# SPDX-License-Identifier: ISC
"""Small readers for the interoperability checks.

  msgtool.py dump DIR            one line per stored message in DIR, by number:
                                 name, attribute word, destination net/node,
                                 origin net/node, subject, control text
  msgtool.py contains FILE TEXT  status 0 when FILE holds TEXT (Python string
                                 escapes such as \\x01 and \\r are understood)
"""
import os
import re
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "lib"))
import msgdump  # noqa: E402  (the header reader the end-to-end runners use too)


def dump(directory):
    names = [n for n in os.listdir(directory) if re.fullmatch(r"\d+\.msg", n, re.I)]
    for name in sorted(names, key=lambda n: int(n.split(".")[0])):
        with open(os.path.join(directory, name), "rb") as f:
            data = f.read()
        h = msgdump.header(data)
        if h is None:
            print(f"{name} short {len(data)}")
            continue
        text = data[msgdump.HEADER:].decode("latin-1").replace("\x01", "^A").replace("\r", "\\r").replace("\0", "\\0")
        print(f"{name} attr={h['attr']:04x} to={h['dest_net']}/{h['dest_node']} "
              f"from={h['orig_net']}/{h['orig_node']} subj={h['subj'].decode('latin-1')} text={text}")


def contains(path, text):
    want = text.encode("latin-1").decode("unicode_escape").encode("latin-1")
    with open(path, "rb") as f:
        return want in f.read()


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "dump":
        dump(sys.argv[2])
        return 0
    if len(sys.argv) == 4 and sys.argv[1] == "contains":
        return 0 if contains(sys.argv[2], sys.argv[3]) else 1
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main())
