#!/usr/bin/env python3
# Copyright (c) 2026 the ZARVO developers
# SPDX-License-Identifier: ISC
"""Compares a Windows run of an end-to-end case with its expectations.

  compare.py stdout [--after-banner] EXPECTED ACTUAL
                                      standard output; with --after-banner,
                                      EXPECTED is what follows the banner
  compare.py tree WANT GOT            the resulting tree
  compare.py clash DIR                names in DIR that differ only in case

The expectations are written on POSIX, where ZARVO creates lower-case
names ("2.msg", "00fa0001.bsy") and lines end in a line feed.  Windows
creates the names unchanged ("2.MSG", "00FA0001.BSY") and its C library
writes text lines with carriage return and line feed.  So standard
output must equal the expected bytes with every line feed preceded by a
carriage return, where a message or flag name may differ in letter case
only; and file names in the tree are compared ignoring case, contents
byte for byte (run_case.sh has replaced the stored messages on both sides
by their dumps first), except a log (*.log), which is text ZARVO wrote
as standard output is.  Exit status 0 when they agree.
"""
import difflib
import os
import re
import sys

HOST_NAME = re.compile(rb"[0-9]+\.msg|[0-9A-Za-z_$~!#%&@^()-]+\.bsy",
                       re.IGNORECASE)


def stdout_pattern(expected):
    """A regular expression for the output Windows gives."""
    expected = expected.replace(b"\n", b"\r\n")
    parts, at = [], 0
    for m in HOST_NAME.finditer(expected):
        parts.append(re.escape(expected[at:m.start()]))
        parts.append(b"(?i:" + re.escape(m.group()) + b")")
        at = m.end()
    parts.append(re.escape(expected[at:]))
    return re.compile(b"".join(parts), re.DOTALL)


# Every run's output starts with the banner: its box (5 lines), the
# credit line and an empty line.
BANNER_LINES = 7


def after_banner(got):
    """The output after the banner; None when it does not start with one."""
    lines = got.split(b"\n")
    if len(lines) <= BANNER_LINES or lines[BANNER_LINES - 1] != b"\r":
        return None
    return b"\n".join(lines[BANNER_LINES:])


def compare_stdout(want_file, got_file, banner_dropped):
    want = b""
    if want_file:
        with open(want_file, "rb") as f:
            want = f.read()
    with open(got_file, "rb") as f:
        got = f.read()
    if banner_dropped:
        rest = after_banner(got)
        if rest is None:
            print("the output does not start with the %d-line banner: %r" %
                  (BANNER_LINES, got[:400]))
            return 1
        got = rest
    if stdout_pattern(want).fullmatch(got):
        return 0
    want = want.replace(b"\n", b"\r\n")
    lines_w, lines_g = want.split(b"\n"), got.split(b"\n")
    for i in range(max(len(lines_w), len(lines_g))):
        w = lines_w[i] if i < len(lines_w) else b"<none>"
        g = lines_g[i] if i < len(lines_g) else b"<none>"
        if w.lower() != g.lower():
            print("line %d: expected %r" % (i + 1, w))
            print("line %d: actual   %r" % (i + 1, g))
            break
    else:
        print("only letter case differs outside message and flag names")
    return 1


def entries(root):
    """Relative paths folded to lower case: (kind, contents, real path);
    a symbolic link's contents are its target."""
    found = {}
    for dirpath, dirnames, filenames in os.walk(root):
        for name in dirnames + filenames:
            path = os.path.join(dirpath, name)
            rel = os.path.relpath(path, root)
            key = rel.lower()
            if os.path.islink(path):  # made by a setup: its target
                item = ("link", os.readlink(path).encode(), rel)
            elif os.path.isdir(path):
                item = ("directory", None, rel)
            else:
                with open(path, "rb") as f:
                    item = ("file", f.read(), rel)
            if key in found:
                item = ("clash", None, found[key][2] + " and " + rel)
            found[key] = item
    return found


def compare_tree(want_root, got_root):
    want, got = entries(want_root), entries(got_root)
    bad = 0
    for key in sorted(set(want) | set(got)):
        if key not in got:
            print("missing: %s" % want[key][2])
        elif key not in want:
            print("unexpected: %s" % got[key][2])
        elif "clash" in (want[key][0], got[key][0]):
            print("names differ only in case: %s" %
                  (want[key][2] if want[key][0] == "clash" else got[key][2]))
        elif want[key][0] != got[key][0]:
            print("%s: a %s, expected a %s" %
                  (got[key][2], got[key][0], want[key][0]))
        elif key.endswith(".log") and \
                stdout_pattern(want[key][1]).fullmatch(got[key][1]):
            continue
        elif want[key][1] != got[key][1]:
            print("%s: contents differ" % got[key][2])
            if key.endswith((".txt", ".log")):  # text: show the lines
                sys.stdout.writelines(difflib.unified_diff(
                    want[key][1].decode("latin-1").splitlines(True),
                    got[key][1].decode("latin-1").splitlines(True),
                    "expected", "actual", n=1))
        else:
            continue
        bad = 1
    return bad


def name_clash(root):
    for key, item in sorted(entries(root).items()):
        if item[0] == "clash":
            print(item[2])
            return 1
    return 0


def main(argv):
    if len(argv) == 5 and argv[1] == "stdout" and argv[2] == "--after-banner":
        return compare_stdout(argv[3], argv[4], True)
    if len(argv) == 4 and argv[1] == "stdout":
        return compare_stdout(argv[2], argv[3], False)
    if len(argv) == 4 and argv[1] == "tree":
        return compare_tree(argv[2], argv[3])
    if len(argv) == 3 and argv[1] == "clash":
        return name_clash(argv[2])
    print(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
