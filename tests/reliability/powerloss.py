#!/usr/bin/env python3
# Copyright (c) 2026 the ZARVO developers
# SPDX-License-Identifier: ISC
"""Power loss at every instant of a run, in the manner of a crash-state
explorer: a run is traced with strace, its file-system operations are
replayed on a model of the tree, and every on-disk state that a power
loss could leave is built as a real tree; ZARVO runs again on each, and
the invariant (ztree.check, final) must hold after that run.

  powerloss.py ZARVO

The model is deliberately weak, as a file system owes no more: an
operation is durable only once a flush has ordered it.  fsync (or
fdatasync) of a file orders the writes and truncations of that file
made before it; fsync of a directory orders the entries created,
renamed, linked or removed in it before it (a rename between two
directories needs both); sync and syncfs order everything.  Nothing
else is ordered: a new name can outlive its file's content, a rename can
be lost while a later removal stays, and so on.  A crash at each point
of the trace (between two of its operations, and after the last) leaves
the ordered operations applied and any subset of the others.  All
subsets would be too many; explored are, for each crash point:

  * everything issued applied (as when the run is killed there);
  * only the ordered operations applied;
  * everything but one unordered operation, for each in turn;
  * the ordered operations and one unordered operation, for each;
  * the ordered operations and the unordered ones in the order issued
    up to each (as a file system that keeps the order of its journal);
  * everything, with one unordered write torn: its bytes lost but the
    file grown (zeros), or only its first half written.

Equal states are explored once.  Each state must satisfy, after a normal
run on it: nothing lost, no partial or corrupt message, nothing attached
twice that the duplicate pass left, no flag or temporary of ZARVO's left,
no node blocked, and the run's status that of a normal run on the tree
before the crash.
"""

import collections
import concurrent.futures
import hashlib
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile

sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import scenario  # noqa: E402
import ztree  # noqa: E402

# At most this many distinct states of one traced run are explored; past
# it, a fixed sample of them.
STATE_LIMIT = 6000

TRACED = ("openat,open,creat,write,pwrite64,writev,pwritev,pwritev2,lseek,"
          "ftruncate,truncate,fsync,fdatasync,syncfs,sync,sync_file_range,"
          "rename,renameat,renameat2,link,linkat,unlink,unlinkat,mkdir,"
          "mkdirat,rmdir,close,dup,dup2,dup3,fcntl,fallocate,"
          "copy_file_range,sendfile,symlink,symlinkat,mknod,mknodat")
# Calls that change files in ways the model does not follow: a run that
# makes one on a file of the tree stops the suite, so that it is taught.
UNMODELLED = {"fallocate", "copy_file_range", "sendfile", "symlink",
              "symlinkat", "mknod", "mknodat", "pwritev", "pwritev2"}

LINE = re.compile(r"^(\d+)\s+(\w+)\((.*)\)\s+=\s+(-?\d+)(<[^>]*>)?")
UNFINISHED = re.compile(r"^(\d+)\s+(.*)\s+<unfinished \.\.\.>$")
RESUMED = re.compile(r"^(\d+)\s+<\.\.\. \w+ resumed>(.*)$")
HEX = re.compile(r"\\x([0-9a-fA-F]{2})")


class ModelError(Exception):
    """The trace holds something the model cannot replay."""


# ---- reading the trace ----

def unhex(text):
    """Bytes of strace's -xx string text (without the quotes)."""
    return bytes(int(h, 16) for h in HEX.findall(text)) if text else b""


def split_args(text):
    """Top-level arguments of a call as strace prints them."""
    args, depth, cur, quoted, i = [], 0, [], False, 0
    while i < len(text):
        c = text[i]
        if quoted:
            cur.append(c)
            if c == "\\":
                cur.append(text[i + 1])
                i += 1
            elif c == '"':
                quoted = False
        elif c == '"':
            quoted = True
            cur.append(c)
        elif c in "[{(<":
            depth += 1
            cur.append(c)
        elif c in "]})>":
            depth -= 1
            cur.append(c)
        elif c == "," and depth == 0:
            args.append("".join(cur).strip())
            cur = []
        else:
            cur.append(c)
        i += 1
    if cur or args:
        args.append("".join(cur).strip())
    return args


def string_arg(arg):
    m = re.match(r'^"((?:\\x[0-9a-fA-F]{2})*)"', arg)
    if not m:
        raise ModelError("not a string argument: %r" % arg[:80])
    return os.fsdecode(unhex(m.group(1)))


