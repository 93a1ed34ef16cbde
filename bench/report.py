#!/usr/bin/env python3
# Copyright (c) 2026 the ZARVO developers
# SPDX-License-Identifier: ISC
"""Turns the runner's runs.tsv into the Markdown tables of
docs/performance.md, on standard output.

    report.py RUNS.TSV

Each line of RUNS.TSV: size, job (convert, dups or check), command
(zarvo, floor, floor-minimal, floor-flushes, floor-perfile, the same
with -nosync, floor-batchN; a check job's zarvo-check and zarvo-dry), median, mean and standard deviation in ms, runs,
peak KiB or "-", the check ("ok", or "partial" when ZARVO left the zone
and point lists), then the workload: messages, duplicates, lists, lines,
zone and point lists, and messages written by a complete run.

"floor" is the one-barrier floor, "floor-minimal" the minimal one; the
targets are set against the minimal floor.  The floor's duplicate removal
is the same for every method, so a dups job has one floor.

Time per list is the conversion's time beyond that of the duplicate
removal alone on the same starting mail directory (which every run also
does), timed in the same rounds where the runner did, divided by the lists; time per message the same divided by the
messages written.
"""
import sys

TARGETS = ("small", "tiny", "medium", "large", "wide", "ceiling")
LISTS = ("lists10", "lists100", "lists1000", "lists3000")
MAIL = ("lists100", "mail4k", "mail16k", "mail31k")
CONVERT_TARGET = {"tiny": 1.4, "medium": 1.4, "large": 1.4, "wide": 1.6}
DUPS_TARGET = {"ceiling": 1.2}
CHECK_TARGET = {"checkceiling": 1.0}  # the check against a dry run
FLAT_TARGET = 1.5
PEAK_TARGET_KIB = 16 * 1024


class Run:
    def __init__(self, f):
        self.size, self.job, self.cmd = f[0], f[1], f[2]
        self.median, self.mean, self.stddev = (float(x) for x in f[3:6])
        self.runs = int(f[6])
        self.peak = None if f[7] == "-" else int(f[7])
        self.check = f[8]
        (self.messages, self.dups, self.lists, self.lines, self.extra,
         self.written) = (int(x) for x in f[9:15])


def load(path):
    runs = {}
    with open(path) as f:
        for line in f:
            if line.strip():
                r = Run(line.rstrip("\n").split("\t"))
                runs[r.size, r.job, r.cmd] = r
    return runs


def num(v, places):
    return format(v, ",.%df" % places) if v is not None else ""


def ms(v):
    return num(v, 1)


def ratio(a, b):
    return "%.2f" % (a / b) if a is not None and b else ""


def kib(v):
    return format(v, ",d") if v is not None else ""


def table(head, rows, left=1):
    """A Markdown table, its first left columns aligned left, the rest
    right."""
    out = ["| " + " | ".join(head) + " |",
           "| " + " | ".join("---" if i < left else "---:"
                             for i in range(len(head))) + " |"]
    out += ["| " + " | ".join(r) + " |" for r in rows]
    return "\n".join(out) + "\n"


def median(runs, size, job, cmd):
    r = runs.get((size, job, cmd))
    return r.median if r else None


def dups_of(runs, conv, who):
    """The dups run of who on conv's starting mail directory: the one
    timed in conv's rounds, else one of another job on the same
    directory."""
    own = runs.get((conv.size, "dups", who))
    if own:
        return own.median
    for (size, job, cmd), r in runs.items():
        if (job == "dups" and cmd == who and r.messages == conv.messages and
                r.dups == conv.dups):
            return r.median
    return None


def per_unit(runs, size, cmd):
    """(ms per list, us per message) of a conversion, beyond the
    duplicate removal of its starting directory."""
    r = runs.get((size, "convert", cmd))
    if not r:
        return None, None
    base = dups_of(runs, r, "zarvo" if cmd.startswith("zarvo") else "floor")
    if base is None:
        return None, None
    net = r.median - base
    return net / r.lists, net * 1000 / r.written


def mark(size, runs):
    r = runs.get((size, "convert", "zarvo"))
    return "*" if r and r.check == "partial" else ""


