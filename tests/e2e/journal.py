#!/usr/bin/env python3
# Copyright (c) 2026 the ZARVO developers
# SPDX-License-Identifier: ISC
"""Standard output as the journal: when JOURNAL_STREAM names the file
that standard output is ("<device>:<inode>", as systemd sets it), each
console line begins with its priority ("<3>" a fatal stop, "<4>"
something left undone, "<6>" the rest), colour is off whatever
CLICOLOR_FORCE says, and the run ends with "END, exit status N", a
notice ("<5>") when N is not 0.  Taken without the prefixes and that
line, the output is the console's, byte for byte.  When JOURNAL_STREAM
names another file, or is no device and inode, nothing changes at all.
The log is the same either way.

Each run's standard output is a file of the test's, whose device and
inode the test reads.

Usage: journal.py ZARVO
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile

CLOCK = "1766196000"
BUSY = "Node busy, '@ROOT@/OUTB/00fa0002.clo' left for the next run."
BAD_HOST = ("Bad HOST line in configuration file, '@ROOT@/zarvo.cfg', line "
            "1: 'HOST fidonet' (zone:net/node needed, zone not 0)")
NO_LOG = ("Couldn't open log '@ROOT@/nodir/z.log' (No such file or "
          "directory)!")


def make_system(root, host="2:280/1", busy=False, log="@ROOT@/z.log"):
    """One crash list, and a second one whose node is busy when asked."""
    os.makedirs(os.path.join(root, "MAIL"))
    os.makedirs(os.path.join(root, "OUTB"))
    with open(os.path.join(root, "zarvo.cfg"), "w") as f:
        f.write("HOST %s\nMAIL %s/MAIL\nOUTBOUND %s/OUTB\nLOG %s\n"
                % (host, root, root, log.replace("@ROOT@", root)))
    with open(os.path.join(root, "OUTB", "00fa0001.clo"), "wb") as f:
        f.write(b"C:\\FILES\\A.ZIP\r\n")
    if busy:
        with open(os.path.join(root, "OUTB", "00fa0002.clo"), "wb") as f:
            f.write(b"C:\\FILES\\B.ZIP\r\n")
        with open(os.path.join(root, "OUTB", "00fa0002.bsy"), "w") as f:
            f.write("1 another mailer\n")


def stream_of(path):
    st = os.stat(path)
    return "%d:%d" % (st.st_dev, st.st_ino)


def run(zarvo, root, journal, extra=None):
    """Runs zarvo on a copy of the system in root, its standard output a
    file; journal(out) gives JOURNAL_STREAM (None: unset).  Returns the
    status, the output and the log, process ids taken out."""
    work = tempfile.mkdtemp(prefix="zarvo-journal-run.")
    try:
        sys_dir = os.path.join(work, "sys")
        shutil.copytree(root, sys_dir, symlinks=True)
        cfg = os.path.join(sys_dir, "zarvo.cfg")
        with open(cfg) as f:
            text = f.read().replace(root, sys_dir)
        with open(cfg, "w") as f:
            f.write(text)
        out_path = os.path.join(work, "stdout")
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "TZ": "UTC",
               "LC_ALL": "C", "ZARVO_CLOCK": CLOCK}
        env.update(extra or {})
        with open(out_path, "wb") as out:
            stream = journal(out_path)
            if stream is not None:
                env["JOURNAL_STREAM"] = stream
            status = subprocess.run([zarvo, cfg], cwd=sys_dir, env=env,
                                    stdout=out, stdin=subprocess.DEVNULL,
                                    check=False).returncode
        with open(out_path, "rb") as f:
            output = f.read().replace(sys_dir.encode(), b"@ROOT@")
        log = b""
        if os.path.exists(os.path.join(sys_dir, "z.log")):
            with open(os.path.join(sys_dir, "z.log"), "rb") as f:
                log = re.sub(rb"\[[0-9]+\]", b"[]", f.read())
                log = log.replace(sys_dir.encode(), b"@ROOT@")
        return status, output, log
    finally:
        shutil.rmtree(work)


# name, system (HOST, busy node, LOG), environment added, status, the
# console lines that are not "<6>" (text: priority), the END line's.
CASES = [
    ("a run that converts everything", ("2:280/1", False, "@ROOT@/z.log"),
     {}, 0, {}, "<6>END, exit status 0"),
    ("a busy node left for the next run", ("2:280/1", True, "@ROOT@/z.log"),
     {}, 3, {BUSY: "<4>"}, "<5>END, exit status 3"),
    ("a fatal stop", ("fidonet", False, "@ROOT@/z.log"), {}, 2,
     {BAD_HOST: "<3>"}, "<5>END, exit status 2"),
    # The run itself would end in 0; the log that failed makes it 1, and
    # the end line says what the process ends with.
    ("a log that cannot be opened", ("2:280/1", False, "@ROOT@/nodir/z.log"),
     {}, 1, {NO_LOG: "<4>"}, "<5>END, exit status 1"),
    ("colour forced", ("2:280/1", True, "@ROOT@/z.log"),
     {"CLICOLOR_FORCE": "1"}, 3, {BUSY: "<4>"}, "<5>END, exit status 3"),
]


def check_journal(zarvo, case, problems):
    name, (host, busy, log), extra, want_status, classes, end = case
    root = tempfile.mkdtemp(prefix="zarvo-journal.")
    try:
        make_system(root, host, busy, log)
        status, out, jlog = run(zarvo, root, stream_of, extra)
        # The console the same run prints into a plain file, no colour.
        plain_env = dict(extra)
        plain_env.pop("CLICOLOR_FORCE", None)
        pstatus, plain, plog = run(zarvo, root, lambda p: None, plain_env)
    finally:
        shutil.rmtree(root)
    if status != want_status or pstatus != want_status:
        problems.append("%s: status %d (plain %d), expected %d"
                        % (name, status, pstatus, want_status))
    if b"\x1b" in out:
        problems.append("%s: colour escapes in the journal: %r" % (name, out))
    text = out.decode("utf-8", "replace")
    lines = text.split("\n")
    if lines[-1] != "":
        problems.append("%s: last line without its end: %r" % (name, text))
    lines = lines[:-1]
    if not lines or lines[-1] != end:
        problems.append("%s: the last line is %r, expected %r"
                        % (name, lines[-1:], end))
    bare = []
    for line in lines[:-1]:
        m = re.match(r"<([0-7])>", line)
        if not m:
            problems.append("%s: line without a priority: %r" % (name, line))
            continue
        body = line[3:]
        want = classes.get(body, "<6>")
        if line[:3] != want:
            problems.append("%s: %r has %s, expected %s"
                            % (name, body, line[:3], want))
        bare.append(body + "\n")
    for body in classes:
        if body + "\n" not in bare:
            problems.append("%s: no line %r" % (name, body))
    if "".join(bare).encode("utf-8") != plain:
        problems.append("%s: without its prefixes the journal is not the "
                        "console:\n%s\nconsole:\n%s"
                        % (name, "".join(bare), plain.decode("utf-8",
                                                             "replace")))
    if jlog != plog:
        problems.append("%s: the log differs from a plain run's:\n%s\n"
                        "plain:\n%s" % (name, jlog.decode(), plog.decode()))


def other_file(path):
    """The device and inode of another file: the directory's."""
    return stream_of(os.path.dirname(path))


