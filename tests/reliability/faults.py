#!/usr/bin/env python3
# Copyright (c) 2026 the ZARVO developers
# SPDX-License-Identifier: ISC
"""Fault injection and crashes at every instant, against the real binary.

  faults.py ZARVO system_call_failures
      every openat, read, write, fsync, rename, renameat2, linkat, unlink,
      getdents64 and close of a representative run fails in turn
  faults.py ZARVO kill_at_each_system_call
      the run is killed at each of its system calls
  faults.py ZARVO message_write_failures
      a message that cannot be written whole
  faults.py ZARVO persistent_failures
      from each create, write, rename, link, fsync, syncfs and
      sync_file_range of a representative run on, every call of its kind
      fails (ENOSPC, EIO for the flushes) to the end of the run, as on a
      full or failing disk
  faults.py ZARVO full_file_system
      the tree on a small tmpfs with each number of free pages and of
      free inodes, from none to what a clean run needs

Each faulty run is followed by a normal run; the invariant (ztree.check)
must hold after both, and a faulty run that left anything undone must
say so: exit status 1, 2 or 3 and a console line the clean run has not.
Runs go in parallel, each in a tree of its own.
"""

import concurrent.futures
import os
import re
import resource
import signal
import subprocess
import sys
import tempfile
import time

sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import scenario  # noqa: E402
import ztree  # noqa: E402

SYSCALLS = ["openat", "read", "write", "fsync", "rename", "renameat2",
            "linkat", "unlink", "unlinkat", "getdents64", "close", "syncfs",
            "sync_file_range"]
TRACE_LINE = re.compile(r"^\d+\s+(\w+)\((.*)\)\s+=\s+(-?\d+|\?)")


def errno_for(name, args):
    """A fitting failure for one call."""
    if name == "openat":
        return "ENOSPC" if "O_CREAT" in args else "EACCES"
    if name == "write":
        return "ENOSPC"
    if name in ("unlink", "unlinkat", "rename", "renameat2", "linkat"):
        return "EACCES"
    return "EIO"


def trace(zarvo, orig, work, filter_expr, extra=()):
    """The calls of one clean run: [(name, index among its name, args,
    result)],
    only those after the program began on the tree (the loader's and the
    C++ runtime's calls before that are left out)."""
    ztree.copy_tree(orig, work)
    log = work + ".trace"
    cmd_opts = ["-o", log] + (["-e", "trace=" + filter_expr]
                             if filter_expr else []) + list(extra)
    env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "TZ": "UTC",
           "LC_ALL": "C", "ZARVO_CLOCK": ztree.CLOCK, "ZARVO_DRIVE_C": work,
           "NO_COLOR": "1", "ASAN_OPTIONS": "detect_leaks=0"}
    subprocess.run(["strace", "-f", "-qq"] + cmd_opts +
                   [zarvo, "C:\\ZaRvo.Cfg"], cwd=work, env=env,
                   stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL, check=False)
    counts, calls, started = {}, [], False
    with open(log, errors="replace") as f:
        for line in f:
            m = TRACE_LINE.match(line)
            if not m:
                continue
            name, args = m.group(1), m.group(2)
            counts[name] = counts.get(name, 0) + 1
            started = started or work in args
            if started:
                calls.append((name, counts[name], args, m.group(3)))
    os.unlink(log)
    ztree.remove_tree(work)
    return calls


def lines_of(out):
    return set(out.split(b"\n"))


