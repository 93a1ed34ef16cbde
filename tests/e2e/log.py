#!/usr/bin/env python3
# Copyright (c) 2026 the ZARVO developers
# SPDX-License-Identifier: ISC
"""The LOG file: every console line of a run but the banner, without
colour and empty lines, in binkd's format between a BEGIN and an END
line, each marked with its class as binkd marks them ("!" a fatal stop,
"?" something left undone, "+" the end of a run whose status is not 0,
"-" the rest, a blank for BEGIN and a successful END); appended to,
created when missing; a log that cannot be opened or written is
reported once on the console, changes nothing else, and makes the
status at least 1.

Each case runs zarvo on a small system (one crash list with a file named
twice, so a duplicate is removed, and one list whose node is busy) and
compares the log line for line, the process id being the one that ran.

Usage: log.py ZARVO
"""
import os
import shutil
import subprocess
import sys
import tempfile

CLOCK = "1766196000"  # 20 Dec 02:00:00 UTC
STAMP = "20 Dec 02:00:00"

RUN = [
    ("-", "Processing file attach files..."),
    ("?", "Node busy, '@ROOT@/OUTB/00fa0002.clo' left for the next run."),
    ("-", "Sending 'C:\\FILES\\A.ZIP' to 2:250/1.0."),
    ("-", "Sending 'c:\\files\\a.zip' to 2:250/1.0."),
    ("-", "Killing duplicate file attaches..."),
    ("-", "Removing '3.msg' for 'c:\\files\\a.zip'."),
]


def run_lines(busy):
    """RUN, or with the second list converted where it is not busy."""
    if busy:
        return RUN
    lines = [e for e in RUN if "busy" not in e[1]]
    return lines[:3] + [("-", "Sending 'C:\\FILES\\B.ZIP' to 2:250/2.0.")] + \
        lines[3:]


def begin(cfg):
    return (" ", "BEGIN, ZARVO v1.00, configuration file '%s'" % cfg)


def end(status):
    """The END line: a notice ("+") when the status is not 0."""
    return (" " if status == 0 else "+", "END, exit status %d" % status)


def make_system(root, log, host="2:280/1", busy=True):
    os.makedirs(os.path.join(root, "MAIL"))
    os.makedirs(os.path.join(root, "OUTB"))
    cfg = os.path.join(root, "zarvo.cfg")
    with open(cfg, "w") as f:
        f.write("HOST %s\nMAIL %s/MAIL\nOUTBOUND %s/OUTB\n" % (host, root, root))
        if log is not None:
            f.write("LOG %s\n" % log.replace("@ROOT@", root))
    with open(os.path.join(root, "OUTB", "00fa0001.clo"), "wb") as f:
        f.write(b"C:\\FILES\\A.ZIP\r\nc:\\files\\a.zip\r\n")
    with open(os.path.join(root, "OUTB", "00fa0002.clo"), "wb") as f:
        f.write(b"C:\\FILES\\B.ZIP\r\n")
    if busy:
        with open(os.path.join(root, "OUTB", "00fa0002.bsy"), "w") as f:
            f.write("1 another mailer\n")
    return cfg


def run(zarvo, root, cfg):
    env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "TZ": "UTC",
           "LC_ALL": "C", "ZARVO_CLOCK": CLOCK, "ZARVO_DRIVE_C": root}
    p = subprocess.Popen([zarvo, cfg], cwd=root, env=env,
                         stdout=subprocess.PIPE, stdin=subprocess.DEVNULL)
    out = p.communicate()[0].decode("utf-8", "replace")
    return p.pid, p.returncode, out


def lines(pid, entries, root):
    """The log text of one run: an empty line, then the entries."""
    text = "\n"
    for mark, line in entries:
        text += "%s %s [%d] %s\n" % (mark, STAMP, pid,
                                     line.replace("@ROOT@", root))
    return text


def read(path):
    with open(path, encoding="utf-8", errors="replace") as f:
        return f.read()


