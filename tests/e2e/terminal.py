#!/usr/bin/env python3
# Copyright (c) 2026 the ZARVO developers
# SPDX-License-Identifier: ISC
"""Colour escapes reach a terminal only, and the banner's box is UTF-8
whatever the locale: zarvo is run on a pseudo-terminal and into a pipe,
with and without NO_COLOR and CLICOLOR_FORCE, on a small system with one
list (so every kind of coloured line is printed: the title, the headings
and a "Sending" line).

Usage: terminal.py ZARVO
"""
import os
import pty
import select
import shutil
import subprocess
import sys
import tempfile
import termios

ESC = b"\x1b["
TOP = "\u2554" + "\u2550" * 36 + "\u2557\n"

# name, where the output goes, environment added, colour expected
CASES = [
    ("terminal", "pty", {}, True),
    ("pipe", "pipe", {}, False),
    ("terminal, NO_COLOR=1", "pty", {"NO_COLOR": "1"}, False),
    ("terminal, NO_COLOR empty", "pty", {"NO_COLOR": ""}, True),
    ("pipe, CLICOLOR_FORCE=1", "pipe", {"CLICOLOR_FORCE": "1"}, True),
    ("pipe, CLICOLOR_FORCE=yes", "pipe", {"CLICOLOR_FORCE": "yes"}, True),
    ("pipe, CLICOLOR_FORCE=0", "pipe", {"CLICOLOR_FORCE": "0"}, False),
    ("terminal, CLICOLOR_FORCE=0", "pty", {"CLICOLOR_FORCE": "0"}, True),
    ("pipe, NO_COLOR wins over CLICOLOR_FORCE", "pipe",
     {"NO_COLOR": "1", "CLICOLOR_FORCE": "1"}, False),
    ("terminal, NO_COLOR wins over CLICOLOR_FORCE", "pty",
     {"NO_COLOR": "1", "CLICOLOR_FORCE": "1"}, False),
]

# The colour escapes of a run with one list, in order.
ESCAPES = [b"\x1b[31m", b"\x1b[0m",  # title
           b"\x1b[34m", b"\x1b[0m",  # heading
           b"\x1b[36m", b"\x1b[37m", b"\x1b[36m", b"\x1b[0m",  # Sending
           b"\x1b[34m", b"\x1b[0m"]  # heading


def make_system(root):
    os.makedirs(os.path.join(root, "MAIL"))
    os.makedirs(os.path.join(root, "OUTBOUND"))
    with open(os.path.join(root, "ZaRvo.Cfg"), "wb") as f:
        f.write(b"HOST 2:280/1\r\nMAIL C:\\MAIL\r\nOUTBOUND C:\\OUTBOUND\r\n")
    with open(os.path.join(root, "OUTBOUND", "00FA0001.CLO"), "wb") as f:
        f.write(b"C:\\FILES\\A.ZIP\r\n")


def run(zarvo, root, where, extra):
    env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "TZ": "UTC",
           "ZARVO_CLOCK": "1766196000", "ZARVO_DRIVE_C": root, "LC_ALL": "C"}
    env.update(extra)
    if where == "pipe":
        p = subprocess.run([zarvo], cwd=root, env=env, stdout=subprocess.PIPE,
                           stdin=subprocess.DEVNULL, check=False)
        return p.returncode, p.stdout
    leader, follower = pty.openpty()
    # The terminal passes bytes as they are: no CR added to line ends.
    attrs = termios.tcgetattr(follower)
    attrs[1] &= ~termios.OPOST
    termios.tcsetattr(follower, termios.TCSANOW, attrs)
    p = subprocess.Popen([zarvo], cwd=root, env=env, stdout=follower,
                         stdin=subprocess.DEVNULL)
    os.close(follower)
    out = b""
    while True:
        ready, _, _ = select.select([leader], [], [], 30)
        if not ready:
            p.kill()
            break
        try:
            chunk = os.read(leader, 4096)
        except OSError:  # the terminal is closed: all read
            break
        if not chunk:
            break
        out += chunk
    os.close(leader)
    return p.wait(), out


def escapes(out):
    found, i = [], out.find(ESC)
    while i >= 0:
        j = out.index(b"m", i)
        found.append(out[i:j + 1])
        i = out.find(ESC, j)
    return found


def main():
    zarvo = os.path.abspath(sys.argv[1])
    problems = []
    for name, where, extra, colour in CASES:
        root = tempfile.mkdtemp(prefix="zarvo-terminal.")
        try:
            make_system(root)
            status, out = run(zarvo, root, where, extra)
        finally:
            shutil.rmtree(root)
        if status != 0:
            problems.append("%s: exit status %d" % (name, status))
        want = ESCAPES if colour else []
        if escapes(out) != want:
            problems.append("%s: escapes %r, expected %r"
                            % (name, escapes(out), want))
        plain = out
        for e in ESCAPES:
            plain = plain.replace(e, b"")
        # LC_ALL=C, and still the box in UTF-8; the rest unchanged.
        text = plain.decode("utf-8", "replace")
        if not text.startswith(TOP):
            problems.append("%s: banner not UTF-8: %r" % (name, out[:40]))
        if "Sending 'C:\\FILES\\A.ZIP' to 2:250/1.0.\n" not in text:
            problems.append("%s: no Sending line: %r" % (name, text))
    for p in problems:
        print("FAIL:", p)
    print("terminal: %d cases, %d problems" % (len(CASES), len(problems)))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