def fd_arg(arg):
    """(fd number or "AT_FDCWD", annotated path or None) of an fd."""
    m = re.match(r"^(-?\d+|AT_FDCWD)(?:<(.*)>)?(?:\(deleted\))?$", arg, re.S)
    if not m:
        raise ModelError("not a file descriptor: %r" % arg[:80])
    fd = m.group(1) if m.group(1) == "AT_FDCWD" else int(m.group(1))
    path = m.group(2)
    if path is not None and path.startswith("\\x"):
        path = os.fsdecode(unhex(path))
    return fd, path


def read_trace(log):
    """[(pid, name, [args], result, annotated result)] of the successful
    calls, unfinished and resumed halves joined."""
    calls, pending = [], {}
    with open(log, errors="replace") as f:
        for line in f:
            line = line.rstrip("\n")
            m = UNFINISHED.match(line)
            if m:
                pending[m.group(1)] = m.group(1) + " " + m.group(2)
                continue
            m = RESUMED.match(line)
            if m and m.group(1) in pending:
                line = pending.pop(m.group(1)) + m.group(2)
            m = LINE.match(line)
            if not m or int(m.group(4)) < 0:
                continue
            calls.append((int(m.group(1)), m.group(2),
                          split_args(m.group(3)), int(m.group(4)),
                          m.group(5)))
    return calls


# ---- the model ----

class Op:
    """One file-system operation of the run.  kind "entry": sets
    directory entries (slots, {rel: inode or None}) in dirs; kind
    "data": writes (offset, bytes) or truncates (size) one inode; kind
    "flush": orders the data of inode, the entries of directory dir, or
    everything (whole)."""

    def __init__(self, kind, what, **kw):
        self.kind, self.what = kind, what
        self.slots, self.dirs, self.inode = {}, set(), None
        self.offset, self.data, self.size = 0, b"", None
        self.dir, self.whole = None, False
        self.stdout = 0  # console bytes written before this operation
        self.__dict__.update(kw)


def parent(rel):
    return rel.rpartition("/")[0]


