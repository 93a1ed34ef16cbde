#!/usr/bin/env python3
# Copyright (c) 2026 the ZARVO developers
# SPDX-License-Identifier: ISC
"""The check changes nothing, keeps its JSON valid whatever the names
hold, and the README's lines for monitors work as it says.

  check.py ZARVO

1. A tree with something of every kind (the dry run's, with a LOG line
   in its configuration) is checked in both forms: every entry must keep
   its bytes, mode and times (the directories' too, so that no file was
   made and removed again), and no log may appear.
2. A tree whose names, lines and subjects hold control characters and
   bytes that are no UTF-8: the document must be strict UTF-8 JSON with
   no raw control character in it, and each hostile value must parse
   back as its bytes read with U+FFFD for each byte that is no UTF-8.
3. The two jq lines of the README (the lines that run "zarvo --check
   --json"), run as written but for the configuration's path, on a tree
   with a node waiting two days, one waiting an hour and a file that is
   gone: the first must name the first node alone, the second the
   finding that needs the sysop alone.
"""
import json
import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile
import time

sys.dont_write_bytecode = True
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "reliability"))
import dry_run  # noqa: E402
from scenario import make_msg  # noqa: E402

README = os.path.join(HERE, "..", "..", "README.md")
problems = []


def fail(text):
    problems.append(text)


def env_for(root):
    return {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "TZ": "UTC",
            "LC_ALL": "C", "NO_COLOR": "1", "ZARVO_DRIVE_C": root}


def run(zarvo, root, *args):
    p = subprocess.run([zarvo] + list(args) + ["C:\\ZaRvo.Cfg"], cwd=root,
                       env=env_for(root), stdin=subprocess.DEVNULL,
                       stdout=subprocess.PIPE, timeout=60)
    return p.returncode, p.stdout


def write_tree(root, tree):
    for rel, data in tree.items():
        path = os.path.join(root.encode(), rel if isinstance(rel, bytes)
                            else rel.encode())
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)


def document(zarvo, root, status):
    """The JSON form's document, checked for the status it gives."""
    got, out = run(zarvo, root, "--check", "--json")
    try:
        doc = json.loads(out.decode("utf-8"))
    except (UnicodeDecodeError, ValueError) as e:
        fail("no UTF-8 JSON document (%s):\n%r" % (e, out[:2000]))
        return None, out
    if got != status or doc.get("status") != got or doc.get("version") != 1:
        fail("status %d, the document's %r (version %r); expected %d"
             % (got, doc.get("status"), doc.get("version"), status))
    return doc, out


def unchanged(zarvo, scratch):
    """1. Nothing changes, in either form."""
    root = os.path.join(scratch, "unchanged")
    tree = dict(dry_run.TREE)
    tree["ZaRvo.Cfg"] = dry_run.CFG + b"LOG       C:\\ZARVO.LOG\r\n"
    tree["OUTBOUND/.zarvo-4242.tmp"] = b"half a flag"
    dry_run.build(root)
    write_tree(root, tree)
    old = time.time() - 2 * 3600
    os.utime(os.path.join(root, "OUTBOUND/.zarvo-4242.tmp"), (old, old))
    before = dry_run.state(root)
    time.sleep(0.02)  # a change would show in the times
    for form in (["--check"], ["-c", "--json"], ["--json"]):
        status, out = run(zarvo, root, *form)
        if status != 4:
            fail("%s ended %d, expected 4 (a line no subject carries)"
                 % (form, status))
        after = dry_run.state(root)
        for rel in sorted(set(before) | set(after)):
            if before.get(rel) != after.get(rel):
                fail("%s changed %s" % (form, rel))
        if not re.search(rb"00FA0005.BSY", out):
            fail("%s does not name the busy node:\n%s" % (form, out.decode(
                "latin-1")))


HOSTILE_LIST = b"\x1b[31mX\xff.flo"
HOSTILE_FILE = b"C:\\FILES\\\x07BEL\xc3.ZIP"
HOSTILE_LINE = b"C:\\MY \x1b]0;pwned\x07 FILES\\A.ZIP"
HOSTILE_SUBJ = b"C:\\OLD\\\x1b[2J\xfe.ZIP"
HOSTILE_DIR = b"\x1b[1m\xe9dir"