def one_case(zarvo, orig, work, inject, clean, label, console=False,
             console_dead=False, prepare=None, relieve=None):
    """Runs the faulty run and the normal run after it; problems found.
    console: the fault hits a write to standard output; console_dead:
    every console write from some point on fails, so the run cannot
    report and only its status tells.  prepare(work) sets up the tree
    instead of copying it there; relieve(work) ends the fault before
    the next run (space freed)."""
    if prepare:
        prepare(work)
    else:
        ztree.copy_tree(orig, work)
    before = ztree.snapshot(orig)
    try:
        status1, out1 = ztree.run_zarvo(zarvo, work, strace=inject)
    except subprocess.TimeoutExpired:
        return ["%s: run did not end" % label]
    mid = ztree.snapshot(work)
    problems = ["after the faulty run: " + p for p in
                ztree.check(before, mid, [out1], scenario.SETUP, False,
                             console)]
    killed = status1 in (-signal.SIGKILL, 128 + signal.SIGKILL)
    if clean is not None and not killed:
        problems += silent_success(status1, out1, mid, clean, console_dead)
    if relieve:
        relieve(work)
    status2, out2 = ztree.run_zarvo(zarvo, work)
    after = ztree.snapshot(work)
    problems += ["after the next run: " + p for p in
                 ztree.check(before, after, [out1, out2], scenario.SETUP,
                             True, console)]
    problems += ["next run against the faulty one: " + p for p in
                 ztree.check(mid, after, [out2], scenario.SETUP, True,
                             False)]
    if status2 not in (0, 3):
        problems.append("next run ended with %d: %r" % (status2, out2[-300:]))
    if relieve:
        relieve(None)
    else:
        ztree.remove_tree(work)
    return ["%s: %s" % (label, p) for p in problems]


def silent_success(status, out, tree, clean, console_dead=False):
    """A run that did less than the clean run must say so (with its
    status alone when its console writes fail)."""
    status0, out0, tree0 = clean
    new_lines = [l for l in out.split(b"\n")
                 if l and l not in lines_of(out0)]
    if console_dead:
        if (tree != tree0 or out != out0) and status not in (1, 2, 3):
            return ["left things undone or unsaid with status %d while its "
                    "console failed" % status]
        return []
    if tree != tree0:
        if status not in (1, 2, 3) or not new_lines:
            return ["left things undone with status %d and no report "
                    "(stdout tail %r)" % (status, out[-200:])]
        if status0 == 0 and status == 0:
            return ["left things undone but exited 0"]
    elif out != out0 and status0 == 0 and status == 0:
        return ["console output lost, yet status 0"]
    return []


def clean_result(zarvo, orig, work, pre_inject=()):
    ztree.copy_tree(orig, work)
    status, out = ztree.run_zarvo(zarvo, work, strace=list(pre_inject) or None)
    tree = ztree.snapshot(work)
    ztree.remove_tree(work)
    return status, out, tree


def run_cases(cases):
    """Runs (function, args) cases in parallel; all problems found."""
    problems = []
    workers = max(2, min(16, os.cpu_count() or 2))
    with concurrent.futures.ThreadPoolExecutor(workers) as pool:
        for result in pool.map(lambda c: c[0](*c[1]), cases):
            problems += result
    return problems


# The trees the failures are injected into: the full one (ends with 3: a
# node is busy), one with nothing held (ends with 0), the full one on a
# file system without no-replace renames (link and unlink), and the full
# one on a file system without hard links (vfat: each busy flag then a
# file of its own; left out where the build publishes by a link, having
# no rename that refuses to replace).  The system call a variant's file
# system lacks is never injected into again.
VARIANTS = [("full", True, []), ("clean", False, []),
            ("nolink", True, ["-e", "inject=renameat2:error=EINVAL"]),
            ("nohardlink", True, ["-e", "inject=linkat:error=EPERM"])]


def variants(zarvo, scratch):
    """The VARIANTS this build can run on."""
    orig = os.path.join(scratch, "probe")
    scenario.build(orig, True)
    calls = trace(zarvo, orig, orig + "-t", "openat,renameat2")
    renames = any(name == "renameat2" for name, _, _, _ in calls)
    return [v for v in VARIANTS if renames or v[0] != "nohardlink"]


def lacked(pre):
    """The system call the file system of a variant lacks, or None."""
    return pre[1].split("=")[1].split(":")[0] if pre else None


