#!/usr/bin/env python3
# Copyright (c) 2026 the ZARVO developers
# SPDX-License-Identifier: ISC
"""Hostile input, as a table: each case is a small tree, the exit status
it must give and a console line that must say what happened.  After the
run the invariant (ztree.check) must hold: nothing changed that should
not be, no attach lost, no partial message, nothing left behind.

  hostile.py ZARVO
"""

import os
import random
import resource
import re
import subprocess
import sys
import tempfile

sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import ztree  # noqa: E402
from scenario import SETUP, make_msg  # noqa: E402

CFG = SETUP.config_text()
RNG = random.Random(6)
GARBAGE = bytes(RNG.randrange(256) for _ in range(4096))
FF_HEADER = b"\xff" * 190
OWN_FF = make_msg(b"\xff" * 72, (250, 1), attr=0x0010)  # no terminator
PCT_SUBJ = make_msg(b"C:\\%s%n%d%%.ZIP", (250, 1))
CANT = rb"Can't convert 'C:\\OUTBOUND\\00FA0001\.FLO': a file attach can't carry '"
NONE = rb"NO \.\{FCDH\}LO files to process\.\n"
SENT = rb"Sending '%s' to 2:250/1\.0\.\n"


def lst(body, name="00FA0001.FLO"):
    return {"OUTBOUND/" + name: body}


def path_of(n):
    """A path of exactly n characters."""
    return b"C:\\" + b"A" * (n - 3)


CASES = [
    # name, files (bytes, "DIR" or "FIFO"; a None config drops it),
    # status, console pattern
    ("garbage list", lst(GARBAGE), 4, CANT),
    ("NUL inside a path", lst(b"C:\\A\0B.ZIP\n"), 4, CANT),
    ("NUL-only lines skipped", lst(b"\0\n\0\0\nC:\\OK.ZIP\n"), 4, CANT),
    ("CR, LF and 0x1A only", lst(b"\r\n\r\r\n\x1aC:\\AFTER.EOF\n"), 0,
     rb"Killing duplicate"),
    ("empty list", lst(b""), 0, rb"Killing duplicate"),
    ("garbage configuration", {"ZaRvo.Cfg": GARBAGE}, 2,
     rb"No HOST line in configuration file, 'C:\\ZaRvo\.Cfg'\n"),
    ("NUL lines in configuration",
     {"ZaRvo.Cfg": b"\0\0\0\n" + CFG + b"\0\r\n"}, 0, NONE),
    ("configuration line of 10,000 chars",
     {"ZaRvo.Cfg": CFG + b"MAIL C:\\" + b"M" * 10000 + b"\r\n"}, 2,
     rb"MAIL path too long in configuration file: 'C:\\MMMM"),
    ("configuration is a directory", {"ZaRvo.Cfg": "DIR"}, 2,
     rb"Couldn't open configuration file, 'C:\\ZaRvo\.Cfg' \(Is a directory\)!\n"),
    ("path of 71 chars", lst(path_of(71) + b"\n"), 0,
     SENT % re.escape(path_of(71))),
    ("path of 72 chars", lst(path_of(72) + b"\n"), 4, CANT),
    ("line of 255 chars", lst(path_of(254) + b"\n"), 4, CANT),
    ("line of 256 chars", lst(path_of(255) + b"\n"), 4, CANT),
    ("line of 256 chars, no line end", lst(path_of(256)), 4, CANT),
    ("line of 10,000 chars", lst(path_of(10000) + b"\nC:\\OK.ZIP\n"), 4, CANT),
    ("list that is a directory", {"OUTBOUND/00FA0001.FLO": "DIR"}, 0, NONE),
    ("list that is a FIFO", {"OUTBOUND/00FA0001.FLO": "FIFO"}, 0, NONE),
    ("messages under 190 bytes",
     dict({"MAIL/2.msg": b"", "MAIL/3.msg": b"x" * 100,
           "MAIL/4.msg": make_msg(b"C:\\A.ZIP", (250, 1))[:189]},
          **lst(b"C:\\A.ZIP\n")), 0, SENT % rb"C:\\A\.ZIP"),
    ("headers full of 0xFF",
     {"MAIL/2.msg": FF_HEADER, "MAIL/3.msg": FF_HEADER + b"\xff" * 64}, 0,
     rb"Killing duplicate"),
    ("subject without terminator, twice",
     {"MAIL/2.msg": OWN_FF, "MAIL/3.msg": OWN_FF}, 0,
     rb"Removing '3\.msg' for '\xff{72}'\.\n"),
    ("subjects with %",
     dict({"MAIL/2.msg": PCT_SUBJ}, **lst(b"C:\\%s%n%d%%.ZIP\n")), 0,
     rb"Sending 'C:\\%s%n%d%%\.ZIP' to 2:250/1\.0\.\n(.|\n)*"
     rb"Removing '3\.msg' for 'C:\\%s%n%d%%\.ZIP'\.\n"),
    ("list of an 8.3 name", lst(b"C:\\A.ZIP\n", "00fa0001.clo"), 0,
     SENT % rb"C:\\A\.ZIP"),
    ("list of a 200-char name, no list name",
     lst(b"C:\\A.ZIP\n", "00FA0001" + "L" * 188 + ".CLO"), 4,
     rb"'C:\\OUTBOUND\\00FA0001L+\.CLO' is no list name of the outbound: "
     rb"left as it is\.\n"),
    ("33,000 sent lines, each before a blank line",
     lst(b"C:\\A.ZIP\n" + b"~C:\\SENT.ZIP\n\n" * 33000 + b"C:\\B.ZIP\n"), 3,
     rb"'C:\\OUTBOUND\\00FA0001\.FLO' keeps more lines apart than one "
     rb"rewrite holds: the rest stays for the next run\.\n"
     rb"Sending 'C:\\A\.ZIP' to 2:250/1\.0\.\n\nKilling duplicate"),
    ("message of a 200-char name",
     dict({"MAIL/" + "0" * 195 + "2.msg": make_msg(b"C:\\A.ZIP", (250, 1))},
          **lst(b"C:\\A.ZIP\n")), 0, rb"Removing '3\.msg' for 'C:\\A\.ZIP'"),
    ("message number past 32767",
     dict({"MAIL/99999999999.msg": b"x" * 10}, **lst(b"C:\\A.ZIP\n")), 2,
     rb"No message number left in 'C:\\MAIL\\' \(32767 is the highest\)!\n"),
    ("mail directory that is a file",
     dict({"MAIL": b"not a directory\n"}, **lst(b"C:\\A.ZIP\n")), 2,
     rb"Couldn't find MAIL directory 'C:\\MAIL\\' of configuration file, "
     rb"'C:\\ZaRvo\.Cfg' \(Not a directory\)!\n"),
    ("outbound directory that is a file", {"OUTBOUND": b"a file\n"}, 2,
     rb"Couldn't find OUTBOUND directory 'C:\\OUTBOUND\\' of configuration "
     rb"file, 'C:\\ZaRvo\.Cfg' \(Not a directory\)!\n"),
]


