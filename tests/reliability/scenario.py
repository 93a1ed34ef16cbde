# Copyright (c) 2026 the ZARVO developers
# SPDX-License-Identifier: ISC
"""The representative tree the fault and crash suites run ZARVO on:
several lists of every flavour, a point's list, a list with a
foreign busy flag, one with a stale flag of a killed ZARVO run, an
already-sent line, a file listed twice, and a mail directory holding
file attaches (one pending for a listed file, two that repeat each
other, a sent one), a plain netmail and a 100-byte file."""

import os
import struct
import time

from ztree import HDR_LEN, Setup

SETUP = Setup()


def make_msg(subj, dest, orig=(280, 1), attr=0x0191, text=b"",
             sysop=b"John Smith", to=b"SysOp"):
    """A stored message, header field by field, little-endian."""
    net, node = dest
    hdr = (sysop.ljust(36, b"\0")[:36] + to.ljust(36, b"\0")[:36] +
           subj.ljust(72, b"\0")[:72] + b"20 Dec 26  02:00:00\0" +
           struct.pack("<HHHHHHiiHHH", 0, node, orig[1], 0, orig[0], net,
                       1766196000, 0, 0, attr, 0))
    assert len(hdr) == HDR_LEN
    return hdr + text


LISTS = {
    "00FA0001.CLO": b"^C:\\OUT\\NEWS.ZIP\r\n#C:\\LOGS\\TODAY.LOG   \r\n"
                    b"C:\\FILES\\NODELIST.Z23\r\n",
    "0118000A.DLO": b"C:\\FILES\\NODELIST.Z23\n~C:\\FILES\\SENT.ZIP\n",
    "01180014.FLO": b"C:\\FILES\\FILES.BBS\nc:\\files\\files.bbs\n",
    "03e70005.hlo": b"^C:\\OUT\\PKT.ZIP\n",
    "01180016.FLO": b"C:\\FILES\\STALE.ZIP\n",
}
FLAGS = {  # left by a killed run of an earlier ZARVO: stale by its age
    "01180016.bsy": b"2147483600 ZARVO\n",
}
STALE_AGE = 2 * 3600  # seconds: past the hour after which it counts as left
BUSY = {  # a node another program holds: left, so the run ends with 3
    "01180015.FLO": b"C:\\FILES\\BUSY.ZIP\n",
    "01180015.BSY": b"4242 binkd\n",
}
MESSAGES = {
    "2.msg": make_msg(b"C:\\FILES\\FILES.BBS", (280, 20)),
    "3.msg": make_msg(b"Hello", (280, 2), attr=0x0101,
                      text=b"Just a netmail.\r\0"),
    "5.msg": make_msg(b"C:\\OLD\\A.ZIP", (250, 1), text=b"\x01FLAGS KFS\r"),
    "6.msg": make_msg(b"c:\\old\\a.zip", (250, 1)),
    "7.msg": b"x" * 100,
    "8.msg": make_msg(b"C:\\OLD\\A.ZIP", (250, 1), attr=0x0199),
}


def build(root, busy=True):
    """Writes the tree into root (created); busy adds the held node."""
    os.makedirs(os.path.join(root, SETUP.outbound))
    os.makedirs(os.path.join(root, SETUP.mail))
    with open(os.path.join(root, "ZaRvo.Cfg"), "wb") as f:
        f.write(SETUP.config_text())
    files = [(SETUP.outbound, LISTS), (SETUP.outbound, FLAGS),
             (SETUP.mail, MESSAGES)]
    if busy:
        files.append((SETUP.outbound, BUSY))
    for d, table in files:
        for name, data in table.items():
            with open(os.path.join(root, d, name), "wb") as f:
                f.write(data)
    old = time.time() - STALE_AGE
    for name in FLAGS:
        os.utime(os.path.join(root, SETUP.outbound, name), (old, old))