def verdict(value, target):
    if value is None:
        return "not measured"
    return "%.2f, target %.1f: %s" % (value, target,
                                      "met" if value <= target else "MISSED")


def minimal_of(runs, size, job, nos):
    """The minimal floor's median of a job: a dups job's one floor."""
    return median(runs, size, job,
                  ("floor-minimal" if job == "convert" else "floor") + nos)


def workload(r):
    """A job's lists and mail directory in words (a dups job has no
    lists)."""
    if r.job == "dups" or not r.lists:
        return "%s messages" % format(r.messages, ",d")
    extra = (" + %d zone and point lists" % r.extra) if r.extra else ""
    return "%s lists x %d line%s%s, %s messages" % (
        format(r.lists, ",d"), r.lines, "" if r.lines == 1 else "s", extra,
        format(r.messages, ",d"))


def targets_table(runs, out):
    rows = []
    for size in TARGETS:
        for job, nos, label in (("convert", "", ""),
                                ("convert", "-nosync", " (no fsync)"),
                                ("dups", "", "")):
            z = median(runs, size, job, "zarvo" + nos)
            f = median(runs, size, job, "floor" + nos)
            if z is None or f is None:
                continue
            m = minimal_of(runs, size, job, nos)
            p = median(runs, size, job, "floor-perfile" + nos)
            target = ""
            if not nos:
                t = (CONVERT_TARGET if job == "convert" else DUPS_TARGET)
                target = "%.1f" % t[size] if size in t else ""
            zr = runs[size, job, "zarvo" + nos]
            fr = runs[size, job, "floor" + nos]
            fl = median(runs, size, job, "floor-flushes" + nos)
            rows.append([size + " " + job + label +
                         (mark(size, runs) if job == "convert" else ""),
                         workload(zr), ms(z), ms(m), ratio(z, m), target,
                         ms(f), ratio(z, f), ms(fl), ms(p), ratio(z, p),
                         kib(zr.peak), kib(fr.peak)])
    if rows:
        out.append("### Against the floors\n")
        out.append("The targets are set against the minimal floor. A dups "
                   "job's floor is one: the floor's duplicate removal is "
                   "the same for every method.\n")
        out.append(table(["job", "workload", "ZARVO ms",
                          "minimal floor ms", "ratio", "target",
                          "one-barrier floor ms", "ratio",
                          "flushes floor ms", "per-file floor ms", "ratio",
                          "ZARVO KiB", "floor KiB"], rows, 2))


def convert_row(runs, size, nos):
    """A convert job's ZARVO run and the medians of ZARVO, the minimal,
    the one-barrier and the per-file floor (nos "" or "-nosync"); None
    without ZARVO and the one-barrier floor."""
    z = median(runs, size, "convert", "zarvo" + nos)
    f = median(runs, size, "convert", "floor" + nos)
    if z is None or f is None:
        return None
    return (runs[size, "convert", "zarvo" + nos], z,
            median(runs, size, "convert", "floor-minimal" + nos), f,
            median(runs, size, "convert", "floor-perfile" + nos))


def lists_tables(runs, out):
    for nos, title in (("", "with fsync"), ("-nosync", "without fsync")):
        rows = []
        for size in LISTS:
            got = convert_row(runs, size, nos)
            if got is None:
                continue
            r, z, m, f, p = got
            zl = per_unit(runs, size, "zarvo" + nos)[0]
            ml = per_unit(runs, size, "floor-minimal" + nos)[0]
            fl = per_unit(runs, size, "floor" + nos)[0]
            rows.append([format(r.lists, ",d") + mark(size, runs),
                         format(r.written, ",d"), ms(z), ms(m), ratio(z, m),
                         ms(f), ratio(z, f), ms(p), ratio(z, p), num(zl, 3),
                         num(ml, 3), num(fl, 3)])
        if not rows:
            continue
        out.append("### Growth with the lists, %s\n" % title)
        out.append("Lists of 10 lines into a mail directory of 1,000 "
                   "messages. Per list: the time beyond the duplicate "
                   "removal of the starting directory; with 10 messages a "
                   "list, the time per message in us is 100 times the ms "
                   "per list.\n")
        out.append(table(["lists", "messages written", "ZARVO ms",
                          "minimal floor ms", "ratio",
                          "one-barrier floor ms", "ratio",
                          "per-file floor ms", "ratio", "ZARVO ms/list",
                          "minimal ms/list", "one-barrier ms/list"], rows))
        out.append(flatness(runs, nos) + "\n")