def check_log_kept(zarvo, problems):
    """A whole run, then a second one appended to it."""
    root = tempfile.mkdtemp(prefix="zarvo-log.")
    try:
        log = os.path.join(root, "fido.log")
        with open(log, "w") as f:
            f.write("+ 19 Dec 23:59:59 [1] binkd's line\n")
        cfg = make_system(root, log)
        pid, status, _ = run(zarvo, root, cfg)
        want = ("+ 19 Dec 23:59:59 [1] binkd's line\n" +
                lines(pid, [begin(cfg)] + RUN + [end(3)], root))
        if status != 3:
            problems.append("full run: status %d, expected 3" % status)
        if read(log) != want:
            problems.append("full run: log\n%s\nexpected\n%s" % (read(log), want))
        os.remove(os.path.join(root, "OUTB", "00fa0002.bsy"))
        pid2, status, _ = run(zarvo, root, cfg)
        want += lines(pid2, [
            begin(cfg), ("-", "Processing file attach files..."),
            ("-", "Sending 'C:\\FILES\\B.ZIP' to 2:250/2.0."),
            ("-", "Killing duplicate file attaches..."), end(0)], root)
        if status != 0 or read(log) != want:
            problems.append("second run: status %d, log\n%s\nexpected\n%s"
                            % (status, read(log), want))
    finally:
        shutil.rmtree(root)


# name, LOG value (@ROOT@ the system), HOST, busy list, status, log lines
# after BEGIN (None: no log file), console line expected once (or None)
CASES = [
    ("DOS path on a mapped drive, created", "C:\\ZARVO.LOG", "2:280/1",
     False, 0, "ZARVO.LOG", None),
    ("fatal stop", "@ROOT@/z.log", "fidonet", True, 2, "z.log", None),
    ("log in a missing directory", "@ROOT@/nodir/z.log", "2:280/1", False,
     1, None,
     "Couldn't open log '@ROOT@/nodir/z.log' (No such file or directory)!"),
    ("log in a missing directory, a list left", "@ROOT@/nodir/z.log",
     "2:280/1", True, 3, None,
     "Couldn't open log '@ROOT@/nodir/z.log' (No such file or directory)!"),
    ("log that is a directory", "@ROOT@/MAIL", "2:280/1", False, 1, None,
     "Couldn't open log '@ROOT@/MAIL' (Is a directory)!"),
    ("log on a full disk", "/dev/full", "2:280/1", False, 1, None,
     "Couldn't write log '/dev/full' (No space left on device)!"),
]


def check_case(zarvo, case, problems):
    name, log, host, busy, want_status, log_file, console = case
    root = tempfile.mkdtemp(prefix="zarvo-log.")
    try:
        cfg = make_system(root, log, host, busy)
        pid, status, out = run(zarvo, root, cfg)
        if status != want_status:
            problems.append("%s: status %d, expected %d" % (name, status,
                                                            want_status))
        if console is not None:
            line = console.replace("@ROOT@", root) + "\n"
            if out.count(line) != 1:
                problems.append("%s: console lacks %r once:\n%s"
                                % (name, line, out))
        # The run does what it does without a log: the messages are there.
        msgs = sorted(os.listdir(os.path.join(root, "MAIL")))
        want_msgs = ([] if want_status == 2 else ["2.msg"] if busy
                     else ["2.msg", "4.msg"])
        if msgs != want_msgs:
            problems.append("%s: messages %s, expected %s"
                            % (name, msgs, want_msgs))
        if log_file is None:
            return
        text = read(os.path.join(root, log_file))
        if want_status == 2:
            entries = [begin(cfg), ("!", "Bad HOST line in configuration "
                                    "file, '%s', line 1: 'HOST fidonet' "
                                    "(zone:net/node needed, zone not 0)" % cfg),
                       end(2)]
        else:
            entries = [begin(cfg)] + run_lines(busy) + [end(0)]
        if text != lines(pid, entries, root):
            problems.append("%s: log\n%s\nexpected\n%s"
                            % (name, text, lines(pid, entries, root)))
    finally:
        shutil.rmtree(root)


def main():
    zarvo = os.path.abspath(sys.argv[1])
    problems = []
    check_log_kept(zarvo, problems)
    for case in CASES:
        check_case(zarvo, case, problems)
    for p in problems:
        print("FAIL:", p)
    print("log: %d cases, %d problems" % (len(CASES) + 1, len(problems)))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
