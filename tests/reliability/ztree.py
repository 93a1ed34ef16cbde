# Copyright (c) 2026 the ZARVO developers
# SPDX-License-Identifier: ISC
"""Trees ZARVO runs on, and the invariant every run must keep.

A tree is a directory standing for drive C: (ZARVO_DRIVE_C), holding the
configuration, the outbound directory and the mail directory.  snapshot()
records every entry of a tree; check() compares the tree before a run
with the tree after it (and the run's console output) and returns the
list of broken promises, empty when the invariant holds:

  * every file named by a to-be-sent line of a list in the tree before
    is still named by the same unchanged list, or attached by a
    complete, well-formed message to the list's destination;
  * every new "*.MSG" is complete and well formed: a 190-byte header
    with FileAttached, this system as origin, the subject a path, and
    nothing after it but TOPT, FMPT and FLAGS control lines;
  * no message that existed before was changed; none is gone unless
    the console reported removing it and an equal attach remains;
  * nothing else in the tree was changed, and nothing appeared but
    messages (and, while not final, ZARVO's busy flags and temporary
    files of a killed run; after a power loss also a flag whose content
    was lost);
  * when final: no busy flag of ZARVO's ("<pid> ZARVO", more words may
    follow on the line) and no temporary file (".zarvo-*.tmp") is left
    in the mail directory or anywhere in the outbound, no new busy flag
    blocks a node, and no two pending attaches of this system carry the
    same file to the same destination (the duplicate pass of the last
    run removes the later ones).
"""

import os
import re
import shutil
import stat
import subprocess

HDR_LEN = 190
MA_FILEATTACHED = 0x0010
MA_SENT = 0x0008

CONTROL_LINE = re.compile(
    rb"\x01(?:INTL [0-9]+:[0-9]+/[0-9]+ [0-9]+:[0-9]+/[0-9]+|TOPT [0-9]+|"
    rb"FMPT [0-9]+|FLAGS (?:(?:KFS|TFS)(?:, DIR)?(?:, IMM)?|DIR|IMM))\r")
# A busy flag of ZARVO's: "<pid> ZARVO", optionally more words on the
# same line ("<pid> ZARVO <site> <start> <host>").
ZARVO_FLAG = re.compile(rb"^[0-9]+ ZARVO(?:[ \t][^\r\n]*)?\r?\n?\Z")
# Temporary files, in the directory of the file they become.
TEMP_NAME = re.compile(r"^\.zarvo-.*\.tmp$")
# Zone outbounds beside the outbound ("OUTBOUND.001").
ZONE_DIR = re.compile(r"\.[0-9A-Fa-f]{3}$")
REMOVING = re.compile(rb"Removing '([^']*)' for '")


class Setup:
    """Where a tree keeps its directories, and who this system is."""

    def __init__(self, mail="MAIL", outbound="OUTBOUND", zone=2, net=280,
                 node=1, point=0, pointnet=999, sysop=b"John Smith"):
        self.mail = mail
        self.outbound = outbound
        self.own = (zone, net, node, point)
        self.pointnet = pointnet
        self.sysop = sysop

    def config_text(self):
        z, n, f, p = self.own
        host = "%d:%d/%d" % (z, n, f) + (".%d" % p if p else "")
        return ("HOST      %s@fidonet\r\nSYSOP     %s\r\nMAIL      C:\\%s\r\n"
                "OUTBOUND  C:\\%s\r\nPOINTNET  %d\r\n" %
                (host, self.sysop.decode(), self.mail, self.outbound,
                 self.pointnet)).encode()


# ---- the tree as data ----

def snapshot(root):
    """{relative path: ("f", bytes) | ("d",) | ("p",) | ("l", target) | ("o",)}"""
    tree = {}
    for dirpath, dirnames, filenames in os.walk(root):
        for name in dirnames + filenames:
            full = os.path.join(dirpath, name)
            rel = os.path.relpath(full, root)
            st = os.lstat(full)
            if stat.S_ISREG(st.st_mode):
                try:
                    with open(full, "rb") as f:
                        tree[rel] = ("f", f.read())
                except OSError:
                    tree[rel] = ("f", None)  # unreadable: compared by kind
            elif stat.S_ISDIR(st.st_mode):
                tree[rel] = ("d",)
            elif stat.S_ISFIFO(st.st_mode):
                tree[rel] = ("p",)
            elif stat.S_ISLNK(st.st_mode):
                tree[rel] = ("l", os.readlink(full))
            else:
                tree[rel] = ("o",)
    return tree


