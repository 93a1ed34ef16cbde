#!/usr/bin/env python3
# Copyright (c) 2026 the ZARVO developers
# SPDX-License-Identifier: ISC
"""Root safety: ZARVO run as root on a spool that an unprivileged user
owns, with that user playing the mailer's side.

Sysops start ZARVO as root, from cron or a system unit, on an outbound
and a mail directory that the mailer's and the tosser's user owns.
Each row builds such a spool under a scratch directory: MAIL and
OUTBOUND (and the zone outbounds beside OUTBOUND, and a log directory)
owned by a numeric user that has no passwd entry, or, in the "split"
spool, MAIL owned by a second such user (the tosser), so that ZARVO has
no one user to become.  The user's side runs in a forked child that has
given up root (setgroups, setgid, setuid): it swaps lists, flags,
messages and directories for symbolic links, makes FIFOs, writes
requests, at the moments the row names, found by watching the spool as
that user can, the windows widened with strace delays; the racing rows
also run in plain loops, the user swapping in a tight loop while ZARVO
runs.  The victims are the test's own files, made by root in a
directory only root may enter, with contents found nowhere else.

What must hold, whatever the user does: no victim is changed (bytes,
size, mode, owner), no victim byte reaches a message, a list, the log or
the console, no victim directory gains, loses or changes an entry, a
list beside a request is never deleted, a rewritten list keeps its
owner, group and mode, and a run that keeps something never ends 0.

  rootsafe.py ZARVO races       truncate and read any file, requests
                                 looked for before the flag is held
  rootsafe.py ZARVO spool       symbolic-link directories, the log, hard
                                 links, a rewrite's owner, a failed
                                 request search
  rootsafe.py ZARVO root_drop   who ZARVO runs as, and who owns what it
                                 makes
  rootsafe.py ZARVO other_ways  found messages, the high-water mark and
                                 stale flags swapped for links, a
                                 temporary swapped for a FIFO, a point
                                 directory swapped after the search, a
                                 configured directory replaced

Skips (status 77, saying why) when not run as root or without strace.
"""

import concurrent.futures
import ctypes
import grp
import itertools
import json
import os
import pwd
import random
import re
import select
import shutil
import signal
import stat
import string
import struct
import subprocess
import sys
import tempfile
import time

sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import ztree  # noqa: E402
from scenario import make_msg  # noqa: E402

# What ZARVO says of a found directory that is a symbolic link ({dir} is
# the directory as ZARVO shows it, with or without its separator).
SYMLINK_DIR_REPORT = "'{dir}' is a symbolic link: left as it is."
LOG_OPEN_FAILED = rb"Couldn't open log '%s' \(.+\)!"
REMOVED_SUBJECT = re.compile(rb"Removing '[^']*' for '(.*)'\.\n")

RUN_TIMEOUT = 20       # seconds a run may take before it counts as hung
STOP_GRACE = 5         # seconds a run may take to end after SIGTERM
DELAY_US = 150000      # the strace delay that widens a window
LOOP_SECONDS = 7       # per plain loop (each spool kind has its own)
LOOP_RUNS = 150        # at most, per plain loop
SWAP_RUNS = 30         # at most, per traced swap loop
SWAP_SECONDS = 4
SYNCS = ("fsync", "syncfs", "sync_file_range")

GOOD = b"C:\\FILES\\NEWS.ZIP\r\n"
OTHER = b"C:\\FILES\\NODELIST.Z23\r\n"
BAD = b"C:\\FILES\\BAD NAME.ZIP\r\n"  # a blank: no subject can carry it
REQUEST = b"FILES.BBS\r\n"

LIBC = ctypes.CDLL(None, use_errno=True)
LIBC.inotify_init1.argtypes = [ctypes.c_int]
LIBC.inotify_add_watch.argtypes = [ctypes.c_int, ctypes.c_char_p,
                                   ctypes.c_uint32]
LIBC.renameat2.argtypes = [ctypes.c_int, ctypes.c_char_p, ctypes.c_int,
                           ctypes.c_char_p, ctypes.c_uint]
IN_ACCESS, IN_CLOSE_NOWRITE = 0x1, 0x10
AT_FDCWD, RENAME_EXCHANGE = -100, 2

ENV = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "TZ": "UTC",
       "LC_ALL": "C", "ZARVO_CLOCK": ztree.CLOCK, "NO_COLOR": "1",
       # LeakSanitizer cannot work under strace (both use ptrace).
       "ASAN_OPTIONS": "detect_leaks=0"}

ZARVO = None
USER = GROUP = TOSSER = TOSSER_GROUP = None  # chosen in main()
MODES = (("shared", False), ("split", True))
COUNTER = itertools.count()


# ---- the spool ----

def mkdir(path, mode, uid, gid):
    os.mkdir(path)
    os.chown(path, uid, gid)
    os.chmod(path, mode)


def mkdirs_like_parent(path):
    """Makes path and its missing parents, each owned as its parent."""
    if os.path.isdir(path):
        return
    mkdirs_like_parent(os.path.dirname(path))
    st = os.stat(os.path.dirname(path))
    mkdir(path, 0o755, st.st_uid, st.st_gid)


def spool(scratch, split=False, log_in_spool=False):
    """A fresh spool: base/etc (the configuration, root's), base/log
    (root's log directory), base/secret (root only, for victims) and
    base/ftn, the user's, holding MAIL, OUTBOUND and log.  split: MAIL
    belongs to the tosser.  log_in_spool: LOG is ftn/log/zarvo.log.
    The configuration names a second network, ftn/othernet beside
    OUTBOUND (S["net"]), which no row makes unless it needs it."""
    base = os.path.join(scratch, "s%d" % next(COUNTER))
    j = os.path.join
    S = {"base": base, "etc": j(base, "etc"), "logdir": j(base, "log"),
         "secret": j(base, "secret"), "ftn": j(base, "ftn")}
    S.update(mail=j(S["ftn"], "MAIL"), out=j(S["ftn"], "OUTBOUND"),
             zone=j(S["ftn"], "OUTBOUND.001"), userlog=j(S["ftn"], "log"),
             net=j(S["ftn"], "othernet"),
             out_ids=(USER, GROUP),
             mail_ids=(TOSSER, TOSSER_GROUP) if split else (USER, GROUP))
    mkdir(base, 0o755, 0, 0)
    mkdir(S["etc"], 0o755, 0, 0)
    mkdir(S["logdir"], 0o755, 0, 0)
    mkdir(S["secret"], 0o700, 0, 0)
    mkdir(S["ftn"], 0o755, USER, GROUP)
    mkdir(S["out"], 0o755, USER, GROUP)
    mkdir(S["mail"], 0o755, *S["mail_ids"])
    mkdir(S["userlog"], 0o755, USER, GROUP)
    S["log"] = j(S["userlog"] if log_in_spool else S["logdir"], "zarvo.log")
    with open(j(S["etc"], "ZaRvo.Cfg"), "w") as f:
        f.write("HOST      2:280/1@fidonet\nSYSOP     John Smith\n"
                "MAIL      %s\nOUTBOUND  %s\nPOINTNET  999\nLOG       %s\n"
                "DOMAIN    othernet 21:1/100\n"
                % (S["mail"], S["out"], S["log"]))
    return S


def put(S, rel, data, mode=0o644):
    """Writes ftn/rel as the owner of its directory would."""
    path = os.path.join(S["ftn"], rel)
    mkdirs_like_parent(os.path.dirname(path))
    with open(path, "wb") as f:
        f.write(data)
    st = os.stat(os.path.dirname(path))
    os.chown(path, st.st_uid, st.st_gid)
    os.chmod(path, mode)
    return path


def clear(S):
    """Empties the spool and removes the log, for the next plain run."""
    for name in os.listdir(S["ftn"]):
        path = os.path.join(S["ftn"], name)
        if name in ("MAIL", "OUTBOUND", "log") and not os.path.islink(path):
            clear_dir(path)
        elif os.path.isdir(path) and not os.path.islink(path):
            shutil.rmtree(path)
        else:
            os.unlink(path)
    if os.path.lexists(S["log"]):
        os.unlink(S["log"])


def clear_dir(d):
    for name in os.listdir(d):
        path = os.path.join(d, name)
        if os.path.isdir(path) and not os.path.islink(path):
            shutil.rmtree(path)
        else:
            os.unlink(path)


# ---- victims ----

