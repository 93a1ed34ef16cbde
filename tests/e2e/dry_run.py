#!/usr/bin/env python3
# Copyright (c) 2026 the ZARVO developers
# SPDX-License-Identifier: ISC
"""The dry run changes nothing and foretells the real run.

  dry_run.py ZARVO

A tree with something of every kind (lists of every fate, a busy node, a
stale flag of an earlier version, a stale temporary, a duplicate, a poll,
a list beside a request, a zone outbound, a point directory, an
Amiga-style list and a second network's directory) is copied
twice.  "zarvo -n" on the first copy must leave every entry as it was,
bytes, mode and times; "zarvo" on the second must then do what the dry
run said: the same "Sending" lines and exit status, each "Would delete",
"Would empty" and "Would rewrite" list deleted, emptied or rewritten, and
each "Would remove 'N'" printed there as "Removing 'N'".
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                "..", "reliability"))
from scenario import make_msg  # noqa: E402

CFG = (b"HOST      2:280/1@fidonet\r\nSYSOP     John Smith\r\n"
       b"MAIL      C:\\MAIL\r\nOUTBOUND  C:\\OUTBOUND\r\nPOINTNET  999\r\n"
       b"DOMAIN    fsxnet 21:1/100\r\n")
OLD = time.time() - 2 * 3600
TREE = {
    "ZaRvo.Cfg": CFG,
    "OUTBOUND/00FA0001.CLO": b"^C:\\OUT\\NEWS.ZIP\r\n#C:\\LOGS\\TODAY.LOG\r\n",
    "OUTBOUND/00FA0002.FLO": b"C:\\FILES\\A.ZIP\nC:\\MY FILES\\B.ZIP\n~C:\\S\n",
    "OUTBOUND/00FA0003.DLO": b"",                      # a poll
    "OUTBOUND/00FA0004.FLO": b"C:\\FILES\\REQ.ZIP\n",  # beside a request
    "OUTBOUND/00FA0004.REQ": b"FILES\r\n",
    "OUTBOUND/00FA0005.HLO": b"C:\\FILES\\BUSY.ZIP\n",  # another's node
    "OUTBOUND/00FA0005.BSY": b"4242 binkd\n",
    "OUTBOUND/00FA0006.FLO": b"C:\\FILES\\STALE.ZIP\n",
    "OUTBOUND/00fa0006.bsy": b"2147483600 ZARVO\n",   # aged below
    "OUTBOUND/00FA0001.PNT/00000007.CLO": b"C:\\FILES\\POINT.ZIP\n",
    "OUTBOUND.001/00010002.FLO": b"C:\\FILES\\ZONE1.ZIP\n",
    "OUTBOUND/2.5020.1.0.HLO": b"C:\\FILES\\AMIGA.ZIP\n",
    "fsxnet/00010002.CLO": b"C:\\FILES\\FSX.ZIP\n",
    "fsxnet.016/00050006.FLO": b"C:\\FILES\\FSX22.ZIP\n",
    "MAIL/2.msg": make_msg(b"C:\\OLD\\A.ZIP", (250, 1)),
    "MAIL/3.msg": make_msg(b"c:\\old\\a.zip", (250, 1)),
    "MAIL/4.msg": make_msg(b"C:\\FILES\\A.ZIP", (250, 2)),
    "MAIL/.zarvo-4242.tmp": b"half a message",        # aged below
}
AGED = ("OUTBOUND/00fa0006.bsy", "MAIL/.zarvo-4242.tmp")


def build(root):
    for rel, data in TREE.items():
        path = os.path.join(root, rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)
    for rel in AGED:
        os.utime(os.path.join(root, rel), (OLD, OLD))


def state(root):
    """Every entry: size, mode, and modification and change times."""
    out = {}
    for dirpath, dirnames, filenames in os.walk(root):
        for name in dirnames + filenames:
            full = os.path.join(dirpath, name)
            st = os.lstat(full)
            data = open(full, "rb").read() if os.path.isfile(full) else b""
            out[os.path.relpath(full, root)] = (
                data, st.st_mode, st.st_mtime_ns, st.st_ctime_ns)
    return out


def run(zarvo, root, *args):
    env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "TZ": "UTC",
           "LC_ALL": "C", "ZARVO_CLOCK": "1766196000", "NO_COLOR": "1",
           "ZARVO_DRIVE_C": root}
    p = subprocess.run([zarvo] + list(args) + ["C:\\ZaRvo.Cfg"], cwd=root,
                       env=env, stdin=subprocess.DEVNULL,
                       stdout=subprocess.PIPE, timeout=60)
    return p.returncode, p.stdout.decode("latin-1")


def main():
    zarvo = os.path.abspath(sys.argv[1])
    scratch = tempfile.mkdtemp(prefix="zarvo-dry-")
    problems = []
    try:
        dry_root, real_root = (os.path.join(scratch, n) for n in ("d", "r"))
        build(dry_root)
        build(real_root)
        before = state(dry_root)
        time.sleep(0.02)  # a change would show in the times
        dry_status, dry_out = run(zarvo, dry_root, "-n")
        after = state(dry_root)
        for rel in sorted(set(before) | set(after)):
            if before.get(rel) != after.get(rel):
                problems.append("the dry run changed %s" % rel)
        real_status, real_out = run(zarvo, real_root)
        if dry_status != real_status:
            problems.append("dry run ended %d, the real run %d"
                            % (dry_status, real_status))
        sending = lambda out: re.findall(r"^Sending .*$", out, re.M)
        if sending(dry_out) != sending(real_out):
            problems.append("Sending lines differ:\n%s\n--\n%s"
                            % (sending(dry_out), sending(real_out)))
        if not sending(dry_out):
            problems.append("the dry run sends nothing")
        fates = re.findall(r"^Would (delete|empty|rewrite) 'C:\\(.*)'\.$",
                           dry_out, re.M)
        seen = set()
        for fate, rel in fates:
            rel = rel.replace("\\", "/")
            seen.add(rel)
            path = os.path.join(real_root, rel)
            now = open(path, "rb").read() if os.path.exists(path) else None
            if fate == "delete" and now is not None:
                problems.append("%s was to be deleted, is %r" % (rel, now))
            if fate == "empty" and now != b"":
                problems.append("%s was to be emptied, is %r" % (rel, now))
            if fate == "rewrite" and (now is None or now == TREE[rel]):
                problems.append("%s was to be rewritten, is %r" % (rel, now))
        for rel, data in TREE.items():
            if re.search(r"\.[A-Za-z]LO$", rel) and rel not in seen:
                path = os.path.join(real_root, rel)
                if not os.path.exists(path) or open(path, "rb").read() != data:
                    problems.append("%s changed, the dry run said nothing "
                                    "of it" % rel)
        removed = re.findall(r"^Would remove '([^']*)'", dry_out, re.M)
        if removed != re.findall(r"^Removing '([^']*)'", real_out, re.M):
            problems.append("duplicates differ: %s" % removed)
        if not removed or not fates:
            problems.append("the tree should give removals and fates:\n"
                            + dry_out)
        if "Node busy, 'C:\\OUTBOUND\\00FA0005.HLO'" not in dry_out:
            problems.append("the busy node is not reported:\n" + dry_out)
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    for p in problems:
        print("FAIL: " + p)
    print("dry run: %d problems" % len(problems))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