def mode_system_call_failures(zarvo, scratch):
    """Each call of each kind fails in turn, in the trees of VARIANTS (in
    the one that ends with 0 a lost console write must turn it into 1).
    A file system without hard links gives the result of one with them."""
    cases, counted, cleans, problems_before = [], {}, {}, []
    for vname, busy, pre in variants(zarvo, scratch):
        orig = os.path.join(scratch, vname)
        scenario.build(orig, busy)
        work = os.path.join(scratch, vname + "-t")
        calls = trace(zarvo, orig, work, ",".join(SYSCALLS), pre)
        clean = clean_result(zarvo, orig, work, pre)
        if vname == "nohardlink" and clean != cleans["full"]:
            problems_before.append("without hard links the run differs: "
                                   "%r, not %r" % (clean[:2],
                                                   cleans["full"][:2]))
        cleans[vname] = clean
        for name, k, args, _ in calls:
            if name not in SYSCALLS or name == lacked(pre):
                continue
            err = errno_for(name, args)
            inject = pre + ["-e", "inject=%s:error=%s:when=%d" % (name, err, k)]
            label = "%s %s#%d=%s [%s]" % (vname, name, k, err, args[:70])
            w = os.path.join(scratch, "%s-%s-%d" % (vname, name, k))
            console = name == "write" and args.startswith("1,")
            cases.append((one_case, (zarvo, orig, w, inject, clean, label,
                                     console)))
            counted[name] = counted.get(name, 0) + 1
    problems = problems_before + run_cases(cases)
    print("system_call_failures: %d cases %s" % (len(cases), sorted(counted.items())))
    return problems


def mode_kill_at_each_system_call(zarvo, scratch):
    """The run is killed at each of its system calls, then run again."""
    orig = os.path.join(scratch, "full")
    scenario.build(orig, True)
    calls = trace(zarvo, orig, os.path.join(scratch, "t"), None)
    cases = []
    for name, k, args, _ in calls:
        if name in ("exit_group", "exit"):
            continue
        inject = ["-e", "inject=%s:signal=KILL:when=%d" % (name, k)]
        label = "kill at %s#%d [%s]" % (name, k, args[:70])
        w = os.path.join(scratch, "k-%s-%d" % (name, k))
        cases.append((one_case, (zarvo, orig, w, inject, None, label)))
    problems = run_cases(cases)
    print("kill_at_each_system_call: %d cases" % len(cases))
    return problems


def stop_case(zarvo, orig, work, inject, sig, label):
    """A run asked to stop by sig: it ends with 128 + sig, says so, and
    leaves no flag or temporary of its own; or, when the signal came
    after its last step, it ends as a clean run does.  The invariant holds
    then and after the next run."""
    problems = []
    ztree.copy_tree(orig, work)
    before = ztree.snapshot(orig)
    status, out = ztree.run_zarvo(zarvo, work, strace=inject)
    mid = ztree.snapshot(work)
    if status == 128 + sig:
        if not out.endswith(b"Stopped by signal %d.\n" % sig):
            problems.append("no \"Stopped by signal %d.\" at the end: %r"
                            % (sig, out[-120:]))
        for rel, entry in mid.items():
            name = rel.rpartition("/")[2]
            if rel not in before and (name.upper().endswith(".BSY") or
                                      ztree.TEMP_NAME.match(name)):
                problems.append("left behind by the stopped run: %s" % rel)
    elif status not in (0, 3) or b"Stopped" in out:
        problems.append("ended with %d: %r" % (status, out[-200:]))
    problems += ["after the stopped run: " + p for p in
                 ztree.check(before, mid, [out], scenario.SETUP, False)]
    status2, out2 = ztree.run_zarvo(zarvo, work)
    after = ztree.snapshot(work)
    problems += ["after the next run: " + p for p in
                 ztree.check(before, after, [out, out2], scenario.SETUP,
                             True)]
    if status2 not in (0, 3):
        problems.append("next run ended with %d" % status2)
    ztree.remove_tree(work)
    return ["%s: %s" % (label, p) for p in problems]


