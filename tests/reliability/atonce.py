#!/usr/bin/env python3
# Copyright (c) 2026 the ZARVO developers
# SPDX-License-Identifier: ISC
"""Runs at once on one tree: each round starts two or three ZARVO runs
together on the same outbound and mail directory, with small random
delays before each and, in most rounds, strace delaying a random kind
of system call of each run to widen the windows between its steps.
After the round a normal run follows; the invariant (ztree.check) must
hold after the concurrent runs and, final, after that normal run:
nothing lost, no partial message, nothing attached twice that the
duplicate pass left, no flag or temporary left.  Each concurrent run
ends with 0 or 3, 3 only for a node another program holds: a node that
another ZARVO run holds is that run's job, said as such, never "Node
busy"; the normal run ends as a normal run on the tree does.

  atonce.py ZARVO same_namespace
      two and three runs in the same pid namespace
  atonce.py ZARVO equal_pids
      two and three runs, each in a pid namespace of its own, so that
      they have the same process id (containers sharing one spool)
  atonce.py ZARVO binkd
      two and three runs while binkd, in a real session, holds a node
      with its own busy flag: that node's list and flag stay as they
      are, the other nodes are converted
"""

import collections
import concurrent.futures
import os
import random
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time

sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import scenario  # noqa: E402
import ztree  # noqa: E402

ROUNDS = 60  # of each size (two runs, three runs)
# System calls whose delay widens a window: between writing and
# publishing a file, between finding and opening, before deleting.
DELAYED = ["renameat2", "openat", "unlink", "getdents64", "write", "close",
           "fsync", "kill"]
ENV = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "TZ": "UTC",
       "LC_ALL": "C", "ZARVO_CLOCK": ztree.CLOCK, "NO_COLOR": "1",
       "ASAN_OPTIONS": "detect_leaks=0"}


def more_lists():
    """Lists of further nodes, so that the runs meet on many."""
    return {"0190%04X.%s" % (n, "FCDH"[n % 4] + "LO"):
            b"".join(b"C:\\SPOOL\\N%d\\F%d.ZIP\r\n" % (n, i)
                     for i in range(1 + n % 3))
            for n in range(1, 13)}


def build(root, busy=True):
    scenario.build(root, busy)
    for name, data in more_lists().items():
        with open(os.path.join(root, scenario.SETUP.outbound, name),
                  "wb") as f:
            f.write(data)


def command(zarvo, root, rng, namespace, cfg="C:\\ZaRvo.Cfg"):
    """The command line of one concurrent run and what it delays."""
    cmd, how = [zarvo, cfg], "no delay"
    tracer = ["strace", "-f", "-qq", "-o", "/dev/null"]
    if rng.random() < 0.8:
        call = rng.choice(DELAYED)
        us = rng.choice([200, 1000, 3000, 8000])
        cmd = tracer + ["-e", "inject=%s:delay_enter=%d" % (call, us)] + cmd
        how = "%s delayed %d us" % (call, us)
    elif namespace:
        cmd = tracer + cmd  # so that ZARVO is process 2 in every namespace
    if namespace:
        cmd = ["unshare", "-p", "-f", "--mount-proc"] + cmd
    return cmd, how


def start_runs(zarvo, root, n, rng, namespace, drive=None):
    """Starts n runs at once; [(status, stdout, how)] when all ended."""
    env = dict(ENV, ZARVO_DRIVE_C=drive or root)
    procs = []
    for _ in range(n):
        cmd, how = command(zarvo, root, rng, namespace)
        pause = rng.choice([0, 0, 0.0005, 0.002, 0.005])
        how += ", started %.1f ms late" % (pause * 1000) if pause else ""
        time.sleep(pause)
        procs.append((subprocess.Popen(cmd, cwd=root, env=env,
                                       stdin=subprocess.DEVNULL,
                                       stdout=subprocess.PIPE,
                                       stderr=subprocess.PIPE), how))
    results = []
    for p, how in procs:
        try:
            out, _ = p.communicate(timeout=120)
        except subprocess.TimeoutExpired:
            p.kill()
            out, _ = p.communicate()
            how += ", did not end"
        results.append((p.returncode, out, how))
    return results