def copy_tree(src, dst):
    """Copies a tree with FIFOs, modes and links as they are."""
    if os.path.exists(dst):
        remove_tree(dst)
    os.makedirs(dst)
    subprocess.run(["cp", "-a", src + "/.", dst], check=True)


def remove_tree(path):
    for dirpath, dirnames, _ in os.walk(path):
        for d in dirnames:
            try:
                os.chmod(os.path.join(dirpath, d), 0o755)
            except OSError:
                pass
    shutil.rmtree(path, ignore_errors=True)


def _dir_key(tree, name):
    """The stored spelling of a top-level directory, ignoring case."""
    if name in tree:
        return name
    for rel in tree:
        if "/" not in rel and rel.upper() == name.upper():
            return rel
    return name


def _in_dir(tree, dirkey):
    """Names of regular files directly inside dirkey: {name: bytes}."""
    if tree.get(dirkey) != ("d",):
        return {}
    out = {}
    for rel, entry in tree.items():
        head, _, name = rel.rpartition("/")
        if head == dirkey and entry[0] == "f":
            out[name] = entry[1]
    return out


# ---- lists ----

def is_list_name(name):
    n = name.upper()
    return len(n) >= 4 and n[-4] == "." and n.endswith("LO") and len(n) >= 5


def list_dest(name, setup):
    """Destination (net, node, point) of a list, as ZARVO reads its name."""
    z, own_net, own_node, _ = setup.own
    digits = []
    for part in (name[0:4], name[4:8]):
        m = re.match(r"[0-9A-Fa-f]+", part)
        if not m:
            break
        digits.append(int(m.group(0), 16))
        if len(m.group(0)) < 4:
            break
    net = digits[0] if len(digits) >= 1 else own_net
    node = digits[1] if len(digits) >= 2 else own_node
    if net == setup.pointnet:
        return (own_net, own_node, node)
    return (net, node, 0)


def raw_lines(data):
    """The lines of a list as bytes, each with its line end (CR LF, LF, or
    a CR that no LF follows), up to a 0x1A."""
    if data is None:
        return []
    data = data.split(b"\x1a", 1)[0]
    return re.findall(rb"[^\r\n]*(?:\r\n|\n|\r)|[^\r\n]+$", data)


def to_send(data):
    """Paths of a list's lines that are to be sent ("~" and "!" lines are
    sent already, lines under 3 characters with the line end counted as
    one skipped, the signs "#", "^", "-" and "@" taken off)."""
    paths = []
    for raw in raw_lines(data):
        body = raw.rstrip(b"\r\n")
        if raw[:1] in (b"~", b"!") or len(body) + (body != raw) < 3:
            continue
        line = body.rstrip(b" \t\v\f")
        if line[:1] in (b"#", b"^", b"-", b"@"):
            line = line[1:]
        if line:
            paths.append(line)
    return paths


def is_subsequence(part, whole):
    it = iter(whole)
    return all(any(x == y for y in it) for x in part)


# ---- messages ----

def parse_msg(data):
    """The fields the invariant looks at, or None when too short."""
    if data is None or len(data) < HDR_LEN:
        return None
    u16 = lambda o: data[o] | (data[o + 1] << 8)
    text = data[HDR_LEN:]
    topt = 0
    m = re.search(rb"(?:^|[\r\n])\x01TOPT *([0-9]*)", text)
    if m and m.group(1):
        topt = int(m.group(1)) & 0xFFFF
    return {
        "from": data[0:36], "to": data[36:72],
        "subj": data[72:144].split(b"\0", 1)[0],
        "dest": (u16(174), u16(166), topt),
        "orig": (u16(172), u16(168)),
        "attr": u16(186), "text": text,
    }


def msg_problem(data, setup):
    """Why a message ZARVO wrote is not complete and well formed, or None."""
    m = parse_msg(data)
    if m is None:
        return "shorter than a header (%d bytes)" % (len(data or b""))
    if not m["attr"] & MA_FILEATTACHED:
        return "FileAttached not set"
    if m["orig"] != setup.own[1:3]:
        return "origin %r is not this system" % (m["orig"],)
    if not m["subj"]:
        return "empty subject"
    if m["to"].split(b"\0", 1)[0] != b"SysOp":
        return "addressee is not SysOp"
    if m["from"].split(b"\0", 1)[0] != setup.sysop[:36]:
        return "sender is not the operator"
    if not re.fullmatch(rb"(?:%s)*" % CONTROL_LINE.pattern, m["text"]):
        return "text holds more than control lines: %r" % m["text"][:80]
    return None