def replay(trace_calls, root, initial):
    """Operations of a traced run on the tree root, starting from the
    snapshot initial; also the console output (fd 1) and the pid."""
    inodes = {"": ("d", None)}  # inode -> (kind, data)
    entries = {}                # rel -> inode: the tree as issued
    next_ino = [1]

    def new_inode(kind, data=b""):
        ino = next_ino[0]
        next_ino[0] += 1
        inodes[ino] = (kind, data)
        return ino

    for rel in sorted(initial):
        e = initial[rel]
        if e[0] not in ("f", "d"):
            raise ModelError("the tree holds %s, not a file or directory" %
                             rel)
        entries[rel] = new_inode(e[0], e[1] if e[0] == "f" else None)
    first_entries = dict(entries)
    sizes = {ino: len(d) for ino, (k, d) in inodes.items() if k == "f"}
    ops, stdout, fds, pids = [], bytearray(), {}, set()

    def rel_of(path):
        if path is None:
            return None
        path = os.path.normpath(path)
        if path == root:
            return ""
        if path.startswith(root + "/"):
            return path[len(root) + 1:]
        return None

    def resolve(dirfd_arg, path_arg):
        path = string_arg(path_arg)
        if not path.startswith("/"):
            _, base = fd_arg(dirfd_arg)
            if base is None:
                raise ModelError("relative path %r with unknown base" % path)
            path = os.path.join(base, path)
        return rel_of(path)

    def ino_of(rel):
        return "" if rel == "" else entries.get(rel)

    def emit(op):
        op.stdout = len(stdout)
        ops.append(op)

    def entry_op(what, slots):
        dirs = {parent(r) for r in slots}
        for r, ino in slots.items():
            if ino is None:
                entries.pop(r, None)
            else:
                entries[r] = ino
        emit(Op("entry", what, slots=slots, dirs=dirs))

    def data_op(ino, what, offset=0, data=b"", size=None):
        if size is not None:
            sizes[ino] = size
        else:
            sizes[ino] = max(sizes.get(ino, 0), offset + len(data))
        emit(Op("data", what, inode=ino, offset=offset, data=data,
                size=size))

    def fd_of(pid, arg):
        fd, path = fd_arg(arg)
        if (pid, fd) in fds:
            return fds[(pid, fd)]
        rel = rel_of(path)
        if rel is not None and ino_of(rel) is not None:
            return [ino_of(rel), 0, False]
        return None

    for pid, name, args, ret, ret_path in trace_calls:
        pids.add(pid)
        if name in ("open", "openat", "creat"):
            if name == "openat":
                rel, flags = resolve(args[0], args[1]), args[2]
            else:
                rel = resolve("AT_FDCWD", args[0])
                flags = args[1] if name == "open" else "O_CREAT|O_TRUNC"
            if rel is None:
                fds[(pid, ret)] = None
                continue
            if "O_TMPFILE" in flags:
                ino = new_inode("f")
                sizes[ino] = 0
            else:
                ino = ino_of(rel)
                if ino is None:
                    if "O_CREAT" not in flags:
                        raise ModelError("opened %s, which the model lacks" %
                                         rel)
                    ino = new_inode("f")
                    sizes[ino] = 0
                    entry_op("create %s" % rel, {rel: ino})
                elif "O_TRUNC" in flags and inodes[ino][0] == "f":
                    data_op(ino, "truncate %s" % rel, size=0)
            fds[(pid, ret)] = [ino, 0, "O_APPEND" in flags]
        elif name in ("write", "pwrite64", "writev"):
            fd, _ = fd_arg(args[0])
            if fd == 1:
                if name == "writev":
                    stdout.extend(b"".join(
                        unhex(s) for s in re.findall(
                            r'iov_base="((?:\\x[0-9a-fA-F]{2})*)"',
                            args[1]))[:ret])
                else:
                    stdout.extend(unhex(args[1][1:-1])[:ret])
                continue
            f = fd_of(pid, args[0])
            if f is None:
                continue
            ino = f[0]
            if name == "writev":
                data = b"".join(unhex(s) for s in re.findall(
                    r'iov_base="((?:\\x[0-9a-fA-F]{2})*)"', args[1]))[:ret]
            else:
                data = unhex(args[1][1:-1])[:ret]
            if name == "pwrite64":
                offset = int(args[3])
            else:
                offset = sizes.get(ino, 0) if f[2] else f[1]
                f[1] = offset + len(data)
            data_op(ino, "write %d bytes at %d of %s" %
                    (len(data), offset, _name(entries, ino)), offset, data)
        elif name == "lseek":
            f = fd_of(pid, args[0])
            if f is not None:
                f[1] = ret
        elif name in ("ftruncate", "truncate"):
            if name == "ftruncate":
                f = fd_of(pid, args[0])
                ino = f[0] if f else None
            else:
                ino = ino_of(resolve("AT_FDCWD", args[0]))
            if ino is not None:
                data_op(ino, "truncate %s to %s" % (_name(entries, ino),
                                                    args[1]),
                        size=int(args[1]))
        elif name in ("fsync", "fdatasync"):
            f = fd_of(pid, args[0])
            if f is None:
                continue
            ino = f[0]
            if inodes[ino][0] == "d":
                d = "" if ino == "" else _name(entries, ino)
                emit(Op("flush", "%s directory %s" % (name, d or "."),
                        dir=d))
            else:
                emit(Op("flush", "%s %s" % (name, _name(entries, ino)),
                        inode=ino))
        elif name in ("sync", "syncfs"):
            emit(Op("flush", name, whole=True))
        elif name in ("rename", "renameat", "renameat2"):
            if name == "rename":
                src = resolve("AT_FDCWD", args[0])
                dst = resolve("AT_FDCWD", args[1])
                flags = ""
            else:
                src = resolve(args[0], args[1])
                dst = resolve(args[2], args[3])
                flags = args[4] if len(args) > 4 else ""
            if src is None and dst is None:
                continue
            if src is None or dst is None:
                raise ModelError("rename across the tree's edge")
            s_ino, d_ino = entries.get(src), entries.get(dst)
            if s_ino is None:
                raise ModelError("renamed %s, which the model lacks" % src)
            if inodes[s_ino][0] == "d":
                raise ModelError("renamed directory %s" % src)
            if "RENAME_EXCHANGE" in flags:
                entry_op("exchange %s and %s" % (src, dst),
                         {src: d_ino, dst: s_ino})
            elif src != dst:
                entry_op("rename %s to %s" % (src, dst),
                         {src: None, dst: s_ino})
        elif name in ("link", "linkat"):
            if name == "link":
                src_ino = ino_of(resolve("AT_FDCWD", args[0]))
                dst = resolve("AT_FDCWD", args[1])
            else:
                if "AT_EMPTY_PATH" in args[4]:
                    f = fd_of(pid, args[0])
                    src_ino = f[0] if f else None
                else:
                    src_ino = ino_of(resolve(args[0], args[1]))
                dst = resolve(args[2], args[3])
            if dst is None:
                continue
            if src_ino is None:
                raise ModelError("linked %s to a file the model lacks" % dst)
            entry_op("link %s" % dst, {dst: src_ino})
        elif name in ("unlink", "unlinkat", "rmdir"):
            if name == "unlinkat":
                rel = resolve(args[0], args[1])
            else:
                rel = resolve("AT_FDCWD", args[0])
            if rel is None:
                continue
            if rel not in entries:
                raise ModelError("removed %s, which the model lacks" % rel)
            if inodes[entries[rel]][0] == "d" and any(
                    r.startswith(rel + "/") for r in entries):
                raise ModelError("removed directory %s, not empty" % rel)
            entry_op(("remove %s" if name != "rmdir" else "rmdir %s") % rel,
                     {rel: None})
        elif name in ("mkdir", "mkdirat"):
            if name == "mkdirat":
                rel = resolve(args[0], args[1])
            else:
                rel = resolve("AT_FDCWD", args[0])
            if rel is None:
                continue
            entry_op("mkdir %s" % rel, {rel: new_inode("d")})
        elif name == "close":
            fds.pop((pid, fd_arg(args[0])[0]), None)
        elif name in ("dup", "dup2", "dup3") or (
                name == "fcntl" and "F_DUPFD" in args[1]):
            old = fds.get((pid, fd_arg(args[0])[0]))
            if old is not None:
                fds[(pid, ret)] = old
            else:
                fds.pop((pid, ret), None)
        elif name in UNMODELLED:
            touched = [a for a in args if root in a or
                       (a.startswith('"') and root in os.fsdecode(
                           unhex(a[1:-1])))]
            if touched:
                raise ModelError("%s on the tree is not modelled" % name)
    initial_data = {ino: d for ino, (k, d) in inodes.items()
                    if k == "f" and d is not None}
    kinds = {ino: k for ino, (k, _) in inodes.items()}
    return ops, bytes(stdout), pids, kinds, initial_data, first_entries


