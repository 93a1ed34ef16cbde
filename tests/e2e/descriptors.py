#!/usr/bin/env python3
# Copyright (c) 2026 the ZARVO developers
# SPDX-License-Identifier: ISC
"""A batch of more messages than the run may hold descriptors for: where
the host keeps a message's file open until it has its number (a file
made without a name), the messages past what the descriptors allow are
written under temporary names instead.  With the run held to 400
descriptors and one list of 300 files, every file gets its message, in
the list's order, numbered from 2 on; status 0, the list gone and no
temporary left.

Usage: descriptors.py ZARVO
"""
import os
import resource
import shutil
import subprocess
import sys
import tempfile

FILES = 300
LIMIT = 400


def subject(path):
    with open(path, "rb") as f:
        head = f.read(190)
    return head[72:144].split(b"\0", 1)[0].decode("ascii")


def main(zarvo):
    root = tempfile.mkdtemp(prefix="zarvo-descriptors.")
    try:
        os.makedirs(os.path.join(root, "MAIL"))
        os.makedirs(os.path.join(root, "OUTB"))
        with open(os.path.join(root, "zarvo.cfg"), "w") as f:
            f.write("HOST 2:280/1\nMAIL %s/MAIL\nOUTBOUND %s/OUTB\n"
                    % (root, root))
        with open(os.path.join(root, "OUTB", "00fa0001.flo"), "wb") as f:
            for i in range(FILES):
                f.write(b"C:\\FILES\\F%05d.ZIP\r\n" % i)

        def few_descriptors():
            resource.setrlimit(resource.RLIMIT_NOFILE, (LIMIT, LIMIT))

        env = dict(os.environ, TZ="UTC", NO_COLOR="1",
                   ZARVO_CLOCK="1766196000")
        p = subprocess.run([zarvo, os.path.join(root, "zarvo.cfg")],
                           cwd=root, env=env, stdin=subprocess.DEVNULL,
                           stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                           preexec_fn=few_descriptors, timeout=120)
        problems = []
        if p.returncode != 0:
            problems.append("status %d: %r" % (p.returncode, p.stdout[-400:]))
        mail = sorted(os.listdir(os.path.join(root, "MAIL")))
        want = sorted("%d.msg" % n for n in range(2, FILES + 2))
        if mail != want:
            extra = sorted(set(mail) - set(want))
            missing = sorted(set(want) - set(mail))
            problems.append("mail directory: extra %s, missing %s"
                            % (extra[:5], missing[:5]))
        else:
            for n in range(2, FILES + 2):
                got = subject(os.path.join(root, "MAIL", "%d.msg" % n))
                if got != "C:\\FILES\\F%05d.ZIP" % (n - 2):
                    problems.append("%d.msg attaches %s" % (n, got))
                    break
        left = os.listdir(os.path.join(root, "OUTB"))
        if left:
            problems.append("left in the outbound: %s" % left)
        for p_ in problems:
            print(p_)
        return 1 if problems else 0
    finally:
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main(os.path.abspath(sys.argv[1])))