def spread(runs, nos, cmd):
    vals = [per_unit(runs, s, cmd + nos)[0] for s in LISTS]
    vals = [v for v in vals if v is not None and v > 0]
    if len(vals) < 2:
        return None
    return max(vals) / min(vals)


def flatness(runs, nos):
    vals = ["%.2f" % v if v else "n/a"
            for v in (spread(runs, nos, cmd)
                      for cmd in ("zarvo", "floor-minimal", "floor"))]
    return ("Per list (and per message) from the fewest to the most lists, "
            "largest over smallest: ZARVO %s, minimal floor %s, "
            "one-barrier floor %s." % tuple(vals))


def mail_tables(runs, out):
    rows = []
    for size in MAIL:
        for nos, label in (("", ""), ("-nosync", " (no fsync)")):
            got = convert_row(runs, size, nos)
            if got is None:
                continue
            r, z, m, f, p = got
            zm = per_unit(runs, size, "zarvo" + nos)[1]
            mm = per_unit(runs, size, "floor-minimal" + nos)[1]
            fm = per_unit(runs, size, "floor" + nos)[1]
            rows.append([format(r.messages, ",d") + label, ms(z), ms(m),
                         ratio(z, m), ms(f), ratio(z, f), ms(p),
                         ratio(z, p), num(zm, 1), num(mm, 1), num(fm, 1)])
    if rows:
        out.append("### Growth with the mail directory: conversion\n")
        out.append("100 lists of 10 lines (1,000 messages) into mail "
                   "directories of 1,000 to 31,000 messages (2,000 to "
                   "32,000 after the run). From 16,000 messages on, the "
                   "duplicate removal the time per message is measured "
                   "beyond takes about as long as the whole conversion, "
                   "so that figure is rough there.\n")
        out.append(table(["existing messages", "ZARVO ms",
                          "minimal floor ms", "ratio",
                          "one-barrier floor ms", "ratio",
                          "per-file floor ms", "ratio", "ZARVO us/msg",
                          "minimal us/msg", "one-barrier us/msg"], rows))
    rows = []
    dups = {}
    for r in runs.values():  # one row for each mail directory, the first
        if r.job == "dups" and r.cmd == "zarvo":
            dups.setdefault((r.messages, r.dups), r)
    for r in sorted(dups.values(), key=lambda r: r.messages):
        f = runs.get((r.size, "dups", "floor"))
        if not f:
            continue
        rows.append([format(r.messages, ",d"), format(r.dups, ",d"),
                     ms(r.median), ms(f.median), ratio(r.median, f.median),
                     num(r.median * 1000 / r.messages, 1),
                     num(f.median * 1000 / f.messages, 1),
                     kib(r.peak), kib(f.peak)])
    if rows:
        out.append("### Growth with the mail directory: duplicate "
                   "removal\n")
        out.append(table(["messages", "duplicates", "ZARVO ms", "floor ms",
                          "ratio", "ZARVO us/msg", "floor us/msg",
                          "ZARVO KiB", "floor KiB"], rows))


def check_table(runs, out):
    rows = []
    for (size, job, cmd), r in sorted(runs.items()):
        d = runs.get((size, job, "zarvo-dry"))
        if job != "check" or cmd != "zarvo-check" or not d:
            continue
        rows.append([size, workload(r), ms(r.median), ms(d.median),
                     ratio(r.median, d.median), kib(r.peak), kib(d.peak)])
    if rows:
        out.append("### The check against a dry run\n")
        out.append("zarvo --check and zarvo -n on the same workload, in "
                   "turn; neither changes it.\n")
        out.append(table(["workload", "", "check ms", "dry run ms", "ratio",
                          "check KiB", "dry run KiB"], rows, 2))