def said(out):
    """The console lines that tell what went wrong or was left."""
    return [l for l in out.decode("latin-1").split("\n")
            if re.search(r"busy|Couldn't|Can't|Error|No |Removing", l)]


def busy_lines(out):
    """The nodes (upper case) of the "Node busy" lines of a console."""
    return {m.group(1).decode().upper() for m in re.finditer(
        rb"Node busy, '(?:[^']*[\\/])?([0-9A-Fa-f]{8})\.[^']*' left", out)}


def judge(label, before, mid, after, results, final_status, final_out,
          want_status, foreign):
    """What broke in a round; foreign holds the nodes (upper case) that
    another program holds, the only ones a run may call busy."""
    outs = [o for _, o, _ in results]
    problems = ["after the runs at once: " + p for p in
                ztree.check(before, mid, outs, scenario.SETUP, False)]
    problems += ["after the normal run that followed: " + p for p in
                 ztree.check(before, after, outs + [final_out],
                             scenario.SETUP, True)]
    problems += ["the normal run against the runs at once: " + p for p in
                 ztree.check(mid, after, [final_out], scenario.SETUP, True)]
    for n, (status, out, how) in enumerate(results):
        if status not in ((0, 3) if foreign else (0,)):
            problems.append("run %d ended with %d: %s" % (
                n + 1, status, " / ".join(said(out))[:300]))
        for node in sorted(busy_lines(out) - set(foreign)):
            problems.append("run %d said node %s busy, which no other "
                            "program held" % (n + 1, node))
    if final_status != want_status:
        problems.append("the normal run that followed ended with %d, a "
                        "normal run on the tree with %d: %s" % (
                            final_status, want_status,
                            " / ".join(said(final_out))[:300]))
    if not problems:
        return []
    runs = "; ".join("run %d: %s, status %d" % (n + 1, how, status)
                     for n, (status, _, how) in enumerate(results))
    return [(label, runs, p) for p in problems]


def one_round(zarvo, scratch, orig, n, seed, namespace, want_status,
              foreign):
    rng = random.Random(seed)
    root = os.path.join(scratch, "r%d-%d" % (n, seed))
    ztree.copy_tree(orig, root)
    before = ztree.snapshot(orig)
    results = start_runs(zarvo, root, n, rng, namespace)
    mid = ztree.snapshot(root)
    status, out = ztree.run_zarvo(zarvo, root)
    after = ztree.snapshot(root)
    ztree.remove_tree(root)
    label = "%d runs at once%s, round %d" % (
        n, " (each in a pid namespace of its own)" if namespace else "",
        seed)
    return judge(label, before, mid, after, results, status, out,
                 want_status, foreign)


def _kind(problem):
    """A problem with names and numbers taken out (and only its first
    console line), so that rounds that broke alike count together."""
    k = problem.split(" / ")[0]
    k = re.sub(r"(?<=\s)'[^']*'", "'...'", k)
    k = re.sub(r"\blist \S+", "list ...", k)
    k = re.sub(r"\b(MAIL|OUTBOUND)/[^ :,]+", r"\1/...", k)
    return re.sub(r"[0-9]+", "N", k)


def report(mode, problems, rounds):
    failed = collections.OrderedDict()
    for label, runs, p in problems:
        failed.setdefault((label, runs), []).append(p)
    if failed:
        kinds = collections.OrderedDict()
        for key, ps in failed.items():
            for p in ps:
                kinds.setdefault(_kind(p), []).append(key)
        print("%s: %d of %d rounds break the invariant; what broke:" %
              (mode, len(failed), rounds))
        # Broken promises first, then runs that ended badly.
        for k, keys in sorted(kinds.items(), key=lambda kv: (
                kv[0].startswith("run "), -len(set(kv[1])))):
            print("\n  %d rounds: %s" % (len(set(keys)), k))
            label, runs = keys[0]
            print("  for example: %s (%s)" % (label, runs))
            for p in failed[keys[0]]:
                print("      " + p)
        print()
    lost = [key for key, ps in failed.items()
            if any("is not attached" in p for p in ps)]
    if lost:
        quiet = [key for key in lost if not re.search(
            r"status [12]\b", key[1])]
        print("%s: an attach was lost in %d rounds, in %d of them with "
              "no run reporting a failure" % (mode, len(lost), len(quiet)))
    print("%s: %d rounds, %d fail" % (mode, rounds, len(failed)))
    return 1 if failed else 0


