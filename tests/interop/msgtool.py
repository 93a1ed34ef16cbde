#!/usr/bin/env python3
"""Small readers for the interoperability checks.

  msgtool.py dump DIR            one line per stored message in DIR, by number:
                                 name, attribute word, destination net/node,
                                 origin net/node, subject, control text
  msgtool.py contains FILE TEXT  status 0 when FILE holds TEXT (Python string
                                 escapes such as \\x01 and \\r are understood)
"""
import os
import re
import struct
import sys


def field(raw):
    return raw.split(b"\0", 1)[0].decode("latin-1")


def dump(directory):
    names = [n for n in os.listdir(directory) if re.fullmatch(r"\d+\.msg", n, re.I)]
    for name in sorted(names, key=lambda n: int(n.split(".")[0])):
        with open(os.path.join(directory, name), "rb") as f:
            data = f.read()
        if len(data) < 190:
            print(f"{name} short {len(data)}")
            continue
        dest_node, orig_node, _cost, orig_net, dest_net = struct.unpack_from("<5H", data, 166)
        attr = struct.unpack_from("<H", data, 186)[0]
        text = data[190:].decode("latin-1").replace("\x01", "^A").replace("\r", "\\r").replace("\0", "\\0")
        print(f"{name} attr={attr:04x} to={dest_net}/{dest_node} from={orig_net}/{orig_node} "
              f"subj={field(data[72:144])} text={text}")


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