def mode_stop_signals(zarvo, scratch):
    """SIGTERM, SIGINT and SIGHUP, in turn, at each system call of a
    run."""
    orig = os.path.join(scratch, "full")
    scenario.build(orig, True)
    calls = trace(zarvo, orig, os.path.join(scratch, "t"), None)
    sigs = (signal.SIGTERM, signal.SIGINT, signal.SIGHUP)
    cases, stopped = [], 0
    for i, (name, k, args, _) in enumerate(calls):
        if name in ("exit_group", "exit"):
            continue
        sig = sigs[i % 3]
        inject = ["-e", "inject=%s:signal=%s:when=%d"
                  % (name, signal.Signals(sig).name[3:], k)]
        label = "%s at %s#%d [%s]" % (signal.Signals(sig).name, name, k,
                                     args[:60])
        w = os.path.join(scratch, "s-%s-%d" % (name, k))
        cases.append((stop_case, (zarvo, orig, w, inject, sig, label)))
    problems = run_cases(cases)
    print("stop_signals: %d cases" % len(cases))
    return problems


# The failure of each kind of call on a full or failing disk.
PERSISTENT = {"openat": "ENOSPC", "write": "ENOSPC", "renameat2": "ENOSPC",
              "linkat": "ENOSPC", "unlinkat": "EACCES", "fsync": "EIO",
              "syncfs": "EIO", "sync_file_range": "EIO"}


def mode_persistent_failures(zarvo, scratch):
    """From each create, write, rename, link, delete, fsync, syncfs and
    sync_file_range of the run on,
    every call of that kind fails to the end of the run, in the trees
    of VARIANTS.  Later opens for reading fail too,
    and a failing write takes the console with it: then the status
    alone must tell."""
    cases, counted = [], {}
    for vname, busy, pre in variants(zarvo, scratch):
        orig = os.path.join(scratch, vname)
        scenario.build(orig, busy)
        work = os.path.join(scratch, vname + "-t")
        calls = trace(zarvo, orig, work, ",".join(PERSISTENT), pre)
        clean = clean_result(zarvo, orig, work, pre)
        console_after = {}  # write index -> a console write from it on
        later = False
        for name, k, args, _ in reversed(calls):
            if name == "write":
                later = later or args.startswith("1,")
                console_after[k] = later
        for name, k, args, _ in calls:
            if (name not in PERSISTENT or name == lacked(pre) or
                    (name == "openat" and "O_CREAT" not in args)):
                continue
            err = PERSISTENT[name]
            inject = pre + ["-e", "inject=%s:error=%s:when=%d+" %
                            (name, err, k)]
            label = "%s %s#%d on=%s [%s]" % (vname, name, k, err, args[:70])
            w = os.path.join(scratch, "%s-%s-%d" % (vname, name, k))
            dead = name == "write" and console_after.get(k, False)
            cases.append((one_case, (zarvo, orig, w, inject, clean, label,
                                     dead, dead)))
            counted[name] = counted.get(name, 0) + 1
    problems = run_cases(cases)
    print("persistent_failures: %d cases %s" % (len(cases),
                                                sorted(counted.items())))
    return problems


def tmpfs(mnt, opts):
    os.makedirs(mnt, exist_ok=True)
    return subprocess.run(["mount", "-t", "tmpfs", "-o", opts, "zarvo-full",
                           mnt], stdout=subprocess.PIPE,
                          stderr=subprocess.STDOUT)


def unmount(mnt):
    """Unmounts a tmpfs of ours.  A child forked by another thread may
    hold one of its files for an instant (until it executes): tried
    again, then detached."""
    for _ in range(20):
        if subprocess.run(["umount", mnt], stdout=subprocess.DEVNULL,
                          stderr=subprocess.DEVNULL).returncode == 0:
            break
        time.sleep(0.05)
    else:
        subprocess.run(["umount", "-l", mnt], check=False)
    os.rmdir(mnt)


