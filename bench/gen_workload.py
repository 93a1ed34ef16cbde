#!/usr/bin/env python3
# Copyright (c) 2026 the ZARVO developers
# SPDX-License-Identifier: ISC
"""Makes a benchmark workload: a system tree for drive C: with a
configuration file, a mail directory of existing stored messages and an
outbound of file-attach lists.

    gen_workload.py DIR MESSAGES DUPLICATES LISTS LINES [ZONE POINT]

The own system is 2:280/1 with POINTNET 999.  Of the existing messages
about half are pending file attaches from this system (some to points,
with a TOPT line), the rest ordinary netmail, attaches from other systems
and attaches already sent; DUPLICATES of them repeat an earlier attach of
this system (same file in another letter case, same destination) and are
what the duplicate removal must delete.  The lists cycle through every
flavour (F, C, H, D and I, upper and lower case extensions), one in five
is for a point of this system (net 03E7), lines start with "^" or "#" or
nothing, and half the lists end their lines with CR LF.

ZONE more lists (of LINES lines each) go to the zone outbounds beside
OUTBOUND (OUTBOUND.001 for zone 1, outbound.003 for zone 3), and POINT
more to point directories (NNNNnnnn.PNT holding PPPPPPPP.?LO, the
point in hex), most in OUTBOUND and some in OUTBOUND.001.

Every listed file is distinct, so the conversion adds no new duplicates.
The output is the same for the same arguments.  On standard output goes
one JSON line with what a complete run must leave: the messages in the
mail directory, and how many lists and messages of them the zone and
point directories hold.
"""
import json
import os
import struct
import sys

OWN_NET, OWN_NODE, POINTNET = 280, 1, 999
ATTR_PVT, ATTR_CRASH, ATTR_SENT, ATTR_FILE = 0x0001, 0x0002, 0x0008, 0x0010
ATTR_KILL, ATTR_LOCAL = 0x0080, 0x0100
DATE = b"20 Dec 26  02:00:00\0"


def field(text, size):
    return text.encode("ascii")[:size].ljust(size, b"\0")


def message(subj, orig, dest, attr, point, body):
    """One stored message: the 190-byte header, little-endian, and text."""
    hdr = (field("John Smith", 36) + field("SysOp", 36) + field(subj, 72) +
           DATE + struct.pack("<6H2i3H", 0, dest[1], orig[1], 0, orig[0],
                              dest[0], 1766196000, 0, 0, attr, 0))
    assert len(hdr) == 190
    text = b""
    if point:
        text += b"\x01TOPT %d\r" % point
    if attr & ATTR_FILE:
        text += b"\x01FLAGS KFS\r"
    return hdr + text + body.encode("ascii") + b"\0"


def attach_of(i):
    """Subject and destination of the i-th distinct attach of this system."""
    subj = "C:\\FILES\\AREA%03d\\FILE%05d.ZIP" % (i % 97, i)
    if i % 7 == 0:
        return subj, (OWN_NET, OWN_NODE), 1 + i % 40
    return subj, (250 + i % 13, 1 + i % 200), 0


def make_mail(mail, count, dups):
    """count messages 1.msg ... count.msg, dups of them duplicates."""
    body = "Hello,\r\rthis is ordinary netmail kept in the mail area.\r" * 3
    step = count // dups if dups else 0
    distinct = 0
    for n in range(1, count + 1):
        if step and n % step == 0 and n // step <= dups and distinct:
            subj, dest, point = attach_of((n * 31) % distinct)
            data = message(subj.lower(), (OWN_NET, OWN_NODE), dest,
                           ATTR_PVT | ATTR_FILE | ATTR_KILL | ATTR_LOCAL,
                           point, "")
        elif n % 2 == 0:
            subj, dest, point = attach_of(distinct)
            distinct += 1
            attr = ATTR_PVT | ATTR_FILE | ATTR_KILL | ATTR_LOCAL
            data = message(subj, (OWN_NET, OWN_NODE), dest, attr, point, "")
        elif n % 5 == 1:
            subj, dest, point = attach_of(n)
            data = message(subj, (OWN_NET, OWN_NODE), dest,
                           ATTR_FILE | ATTR_SENT, point, "")
        elif n % 5 == 3:
            subj, dest, point = attach_of(n)
            data = message(subj, (250, 9), (OWN_NET, OWN_NODE),
                           ATTR_FILE, 0, "")
        else:
            data = message("Re: meeting %d" % n, (250 + n % 9, 3),
                           (OWN_NET, OWN_NODE), ATTR_PVT, 0, body)
        with open(os.path.join(mail, "%d.msg" % n), "wb") as f:
            f.write(data)