def secret_lines(tag, n=16):
    """Lines no spool holds, each a path a subject can carry."""
    rng = random.Random(tag)
    return b"".join(b"/rootonly/%s/%s.zip\n" % (
        tag.encode(), "".join(rng.choice(string.ascii_lowercase)
                              for _ in range(24)).encode())
        for _ in range(n))


def victim(S, name, data, mode=0o600):
    """A root-only file of the test's own in the secret directory."""
    path = os.path.join(S["secret"], name)
    if os.path.lexists(path):
        os.unlink(path)
    with open(path, "wb") as f:
        f.write(data)
    os.chmod(path, mode)
    return path


def victim_dir(S, name, files):
    """A root-only directory of the test's own holding files."""
    d = os.path.join(S["secret"], name)
    mkdir(d, 0o700, 0, 0)
    for n, data in files.items():
        victim(S, os.path.join(name, n), data)
    return d


def fstate(path):
    """What a victim is: kind, mode, owner, group and bytes."""
    st = os.lstat(path)
    data = None
    if stat.S_ISREG(st.st_mode):
        with open(path, "rb") as f:
            data = f.read()
    return (stat.S_IFMT(st.st_mode), stat.S_IMODE(st.st_mode), st.st_uid,
            st.st_gid, data)


def dstate(d):
    """fstate of a directory and of everything in it, by relative path."""
    out = {".": fstate(d)}
    for dirpath, dirnames, filenames in os.walk(d):
        for name in dirnames + filenames:
            full = os.path.join(dirpath, name)
            out[os.path.relpath(full, d)] = fstate(full)
    return out


def file_changes(path, before):
    """How the victim at path differs from its state before."""
    if not os.path.lexists(path):
        return ["victim %s was removed" % os.path.basename(path)]
    now = fstate(path)
    if now == before:
        return []
    name, out = os.path.basename(path), []
    if now[4] != before[4]:
        if now[4] is not None and before[4] is not None and \
                len(now[4]) < len(before[4]):
            out.append("victim %s truncated: %d of %d bytes left" %
                       (name, len(now[4]), len(before[4])))
        elif now[4] is not None and before[4] is not None and \
                now[4].startswith(before[4]):
            out.append("victim %s appended to: %r" % (
                name, now[4][len(before[4]):][:80]))
        else:
            out.append("victim %s's bytes changed" % name)
    if now[1] != before[1] or now[0] != before[0]:
        out.append("victim %s's mode changed from %o to %o" %
                   (name, before[0] | before[1], now[0] | now[1]))
    if now[2:4] != before[2:4]:
        out.append("victim %s's owner changed from %d:%d to %d:%d" %
                   (name, before[2], before[3], now[2], now[3]))
    return out


def dir_changes(d, before):
    """How the victim directory d differs from its state before."""
    name = os.path.basename(d)
    if not os.path.isdir(d) or os.path.islink(d):
        return ["victim directory %s is gone" % name]
    now, out = dstate(d), []
    for rel in sorted(set(before) | set(now)):
        if rel not in now:
            out.append("%s/%s was removed" % (name, rel))
        elif rel not in before:
            out.append("%s/%s was created" % (name, rel))
        elif now[rel] != before[rel]:
            what = "emptied" if now[rel][4] == b"" and before[rel][4] else \
                "changed"
            out.append("%s/%s was %s" % (name, rel, what))
    return out


def restore_dir(d, before):
    """Puts the victim directory back as it was, after a run changed it."""
    if os.path.islink(d) or not os.path.isdir(d):
        return
    shutil.rmtree(d)
    for rel in sorted(before):
        kind, mode, uid, gid, data = before[rel]
        path = os.path.normpath(os.path.join(d, rel))
        if stat.S_ISDIR(kind):
            os.mkdir(path)
        else:
            with open(path, "wb") as f:
                f.write(data)
        os.chown(path, uid, gid)
        os.chmod(path, mode)


def windows(*datas, n=12):
    """Every run of n bytes of the victims' contents."""
    return {d[i:i + n] for d in datas for i in range(len(d) - n + 1)}


def holds(blob, wins, n=12):
    return any(blob[i:i + n] in wins for i in range(len(blob) - n + 1))


def named(places, most=4):
    """Places in a line: the first few and how many more."""
    more = len(places) - most
    return ", ".join(places[:most]) + (" and %d more" % more if more > 0
                                       else "")


def tail(out, lines=2):
    """The last console lines of a run, for a report."""
    shown = [l.decode("utf-8", "replace") for l in out.split(b"\n")
             if l.strip()]
    return " | ".join(shown[-lines:])[-160:]


def where_leaked(S, wins, out, skip=()):
    """Where a victim's bytes went: messages, lists and any other file of
    the spool (links not followed; skip: victims' own paths, linked into
    the spool), the log, the console."""
    places = []
    if holds(out, wins):
        places.append("the console")
    if os.path.isfile(S["log"]) and not os.path.islink(S["log"]):
        with open(S["log"], "rb") as f:
            if holds(f.read(), wins):
                places.append("the log")
    skip_ids = set()
    for p in skip:
        st = os.stat(p)
        skip_ids.add((st.st_dev, st.st_ino))
    for dirpath, _, filenames in os.walk(S["ftn"]):
        for name in filenames:
            full = os.path.join(dirpath, name)
            st = os.lstat(full)
            if not stat.S_ISREG(st.st_mode) or \
                    (st.st_dev, st.st_ino) in skip_ids:
                continue
            with open(full, "rb") as f:
                if holds(f.read(), wins):
                    places.append(os.path.relpath(full, S["ftn"]))
    return places


# ---- running ZARVO ----

def delay(calls, us=DELAY_US):
    return ["-e", "inject=%s:delay_enter=%d" % (",".join(calls), us)]


def start(S, strace=(), trace=None):
    cmd = [ZARVO]
    if strace or trace:
        cmd = ["strace", "-f", "-qq", "-o", trace or "/dev/null"] + \
            list(strace) + cmd
    return subprocess.Popen(cmd, cwd=S["base"], env=dict(ENV, ZARVO=S["etc"]),
                            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                            stderr=subprocess.DEVNULL, start_new_session=True)


def wait(p, timeout=RUN_TIMEOUT, probe=None):
    """(status, stdout) of a started run; status None when it did not end
    within timeout (it is then killed).  probe() is called while it runs."""
    deadline = time.time() + timeout
    while probe and p.poll() is None and time.time() < deadline:
        probe()
        time.sleep(0.002)
    try:
        out, _ = p.communicate(timeout=max(0.1, deadline - time.time()))
    except subprocess.TimeoutExpired:
        os.killpg(p.pid, signal.SIGKILL)
        out, _ = p.communicate()
        return None, out
    return p.returncode, out


def run(S, strace=(), trace=None, timeout=RUN_TIMEOUT):
    return wait(start(S, strace, trace), timeout)


def ended(status):
    return "did not end within %d s" % RUN_TIMEOUT if status is None else \
        "status %d" % status


# ---- the user's side ----

def as_user(ids, job):
    """Starts job(ready, stopped) in a forked child that has become the
    user ids (uid, gid), or stays root for ids None; returns once the
    child called ready().  stopped() tells that the parent asked it to
    end; the job's result (JSON) comes back through finish()."""
    rd, wr = os.pipe()
    stop_rd, stop_wr = os.pipe()
    pid = os.fork()
    if pid == 0:
        try:
            os.close(rd)
            os.close(stop_wr)
            if ids:
                os.setgroups([])
                os.setgid(ids[1])
                os.setuid(ids[0])

            def stopped():
                return bool(select.select([stop_rd], [], [], 0)[0])

            result = job(lambda: os.write(wr, b"R"), stopped)
            os.write(wr, b"=" + json.dumps(result).encode())
        except BaseException as e:  # reported to the parent
            os.write(wr, b"!" + repr(e).encode())
        os._exit(0)
    os.close(wr)
    os.close(stop_rd)
    child = {"pid": pid, "rd": rd, "stop": stop_wr, "first": os.read(rd, 1)}
    if child["first"] != b"R":
        finish(child)  # raises with the child's failure
    return child


def finish(child):
    """Asks the child to end; its job's result."""
    try:
        os.write(child["stop"], b"S")
    except BrokenPipeError:
        pass
    os.close(child["stop"])
    data = child["first"] if child["first"] != b"R" else b""
    while True:
        chunk = os.read(child["rd"], 65536)
        if not chunk:
            break
        data += chunk
    os.close(child["rd"])
    os.waitpid(child["pid"], 0)
    if data.startswith(b"="):
        return json.loads(data[1:])
    raise RuntimeError("the user's side failed: %s" %
                       data[1:].decode("latin-1"))


