#!/usr/bin/env python3
# Copyright (c) 2026 the ZARVO developers
# SPDX-License-Identifier: ISC
"""Makes a benchmark workload: a system tree for drive C: with a
configuration file, a mail directory of existing stored messages and an
outbound of file-attach lists.

    gen_workload.py DIR MESSAGES DUPLICATES LISTS LINES

The own system is 2:280/1 with POINTNET 999.  Of the existing messages
about half are pending file attaches from this system (some to points,
with a TOPT line), the rest ordinary netmail, attaches from other systems
and attaches already sent; DUPLICATES of them repeat an earlier attach of
this system (same file in another letter case, same destination) and are
what the duplicate removal must delete.  The lists cycle through every
flavour (F, C, H, D and I, upper and lower case extensions), one in five
is for a point of this system (net 03E7), lines start with "^" or "#" or
nothing, and half the lists end their lines with CR LF.  Every listed file
is distinct, so the conversion adds no new duplicates.  The output is the
same for the same arguments.
"""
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


def make_lists(out, lists, lines):
    flavours = "FCHDIfchdi"
    for k in range(lists):
        flav = flavours[k % len(flavours)]
        if k % 5 == 4:
            net, node = POINTNET, 1 + k // 5
        else:
            net, node = 0x100 + k // len(flavours), 1 + k % 50
        name = "%04X%04X.%sLO" % (net, node, flav)
        if flav.islower():
            name = name.lower()
        end = "\r\n" if k % 2 else "\n"
        text = ""
        for j in range(lines):
            lead = "^" if j % 3 == 0 else "#" if j % 5 == 1 else ""
            text += "%sC:\\OUT\\L%04d\\F%03d.PKT%s" % (lead, k, j, end)
        with open(os.path.join(out, name), "w", newline="") as f:
            f.write(text)


def main():
    if len(sys.argv) != 6:
        sys.exit(__doc__)
    root = sys.argv[1]
    count, dups, lists, lines = (int(a) for a in sys.argv[2:])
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


if __name__ == "__main__":
    main()