def write_list(path, k, lines, tag):
    """List k of LINES distinct files; odd k end their lines with CR LF."""
    end = "\r\n" if k % 2 else "\n"
    text = ""
    for j in range(lines):
        lead = "^" if j % 3 == 0 else "#" if j % 5 == 1 else ""
        text += "%sC:\\OUT\\%s%04d\\F%03d.PKT%s" % (lead, tag, k, j, end)
    with open(path, "w", newline="") as f:
        f.write(text)


def list_name(base, k):
    """base with the k-th flavour's extension, lower case for half."""
    flav = "FCHDIfchdi"[k % 10]
    name = "%s.%sLO" % (base, flav)
    return name.lower() if flav.islower() else name


def make_lists(out, lists, lines):
    for k in range(lists):
        if k % 5 == 4:
            net, node = POINTNET, 1 + k // 5
        else:
            net, node = 0x100 + k // 10, 1 + k % 50
        write_list(os.path.join(out, list_name("%04X%04X" % (net, node), k)),
                   k, lines, "L")


def make_zones(root, lists, lines):
    """lists lists for zones 1 and 3, in their outbounds."""
    dirs = [os.path.join(root, "OUTBOUND.001"),
            os.path.join(root, "outbound.003")]
    for k in range(lists):
        zdir = dirs[k % 2]
        os.makedirs(zdir, exist_ok=True)
        net, node = 0x10 + k // 20, 1 + k % 40
        write_list(os.path.join(zdir, list_name("%04X%04X" % (net, node), k)),
                   k, lines, "Z")


def make_points(root, lists, lines):
    """lists lists for other nodes' points: three of every four in
    OUTBOUND, the rest in OUTBOUND.001, five points to a boss."""
    for k in range(lists):
        out = "OUTBOUND.001" if k % 4 == 3 else "OUTBOUND"
        boss = "%04X%04X.%s" % (0x118 if out == "OUTBOUND" else 0x64,
                                10 + k // 5, "pnt" if k // 5 % 2 else "PNT")
        pdir = os.path.join(root, out, boss)
        os.makedirs(pdir, exist_ok=True)
        write_list(os.path.join(pdir, list_name("%08X" % (1 + k % 5), k)),
                   k, lines, "P")


def main():
    if len(sys.argv) not in (6, 8):
        sys.exit(__doc__)
    root = sys.argv[1]
    count, dups, lists, lines = (int(a) for a in sys.argv[2:6])
    zones, points = (int(a) for a in sys.argv[6:8]) if len(sys.argv) == 8 \
        else (0, 0)
    mail = os.path.join(root, "MAIL")
    out = os.path.join(root, "OUTBOUND")
    os.makedirs(mail)
    os.makedirs(out)
    with open(os.path.join(root, "ZaRvo.Cfg"), "w", newline="") as f:
        f.write("HOST      2:280/1@fidonet\r\nSYSOP     John Smith\r\n"
                "MAIL      C:\\MAIL\r\nOUTBOUND  C:\\OUTBOUND\r\n"
                "POINTNET  999\r\n")
    make_mail(mail, count, dups)
    make_lists(out, lists, lines)
    make_zones(root, zones, lines)
    make_points(root, points, lines)
    extra = (zones + points) * lines
    print(json.dumps({"messages": count - dups + lists * lines + extra,
                      "extra_lists": zones + points,
                      "extra_messages": extra}))


if __name__ == "__main__":
    main()