def _attached(msgs, path, dest):
    for data in msgs.values():
        m = parse_msg(data)
        if (m and m["attr"] & MA_FILEATTACHED and
                m["subj"].upper() == path.upper() and
                m["dest"] == dest):
            return True
    return False


# ---- the invariant ----

def _in_outbound(head, out):
    """Whether directory head is the outbound, a zone outbound beside it
    ("OUTBOUND.001") or a directory inside one of them (a point's)."""
    top = head.split("/", 1)[0]
    return top == out or (ZONE_DIR.search(top) is not None and
                          top[:-4].upper() == out.upper())


def _pending(data, setup):
    """(subject in upper case, destination) of a message the duplicate
    pass compares (a file attach of this system, not sent), or None."""
    m = parse_msg(data)
    if (m is None or not m["attr"] & MA_FILEATTACHED or
            m["attr"] & MA_SENT or m["orig"] != setup.own[1:3]):
        return None
    return (m["subj"].upper(), m["dest"])


def twins(msgs, setup):
    """Problems for pending attaches that repeat an earlier one."""
    seen, problems = {}, []
    number = lambda n: (int(re.match(r"[0-9]*", n).group(0) or 0), n)
    for name in sorted(msgs, key=number):
        key = _pending(msgs[name], setup)
        if key is None:
            continue
        if key in seen:
            problems.append("%s and %s both attach %r to %d/%d.%d: converted "
                            "twice, and the duplicate pass left both" % (
                                (seen[key], name, key[0].decode("latin-1")) +
                                key[1]))
        else:
            seen[key] = name
    return problems


def _blocking(rel, entry):
    return ("busy flag %s holds %r: not recognisable as ZARVO's, so no run "
            "removes it and the node stays blocked" % (rel, entry[1][:60]))


def check(before, after, stdouts, setup, final, console_lost=False,
          crashed=False):
    """Problems found between two snapshots; [] when the invariant holds.
    console_lost: the run's console output was cut (a failed write to
    standard output), so a removal may have gone unreported; the twin it
    repeated must remain all the same.  crashed: after is a tree a power
    loss could leave, where a flag may have lost its content (accepted
    unless final: the next run must not be blocked by it)."""
    problems = []
    mail_b, mail_a = _dir_key(before, setup.mail), _dir_key(after, setup.mail)
    out_b, out_a = (_dir_key(before, setup.outbound),
                    _dir_key(after, setup.outbound))
    msgs_b = {n: d for n, d in _in_dir(before, mail_b).items()
              if n.upper().endswith(".MSG")}
    msgs_a = {n: d for n, d in _in_dir(after, mail_a).items()
              if n.upper().endswith(".MSG")}
    removed = set()
    for out in stdouts:
        removed.update(r.decode("latin-1").lower()
                       for r in REMOVING.findall(out))

    # Lists: kept unchanged, or every to-be-sent line attached or still
    # in the list, which holds nothing but lines it held (a rewrite).
    lists_b = {n: d for n, d in _in_dir(before, out_b).items()
               if is_list_name(n)}
    lists_a = _in_dir(after, out_a)
    for name, data in lists_b.items():
        now = lists_a.get(name)
        if now == data:
            continue
        if now is not None and not is_subsequence(raw_lines(now),
                                                  raw_lines(data)):
            problems.append("list %s holds lines it did not hold" % name)
        dest = list_dest(name, setup)
        kept = set(to_send(now))
        for path in to_send(data):
            if path not in kept and not _attached(msgs_a, path, dest):
                problems.append("list %s %s, but '%s' is not attached to "
                                "%d/%d.%d" % ((name, "rewritten" if now
                                               is not None else "deleted",
                                               path.decode("latin-1")) +
                                              dest))

    # Messages: old ones unchanged or reported removed; new ones whole.
    for name, data in msgs_b.items():
        if name in msgs_a:
            if msgs_a[name] != data:
                problems.append("message %s was changed" % name)
        elif name.lower() not in removed and not console_lost:
            problems.append("message %s is gone, not reported" % name)
        else:
            m = parse_msg(data)
            twin = m and any(
                o != name and parse_msg(d) and
                parse_msg(d)["subj"].upper() == m["subj"].upper() and
                parse_msg(d)["dest"] == m["dest"]
                for o, d in msgs_a.items())
            if not twin:
                problems.append("message %s removed with no twin left" % name)
    for name, data in msgs_a.items():
        if name not in msgs_b:
            why = msg_problem(data, setup)
            if why:
                problems.append("new message %s: %s" % (name, why))

    # Everything else: unchanged; nothing unexpected appears.
    def category(rel, entry):
        head, _, name = rel.rpartition("/")
        if entry[0] != "f":
            return None
        if head == mail_a and name.upper().endswith(".MSG"):
            return "msg"
        if head == out_a and is_list_name(name):
            return "list"
        if _in_outbound(head, out_a) and name.upper().endswith(".BSY"):
            if entry[1] is not None and ZARVO_FLAG.match(entry[1]):
                return "flag"
            return "other flag"
        if (head == mail_a or _in_outbound(head, out_a)) and \
                TEMP_NAME.match(name):
            return "temp"
        return None

    for rel, entry in before.items():
        cat = category(rel, entry)
        if cat in ("msg", "list"):
            continue
        if cat in ("flag", "temp"):
            if final and rel in after:
                now = category(rel, after[rel])
                if now == "other flag":
                    problems.append(_blocking(rel, after[rel]))
                elif after[rel] == entry:
                    problems.append("left from an earlier run: %s" % rel)
                else:
                    problems.append("left behind: %s" % rel)
            continue
        if after.get(rel) != entry:
            problems.append("%s was %s" % (
                rel, "removed" if rel not in after else "changed"))
    for rel, entry in after.items():
        if rel in before:
            continue
        cat = category(rel, entry)
        if cat == "msg":
            continue
        if cat in ("flag", "temp"):
            if final:
                problems.append("left behind: %s" % rel)
            continue
        if cat == "other flag":
            if crashed and not final:
                continue
            problems.append(_blocking(rel, entry))
            continue
        problems.append("unexpected new entry %s" % rel)
    if final:
        problems += twins(msgs_a, setup)
    return problems