def batch_table(runs, out):
    rows = []
    for (size, job, cmd), r in sorted(runs.items()):
        if not cmd.startswith("floor-batch"):
            continue
        whole = median(runs, size, job, "floor")
        rows.append([size, cmd[len("floor-batch"):], format(r.lists, ",d"),
                     ms(r.median), ms(whole), ratio(r.median, whole)])
    if rows:
        out.append("### The barrier floor in batches\n")
        out.append(table(["workload", "lists per batch", "lists",
                          "floor ms", "all in one batch ms", "ratio"], rows))


def summary(runs, out):
    lines = []
    for size, t in CONVERT_TARGET.items():
        r = runs.get((size, "convert", "zarvo"))
        z = median(runs, size, "convert", "zarvo")
        m = median(runs, size, "convert", "floor-minimal")
        f = median(runs, size, "convert", "floor")
        lines.append("- %s conversion%s / minimal floor: %s%s%s" %
                     (size, " (%s)" % workload(r) if r else "",
                      verdict(z / m if z and m else None, t),
                      mark(size, runs),
                      "; one-barrier floor %s" % ratio(z, f) if z and f
                      else ""))
    for size, t in DUPS_TARGET.items():
        r = runs.get((size, "dups", "zarvo"))
        z = median(runs, size, "dups", "zarvo")
        f = median(runs, size, "dups", "floor")
        lines.append("- %s duplicate removal%s / floor: %s" %
                     (size, " (%s)" % workload(r) if r else "",
                      verdict(z / f if z and f else None, t)))
    for size, t in CHECK_TARGET.items():
        r = runs.get((size, "check", "zarvo-check"))
        z = median(runs, size, "check", "zarvo-check")
        d = median(runs, size, "check", "zarvo-dry")
        if r:
            lines.append("- %s check / dry run (%s): %s" %
                         (size, workload(r),
                          verdict(z / d if z and d else None, t)))
    for nos, label in (("", "with fsync"), ("-nosync", "without fsync")):
        lines.append("- ZARVO per list and per message, 10 to 3,000 lists, "
                     "%s: %s" % (label, verdict(spread(runs, nos, "zarvo"),
                                                FLAT_TARGET)))
    c = runs.get(("ceiling", "dups", "zarvo"))
    peaks = [r for r in runs.values() if r.cmd == "zarvo" and r.peak]
    if c and c.peak:
        lines.append("- ZARVO peak memory at the ceiling: %s KiB, target "
                     "%s KiB: %s" % (kib(c.peak), kib(PEAK_TARGET_KIB),
                                     "met" if c.peak <= PEAK_TARGET_KIB
                                     else "MISSED"))
    if peaks:
        top = max(peaks, key=lambda r: r.peak)
        lines.append("- ZARVO's largest peak memory of the run: %s KiB "
                     "(%s %s)" % (kib(top.peak), top.size, top.job))
    out.append("### Against the targets\n")
    out.append("\n".join(lines) + "\n")


def notes(runs, out):
    partial = sorted({r.size for r in runs.values() if r.check == "partial"})
    if partial:
        extra = ", ".join("%s %d lists" % (s, runs[s, "convert", "zarvo"].extra)
                          for s in partial)
        out.append("\\* ZARVO left the lists of the zone outbounds and "
                   "point directories (%s) unconverted, so it wrote fewer "
                   "messages than the floors: it did less work there.\n" %
                   extra)


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    runs = load(sys.argv[1])
    out = []
    summary(runs, out)
    targets_table(runs, out)
    lists_tables(runs, out)
    mail_tables(runs, out)
    check_table(runs, out)
    batch_table(runs, out)
    notes(runs, out)
    out.append("Medians in ms of %s runs per command; peak resident memory "
               "in KiB of one more run; floor KiB is the one-barrier "
               "floor's.\n" %
               "/".join(sorted({str(r.runs) for r in runs.values()},
                               key=int)))
    print("\n".join(out), end="")


if __name__ == "__main__":
    main()