def inode_off_by_one(path):
    st = os.stat(path)
    return "%d:%d" % (st.st_dev, st.st_ino + 1)


# name, JOURNAL_STREAM for the output file, environment added: each run
# must print exactly what it prints without JOURNAL_STREAM.
MISMATCHES = [
    ("another file", other_file, {}),
    ("another inode on the same device", inode_off_by_one, {}),
    ("empty", lambda p: "", {}),
    ("no device and inode", lambda p: "journal", {}),
    ("the inode alone", lambda p: str(os.stat(p).st_ino), {}),
    ("more after the inode", lambda p: stream_of(p) + ":1", {}),
    ("a letter after the inode", lambda p: stream_of(p) + "x", {}),
    ("another file, colour forced", other_file, {"CLICOLOR_FORCE": "1"}),
]


def check_mismatch(zarvo, case, problems):
    name, journal, extra = case
    root = tempfile.mkdtemp(prefix="zarvo-journal.")
    try:
        make_system(root, busy=True)
        status, out, log = run(zarvo, root, journal, extra)
        pstatus, plain, plog = run(zarvo, root, lambda p: None, extra)
    finally:
        shutil.rmtree(root)
    if status != 3 or pstatus != 3:
        problems.append("%s: status %d (unset %d), expected 3"
                        % (name, status, pstatus))
    if out != plain:
        problems.append("%s: output differs from a run without "
                        "JOURNAL_STREAM:\n%r\nwithout:\n%r"
                        % (name, out, plain))
    if log != plog:
        problems.append("%s: the log differs" % name)
    if b"<6>" in out or b"END, exit status" in out:
        problems.append("%s: journal lines on the console: %r" % (name, out))


def main():
    zarvo = os.path.abspath(sys.argv[1])
    problems = []
    for case in CASES:
        check_journal(zarvo, case, problems)
    for case in MISMATCHES:
        check_mismatch(zarvo, case, problems)
    for p in problems:
        print("FAIL:", p)
    print("journal: %d cases, %d problems"
          % (len(CASES) + len(MISMATCHES), len(problems)))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
