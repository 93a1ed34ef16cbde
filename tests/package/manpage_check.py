#!/usr/bin/env python3
# Copyright (c) 2026 the ZARVO developers
# SPDX-License-Identifier: ISC
"""The manual page says what the program does: every console message in
the sources is listed under DIAGNOSTICS and every listed one exists, the
EXIT STATUS entries are the program's statuses, the CONFIGURATION entries
its keywords, the ENVIRONMENT entries the variables it reads, and the
page's version is the one the program prints.

Usage: manpage_check.py PAGE SRC_DIR INCLUDE_DIR ZARVO
"""
import glob
import os
import re
import shlex
import subprocess
import sys

HOLE = "\x00"  # stands for a printf conversion or an italic placeholder

# Lines of the normal report, not diagnostics: the banner's credit, the
# headings, the usage text (its options' lines are "      " and the
# option's forms and words) and the pieces of the "Sending" line.  The
# DESCRIPTION and OPTIONS show them.
REPORT = {
    "Processing file attach files...",
    "Killing duplicate file attaches...",
    "Usage:",
    "      ZARVO [configuration file]",
    "Options, anywhere among the arguments:",
    "      " + HOLE,
    "Sending '",
    "' to " + HOLE + ":" + HOLE + "/" + HOLE + "." + HOLE + ".",
    " (" + HOLE + ")!",  # the reason a warnf or fatalf adds
    "",
}
# Report lines that the DESCRIPTION must show word for word: the
# "Removing" line, and the run's end that the journal gets.
DESCRIBED = {"Removing '" + HOLE + "' for '" + HOLE + "'.",
             "END, exit status " + HOLE}

ROFF_ESCAPES = [
    (r"\(aq", "'"), (r"\(ti", "~"), (r"\(ha", "^"), (r"\(lq", '"'),
    (r"\(rq", '"'), (r"\(bu", "*"), (r"\-", "-"), (r"\e", "\\"),
    (r"\&", ""), (r"\fR", ""), (r"\fB", ""), (r"\fP", ""),
]

failures = []


def fail(text):
    failures.append(text)


def holes_merged(text):
    return re.sub(HOLE + "+", HOLE, text)


def unroff(text):
    """Plain text of roff text; italic runs become holes."""
    text = re.sub(r"\\fI.*?(?:\\f[BRP]|$)", HOLE, text)
    for esc, plain in ROFF_ESCAPES:
        text = text.replace(esc, plain)
    return holes_merged(text)


def macro_text(line):
    """The text of a font macro line (.B, .I, .BI, .IB, .BR, .RB, ...),
    italic arguments as holes."""
    name, _, rest = line[1:].partition(" ")
    args = shlex.split(rest.replace("\\", "\\\\"), posix=True)
    if name in ("B", "R"):
        return unroff(" ".join(args))
    if name == "I":
        return HOLE
    fonts = name
    out = ""
    for i, arg in enumerate(args):
        font = fonts[i % 2]
        out += HOLE if font == "I" else unroff(arg)
    return holes_merged(out)


def sections(page):
    """{section name: [lines]} of the page."""
    out, name = {}, None
    for line in page.splitlines():
        if line.startswith(".SH "):
            name = line[4:].strip().strip('"')
            out[name] = []
        elif name:
            out[name].append(line)
    return out


def tags(lines):
    """The tag line of every .TP and .TQ entry, as text."""
    result = []
    for i, line in enumerate(lines[:-1]):
        if line.split(" ")[0] in (".TP", ".TQ"):
            nxt = lines[i + 1]
            result.append(macro_text(nxt) if nxt.startswith(".") else unroff(nxt))
    return result


def c_unescape(body):
    return (body.replace(r"\n", "\n").replace(r"\'", "'")
            .replace(r"\"", '"').replace(r"\\", "\\"))


