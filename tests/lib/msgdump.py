#!/usr/bin/env python3
# Copyright (c) 2026 the ZARVO developers
# SPDX-License-Identifier: ISC
"""Reads stored messages (N.MSG: a 190-byte header, then the text) for
the test suites, and shows one as text.

  msgdump.py FILE...
      prints the dump of each message
  msgdump.py --tree DIR [KEEP] [--fold-case]
      replaces each stored message in DIR (a regular file named *.msg,
      in any letter case) by its dump, NAME.txt, except where the tree
      KEEP holds a file of the same path (with --fold-case, the same
      but for letter case): the end-to-end runners compare trees so

The dump has one line per header field, in the order of the header
(orig and dest each as zone:net/node.point), then one line per line of the message
text (each ending in its carriage return).  Text is shown between double quotes, a byte for a character:
printable ASCII as itself, any other byte and "<" itself as <xx> (two
hex digits), so "<01>TOPT 5<0d>" is a control line.  A text field shows
its bytes up to the last non-zero one (the rest of the field is zero);
numbers are decimal, the attribute word in hex with the names of its
bits.  Nothing of the file is left out: two files with the same dump
have the same bytes.  A file shorter than a header shows its size and
its bytes.
"""
import os
import struct
import sys

HEADER = 190

# (name, offset, size) of the header's text fields.
TEXT_FIELDS = (("from", 0, 36), ("to", 36, 36), ("subj", 72, 72),
               ("date", 144, 20))

# The numbers after the text fields, little-endian unsigned 16-bit; bytes
# 176-183 are the zones and points of both ends (FTS-0001 revision 13).
NUMBERS = struct.Struct("<13H")
NUMBER_FIELDS = ("times", "dest_node", "orig_node", "cost", "orig_net",
                 "dest_net", "dest_zone", "orig_zone", "dest_point",
                 "orig_point", "reply", "attr", "up")

# Attribute bits, with the names FTS-0001 gives them.
ATTR_BITS = ((0x0001, "Private"), (0x0002, "Crash"), (0x0004, "Recd"),
             (0x0008, "Sent"), (0x0010, "FileAttached"),
             (0x0020, "InTransit"), (0x0040, "Orphan"),
             (0x0080, "KillSent"), (0x0100, "Local"),
             (0x0200, "HoldForPickup"), (0x0400, "0x0400"),
             (0x0800, "FileRequest"), (0x1000, "ReturnReceiptRequest"),
             (0x2000, "IsReturnReceipt"), (0x4000, "AuditRequest"),
             (0x8000, "FileUpdateReq"))


def header(data):
    """The header's fields by name: text fields as bytes up to their first
    zero byte, numbers as ints.  None when data is shorter than a header."""
    if len(data) < HEADER:
        return None
    fields = {}
    for name, at, size in TEXT_FIELDS:
        fields[name] = data[at:at + size].split(b"\0", 1)[0]
    fields.update(zip(NUMBER_FIELDS, NUMBERS.unpack_from(data, 164)))
    return fields


def quote(raw):
    """Bytes as a quoted text that gives back exactly those bytes."""
    shown = "".join(chr(b) if 0x20 <= b < 0x7f and b != 0x3c else
                    "<%02x>" % b for b in raw)
    return '"' + shown + '"'


def text_lines(text):
    """The message text cut after each carriage return."""
    lines, at = [], 0
    while at < len(text):
        end = text.find(b"\r", at)
        end = len(text) if end < 0 else end + 1
        lines.append(text[at:end])
        at = end
    return lines


def attr_names(attr):
    return " ".join(name for bit, name in ATTR_BITS if attr & bit)


def dump(data):
    """The dump of one message file's bytes, as lines of text."""
    if len(data) < HEADER:
        return ["short %d bytes, less than the %d-byte header" %
                (len(data), HEADER), "bytes " + quote(data)]
    out = []
    for name, at, size in TEXT_FIELDS:
        out.append("%-12s %s" % (name, quote(data[at:at + size].rstrip(b"\0"))))
    f = dict(zip(NUMBER_FIELDS, NUMBERS.unpack_from(data, 164)))
    out.append("%-12s %d" % ("times", f["times"]))
    for end in ("orig", "dest"):
        out.append("%-12s %d:%d/%d.%d" % (end, f[end + "_zone"], f[end + "_net"],
                                          f[end + "_node"], f[end + "_point"]))
    out.append("%-12s %d" % ("cost", f["cost"]))
    out.append("%-12s %d" % ("reply", f["reply"]))
    out.append(("%-12s 0x%04x  %s" % ("attr", f["attr"],
                                      attr_names(f["attr"]))).rstrip())
    out.append("%-12s %d" % ("up", f["up"]))
    for line in text_lines(data[HEADER:]):
        out.append("%-12s %s" % ("text", quote(line)))
    return out


def dump_file(path):
    with open(path, "rb") as f:
        return "".join(line + "\n" for line in dump(f.read()))


def files_in(root, fold_case):
    """Relative paths of the regular files under root."""
    found = set()
    for dirpath, _dirnames, filenames in os.walk(root):
        for name in filenames:
            path = os.path.join(dirpath, name)
            if os.path.isfile(path) and not os.path.islink(path):
                rel = os.path.relpath(path, root)
                found.add(rel.lower() if fold_case else rel)
    return found


def tree_as_text(root, keep, fold_case):
    """Replaces the messages under root by their dumps, but those in keep."""
    kept = files_in(keep, fold_case) if keep else set()
    for rel in sorted(files_in(root, False)):
        if not rel.lower().endswith(".msg"):
            continue
        if (rel.lower() if fold_case else rel) in kept:
            continue
        path = os.path.join(root, rel)
        text = dump_file(path)
        with open(path + ".txt", "w", newline="\n") as f:
            f.write(text)
        os.remove(path)


def main(argv):
    if len(argv) >= 3 and argv[1] == "--tree":
        rest = [a for a in argv[2:] if a != "--fold-case"]
        if len(rest) in (1, 2):
            tree_as_text(rest[0], rest[1] if len(rest) == 2 else None,
                         "--fold-case" in argv)
            return 0
    if len(argv) < 2 or argv[1].startswith("--"):
        print(__doc__, file=sys.stderr)
        return 2
    for i, path in enumerate(argv[1:]):
        if len(argv) > 2:
            print(("\n" if i else "") + "== " + path)
        sys.stdout.write(dump_file(path))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