def full_fs_case(zarvo, orig, mnt, what, free, clean, label):
    """The tree on a tmpfs with free pages (what "size") or free inodes
    (what "inodes") left; after the faulty run the space is freed and a
    normal run follows."""

    def prepare(work):
        if tmpfs(work, "size=16m,nr_inodes=4096").returncode != 0:
            raise OSError("cannot mount a tmpfs on %s" % work)
        subprocess.run(["cp", "-a", orig + "/.", work], check=True)
        st = os.statvfs(work)
        if what == "size":
            opts = "remount,size=%dk" % (
                (st.f_blocks - st.f_bfree + free) * st.f_frsize // 1024)
        else:
            opts = "remount,nr_inodes=%d" % (st.f_files - st.f_ffree + free)
        subprocess.run(["mount", "-o", opts, work], check=True)

    def relieve(work):
        if work is not None:
            subprocess.run(["mount", "-o", "remount,size=16m,nr_inodes=4096",
                            mnt], check=True)
        else:
            unmount(mnt)

    try:
        return one_case(zarvo, orig, mnt, None, clean, label,
                        prepare=prepare, relieve=relieve)
    except (OSError, subprocess.CalledProcessError) as e:
        return ["%s: %s" % (label, e)]
    finally:
        if os.path.ismount(mnt):
            unmount(mnt)


def mode_full_file_system(zarvo, scratch):
    """The full and the clean tree on a tmpfs with 0, 1, 2 ... free
    pages, and with 0, 1, 2 ... free inodes, up to what a clean run
    creates: a real full disk, where creating, writing or renaming fails
    from some call on while reading and the console still work."""
    probe = os.path.join(scratch, "probe")
    p = tmpfs(probe, "size=1m")
    if p.returncode != 0:
        return None, "cannot mount a tmpfs here: %s" % p.stdout.decode(
            "latin-1").strip()
    unmount(probe)
    cases = []
    for vname, busy in (("full", True), ("clean", False)):
        orig = os.path.join(scratch, vname)
        scenario.build(orig, busy)
        work = os.path.join(scratch, vname + "-t")
        creates = sum(1 for name, _, args, _ in
                      trace(zarvo, orig, work, "openat")
                      if "O_CREAT" in args)
        clean = clean_result(zarvo, orig, work)
        for what in ("size", "inodes"):
            for free in range(creates + 1):
                mnt = os.path.join(scratch, "%s-%s-%d" % (vname, what, free))
                label = "%s tree, %d free %s" % (
                    vname, free, "pages" if what == "size" else "inodes")
                cases.append((full_fs_case, (zarvo, orig, mnt, what, free,
                                             clean, label)))
    problems = run_cases(cases)
    print("full_file_system: %d cases" % len(cases))
    return problems, None


def message_write_case(zarvo, orig, work, inject, limit, label):
    """A message that cannot be written whole: status 2, "Couldn't
    write" naming it, no partial message, no temporary file, the list
    kept."""
    ztree.copy_tree(orig, work)

    def fsize_limit():  # room for a busy flag, not for a message
        resource.setrlimit(resource.RLIMIT_FSIZE, (100, 100))

    env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "TZ": "UTC",
           "LC_ALL": "C", "ZARVO_CLOCK": ztree.CLOCK, "ZARVO_DRIVE_C": work,
           "NO_COLOR": "1", "ASAN_OPTIONS": "detect_leaks=0"}
    cmd = [zarvo, "C:\\ZaRvo.Cfg"]
    if inject:
        cmd = ["strace", "-f", "-qq", "-o", "/dev/null"] + inject + cmd
    p = subprocess.run(cmd, cwd=work, env=env, stdin=subprocess.DEVNULL,
                       stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                       preexec_fn=fsize_limit if limit else None, timeout=60)
    problems = []
    if p.returncode != 2:
        problems.append("exit status %d, expected 2" % p.returncode)
    if not re.search(rb"Couldn't write 'C:\\MAIL\\[0-9]+\.MSG' \(.+\)!\n",
                     p.stdout):
        problems.append("no \"Couldn't write\" line: %r" % p.stdout[-300:])
    before, after = ztree.snapshot(orig), ztree.snapshot(work)
    problems += ztree.check(before, after, [p.stdout], scenario.SETUP, False)
    for rel in after:
        if rel not in before and not rel.upper().endswith(".MSG"):
            problems.append("left behind: %s" % rel)
    if not any(ztree.is_list_name(r.rpartition("/")[2]) for r in after):
        problems.append("no list kept")
    ztree.remove_tree(work)
    return ["%s: %s" % (label, x) for x in problems]