def source_messages(src_dir):
    """Every message the sources print through con_printf, con_text,
    warnf, errorf or fatalf, the headings (heading) and the check's
    findings (notef, printed as they are); a warnf, errorf, fatalf or
    notef format ending in ":" gets the system's reason,
    " (<reason>)!"."""
    call = re.compile(r'(con_printf|con_text|warnf|errorf|fatalf|notef|heading)'
                      r'\(\s*(?:[^",()]+,\s*)?'
                      r'((?:"(?:[^"\\]|\\.)*"\s*)+)')
    literal = re.compile(r'"((?:[^"\\]|\\.)*)"')
    found = set()
    for path in sorted(glob.glob(os.path.join(src_dir, "*.cpp"))):
        code = open(path, encoding="utf-8").read()
        for kind, lits in call.findall(code):
            text = "".join(c_unescape(b) for b in literal.findall(lits))
            if kind not in ("con_text", "heading"):
                text = re.sub(r"%[-0-9.]*l?[sdux]", HOLE, text)
            if kind in ("warnf", "errorf", "fatalf", "notef") and \
                    text.endswith(":"):
                text = text[:-1] + " (" + HOLE + ")!"
            found.add(holes_merged(text.rstrip("\n")))
    return found


def show(text):
    return text.replace(HOLE, "<...>")


def check_diagnostics(secs, page_text, src_dir):
    documented = set(tags(secs.get("DIAGNOSTICS", [])))
    messages = source_messages(src_dir)
    credit = {m for m in messages if m.startswith(" Written by")}
    diagnostics = messages - REPORT - DESCRIBED - credit
    for m in sorted(diagnostics - documented):
        fail("message not under DIAGNOSTICS: " + show(m))
    for m in sorted(documented - messages):
        fail("DIAGNOSTICS lists a message the program never prints: " + show(m))
    for m in sorted(DESCRIBED & messages):
        if m not in page_text:
            fail("the page does not show the report line " + show(m))


def check_statuses(secs, include_dir):
    header = open(os.path.join(include_dir, "common.h"), encoding="utf-8").read()
    program = {int(v) for v in re.findall(r"\bEXIT_[A-Z]+\s*=\s*(\d+)", header)}
    documented = {int(t) for t in tags(secs.get("EXIT STATUS", [])) if t.isdigit()}
    if program != documented:
        fail("EXIT STATUS lists %s, the program has %s"
             % (sorted(documented), sorted(program)))


def check_keywords(secs, src_dir):
    code = open(os.path.join(src_dir, "config.cpp"), encoding="utf-8").read()
    program = set(re.findall(r'keyword\(line, "([A-Z]+)"\)', code))
    documented = {t.split(" ")[0].split(HOLE)[0]
                  for t in tags(secs.get("CONFIGURATION", []))}
    if not program:
        fail("no keywords found in config.cpp")
    for k in sorted(program - documented):
        fail("keyword not under CONFIGURATION: " + k)
    for k in sorted(documented - program):
        fail("CONFIGURATION lists a keyword the program does not read: " + k)


def check_environment(secs, src_dir):
    program = set()
    for path in glob.glob(os.path.join(src_dir, "*.cpp")):
        code = open(path, encoding="utf-8").read()
        program |= set(re.findall(r'getenv\("([A-Z_]+)"\)', code))
        if '"ZARVO_DRIVE_X"' in code:
            program.add("ZARVO_DRIVE_" + HOLE)
    documented = set()
    for t in tags(secs.get("ENVIRONMENT", [])):
        documented |= {w.strip() for w in t.split(",")}
    for v in sorted(program - documented):
        fail("variable not under ENVIRONMENT: " + show(v))


def check_version(page, zarvo):
    th = next((l for l in page.splitlines() if l.startswith(".TH ")), "")
    fields = shlex.split(th[4:])
    out = subprocess.run([zarvo, "--version"], capture_output=True,
                         text=True, check=False).stdout.strip()
    if len(fields) < 4 or fields[3] != out:
        fail(".TH names version %r, zarvo --version prints %r"
             % (fields[3] if len(fields) > 3 else None, out))


def main():
    page_path, src_dir, include_dir, zarvo = sys.argv[1:5]
    page = open(page_path, encoding="utf-8").read()
    secs = sections(page)
    page_text = unroff(page)
    check_diagnostics(secs, page_text, src_dir)
    check_statuses(secs, include_dir)
    check_keywords(secs, src_dir)
    check_environment(secs, src_dir)
    check_version(page, zarvo)
    for f in failures:
        print("FAIL:", f)
    if not failures:
        print("ok")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