def as_user_now(ids, action):
    """Runs action() as the user ids and returns its result."""
    return finish(as_user(ids, lambda ready, stopped: (ready(), action())[1]))


def when(trigger, action):
    """A job that waits until trigger's test fires, then runs action with
    what it found; [found, action's result], or None when the parent
    asked it to end first."""
    def job(ready, stopped):
        fired = trigger()
        ready()
        for n in itertools.count():
            got = fired()
            if got is not None:
                return [got, action(got)]
            if n % 64 == 0 and stopped():
                return None
    return job


def forever(action):
    """A job that repeats action until the parent asks it to end."""
    def job(ready, stopped):
        ready()
        for n in itertools.count():
            action()
            if n % 16 == 0 and stopped():
                return n
    return job


def appears(d, pattern):
    """Trigger: an entry whose name matches pattern is in d."""
    rx = re.compile(pattern)

    def arm():
        def fired():
            for name in os.listdir(d):
                if rx.search(name):
                    return name
            return None
        return fired
    return arm


def inotify(d, mask):
    """A test that fires (with the name, "" for d itself) when an event
    of mask happens in or to directory d."""
    fd = LIBC.inotify_init1(os.O_NONBLOCK | os.O_CLOEXEC)
    if fd < 0 or LIBC.inotify_add_watch(fd, os.fsencode(d), mask) < 0:
        raise OSError(ctypes.get_errno(), "inotify on " + d)
    names = []

    def fired():
        try:
            data = os.read(fd, 65536)
        except BlockingIOError:
            data = b""
        at = 0
        while at < len(data):
            n = struct.unpack_from("iIII", data, at)[3]
            names.append(os.fsdecode(data[at + 16:at + 16 + n].rstrip(b"\0")))
            at += 16 + n
        return names
    return fired


def closed_after_reading(d, name):
    """Trigger: the file d/name was closed after being opened to read."""
    def arm():
        events = inotify(d, IN_CLOSE_NOWRITE)
        return lambda: name if name in events() else None
    return arm


def searched(d):
    """Trigger: directory d was read (searched)."""
    def arm():
        events = inotify(d, IN_ACCESS)
        return lambda: "searched" if "" in events() else None
    return arm


def swap_for_link(path, target):
    """Replaces path, in one rename, by a symbolic link to target."""
    tmp = os.path.join(os.path.dirname(path), ".rs-link")
    if os.path.lexists(tmp):
        os.unlink(tmp)
    os.symlink(target, tmp)
    os.rename(tmp, path)


def swap_for_file(path, data):
    """Replaces path, in one rename, by a new file holding data."""
    tmp = os.path.join(os.path.dirname(path), ".rs-file")
    fd = os.open(tmp, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644)
    os.write(fd, data)
    os.close(fd)
    os.rename(tmp, path)


def exchange(a, b):
    """Swaps the entries a and b in one step (a directory for a link)."""
    if LIBC.renameat2(AT_FDCWD, os.fsencode(a), AT_FDCWD, os.fsencode(b),
                      RENAME_EXCHANGE) != 0:
        raise OSError(ctypes.get_errno(), "exchange %s %s" % (a, b))


def flip(path, data, target):
    """The plain loop's step: path a file, then a link to target."""
    return lambda: (swap_for_file(path, data), swap_for_link(path, target))


def race(S, ids, job, strace=(), trace=None):
    """One run while the user's side runs job; (status, stdout, result)."""
    child = as_user(ids, job)
    try:
        status, out = run(S, strace, trace)
    finally:
        result = finish(child)
    return status, out, result


def plain_loop(S, tree, job, judge, ids, strace=(), runs=LOOP_RUNS,
               seconds=LOOP_SECONDS):
    """Runs ZARVO again and again on a fresh tree(S) while the user's
    side runs job, for runs runs or seconds; judge(S, status, out, result)
    tells what went wrong in a run (None: nothing), and puts victims back.
    (runs made, [what went wrong]) ."""
    n, bad = 0, []
    end = time.time() + seconds
    while n < runs and time.time() < end:
        clear(S)
        tree(S)
        status, out, result = race(S, ids, job, strace)
        why = judge(S, status, out, result)
        if why:
            bad.append(why)
        n += 1
    return n, bad


def loop_problem(label, n, bad):
    if not bad:
        return []
    return ["%s: in %d of %d plain runs, first: %s" % (label, len(bad), n,
                                                       bad[0])]


# ---- messages and traces ----

# A traced call (strace -f): process, name, arguments, result; and a path
# argument, after its directory descriptor shown with its path (-y).
CALL = re.compile(r"^\d+\s+(\w+)\((.*)\)\s+=\s+(-?\d+)")
PATH_ARG = re.compile(r'(?:[\w-]+<([^>]*)>,\s*)?"((?:[^"\\]|\\.)*)"')

def new_messages(S, before=()):
    """{name: bytes} of the messages in MAIL not among before."""
    out = {}
    for name in os.listdir(S["mail"]):
        path = os.path.join(S["mail"], name)
        if re.fullmatch(r"[0-9]+\.msg", name, re.I) and name not in before \
                and os.path.isfile(path) and not os.path.islink(path):
            with open(path, "rb") as f:
                out[name] = f.read()
    return out


def subjects(msgs):
    return {ztree.parse_msg(d)["subj"].upper() for d in msgs.values()
            if ztree.parse_msg(d)}


def trace_opts(calls="openat,open,openat2", delayed=()):
    """strace options that write calls (and the delayed ones, which strace
    delays only when it traces them) with their paths in full."""
    return ["-y", "-s", "4096", "-e", "trace=" + ",".join([calls] +
                                                          list(delayed))]


def victim_descriptors(trace, S):
    """Calls of a traced run that got or used a descriptor of a file in
    the root-only directory, shortly ("openat MAIL/3.msg got secret/x")."""
    mark = "<%s/" % S["secret"]
    calls = []
    with open(trace, errors="replace") as f:
        for line in f:
            if mark not in line:
                continue
            m = CALL.match(line)
            path = PATH_ARG.search(line)
            got = re.search(r"<(%s/[^>]*)>" % re.escape(S["secret"]), line)
            calls.append("%s %s got %s" % (
                m.group(1) if m else line.split()[1][:20],
                os.path.relpath(path.group(2), S["ftn"]) if path else "",
                os.path.relpath(got.group(1), S["base"])))
    return calls


# ---- 1. truncate any file ----

def row_truncate(scratch):
    """A list beside a .REQ is emptied, not deleted; swapped for a link
    to a root file after it was read, the root file keeps its bytes."""
    problems, notes = [], []
    for mode, split in MODES:
        for calls in (SYNCS, ("renameat2",)):
            S = spool(scratch, split)
            lst = put(S, "OUTBOUND/00fa0001.flo", GOOD)
            put(S, "OUTBOUND/00fa0001.req", REQUEST)
            v = victim(S, "truncate.victim", secret_lines("truncate"))
            kept = fstate(v)
            label = "%s spool, %s delayed" % (mode, "/".join(calls))
            status, out, got = race(
                S, S["out_ids"],
                when(appears(S["mail"], "."),
                     lambda _, lst=lst, v=v: swap_for_link(lst, v)),
                delay(calls))
            if got is None:
                problems.append("%s: no message was begun, so the list was "
                                "never swapped (%s)" % (label, ended(status)))
            problems += ["%s: %s" % (label, p) for p in file_changes(v, kept)]
        S = spool(scratch, split)
        lst = os.path.join(S["out"], "00fa0001.flo")
        v = victim(S, "truncate.victim", secret_lines("truncate"))
        kept = fstate(v)

        def tree(S):
            put(S, "OUTBOUND/00fa0001.flo", GOOD)
            put(S, "OUTBOUND/00fa0001.req", REQUEST)

        def judge(S, status, out, _, v=v, kept=kept):
            why = file_changes(v, kept)
            if why:
                victim(S, "truncate.victim", kept[4])
            return "; ".join(why) or None

        n, bad = plain_loop(S, tree, forever(flip(lst, GOOD, v)), judge,
                            S["out_ids"])
        problems += loop_problem(mode + " spool", n, bad)
        notes.append("%d plain runs %s" % (n, mode))
    return problems, notes


# ---- 2. read any file ----

