#!/usr/bin/env python3
# Copyright (c) 2026 the ZARVO developers
# SPDX-License-Identifier: ISC
"""Compares the check's JSON document with the one a case expects, as
data: both parsed with the json module, never compared as text.

    jsoncmp.py EXPECTED ACTUAL
    jsoncmp.py --update EXPECTED ACTUAL   (writes ACTUAL's as EXPECTED)

ACTUAL must be strict UTF-8 and one JSON document.  Objects must have the
same members (in any order), arrays the same elements in the same order,
and every value must be equal, but for the times, which depend on when
the case ran: "time", "mtime" and "oldest" may be any whole number (null
where the expected one is null), and an "age" may differ from the
expected by up to SLACK seconds, as long as it is the document's "time"
less the object's "mtime" or "oldest" (0 for a time after it).
Exit status 0 when they agree; the differences are printed.  --update
writes the times as of the cases' pinned clock (ZARVO_CLOCK's
1766196000, each "mtime" and "oldest" that less its "age"), so that a
document written again differs only where the check's findings do.
"""
import json
import sys

SLACK = 30  # seconds the case may take beyond the ages its setup gives
TIMES = ("time", "mtime", "oldest")
PINNED = 1766196000


def load(path):
    with open(path, "rb") as f:
        raw = f.read()
    return json.loads(raw.decode("utf-8"))  # strict: bad UTF-8 fails


def compare(want, got, where, now, problems):
    if isinstance(want, dict) and isinstance(got, dict):
        for key in sorted(set(want) | set(got)):
            here = "%s.%s" % (where, key)
            if key not in got:
                problems.append("%s is missing" % here)
            elif key not in want:
                problems.append("%s is not expected: %r" % (here, got[key]))
            elif key in TIMES:
                if (want[key] is None) != (got[key] is None) or (
                        got[key] is not None and type(got[key]) is not int):
                    problems.append("%s is %r, expected a time like %r"
                                    % (here, got[key], want[key]))
            elif key == "age":
                check_age(want, got, here, now, problems)
            else:
                compare(want[key], got[key], here, now, problems)
    elif isinstance(want, list) and isinstance(got, list):
        if len(want) != len(got):
            problems.append("%s has %d elements, expected %d:\n  %s"
                            % (where, len(got), len(want),
                               json.dumps(got, ensure_ascii=False)[:2000]))
            return
        for i, (w, g) in enumerate(zip(want, got)):
            compare(w, g, "%s[%d]" % (where, i), now, problems)
    elif want != got or type(want) is not type(got):
        problems.append("%s is %r, expected %r" % (where, got, want))


def check_age(want, got, where, now, problems):
    age, expected = got["age"], want["age"]
    if expected is None or age is None:
        if age != expected:
            problems.append("%s is %r, expected %r" % (where, age, expected))
        return
    if type(age) is not int or not expected <= age <= expected + SLACK:
        problems.append("%s is %r, expected %r (up to %d s more)"
                        % (where, age, expected, SLACK))
    since = got.get("mtime", got.get("oldest"))
    if isinstance(since, int) and isinstance(now, int) and \
            age != max(0, now - since):
        problems.append("%s is %r, but time - mtime is %r"
                        % (where, age, now - since))


def pinned(doc, now=None):
    """doc with its times as of PINNED, ages kept."""
    if isinstance(doc, list):
        return [pinned(d, now) for d in doc]
    if not isinstance(doc, dict):
        return doc
    out = {}
    for key, value in doc.items():
        if key == "time" and isinstance(value, int) and now is None:
            value = PINNED
        elif key in TIMES and isinstance(value, int) and \
                isinstance(doc.get("age"), int):
            value = PINNED - doc["age"]
        out[key] = pinned(value, PINNED)
    return out


def main(argv):
    update = argv[1:2] == ["--update"]
    if update:
        argv = argv[1:]
    if len(argv) != 3:
        sys.exit(__doc__)
    try:
        got = load(argv[2])
    except (UnicodeDecodeError, ValueError) as e:
        print("the output is no JSON document in UTF-8: %s" % e)
        return 1
    if update:
        with open(argv[1], "w", encoding="utf-8") as f:
            json.dump(pinned(got), f, indent=2, ensure_ascii=False)
            f.write("\n")
        return 0
    problems = []
    compare(load(argv[1]), got, "$", got.get("time"), problems)
    for p in problems:
        print(p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