# ---- running ZARVO on a tree ----

CLOCK = "1766196000"


def run_zarvo(zarvo, root, args=("C:\\ZaRvo.Cfg",), strace=None, timeout=60,
              preexec=None):
    """Runs zarvo in root as drive C:, optionally under strace with the
    given options (and preexec run in the child first, to set a limit);
    returns (status, stdout bytes)."""
    env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "TZ": "UTC",
           "LC_ALL": "C", "ZARVO_CLOCK": CLOCK, "ZARVO_DRIVE_C": root,
           "NO_COLOR": "1",
           # LeakSanitizer cannot work under strace (both use ptrace).
           "ASAN_OPTIONS": "detect_leaks=0"}
    cmd = [zarvo] + list(args)
    if strace is not None:
        cmd = ["strace", "-f", "-qq", "-o", "/dev/null"] + strace + cmd
    p = subprocess.run(cmd, cwd=root, env=env, stdin=subprocess.DEVNULL,
                       stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                       timeout=timeout, preexec_fn=preexec)
    return p.returncode, p.stdout


def main(argv):
    """Command line: ztree.py BEFORE AFTER [--stdout FILE]... [--final]
    [--mail DIR] [--outbound DIR]; prints each problem, status 1 if any."""
    import argparse
    ap = argparse.ArgumentParser(description="Checks ZARVO's invariant "
                                 "between a tree before and after a run.")
    ap.add_argument("before")
    ap.add_argument("after")
    ap.add_argument("--stdout", action="append", default=[])
    ap.add_argument("--final", action="store_true")
    ap.add_argument("--mail", default="MAIL")
    ap.add_argument("--outbound", default="OUTBOUND")
    ap.add_argument("--address", default="2:280/1.0")
    ap.add_argument("--pointnet", type=int, default=999)
    ap.add_argument("--sysop", default="John Smith")
    a = ap.parse_args(argv)
    z, rest = a.address.split(":")
    n, rest = rest.split("/")
    f, _, p = rest.partition(".")
    setup = Setup(a.mail, a.outbound, int(z), int(n), int(f), int(p or 0),
                  a.pointnet, a.sysop.encode())
    outs = []
    for name in a.stdout:
        with open(name, "rb") as fh:
            outs.append(fh.read())
    problems = check(snapshot(a.before), snapshot(a.after), outs, setup,
                     a.final)
    for p in problems:
        print(p)
    return 1 if problems else 0


if __name__ == "__main__":
    import sys
    sys.exit(main(sys.argv[1:]))