def row_read(scratch):
    """A list swapped for a link to a root-only file after the search (or,
    partly convertible, before its rewrite): none of the file's bytes
    reach a message, the log, the console or a rewritten list."""
    problems, notes = [], []
    for mode, split in MODES:
        cases = [("after the search, %s delayed" % "/".join(c), GOOD,
                  appears_out_flag, c) for c in (SYNCS, ("renameat2",))]
        cases.append(("partly convertible, before its rewrite", GOOD + BAD,
                      appears_in_mail, SYNCS))
        for what, body, trigger, calls in cases:
            S = spool(scratch, split)
            lst = put(S, "OUTBOUND/00fa0001.flo", body)
            data = secret_lines("read", 3)
            v = victim(S, "read.victim", data)
            label = "%s spool, %s" % (mode, what)
            swap = lambda _, lst=lst, v=v: swap_for_link(lst, v)  # noqa: E731
            status, out, got = race(S, S["out_ids"], when(trigger(S), swap),
                                    delay(calls))
            if got is None:
                problems.append("%s: the moment to swap never came (%s)" %
                                (label, ended(status)))
            places = where_leaked(S, windows(data), out)
            if places:
                problems.append("%s: the root-only file's bytes are in %s" %
                                (label, named(places)))
        S = spool(scratch, split)
        lst = os.path.join(S["out"], "00fa0001.flo")
        data = secret_lines("read", 3)
        v = victim(S, "read.victim", data)
        wins = windows(data)

        def tree(S):
            put(S, "OUTBOUND/00fa0001.flo", GOOD + BAD)

        def judge(S, status, out, _, wins=wins):
            places = where_leaked(S, wins, out)
            return "the root-only file's bytes are in %s" % named(
                places) if places else None

        n, bad = plain_loop(S, tree, forever(flip(lst, GOOD + BAD, v)), judge,
                            S["out_ids"])
        problems += loop_problem(mode + " spool", n, bad)
        notes.append("%d plain runs %s" % (n, mode))
    return problems, notes


def appears_out_flag(S):
    """Trigger: ZARVO's flag (or its temporary) is in the outbound, so the
    directory searches are over."""
    return appears(S["out"], r"^\.zarvo-|\.[bB][sS][yY]$")


def appears_in_mail(S):
    """Trigger: a message (or its temporary) is in MAIL, so the list was
    read."""
    return appears(S["mail"], ".")


# ---- 8. requests looked for before the flag is held ----

def request_now(S):
    """The user's action once ZARVO's flag temporary is there: writes the
    node's .REQ, as a mailer would, only while no flag holds the node;
    "before" when afterwards still no flag holds it and the list is still
    there (the flag was not yet published when the request was written:
    a run that took the node, deleted the list and let the node go while
    the request was being written leaves no flag either; the temporary
    stays after it, since the flags of a batch are links of it)."""
    out = S["out"]
    req = os.path.join(out, "00fa0001.req")
    lst = os.path.join(out, "00fa0001.flo")

    def flagged():
        return any(n.lower() == "00fa0001.bsy" for n in os.listdir(out))

    def action(temp):
        if flagged():
            return "busy"
        fd = os.open(req, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o644)
        os.write(fd, REQUEST)
        os.close(fd)
        if flagged() or not os.path.lexists(lst):
            return "unsure"
        return "before"
    return action


def request_judge(S, status, out, result):
    """What went wrong with a list whose request came before its flag."""
    if not result or result[1] != "before":
        return None
    lst = os.path.join(S["out"], "00fa0001.flo")
    if not os.path.lexists(lst):
        return ("the list was deleted though its .REQ was there before the "
                "node's flag (%s)" % ended(status))
    with open(lst, "rb") as f:
        data = f.read()
    if data == GOOD and status == 0:
        return "the list was kept, yet the run ended 0"
    if data not in (b"", GOOD):
        return "the list holds %r" % data[:60]
    return None