def build(root, files):
    os.makedirs(os.path.join(root, SETUP.outbound))
    os.makedirs(os.path.join(root, SETUP.mail))
    with open(os.path.join(root, "ZaRvo.Cfg"), "wb") as f:
        f.write(CFG)
    for rel, data in files.items():
        full = os.path.join(root, rel)
        if os.path.isdir(full) and not isinstance(data, str):
            os.rmdir(full)
        elif os.path.isfile(full):
            os.unlink(full)
        if data == "DIR":
            os.makedirs(full)
        elif data == "FIFO":
            os.mkfifo(full)
        else:
            with open(full, "wb") as f:
                f.write(data)


def run_case(zarvo, scratch, case):
    name, files, status, pattern = case
    orig = os.path.join(scratch, "orig")
    work = os.path.join(scratch, "work")
    ztree.remove_tree(orig)
    build(orig, files)
    ztree.copy_tree(orig, work)
    try:
        got, out = ztree.run_zarvo(zarvo, work, timeout=20)
    except subprocess.TimeoutExpired:
        return ["%s: the run did not end" % name]
    problems = []
    if got != status:
        problems.append("exit status %d, expected %d" % (got, status))
    if not re.search(pattern, out):
        problems.append("console lacks %r; got %r" % (pattern, out[-400:]))
    problems += ztree.check(ztree.snapshot(orig), ztree.snapshot(work), [out],
                            SETUP, True)
    return ["%s: %s" % (name, p) for p in problems]


def huge_list_case(zarvo, scratch):
    """A list of 5 million lines, under a 300 MB limit of address space,
    into a mail directory with room for 7 messages: memory does not grow
    with the list (it stops at what can be numbered), the 7 are written,
    the rest stays in the list, and the run says why it stopped."""
    name = "5 million lines in 300 MB"
    if b"__asan_init" in open(zarvo, "rb").read():
        print("%s: skipped, the sanitizers need more address space" % name)
        return []
    orig = os.path.join(scratch, "orig")
    work = os.path.join(scratch, "work")
    ztree.remove_tree(orig)
    body = b"".join(b"C:\\F%07d.ZIP\r\n" % i for i in range(5000000))
    build(orig, dict({"MAIL/32760.msg": make_msg(b"Hello", (281, 1),
                                                 orig=(281, 1))},
                     **lst(body)))
    ztree.copy_tree(orig, work)

    def limit():
        resource.setrlimit(resource.RLIMIT_AS, (300 << 20, 300 << 20))

    got, out = ztree.run_zarvo(zarvo, work, timeout=120, preexec=limit)
    problems = []
    if got != 2:
        problems.append("exit status %d, expected 2 (%r)" % (got, out[-300:]))
    if b"No message number left in 'C:\\MAIL\\'" not in out:
        problems.append("console lacks the reason: %r" % out[-300:])
    msgs = sorted(os.listdir(os.path.join(work, SETUP.mail)))
    if len(msgs) != 8:
        problems.append("%d messages, expected 8" % len(msgs))
    problems += ztree.check(ztree.snapshot(orig), ztree.snapshot(work), [out],
                            SETUP, True)
    return ["%s: %s" % (name, p) for p in problems]


def main(argv):
    zarvo = os.path.abspath(argv[1])
    scratch = tempfile.mkdtemp(prefix="zarvo-hostile-")
    problems = []
    try:
        for case in CASES:
            problems += run_case(zarvo, scratch, case)
        problems += huge_list_case(zarvo, scratch)
    finally:
        ztree.remove_tree(scratch)
    for p in problems:
        print(p)
    print("hostile_input: %d cases, %d problems" % (len(CASES), len(problems)))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