def mode_message_write_failures(zarvo, scratch):
    """Every write, flush, rename (or link) and close of a message's
    temporary file fails in turn; and a file size limit that leaves room
    for busy flags only (SIGXFSZ ignored)."""
    orig = os.path.join(scratch, "clean")
    scenario.build(orig, False)
    # Files are opened relative to their directory's descriptor: "-y"
    # shows which directory that is.
    calls = trace(zarvo, orig, os.path.join(scratch, "t"), ",".join(SYSCALLS),
                  ("-y",))
    temp_fds, barrier_fds, cases = set(), set(), []
    for name, k, args, ret in calls:
        fd = re.sub(r"<.*", "", args.split(",", 1)[0]).strip()
        hit = None
        # Busy flags are written under the same temporary name in the
        # outbound; only the mail directory's are messages.  A message is
        # written through one descriptor and asked at the barrier, through
        # another, whether its data reached the disk.  (A failed syncfs is
        # no failed message: each file is then flushed on its own, which
        # the system call suite shows.)
        # A message's file may also be made without a name (O_TMPFILE)
        # and linked once under its number.
        if (name == "openat" and "OUTBOUND" not in args
                and (".zarvo-" in args or "O_TMPFILE" in args)):
            made = "O_CREAT" in args or "O_TMPFILE" in args
            (temp_fds if made else barrier_fds).add(ret)
        elif (name == "sync_file_range" and fd in barrier_fds and
              "WAIT_AFTER" in args):
            hit = "EIO"
        elif name in ("write", "fsync", "close") and fd in temp_fds:
            hit = {"write": "ENOSPC", "fsync": "EIO", "close": "EIO"}[name]
            if name == "close":
                temp_fds.discard(fd)
        elif name == "renameat2" and ".zarvo-" in args and ".msg" in args:
            hit = "EIO"
        elif name == "linkat" and "AT_EMPTY_PATH" in args and ".msg" in args:
            hit = "EIO"
        if hit:
            inject = ["-e", "inject=%s:error=%s:when=%d" % (name, hit, k)]
            w = os.path.join(scratch, "mw-%s-%d" % (name, k))
            cases.append((message_write_case,
                          (zarvo, orig, w, inject, False,
                           "%s#%d=%s" % (name, k, hit))))
    cases.append((message_write_case,
                  (zarvo, orig, os.path.join(scratch, "mw-ulimit"), None,
                   True, "ulimit -f 100 bytes")))
    problems = run_cases(cases)
    print("message_write_failures: %d cases" % len(cases))
    return problems, len(cases)


def main(argv):
    zarvo, mode = os.path.abspath(argv[1]), argv[2]
    scratch = tempfile.mkdtemp(prefix="zarvo-rel-")
    try:
        if mode == "system_call_failures":
            problems = mode_system_call_failures(zarvo, scratch)
        elif mode == "kill_at_each_system_call":
            problems = mode_kill_at_each_system_call(zarvo, scratch)
        elif mode == "message_write_failures":
            problems, n = mode_message_write_failures(zarvo, scratch)
            if n < 4:
                problems.append("only %d message writes found to fail" % n)
        elif mode == "stop_signals":
            problems = mode_stop_signals(zarvo, scratch)
        elif mode == "persistent_failures":
            problems = mode_persistent_failures(zarvo, scratch)
        elif mode == "full_file_system":
            problems, why = mode_full_file_system(zarvo, scratch)
            if problems is None:
                print("SKIP: %s" % why)
                return 77
        else:
            print("unknown mode %s" % mode)
            return 2
    finally:
        ztree.remove_tree(scratch)
    for p in problems:
        print(p)
    print("%s: %d problems" % (mode, len(problems)))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
