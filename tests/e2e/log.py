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
status at least 1.  The log is never opened through a symbolic link,
and never when it is no regular file (a FIFO would hang the run, a device
take its lines).

Each case runs zarvo on a small system (one crash list with a file named
twice, so a duplicate is removed, and one list whose node is busy) and
compares the log line for line, the process id being the one that ran.

Usage: log.py ZARVO
"""
import os
import shutil
import stat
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


def run(zarvo, root, cfg, wrap=()):
    env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "TZ": "UTC",
           "LC_ALL": "C", "ZARVO_CLOCK": CLOCK, "ZARVO_DRIVE_C": root,
           "ASAN_OPTIONS": "detect_leaks=0"}
    p = subprocess.Popen(list(wrap) + [zarvo, cfg], cwd=root, env=env,
                         stdout=subprocess.PIPE, stdin=subprocess.DEVNULL)
    out = p.communicate(timeout=60)[0].decode("utf-8", "replace")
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


# A log file that fails its writes: strace fails each write to the log's
# path (the file itself is fine).
FULL = ["strace", "-f", "-qq", "-o", "/dev/null", "-P", "@ROOT@/full.log",
        "-e", "trace=write", "-e", "inject=write:error=ENOSPC"]

# name, LOG value (@ROOT@ the system), HOST, busy list, status, log lines
# after BEGIN (None: no log file), console line expected once (or None),
# and optionally what the LOG's path is made first ("fifo", "link" to a
# file outside that must stay unchanged) or a command to run under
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
    ("log on a full disk", "@ROOT@/full.log", "2:280/1", False, 1, None,
     "Couldn't write log '@ROOT@/full.log' (No space left on device)!",
     FULL),
    ("log that is a device", "/dev/full", "2:280/1", False, 1, None,
     "Couldn't open log '/dev/full' (Not a regular file)!"),
    ("log that is a FIFO", "@ROOT@/fifo.log", "2:280/1", False, 1, None,
     "Couldn't open log '@ROOT@/fifo.log' (Not a regular file)!", "fifo"),
    ("log that is a symbolic link", "@ROOT@/link.log", "2:280/1", False, 1,
     None, "Couldn't open log '@ROOT@/link.log' (Is a symbolic link)!",
     "link"),
]


def prepare(root, log, how):
    """Makes the LOG's path what the case asks for; returns the command
    words zarvo runs under (None: the tool for them is missing)."""
    path = log.replace("@ROOT@", root)
    if how == "fifo":
        os.mkfifo(path)
    elif how == "link":
        with open(os.path.join(root, "outside"), "w") as f:
            f.write("not the log\n")
        os.symlink(os.path.join(root, "outside"), path)
    elif how:
        if shutil.which("strace") is None:
            return None
        return [w.replace("@ROOT@", root) for w in how]
    return []


def check_case(zarvo, case, problems):
    name, log, host, busy, want_status, log_file, console = case[:7]
    how = case[7] if len(case) > 7 else None
    root = tempfile.mkdtemp(prefix="zarvo-log.")
    try:
        cfg = make_system(root, log, host, busy)
        wrap = prepare(root, log, how)
        if wrap is None:
            print("%s: skipped: strace is not installed" % name)
            return
        pid, status, out = run(zarvo, root, cfg, wrap)
        if how == "link" and read(os.path.join(root, "outside")) != \
                "not the log\n":
            problems.append("%s: the link's target changed" % name)
        if how == "fifo" and not stat.S_ISFIFO(
                os.lstat(log.replace("@ROOT@", root)).st_mode):
            problems.append("%s: the FIFO is gone" % name)
        if status != want_status:
            problems.append("%s: status %d, expected %d" % (name, status,
                                                            want_status))
        if console is not None:
            line = console.replace("@ROOT@", root) + "\n"
            if out.count(line) != 1:
                problems.append("%s: console lacks %r once:\n%s"
                                % (name, line, out))
        # The run does what it does without a log: the messages are there.
        msgs = sorted(n for n in os.listdir(os.path.join(root, "MAIL"))
                      if not n.startswith("."))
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