def hostile(zarvo, scratch):
    """2. Hostile bytes are escaped, never passed through."""
    root = os.path.join(scratch, "hostile")
    write_tree(root, {
        "ZaRvo.Cfg": b"HOST      2:280/1@fidonet\r\nMAIL      C:\\MAIL\r\n"
                     b"OUTBOUND  C:\\OUTBOUND\r\nDOMAIN    fsxnet 21:1/100\r\n",
        b"OUTBOUND/" + HOSTILE_LIST: b"C:\\FILES\\A.ZIP\n",
        "OUTBOUND/00FA0001.FLO": HOSTILE_FILE + b"\n" + HOSTILE_LINE + b"\n",
        "MAIL/2.msg": make_msg(HOSTILE_SUBJ, (250, 1)),
        HOSTILE_DIR + b"/00010002.FLO": b"C:\\FILES\\A.ZIP\n",
    })
    doc, out = document(zarvo, root, 4)
    if doc is None:
        return
    raw = re.findall(rb"[\x00-\x09\x0b-\x1f\x7f]|\xc2[\x80-\x9f]", out)
    if raw:
        fail("the document holds raw control characters: %r" % raw[:5])
    want = {
        ("no_layout", "path"): b"C:\\OUTBOUND\\" + HOSTILE_LIST,
        ("missing", "file"): HOSTILE_FILE,
        ("uncarriable", "line"): HOSTILE_LINE,
        ("attach_missing", "file"): HOSTILE_SUBJ,
        ("no_network", "path"): b"C:\\" + HOSTILE_DIR + b"\\",
    }
    seen = {(p["problem"], key): p[key] for p in doc["problems"]
            for key in ("path", "file", "line") if key in p}
    for (kind, key), raw_value in want.items():
        expected = raw_value.decode("utf-8", "replace")
        if seen.get((kind, key)) != expected:
            fail("%s's %s is %r, expected %r" % (kind, key,
                                                 seen.get((kind, key)),
                                                 expected))


def readme_lines():
    """The README's lines that run the check's JSON form into jq."""
    lines = []
    for line in open(README, encoding="utf-8"):
        line = line.strip()
        if line.startswith("zarvo --check --json") and "| jq" in line:
            lines.append(line)
    return lines


def monitor(zarvo, scratch):
    """3. The README's jq lines do what it says of them."""
    root = os.path.join(scratch, "monitor")
    write_tree(root, {
        "ZaRvo.Cfg": b"HOST      2:280/1@fidonet\r\nMAIL      C:\\MAIL\r\n"
                     b"OUTBOUND  C:\\OUTBOUND\r\n",
        "FILES/A.ZIP": b"a", "FILES/B.ZIP": b"b",
        "OUTBOUND/00FA0001.CLO": b"C:\\FILES\\A.ZIP\n",
        "OUTBOUND/00FA0001.HLO": b"C:\\FILES\\B.ZIP\n",
        "OUTBOUND/00FA0002.FLO": b"C:\\FILES\\B.ZIP\n",
        "OUTBOUND/00FA0003.FLO": b"C:\\FILES\\GONE.ZIP\n",
    })
    os.makedirs(os.path.join(root, "MAIL"))
    now = time.time()
    for rel, age in (("00FA0001.CLO", 2 * 86400 + 1830),
                     ("00FA0001.HLO", 600), ("00FA0002.FLO", 3630)):
        path = os.path.join(root, "OUTBOUND", rel)
        os.utime(path, (now - age, now - age))
    lines = readme_lines()
    if len(lines) != 2:
        fail("the README shows %d lines for monitors, not 2: %s"
             % (len(lines), lines))
        return
    env = env_for(root)
    env["PATH"] = os.path.dirname(zarvo) + os.pathsep + env["PATH"]
    wanted = [["2:250/1.0 2 files, 48 h"],
              ["'C:\\OUTBOUND\\00FA0003.FLO' lists 'C:\\FILES\\GONE.ZIP', "
               "which does not exist."]]
    for line, want in zip(lines, wanted):
        command = line.replace("/etc/fido/zarvo.cfg",
                               shlex.quote("C:\\ZaRvo.Cfg"))
        p = subprocess.run(["bash", "-o", "pipefail", "-c", command],
                           cwd=root, env=env, stdout=subprocess.PIPE,
                           stderr=subprocess.PIPE, timeout=60)
        got = p.stdout.decode("utf-8").splitlines()
        # The check ends with 4 here (a file is gone); jq must not fail.
        if p.returncode != 4 or p.stderr or got != want:
            fail("%s\n  gave %r (status %d, %r), expected %r"
                 % (line, got, p.returncode, p.stderr, want))


def main():
    zarvo = os.path.abspath(sys.argv[1])
    if shutil.which("jq") is None:
        print("skipped: jq is not installed (install the Debian package jq)")
        return 77
    scratch = tempfile.mkdtemp(prefix="zarvo-check-")
    try:
        unchanged(zarvo, scratch)
        hostile(zarvo, scratch)
        monitor(zarvo, scratch)
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    for p in problems:
        print("FAIL: " + p)
    print("check: %d problems" % len(problems))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