def _name(entries, ino):
    for rel, i in entries.items():
        if i == ino:
            return rel
    return "an unnamed file"


# ---- crash states ----

def ordering_flush(ops):
    """For each operation, the index of the flush that makes it durable
    (len(ops) when none does)."""
    at = []
    for j, op in enumerate(ops):
        at.append(len(ops))
        if op.kind == "flush":
            continue
        need = set(op.dirs) if op.kind == "entry" else None
        for k in range(j + 1, len(ops)):
            fl = ops[k]
            if fl.kind != "flush":
                continue
            if (fl.whole or (op.kind == "data" and fl.inode == op.inode) or
                    (op.kind == "entry" and fl.dir in need and
                     not need.discard(fl.dir) and not need)):
                at[j] = k
                break
    return at


def build_state(ops, chosen, torn, kinds, initial_data, first_entries):
    """The tree (as ztree.snapshot gives it) left by applying the
    operations chosen, in order; torn: (index, "zeros" | "half")."""
    slots = dict(first_entries)
    data = {ino: bytearray(d) for ino, d in initial_data.items()}
    for j in sorted(chosen):
        op = ops[j]
        if op.kind == "entry":
            for rel, ino in op.slots.items():
                slots[rel] = ino
        elif op.kind == "data":
            buf = data.setdefault(op.inode, bytearray())
            if op.size is not None:
                del buf[op.size:]
                buf.extend(b"\0" * (op.size - len(buf)))
                continue
            piece = op.data
            if torn and torn[0] == j:
                piece = (b"\0" * len(piece) if torn[1] == "zeros"
                         else piece[:len(piece) // 2])
            end = op.offset + len(piece)
            if len(buf) < op.offset:
                buf.extend(b"\0" * (op.offset - len(buf)))
            buf[op.offset:end] = piece
    tree = {}
    for rel in sorted(slots, key=lambda r: r.count("/")):
        ino = slots[rel]
        if ino is None:
            continue
        p = parent(rel)
        if p and tree.get(p) != ("d",):
            continue  # its directory is not there
        tree[rel] = ("d",) if kinds[ino] == "d" else (
            "f", bytes(data.get(ino, b"")))
    return tree


def removals(text):
    return frozenset(ztree.REMOVING.findall(text))


def states(ops, stdout, kinds, initial_data, first_entries, variant):
    """{key: (tree, console before the crash, description)}: the distinct
    crash states, each with the first (shortest) console output that
    leads to it."""
    found = {}

    def add(point, chosen, torn, how):
        tree = build_state(ops, chosen, torn, kinds, initial_data,
                           first_entries)
        out = stdout[:ops[point].stdout] if point < len(ops) else stdout
        h = hashlib.sha1()
        for rel in sorted(tree):
            h.update(rel.encode() + b"\0" + repr(tree[rel]).encode())
        key = (h.hexdigest(), removals(out))
        if key not in found:
            where = ("after the run's last operation" if point == len(ops)
                     else "before operation %d (%s)" %
                     (point, ops[point].what))
            found[key] = (tree, out, "%s tree, power loss %s; %s" %
                          (variant, where, how))

    flushed_at = ordering_flush(ops)
    for point in range(len(ops) + 1):
        issued = [j for j in range(point) if ops[j].kind != "flush"]
        ordered = {j for j in issued if flushed_at[j] < point}
        loose = [j for j in issued if j not in ordered]
        add(point, issued, None, "everything issued on disk")
        add(point, ordered, None, "only what was flushed on disk")
        for u in loose:
            add(point, [j for j in issued if j != u], None,
                "all but operation %d (%s)" % (u, ops[u].what))
            add(point, sorted(ordered | {u}), None,
                "what was flushed and operation %d (%s)" % (u, ops[u].what))
            add(point, sorted(ordered | {j for j in loose if j <= u}), None,
                "what was flushed and the rest up to operation %d (%s)" %
                (u, ops[u].what))
            if ops[u].kind == "data" and len(ops[u].data) > 1:
                for how in ("zeros", "half"):
                    add(point, issued, (u, how),
                        "everything, operation %d (%s) torn: %s" %
                        (u, ops[u].what, "file grown, bytes lost"
                         if how == "zeros" else "half written"))
    return found


# ---- running ZARVO on each state ----

def write_tree(root, tree, times):
    """Makes the tree; files given in times keep those (access,
    modification) times, as a stale flag keeps its age."""
    os.makedirs(root)
    for rel in sorted(tree, key=lambda r: r.count("/")):
        full = os.path.join(root, rel)
        if tree[rel][0] == "d":
            os.mkdir(full)
        else:
            with open(full, "wb") as f:
                f.write(tree[rel][1])
            if rel in times:
                os.utime(full, ns=times[rel])


def wait_dead(pids):
    """The traced run's process id is in flags and temporary names of
    the states: until no other process has it, ZARVO would rightly take
    them for a live run's."""
    for _ in range(500):
        alive = False
        for pid in pids:
            try:
                os.kill(pid, 0)
                alive = True
            except ProcessLookupError:
                pass
            except PermissionError:
                alive = True
        if not alive:
            return
        subprocess.run(["sleep", "0.01"])


def explore_one(args):
    zarvo, work, before, tree, out1, how, pre, want_status, pids, times = args
    wait_dead(pids)
    # A file the run has not touched keeps its times.
    write_tree(work, tree, {rel: t for rel, t in times.items()
                            if tree.get(rel) == before.get(rel)})
    try:
        status, out2 = ztree.run_zarvo(zarvo, work, strace=pre)
    except subprocess.TimeoutExpired:
        ztree.remove_tree(work)
        return [(how, "the next run did not end")]
    after = ztree.snapshot(work)
    ztree.remove_tree(work)
    problems = ["in the state left: " + p for p in
                ztree.check(before, tree, [out1], scenario.SETUP, False,
                            crashed=True)]
    problems += ["after the next run: " + p for p in
                 ztree.check(before, after, [out1, out2], scenario.SETUP,
                             True, crashed=True)]
    problems += ["next run against the state left: " + p for p in
                 ztree.check(tree, after, [out2], scenario.SETUP, True,
                             crashed=True)]
    if status != want_status:
        said = [l for l in out2.decode("latin-1").split("\n")
                if re.search(r"busy|Couldn't|Can't|Error|No ", l)]
        problems.append("the next run ended with %d, a normal run with %d: %s"
                        % (status, want_status, " / ".join(said)[:300]))
    seen = set()
    return [(how, p) for p in problems if not (p in seen or seen.add(p))]


def explore(zarvo, scratch, variant, busy, pre):
    orig = os.path.join(scratch, variant)
    scenario.build(orig, busy)
    initial = ztree.snapshot(orig)
    times = {}
    for rel, entry in initial.items():
        if entry[0] == "f":
            st = os.lstat(os.path.join(orig, rel))
            times[rel] = (st.st_atime_ns, st.st_mtime_ns)
    work = os.path.join(scratch, variant + "-traced")
    ztree.copy_tree(orig, work)
    log = work + ".trace"
    env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "TZ": "UTC",
           "LC_ALL": "C", "ZARVO_CLOCK": ztree.CLOCK, "ZARVO_DRIVE_C": work,
           "NO_COLOR": "1", "ASAN_OPTIONS": "detect_leaks=0"}
    p = subprocess.run(["strace", "-f", "-qq", "-yy", "-xx", "-s", "1000000",
                        "-o", log, "-e", "trace=" + TRACED] + pre +
                       [zarvo, "C:\\ZaRvo.Cfg"], cwd=work, env=env,
                       stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                       stderr=subprocess.PIPE, timeout=120)
    calls = read_trace(log)
    ops, stdout, pids, kinds, data, first = replay(calls, work, initial)
    if stdout != p.stdout:
        raise ModelError("the console output read from the trace differs "
                         "from the run's")
    # The model replays the run: with everything applied it is the tree
    # the run left.
    everything = build_state(ops, range(len(ops)), None, kinds, data, first)
    if everything != ztree.snapshot(work):
        raise ModelError("the operations replayed do not give the tree the "
                         "run left")
    ztree.remove_tree(work)
    os.unlink(log)
    ztree.copy_tree(orig, work)  # a normal run's status, for comparison
    want = ztree.run_zarvo(zarvo, work, strace=pre or None)[0]
    ztree.remove_tree(work)
    found = states(ops, stdout, kinds, data, first, variant)
    keys = sorted(found)
    built = len(keys)
    if len(keys) > STATE_LIMIT:
        keys = sorted(random.Random(14).sample(keys, STATE_LIMIT))
    cases = []
    for n, key in enumerate(keys):
        tree, out1, how = found[key]
        cases.append((zarvo, os.path.join(scratch, "%s-%d" % (variant, n)),
                      initial, tree, out1, how, pre or None, want, pids,
                      times))
    flushes = sum(1 for o in ops if o.kind == "flush")
    print("power_loss: %s tree: %d operations (%d flushes), %d crash points, "
          "%d distinct states, %d explored" %
          (variant, len(ops) - flushes, flushes, len(ops) + 1, built,
           len(cases)))
    return cases


def _kind(problem):
    """A problem with its names, contents and numbers taken out, so that
    states that broke alike count together."""
    p = re.sub(r"b'(?:[^'\\]|\\.)*'|b\"(?:[^\"\\]|\\.)*\"", "<bytes>",
               problem)
    p = re.sub(r"'[A-Za-z]:\\[^']*'", "'<path>'", p)
    p = re.sub(r"\b(MAIL|OUTBOUND)/[^ :,]+", r"\1/<name>", p)
    return re.sub(r"[0-9]+", "N", p)


def report(results, explored):
    """Prints what broke, each kind of problem with how many states show
    it and one such state in full; returns the number of failing
    states."""
    failed = collections.OrderedDict()
    kinds = collections.OrderedDict()
    for how, p in results:
        failed.setdefault(how, []).append(p)
        kinds.setdefault(_kind(p), []).append(how)
    if not failed:
        return 0
    print("power_loss: %d of %d states break the invariant; what broke:" %
          (len(failed), explored))
    for n, (kind, hows) in enumerate(kinds.items()):
        if n == 25:
            print("  (%d more kinds)" % (len(kinds) - n))
            break
        print("\n  %d states: %s" % (len(set(hows)), kind))
        print("  for example: %s" % hows[0])
        for p in failed[hows[0]]:
            print("      " + p)
    print()
    return len(failed)


def main(argv):
    zarvo = os.path.abspath(argv[1])
    scratch = tempfile.mkdtemp(prefix="zarvo-power-")
    try:
        cases = []
        for variant, busy, pre in (
                ("full", True, []), ("clean", False, []),
                ("nolink", True, ["-e", "inject=renameat2:error=EINVAL"])):
            cases += explore(zarvo, scratch, variant, busy, pre)
        workers = max(2, min(16, os.cpu_count() or 2))
        results = []
        with concurrent.futures.ProcessPoolExecutor(workers) as pool:
            for r in pool.map(explore_one, cases, chunksize=16):
                results += r
    except ModelError as e:
        print("power_loss: cannot model the run: %s" % e)
        return 1
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    print("power_loss: %d states explored" % len(cases))
    failed = report(results, len(cases))
    print("power_loss: %d states fail" % failed)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