def namespaces_usable():
    try:
        p = subprocess.run(["unshare", "-p", "-f", "--mount-proc", "sh", "-c",
                            "echo $$"], stdout=subprocess.PIPE,
                           stderr=subprocess.STDOUT, timeout=20)
    except (OSError, subprocess.TimeoutExpired) as e:
        return str(e)
    if p.returncode != 0 or p.stdout.strip() != b"1":
        return p.stdout.decode("latin-1").strip() or "status %d" % (
            p.returncode)
    return None


def mode_rounds(zarvo, scratch, namespace):
    tag = "equal_pids" if namespace else "same_namespace"
    if namespace:
        why = namespaces_usable()
        if why:
            print("SKIP: pid namespaces cannot be made here "
                  "(unshare -p -f --mount-proc: %s)" % why)
            return 77
    cases = []
    for busy in (True, False):
        orig = os.path.join(scratch, "orig-%s" % ("full" if busy else "clean"))
        build(orig, busy)
        w = orig + "-t"
        ztree.copy_tree(orig, w)
        want = ztree.run_zarvo(zarvo, w)[0]
        ztree.remove_tree(w)
        for n in (2, 3):
            for r in range(ROUNDS // 2):
                seed = r + (1000 if busy else 0) + 100 * n
                cases.append((orig, n, seed, want, {
                    name[:8].upper() for name in scenario.BUSY} if busy
                    else set()))
    workers = max(2, min(8, (os.cpu_count() or 2) // 2))
    with concurrent.futures.ThreadPoolExecutor(workers) as pool:
        problems = sum(pool.map(lambda c: one_round(
            zarvo, scratch, c[0], c[1], c[2], namespace, c[3], c[4]),
            cases), [])
    return report(tag, problems, len(cases))


# ---- beside binkd ----

def binkd_cfg(path, addr, outb, inb, lines):
    with open(path, "w") as f:
        f.write("domain fidonet %s 2\naddress %s@fidonet\n"
                "sysname \"zarvo reliability\"\nsysop \"John Smith\"\n"
                "location scratch\nnodeinfo 9600,TCP,BINKP\ninbound %s\n"
                "log %s\nconlog 0\n%s\n" % (
                    outb, addr, inb, path[:-4] + ".log",
                    "\n".join(lines)))


def descendants(pid):
    """Process ids of the children of pid, and theirs."""
    found = []
    try:
        tasks = os.listdir("/proc/%d/task" % pid)
    except OSError:
        return found
    for t in tasks:
        try:
            with open("/proc/%d/task/%s/children" % (pid, t)) as f:
                kids = [int(k) for k in f.read().split()]
        except OSError:
            continue
        for k in kids:
            found += [k] + descendants(k)
    return found


def mode_binkd(zarvo, scratch):
    """binkd holds node 2:250/1 in a session slowed to 20 KB/s; while it
    lasts, rounds of two and three runs at once convert the other nodes
    and leave that node's list and binkd's flag alone."""
    if shutil.which("binkd") is None:
        print("SKIP: binkd is not installed (install the Debian package "
              "binkd)")
        return 77
    root = os.path.join(scratch, "tree")
    build(root, True)
    out_dir = os.path.join(root, scenario.SETUP.outbound)
    files = os.path.join(scratch, "files")
    peer = os.path.join(scratch, "peer")
    for d in (files, os.path.join(scratch, "inbound"),
              os.path.join(peer, "outbound"), os.path.join(peer, "inbound")):
        os.makedirs(d)
    big = os.path.join(files, "big.zip")
    with open(big, "wb") as f:
        f.write(b"\0" * 300000)
    # The list scenario has for 2:250/1 goes; binkd's own list for it,
    # naming a real file, takes its place.
    os.unlink(os.path.join(out_dir, "00FA0001.CLO"))
    with open(os.path.join(out_dir, "00fa0001.flo"), "wb") as f:
        f.write(big.encode() + b"\n")
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    rate = "limit-rate all 20k *"
    binkd_cfg(os.path.join(peer, "binkd.cfg"), "2:250/1",
              os.path.join(peer, "outbound"), os.path.join(peer, "inbound"),
              ["listen 127.0.0.1:%d" % port, "node 2:280/1@fidonet - -",
               rate])
    binkd_cfg(os.path.join(scratch, "binkd.cfg"), "2:280/1", out_dir,
              os.path.join(scratch, "inbound"),
              ["node 2:250/1@fidonet 127.0.0.1:%d -" % port, rate])
    started = []
    try:
        started.append(subprocess.Popen(
            ["binkd", "-q", "-s", os.path.join(peer, "binkd.cfg")],
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL))
        for _ in range(100):
            try:
                with open(os.path.join(peer, "binkd.log")) as f:
                    if "listen on 127.0.0.1:%d" % port in f.read():
                        break
            except OSError:
                pass
            time.sleep(0.1)
        else:
            print("FAIL: the peer binkd does not listen")
            return 1
        started.append(subprocess.Popen(
            ["binkd", "-q", "-p", os.path.join(scratch, "binkd.cfg")],
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL))
        flag = os.path.join(out_dir, "00fa0001.bsy")
        for _ in range(100):
            if os.path.exists(flag) and os.path.getsize(flag) > 0:
                break
            time.sleep(0.1)
        else:
            print("FAIL: binkd made no busy flag")
            return 1
        with open(flag, "rb") as f:
            held = f.read()
        before = ztree.snapshot(root)
        rng = random.Random(5)
        results, rounds = [], 0
        deadline = time.time() + 6
        while time.time() < deadline and rounds < 16:
            results += start_runs(zarvo, root, 2 + rounds % 2, rng, False)
            rounds += 1
        mid = ztree.snapshot(root)
        status, out = ztree.run_zarvo(zarvo, root)
        after = ztree.snapshot(root)
        try:
            with open(flag, "rb") as f:
                still = f.read() == held
        except OSError:
            still = False
    finally:
        # Only the binkd processes started here, and the sessions they
        # forked.
        for p in started:
            for pid in descendants(p.pid):
                try:
                    os.kill(pid, signal.SIGKILL)
                except OSError:
                    pass
        for p in started:
            p.send_signal(signal.SIGTERM)
        for p in started:
            try:
                p.wait(timeout=10)
            except subprocess.TimeoutExpired:
                p.kill()
                p.wait()
    if not still:
        print("FAIL: binkd's session ended before the runs did: nothing "
              "shown; the session should last about 15 seconds")
        return 1
    problems = judge("%d rounds of runs at once while binkd holds 2:250/1"
                     % rounds, before, mid, after, results, status, out, 3,
                     {"00FA0001"} | {n[:8].upper() for n in scenario.BUSY})
    if not any(re.search(rb"Node busy, '[^']*00fa0001\.flo' left", o)
               for _, o, _ in results):
        problems.append(("binkd", "", "no run said that binkd's node is "
                         "busy"))
    return report("binkd", problems, rounds)


def main(argv):
    zarvo, mode = os.path.abspath(argv[1]), argv[2]
    scratch = tempfile.mkdtemp(prefix="zarvo-concurrent-")
    try:
        if mode == "same_namespace":
            return mode_rounds(zarvo, scratch, False)
        if mode == "equal_pids":
            return mode_rounds(zarvo, scratch, True)
        if mode == "binkd":
            return mode_binkd(zarvo, scratch)
        print("unknown mode %s" % mode)
        return 2
    finally:
        ztree.remove_tree(scratch)


if __name__ == "__main__":
    sys.exit(main(sys.argv))