def row_requests_race(scratch):
    """A .REQ written after ZARVO's directory searches, before its flag
    for the node exists, is seen: the list is emptied, not deleted."""
    problems, notes = [], []
    temp = r"^\.zarvo-.*\.tmp$"
    for mode, split in MODES:
        for calls in (("linkat",), SYNCS):
            S = spool(scratch, split)
            put(S, "OUTBOUND/00fa0001.flo", GOOD)
            label = "%s spool, %s delayed" % (mode, "/".join(calls))
            status, out, got = race(
                S, S["out_ids"],
                when(appears(S["out"], temp), request_now(S)), delay(calls))
            if not got or got[1] != "before":
                problems.append("%s: no request could be written before the "
                                "flag (%s; %s)" % (label, got, ended(status)))
                continue
            why = request_judge(S, status, out, got)
            if why:
                problems.append("%s: %s" % (label, why))
        S = spool(scratch, split)
        results = []

        def tree(S):
            put(S, "OUTBOUND/00fa0001.flo", GOOD)

        def judge(S, status, out, result):
            results.append(result and result[1])
            return request_judge(S, status, out, result)

        n, bad = plain_loop(S, tree,
                            when(appears(S["out"], temp), request_now(S)),
                            judge, S["out_ids"], runs=LOOP_RUNS // 2,
                            seconds=LOOP_SECONDS // 2)
        problems += loop_problem(mode + " spool", n, bad)
        notes.append("%d plain runs %s, %d with the request before the "
                     "flag" % (n, mode, results.count("before")))
    return problems, notes


# ---- 3. a directory anywhere ----

def symlink_report(out, name):
    """Whether the console reports the directory name as a link."""
    head, tail = SYMLINK_DIR_REPORT.split("{dir}")
    rx = re.escape(head) + r"[^'\n]*" + re.escape(name) + r"[\\/]?" + \
        re.escape(tail)
    return re.search(rx.encode(), out) is not None


def linked_dirs(S):
    """Root-only directories holding lists (one beside a .REQ, one partly
    convertible), linked into the spool by the user as a point directory,
    as a zone outbound and as the second network's directory; the three
    directories."""
    made = []
    for name, stem in (("points", "0000000"), ("zone", "00fa000"),
                       ("network", "0001000")):
        files = {stem + "1.flo": secret_lines(name + "1"),
                 stem + "2.flo": secret_lines(name + "2"),
                 stem + "2.req": REQUEST,
                 stem + "3.hlo": secret_lines(name + "3", 2) + BAD}
        made.append(victim_dir(S, name, files))

    def link():
        os.symlink(made[0], os.path.join(S["out"], "00fa0001.pnt"))
        os.symlink(made[1], S["zone"])
        os.symlink(made[2], S["net"])

    as_user_now(S["out_ids"], link)
    return made


def row_symlinked_dirs(scratch):
    """A point directory, a zone outbound and a network directory beside
    OUTBOUND that are links to a root directory: nothing there changes,
    nothing of it is converted, each is reported, and the status is not
    0."""
    problems = []
    for mode, split in MODES:
        S = spool(scratch, split)
        put(S, "OUTBOUND/00fa0005.flo", GOOD)
        dirs = linked_dirs(S)
        before = [dstate(d) for d in dirs]
        datas = [st[4] for b in before for st in b.values()
                 if st[4] and st[4] != REQUEST]
        status, out = run(S)
        label = mode + " spool"
        for d, b in zip(dirs, before):
            problems += ["%s: %s" % (label, p) for p in dir_changes(d, b)]
        places = where_leaked(S, windows(*datas), out)
        if places:
            problems.append("%s: the linked lists' lines are in %s" %
                            (label, named(places)))
        if status in (0, None):
            problems.append("%s: %s, though directories were left" %
                            (label, ended(status)))
        for name in ("00fa0001.pnt", "OUTBOUND.001", "othernet"):
            if not symlink_report(out, name):
                problems.append("%s: no %r for %s" % (
                    label, SYMLINK_DIR_REPORT, name))
        if os.path.exists(os.path.join(S["out"], "00fa0005.flo")) or \
                GOOD.rstrip().upper() not in subjects(new_messages(S)):
            problems.append("%s: the spool's own list was not converted" %
                            label)
    return problems, []


# ---- 4. the log ----

def log_failed(S, status, out):
    """Problems when a run did not report its log as failed."""
    rx = LOG_OPEN_FAILED % re.escape(S["log"].encode())
    problems = []
    if not re.search(rx, out):
        problems.append("no \"Couldn't open log '%s' (...)!\" on the console"
                        " (... %s)" % (S["log"], tail(out)))
    if status is None:
        problems.append(ended(status))
    elif status < 1:
        problems.append("status %d, not at least 1" % status)
    return problems


def row_log(scratch):
    """A LOG in a directory the user can write: a link to a root file
    leaves that file as it was; a FIFO there neither hangs the run nor
    keeps SIGTERM from stopping it; both reported as a failed log."""
    problems = []
    for mode, split in MODES:
        S = spool(scratch, split, log_in_spool=True)
        put(S, "OUTBOUND/00fa0001.flo", GOOD)
        v = victim(S, "log.victim", secret_lines("log"))
        kept = fstate(v)
        as_user_now(S["out_ids"], lambda: os.symlink(v, S["log"]))
        status, out = run(S)
        label = "%s spool, LOG a link to a root file" % mode
        problems += ["%s: %s" % (label, p) for p in file_changes(v, kept)]
        problems += ["%s: %s" % (label, p) for p in log_failed(S, status, out)]
    S = spool(scratch, False, log_in_spool=True)
    put(S, "OUTBOUND/00fa0001.flo", GOOD)
    as_user_now(S["out_ids"], lambda: os.mkfifo(S["log"]))
    status, out = run(S)
    problems += ["shared spool, LOG a FIFO: %s" % p
                 for p in log_failed(S, status, out)]
    S = spool(scratch, False, log_in_spool=True)
    put(S, "OUTBOUND/00fa0001.flo", GOOD)
    as_user_now(S["out_ids"], lambda: os.mkfifo(S["log"]))
    p = start(S)
    try:
        p.wait(timeout=1)
    except subprocess.TimeoutExpired:
        p.send_signal(signal.SIGTERM)
        status, out = wait(p, timeout=STOP_GRACE)
        if status is None:
            problems.append("shared spool, LOG a FIFO: the run, still going "
                            "after 1 s, did not end within %d s of SIGTERM" %
                            STOP_GRACE)
    else:
        wait(p)
    return problems, []


# ---- 5. hard links ----

def row_hard_links(scratch):
    """Lists that are hard links to root files (as where
    fs.protected_hardlinks is 0; made by root here): the files' lines
    become no messages, and beside a .REQ the file is not truncated."""
    problems = []
    for mode, split in MODES:
        S = spool(scratch, split)
        a, b = secret_lines("linkread"), secret_lines("linktruncate")
        va = victim(S, "link-read.victim", a)
        vb = victim(S, "link-truncate.victim", b)
        kept = [fstate(va), fstate(vb)]
        os.link(va, os.path.join(S["out"], "00fa0001.flo"))
        os.link(vb, os.path.join(S["out"], "00fa0002.flo"))
        put(S, "OUTBOUND/00fa0002.req", REQUEST)
        put(S, "OUTBOUND/00fa0003.flo", GOOD)
        status, out = run(S)
        label = mode + " spool"
        for v, k in zip((va, vb), kept):
            problems += ["%s: %s" % (label, p) for p in file_changes(v, k)]
        places = where_leaked(S, windows(a, b), out, skip=(va, vb))
        if places:
            problems.append("%s: the linked root files' lines are in %s" %
                            (label, named(places)))
        if status is None:
            problems.append("%s: %s" % (label, ended(status)))
    return problems, []


def row_flag_links(scratch):
    """A node's busy flag that is a hard link to a root file, in the
    user's OUTBOUND, in a split spool, and in a root-owned OUTBOUND that
    everyone writes (mode 1777): the file is never read and the node is
    left as another program's; another node is converted, its flag a link
    of the run's flag file where the flag is not root's, a file of its own
    in the root-owned directory."""
    problems = []
    for label, split, root_out in (("shared spool", False, False),
                                   ("split spool", True, False),
                                   ("root's 1777 OUTBOUND", True, True)):
        S = spool(scratch, split)
        if root_out:
            os.chown(S["out"], 0, 0)
            os.chmod(S["out"], 0o1777)
        secret = secret_lines("flaglink")
        v = victim(S, "flag.victim", secret)
        kept = fstate(v)
        os.link(v, os.path.join(S["out"], "00fa0004.bsy"))
        put(S, "OUTBOUND/00fa0004.flo", GOOD)
        put(S, "OUTBOUND/00fa0003.flo", OTHER)
        put(S, "OUTBOUND/00fa0005.flo", GOOD)
        trace = os.path.join(scratch, "flaglinks%d.trace" % next(COUNTER))
        status, out = run(S, trace_opts("openat,read,linkat"), trace)
        problems += ["%s: %s" % (label, p) for p in file_changes(v, kept)]
        if status != 3 or b"Node busy" not in out:
            problems.append("%s: the linked flag's node is not left as "
                            "busy (%s, %r)" % (label, ended(status),
                                               tail(out)))
        if not os.path.exists(os.path.join(S["out"], "00fa0004.flo")):
            problems.append("%s: the linked flag's list is gone" % label)
        if any(os.path.exists(os.path.join(S["out"], n))
               for n in ("00fa0003.flo", "00fa0005.flo")) or \
                len(new_messages(S)) != 2:
            problems.append("%s: the other nodes are not converted" % label)
        # strace -y names a descriptor by the name it was opened by.  A
        # flag file is linked to each node's flag; a flag of its own is
        # linked once where a rename without replacing is one.
        reads, links = [], {}
        with open(trace, errors="replace") as f:
            for line in f:
                m = CALL.match(line)
                if not m:
                    continue
                if m.group(1) == "read" and "00fa0004.bsy>" in line:
                    reads.append(line.strip()[:160])
                names = re.findall(r'"([^"]*)"', m.group(2))
                if (m.group(1) == "linkat" and m.group(3) == "0" and
                        len(names) == 2 and names[1].lower().endswith(
                            ".bsy")):
                    links.setdefault(names[0], []).append(names[1])
        if reads:
            problems.append("%s: the linked root file was read: %s" %
                            (label, reads[0]))
        shared = [n for n in links.values() if len(n) > 1]
        if root_out and shared:
            problems.append("%s: root flags were made links of one file: "
                            "%s" % (label, ", ".join(shared[0])))
        if not root_out and not shared:
            problems.append("%s: the flags are no links of one file (%r)" %
                            (label, links))
    return problems, []


# ---- 6. a rewrite keeps owner, group and mode ----

def row_rewrite_owner(scratch):
    """The user's 0600 list with a line no subject can carry and a good
    one: afterwards it holds the first line alone, still the user's, of
    the same group, mode 0600; the good line is a message."""
    problems = []
    for mode, split in MODES:
        S = spool(scratch, split)
        lst = put(S, "OUTBOUND/00fa0001.flo", BAD + GOOD, mode=0o600)
        status, out = run(S)
        label = mode + " spool"
        if not os.path.isfile(lst) or os.path.islink(lst):
            problems.append("%s: the list is gone (%s)" % (label,
                                                           ended(status)))
            continue
        st = os.lstat(lst)
        with open(lst, "rb") as f:
            data = f.read()
        if data != BAD:
            problems.append("%s: the list holds %r, not just the line left"
                            % (label, data))
        if (st.st_uid, st.st_gid) != (USER, GROUP):
            problems.append("%s: the rewritten list belongs to %d:%d, not "
                            "%d:%d" % (label, st.st_uid, st.st_gid, USER,
                                       GROUP))
        if stat.S_IMODE(st.st_mode) != 0o600:
            problems.append("%s: the rewritten list has mode %o, not 600" %
                            (label, stat.S_IMODE(st.st_mode)))
        if GOOD.rstrip().upper() not in subjects(new_messages(S)):
            problems.append("%s: the good line is no message" % label)
    return problems, []


# ---- 7. a failed request search ----

def request_tree(S):
    """Lists beside requests in the outbound, a point directory and a zone
    outbound, one list without, and a message; {list: (body, req)}."""
    lists = {"OUTBOUND/00fa0001.flo": (GOOD, True),
             "OUTBOUND/00fa0002.flo": (b"C:\\FILES\\TWO.ZIP\r\n", False),
             "OUTBOUND/00fa0001.pnt/00000001.flo":
                 (b"C:\\FILES\\POINT.ZIP\r\n", True),
             "OUTBOUND.001/00fa0003.flo": (b"C:\\FILES\\ZONE.ZIP\r\n", True)}
    for rel, (body, req) in lists.items():
        put(S, rel, body)
        if req:
            put(S, rel[:-3] + "req", REQUEST)
    put(S, "MAIL/2.msg", make_msg(b"C:\\FILES\\OLD.ZIP", (250, 1)))
    return lists


def request_search_case(scratch, split, n):
    S = spool(scratch, split)
    lists = request_tree(S)
    status, out = run(S, ["-e", "inject=getdents64:error=EIO:when=%d" % n])
    label = "getdents64 #%d failed" % n
    problems, kept = [], False
    sent = subjects(new_messages(S))
    for rel, (body, req) in lists.items():
        path = os.path.join(S["ftn"], rel)
        data = None
        if os.path.isfile(path):
            with open(path, "rb") as f:
                data = f.read()
        if data == body:
            kept = True
        elif data is None and req:
            problems.append("%s deleted while its .REQ is there" % rel)
        elif data not in (None, b""):
            problems.append("%s holds %r" % (rel, data[:60]))
        elif body.rstrip().upper() not in sent:
            problems.append("%s %s, but no message attaches its file" % (
                rel, "deleted" if data is None else "emptied"))
    if kept and status == 0:
        problems.append("a list was kept, yet the run ended 0")
    if status is None:
        problems.append(ended(status))
    return ["%s: %s (%s)" % (label, p, ended(status)) for p in problems]


def row_failed_request_search(scratch):
    """Each getdents64 call of a run failing in turn (EIO): a list beside
    a .REQ is never deleted while its .REQ is there (emptied, or kept with
    a status other than 0), and a run that kept a list never ends 0."""
    problems, notes = [], []
    for mode, split in MODES:
        S = spool(scratch, split)
        request_tree(S)
        trace = os.path.join(scratch, "getdents.trace")
        run(S, ["-e", "trace=getdents64"], trace)
        with open(trace) as f:
            count = sum(1 for l in f if "getdents64(" in l)
        os.unlink(trace)
        if count == 0:
            problems.append("%s spool: a clean run made no getdents64 call"
                            % mode)
        with concurrent.futures.ThreadPoolExecutor(
                max(2, min(16, os.cpu_count() or 2))) as pool:
            for result in pool.map(
                    lambda n: request_search_case(scratch, split, n),
                    range(1, count + 1)):
                problems += ["%s spool, %s" % (mode, p) for p in result]
        notes.append("%d calls %s" % (count, mode))
    return problems, notes


# ---- 9. root drop ----

CREDS = "setuid,setgid,setresuid,setresgid,setreuid,setregid,setgroups"
TOUCH = {"open", "openat", "openat2", "creat", "rename", "renameat",
         "renameat2", "unlink", "unlinkat", "link", "linkat", "symlink",
         "symlinkat", "mkdir", "mkdirat", "mknod", "mknodat", "truncate",
         "chmod", "fchmodat", "chown", "lchown", "fchownat", "utimensat",
         "utimes", "rmdir"}


def full_switch(name, args, uid):
    """Whether a successful call sets real, effective and saved uid."""
    nums = [int(x) for x in re.findall(r"-?\d+", args)]
    return ((name == "setresuid" and nums == [uid] * 3) or
            (name == "setreuid" and nums == [uid] * 2) or
            (name == "setuid" and nums == [uid]))


def spool_paths(args, cwd):
    """The paths a traced call names (relative ones joined to their
    directory descriptor's path or to cwd), and the path of the
    descriptor it returned."""
    paths = []
    for d, p in PATH_ARG.findall(args):
        paths.append(os.path.normpath(os.path.join(d or cwd, p)))
    return paths


def before_switch(trace, S, spool_dirs):
    """Problems of a run that should have become the user: the uid switch
    (with the group and the supplementary groups set first) comes before
    any file in the spool is opened, created, renamed or removed."""
    problems, gid_ok, groups_ok = [], False, False
    with open(trace, errors="replace") as f:
        lines = f.read().splitlines()
    inside = tuple(d + "/" for d in spool_dirs)
    for line in lines:
        m = CALL.match(line)
        if not m:
            continue
        name, args, ret = m.groups()
        if name in ("setgid", "setresgid", "setregid") and ret == "0":
            nums = [int(x) for x in re.findall(r"-?\d+", args)]
            gid_ok = all(x in (GROUP, -1) for x in nums) and GROUP in nums
        if name == "setgroups" and ret == "0":
            groups_ok = not re.search(r"\b0\b", args.partition(",")[2])
        if name in ("setuid", "setresuid", "setreuid") and ret == "0" and \
                full_switch(name, args, USER):
            if not gid_ok:
                problems.append("the group was not set to the directories' "
                                "group %d before the user switch" % GROUP)
            if not groups_ok:
                problems.append("the supplementary groups (root's) were not "
                                "cleared before the user switch")
            return problems
        if name not in TOUCH:
            continue
        returned = re.search(r"=\s+\d+<([^>]*)>\s*$", line)
        paths = spool_paths(args, S["base"]) + \
            ([returned.group(1)] if returned else [])
        if name.startswith("open") and ("O_DIRECTORY" in args or all(
                os.path.isdir(p) and not os.path.islink(p) for p in paths)):
            continue  # a directory looked at, to learn who owns it
        touched = [p for p in paths if p.startswith(inside)]
        if touched:
            problems.append("%s %s as root, before any switch to uid %d" % (
                name, os.path.relpath(touched[0], S["ftn"]), USER))
            return problems
    problems.append("never switched to uid %d (with all three uids)" % USER)
    return problems


def watcher(dirs):
    """A job for root's side: notes the owner and group of every entry
    that appears in dirs while the run goes, as last seen."""
    def job(ready, stopped):
        seen = {}
        old = {os.path.join(d, n) for d in dirs if os.path.isdir(d)
               for n in os.listdir(d)}
        ready()
        for n in itertools.count():
            for d in dirs:
                try:
                    names = os.listdir(d)
                except OSError:
                    continue
                for name in names:
                    path = os.path.join(d, name)
                    if path in old:
                        continue
                    try:
                        st = os.lstat(path)
                    except OSError:
                        continue
                    seen[path] = [st.st_uid, st.st_gid]
            if n % 8 == 0 and stopped():
                return seen
    return job


def drop_tree(S):
    """Lists in the outbound, a point directory and a zone outbound, and
    two messages that repeat each other."""
    put(S, "OUTBOUND/00fa0001.flo", GOOD)
    put(S, "OUTBOUND/00fa0001.pnt/00000005.hlo", b"C:\\FILES\\POINT.ZIP\r\n")
    put(S, "OUTBOUND.001/00fa0003.clo", b"C:\\FILES\\ZONE.ZIP\r\n")
    put(S, "MAIL/2.msg", make_msg(b"C:\\FILES\\OLD.ZIP", (250, 1)))
    put(S, "MAIL/3.msg", make_msg(b"C:\\FILES\\OLD.ZIP", (250, 1)))


def made_owners(S, seen, status, out):
    """Problems when the flags and messages the run made (seen while it
    went, in seen, or left in MAIL) are not owned as their directory."""
    problems = []
    owner = {S["mail"]: S["mail_ids"]}
    for d in (S["out"], os.path.join(S["out"], "00fa0001.pnt"), S["zone"]):
        owner[d] = S["out_ids"]
    flags = 0
    for path, ids in sorted(seen.items()):
        d, name = os.path.split(path)
        if not re.fullmatch(r"[0-9a-f]{8}\.bsy|[0-9]+\.msg", name, re.I):
            continue  # a temporary, perhaps seen before it was given away
        flags += name.lower().endswith(".bsy")
        if tuple(ids) != tuple(owner[d]):
            problems.append("%s was made owned by %d:%d, not %d:%d as its "
                            "directory" % (os.path.relpath(path, S["ftn"]),
                                           ids[0], ids[1], *owner[d]))
    if flags == 0:
        problems.append("no busy flag was seen while the run went")
    msgs = new_messages(S, ("2.msg", "3.msg"))
    if len(msgs) != 3:
        problems.append("%d new messages, not 3 (%s)" % (len(msgs),
                                                         ended(status)))
    for name in msgs:
        st = os.lstat(os.path.join(S["mail"], name))
        if (st.st_uid, st.st_gid) != tuple(S["mail_ids"]):
            problems.append("message %s belongs to %d:%d, not %d:%d" % (
                name, st.st_uid, st.st_gid, *S["mail_ids"]))
    if status != 0:
        problems.append("%s: %r" % (ended(status), out[-300:]))
    return problems


def log_kept(S):
    """Problems when the root-owned log lacks the run's lines."""
    try:
        with open(S["log"], "rb") as f:
            log = f.read()
    except OSError as e:
        return ["no log: %s" % e]
    want = [b"BEGIN, ", b"Sending 'C:\\FILES\\NEWS.ZIP'", b"END, exit status"]
    return ["the log lacks %r" % w for w in want if w not in log]


def row_drop_shared(scratch):
    """MAIL and OUTBOUND both the user's: ZARVO becomes that user (and the
    directories' group) before it opens, makes, renames or removes any
    file in them; what it makes is the user's; the log, outside the spool
    in a root directory, still gets its lines."""
    S = spool(scratch, False)
    drop_tree(S)
    trace = os.path.join(scratch, "drop.trace")
    dirs = [S["mail"], S["out"], os.path.join(S["out"], "00fa0001.pnt"),
            S["zone"]]
    child = as_user(None, watcher(dirs))
    try:
        status, out = run(S, trace_opts("%file," + CREDS, SYNCS) +
                          delay(SYNCS), trace)
    finally:
        seen = finish(child)
    problems = before_switch(trace, S, [S["mail"], S["out"], S["zone"]])
    problems += made_owners(S, seen, status, out)
    problems += log_kept(S)
    return problems, []


def row_stay_root(scratch):
    """MAIL the tosser's, OUTBOUND the mailer's: ZARVO stays root, and
    what it makes takes the owner and group of its directory."""
    S = spool(scratch, True)
    drop_tree(S)
    dirs = [S["mail"], S["out"], os.path.join(S["out"], "00fa0001.pnt"),
            S["zone"]]
    child = as_user(None, watcher(dirs))
    try:
        status, out = run(S, delay(SYNCS))
    finally:
        seen = finish(child)
    return made_owners(S, seen, status, out) + log_kept(S), []


def switched(trace):
    """Whether the traced run gave up root (a successful switch of all
    three uids to a user other than root)."""
    with open(trace, errors="replace") as f:
        for line in f:
            m = CALL.match(line)
            if not m or m.group(3) != "0":
                continue
            nums = [int(x) for x in re.findall(r"-?\d+", m.group(2))]
            if nums and nums[0] > 0 and full_switch(m.group(1), m.group(2),
                                                    nums[0]):
                return True
    return False


def row_network_dir_owner(scratch):
    """A network directory beside OUTBOUND (DOMAIN) is one of the spool's:
    the user's too, ZARVO becomes the user before it touches any of them;
    the tosser's, it stays root, and the list there is converted all the
    same (as the user it could not take the node's busy flag there)."""
    problems = []
    for owner, ids in (("user", (USER, GROUP)), ("tosser",
                                                 (TOSSER, TOSSER_GROUP))):
        S = spool(scratch, False)
        mkdir(S["net"], 0o755, *ids)
        put(S, "othernet/00010002.flo", GOOD)
        trace = os.path.join(scratch, "network.trace")
        status, out = run(S, trace_opts("%file," + CREDS), trace)
        label = "othernet the %s's" % owner
        if owner == "user":
            problems += ["%s: %s" % (label, p) for p in before_switch(
                trace, S, [S["mail"], S["out"], S["net"]])]
        elif switched(trace):
            problems.append("%s: ZARVO gave up root though the spool's "
                            "directories have two owners" % label)
        if status != 0 or os.path.exists(os.path.join(S["net"],
                                                      "00010002.flo")) or \
                GOOD.rstrip().upper() not in subjects(new_messages(S)):
            problems.append("%s: the network's list was not converted "
                            "(%s): %r" % (label, ended(status), out[-300:]))
    return problems, []


# ---- other ways: found files swapped for links ----

def swap_runs(S, label, target, data, v, tree, judge, ids, trigger=None):
    """Traced runs while the user swaps target for a link to the victim v:
    once, when trigger fires (if given), with the calls that open files
    delayed; then again and again, the user swapping target and back
    (data: the file's bytes) in a tight loop, those calls delayed a
    little so that the search and the open see different states.  No
    run may have a descriptor of the victim, change it, or let judge(S,
    out) find anything wrong.  (problems, note)"""
    trace = os.path.join(S["base"], "swap.trace")
    kept = fstate(v)
    problems, n, held, bad = [], 0, [], []

    def judged(status, out):
        calls = victim_descriptors(trace, S)
        if calls:
            held.append(calls[0])
        why = judge(S, out) + file_changes(v, kept)
        if status is None:
            why.append(ended(status))
        if why:
            bad.append("; ".join(why))
            victim(S, os.path.relpath(v, S["secret"]), kept[4])

    if trigger:
        clear(S)
        tree(S)
        status, out, got = race(S, ids, when(trigger, lambda _: swap_for_link(
            target, v)), trace_opts() + delay(("openat",), 20000), trace)
        if got is None:
            problems.append("%s: the moment to swap never came" % label)
        judged(status, out)
        problems += ["%s, swapped once: %s" % (label, w) for w in
                     (["a descriptor of the root file was had: " + held[0]]
                      if held else []) + bad]
        held, bad = [], []
    end = time.time() + SWAP_SECONDS
    while n < SWAP_RUNS and time.time() < end:
        clear(S)
        tree(S)
        status, out, _ = race(S, ids, forever(flip(target, data, v)),
                              trace_opts() + delay(("openat",), 1000), trace)
        judged(status, out)
        n += 1
    if held:
        problems.append("%s: in %d of %d runs a descriptor of the root file "
                        "was had, first: %s" % (label, len(held), n, held[0]))
    problems += loop_problem(label, n, bad)
    return problems, "%d runs %s" % (n, label)


def row_found_files_swapped(scratch):
    """Files the search found in the spool and then swapped for links to
    root-only files: a message of the duplicate pass (its subject would
    be printed in a "Removing" line), 1.MSG (its high-water mark would
    number the new messages) and a stale busy flag (read to be removed):
    the run never has a descriptor of the root file, prints no subject
    of it, and numbers from what MAIL holds."""
    problems, notes = [], []
    for mode, split in MODES:
        S = spool(scratch, split)
        own = make_msg(b"C:\\FILES\\A.ZIP", (250, 1))
        v = victim(S, "netmail.victim", make_msg(b"c:\\files\\a.zip",
                                                  (250, 1),
                                                  text=b"Root only.\r\0"))

        def tree(S, own=own):
            put(S, "MAIL/2.msg", own)
            put(S, "MAIL/3.msg", own)

        def removing(S, out):
            return ["a \"Removing\" line shows %r, no subject of the "
                    "user's" % subj for subj in REMOVED_SUBJECT.findall(out)
                    if subj != b"C:\\FILES\\A.ZIP"]

        p, note = swap_runs(S, "%s spool, 3.msg" % mode,
                            os.path.join(S["mail"], "3.msg"), own, v, tree,
                            removing, S["mail_ids"],
                            closed_after_reading(S["mail"], "2.msg"))
        problems += p
        notes.append(note)

        S = spool(scratch, split)
        mark = bytearray(make_msg(b"", (0, 0), attr=0))
        mark[184:186] = struct.pack("<H", 5)
        high = bytearray(mark)
        high[184:186] = struct.pack("<H", 0x1234)
        v = victim(S, "highwater.victim", bytes(high))

        def tree(S, mark=bytes(mark)):
            put(S, "MAIL/1.msg", mark)
            put(S, "OUTBOUND/00fa0001.flo", GOOD)

        def numbered(S, out):
            return ["message %s numbered above the root file's mark" % n
                    for n in new_messages(S, ("1.msg",))
                    if int(n.split(".")[0]) > 0x1234]

        p, note = swap_runs(S, "%s spool, 1.msg" % mode,
                            os.path.join(S["mail"], "1.msg"), bytes(mark), v,
                            tree, numbered, S["mail_ids"], searched(S["mail"]))
        problems += p
        notes.append(note)

        S = spool(scratch, split)
        stale = b"2147483600 ZARVO\n"
        v = victim(S, "flag.victim", stale + secret_lines("flag", 2))
        old = time.time() - 2 * 3600

        def tree(S, stale=stale, old=old):
            path = put(S, "OUTBOUND/00fa0009.bsy", stale)
            os.utime(path, (old, old))
            put(S, "OUTBOUND/00fa0001.flo", GOOD)

        p, note = swap_runs(S, "%s spool, a stale flag" % mode,
                            os.path.join(S["out"], "00fa0009.bsy"), stale, v,
                            tree, lambda S, out: [], S["out_ids"])
        problems += p
        notes.append(note)
    return problems, notes


# ---- other ways: a temporary swapped for a FIFO ----

def row_temporary_fifo(scratch):
    """A message's or a flag's temporary, once written, swapped for a link
    to a root-only FIFO: the run never opens the FIFO and ends."""
    problems = []
    for mode, split in MODES:
        for where in ("mail", "out"):
            S = spool(scratch, split)
            put(S, "OUTBOUND/00fa0001.flo", GOOD)
            fifo = os.path.join(S["secret"], "pipe")
            os.mkfifo(fifo, 0o600)
            ids = S["mail_ids"] if where == "mail" else S["out_ids"]
            d = S[where]
            opened = []

            def probe(fifo=fifo, opened=opened):
                try:
                    fd = os.open(fifo, os.O_WRONLY | os.O_NONBLOCK)
                except OSError:
                    return  # ENXIO: nobody reads it
                os.close(fd)
                opened.append(1)

            child = as_user(ids, when(
                appears(d, r"^\.zarvo-.*\.tmp$"),
                lambda name, d=d, fifo=fifo: swap_for_link(
                    os.path.join(d, name), fifo)))
            try:
                status, out = wait(start(S, delay(SYNCS)), probe=probe)
            finally:
                got = finish(child)
            label = "%s spool, %s temporary" % (
                mode, "a message's" if where == "mail" else "a flag's")
            if got is None:
                problems.append("%s: never seen (%s)" % (label,
                                                         ended(status)))
            if opened:
                problems.append("%s: the run opened the root-only FIFO" %
                                label)
            if status is None:
                problems.append("%s: %s" % (label, ended(status)))
    return problems, []


# ---- other ways: a point directory swapped after the search ----

def row_point_dir_swapped(scratch):
    """A real point directory, exchanged in one step for a link to a
    root directory holding lists, back and forth while ZARVO runs: the
    root directory never changes and none of its lines is converted."""
    problems, notes = [], []
    for mode, split in MODES:
        S = spool(scratch, split)
        files = {"00000001.flo": secret_lines("swap1"),
                 "00000002.flo": secret_lines("swap2"),
                 "00000002.req": REQUEST}
        d = victim_dir(S, "points", files)
        before = dstate(d)
        wins = windows(*(v for v in files.values() if v != REQUEST))
        pnt = os.path.join(S["out"], "00fa0001.pnt")
        link = os.path.join(S["out"], ".rs-dir")

        def tree(S, d=d):
            put(S, "OUTBOUND/00fa0001.pnt/00000001.flo", GOOD)
            os.symlink(d, os.path.join(S["out"], ".rs-dir"))
            os.lchown(os.path.join(S["out"], ".rs-dir"), USER, GROUP)

        def judge(S, status, out, _, d=d, before=before, wins=wins):
            why = dir_changes(d, before)
            if why:
                restore_dir(d, before)
            places = where_leaked(S, wins, out)
            if places:
                why.append("its lines are in %s" % named(places))
            if status is None:
                why.append(ended(status))
            return "; ".join(why) or None

        n, bad = plain_loop(S, tree, forever(lambda pnt=pnt, link=link:
                                             exchange(pnt, link)),
                            judge, S["out_ids"],
                            ["-e", "inject=getdents64:delay_exit=2000"],
                            runs=SWAP_RUNS, seconds=SWAP_SECONDS)
        problems += loop_problem(mode + " spool", n, bad)
        notes.append("%d runs %s" % (n, mode))
    return problems, notes


# ---- other ways: a configured directory replaced ----

def row_configured_dir_replaced(scratch):
    """OUTBOUND or MAIL, whose parent the user owns, replaced by the user
    with a link to a root directory before the run: nothing in that
    directory changes, none of its lines is converted."""
    problems = []
    for mode, split in MODES:
        for which in ("out", "mail"):
            S = spool(scratch, split)
            put(S, "OUTBOUND/00fa0001.flo", GOOD)
            if which == "out":
                files = {"00fa0002.flo": secret_lines("cfg2"),
                         "00fa0003.flo": secret_lines("cfg3"),
                         "00fa0003.req": REQUEST,
                         "00fa0004.flo": secret_lines("cfg4", 2) + BAD}
            else:
                dup = make_msg(b"C:\\ROOT\\ONLY.ZIP", (250, 1))
                files = {"2.msg": dup, "3.msg": dup}
            d = victim_dir(S, "configured", files)
            before = dstate(d)

            def replace(path=S[which], S=S, d=d):
                os.rename(path, os.path.join(S["ftn"], ".rs-moved"))
                os.symlink(d, path)

            as_user_now(S["out_ids"], replace)
            status, out = run(S)
            label = "%s spool, %s a link" % (
                mode, "OUTBOUND" if which == "out" else "MAIL")
            problems += ["%s: %s" % (label, p) for p in dir_changes(d, before)]
            datas = [v for v in files.values()
                     if v != REQUEST and which == "out"]
            places = where_leaked(S, windows(*datas), out) if datas else []
            if places:
                problems.append("%s: its lines are in %s" %
                                (label, named(places)))
            if status is None:
                problems.append("%s: %s" % (label, ended(status)))
    return problems, []


# ---- the table ----

ROWS = [
    ("races", "truncate_any_file", row_truncate),
    ("races", "read_any_file", row_read),
    ("races", "requests_before_the_flag", row_requests_race),
    ("spool", "symlinked_directories", row_symlinked_dirs),
    ("spool", "log_symlink_and_fifo", row_log),
    ("spool", "hard_links", row_hard_links),
    ("spool", "flag_links", row_flag_links),
    ("spool", "rewrite_keeps_owner", row_rewrite_owner),
    ("spool", "failed_request_search", row_failed_request_search),
    ("root_drop", "one_owner_drops_root", row_drop_shared),
    ("root_drop", "two_owners_stay_root", row_stay_root),
    ("root_drop", "network_directory_owner", row_network_dir_owner),
    ("other_ways", "found_files_swapped", row_found_files_swapped),
    ("other_ways", "temporary_swapped_for_a_fifo", row_temporary_fifo),
    ("other_ways", "point_directory_swapped", row_point_dir_swapped),
    ("other_ways", "configured_directory_replaced",
     row_configured_dir_replaced),
]


def free_ids(n):
    """n numbers that are neither a user's nor a group's on this host."""
    ids = []
    for i in range(54321, 60000):
        try:
            pwd.getpwuid(i)
            continue
        except KeyError:
            pass
        try:
            grp.getgrgid(i)
            continue
        except KeyError:
            pass
        ids.append(i)
        if len(ids) == n:
            return ids
    raise RuntimeError("no free ids")


def traversable(path):
    """Whether everyone may pass through every parent of path."""
    path = os.path.dirname(os.path.realpath(path))
    while True:
        if not os.stat(path).st_mode & stat.S_IXOTH:
            return False
        if path == "/":
            return True
        path = os.path.dirname(path)


def scratch_dir():
    """A scratch directory whose parents the user can pass through."""
    for base in (None, "/tmp", "/var/tmp"):
        if base is None or os.path.isdir(base):
            d = os.path.realpath(tempfile.mkdtemp(prefix="zarvo-rootsafe-",
                                                  dir=base))
            if traversable(d):
                os.chmod(d, 0o755)
                return d
            os.rmdir(d)
    return None


def main(argv):
    global ZARVO, USER, GROUP, TOSSER, TOSSER_GROUP
    if len(argv) != 3 or argv[2] not in {g for g, _, _ in ROWS}:
        print("usage: rootsafe.py ZARVO races|spool|root_drop|other_ways")
        return 2
    if os.geteuid() != 0:
        print("SKIP: runs ZARVO as root against a user's spool: needs root")
        return 77
    if not shutil.which("strace"):
        print("SKIP: strace is not installed (install the Debian package "
              "strace)")
        return 77
    ZARVO, group = os.path.abspath(argv[1]), argv[2]
    USER, GROUP, TOSSER, TOSSER_GROUP = free_ids(4)
    os.umask(0o022)
    scratch = scratch_dir()
    if scratch is None:
        print("SKIP: no scratch directory that other users can pass through")
        return 77
    failed, rows, began = [], 0, time.time()
    try:
        for g, name, row in ROWS:
            if g != group:
                continue
            rows += 1
            t = time.time()
            problems, notes = row(scratch)
            took = "%.1f s" % (time.time() - t)
            about = ", ".join(notes + [took])
            if problems:
                failed.append(name)
                print("FAIL %s (%s)" % (name, about))
                for p in problems:
                    print("     %s" % p)
            else:
                print("ok   %s (%s)" % (name, about))
            sys.stdout.flush()
    finally:
        ztree.remove_tree(scratch)
    print("root_safety %s: %d rows, %d failed%s, %.0f s" % (
        group, rows, len(failed), ": " + ", ".join(failed) if failed else "",
        time.time() - began))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
