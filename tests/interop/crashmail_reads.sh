#!/usr/bin/env bash
# Copyright (c) 2026 the ZARVO developers
# SPDX-License-Identifier: ISC
#
# The reading side: zarvo turns an outbound of file-attach lists into
# stored messages, then CrashMail scans them as its *.MSG netmail area and
# exports every attach into a BinkleyTerm-style outbound of its own.  Every
# file must come out once, for the right node, with the right flavour, and
# the send options must travel with it.
#
# Usage: crashmail_reads.sh ZARVO-BINARY CHECK
#   node      a node with points: every flavour, points, a second run
#   point     a point system: its own point reaches CrashMail's packets
#   killsent  CrashMail deleting what it sent, with its high-water mark
#   zone      lists in the outbounds of other zones
#   points    lists in the point directories of other nodes
#   domain    lists of a second network (DOMAIN), exported by CrashMail
#             with a second AKA into that network's outbound
set -u
. "$(dirname "$0")/lib.sh"
need crashmail crashmail
need python3 python3
scratch
check=${2:-}

F=$S/files     # the files being sent
CM=$S/cmout    # CrashMail's outbound
mkdir -p "$F" "$S/mail" "$S/outbound"
for f in a.zip b.zip c.log d.zip e.zip f.zip f2.zip g.zip h.log i.zip j.zip; do
    echo "contents of $f" >"$F/$f"
done

# configure ADDRESS [CRASHMAIL-LINE...]: zarvo and CrashMail configured
# for the same system (see crashmail_prefs).
configure() {
    local addr=$1
    shift
    cat >"$S/zarvo.cfg" <<CFG
HOST      $addr@fidonet
SYSOP     John Smith
MAIL      $S/mail
OUTBOUND  $S/outbound
POINTNET  999
CFG
    crashmail_prefs "$addr" "$S/mail" "$CM" "$@"
}

# Every flow file in CrashMail's outbounds with its lines: the own zone's
# (names relative to it) and those of other zones (cmout.001/...).
flows() {
    (cd "$S" && {
        find cmout -name '*.?lo' | LC_ALL=C sort
        find cmout.* -name '*.?lo' 2>/dev/null | LC_ALL=C sort
    } | while read -r f; do
        echo "${f#cmout/}:"
        sed 's/^/  /' "$f"
    done)
}

check_node() {
    configure 2:280/1.0
    # Lists of every flavour, upper- and lower-case names, LF and CR LF line
    # ends, "^" and "#" lines, and two points of this system (net 999 = 3E7).
    printf '%s\n' "$F/a.zip" "^$F/b.zip" "#$F/c.log" >"$S/outbound/00FA0001.CLO"
    printf '%s\r\n' "$F/d.zip" >"$S/outbound/00fa0002.hlo"
    printf '%s\n' "$F/e.zip" >"$S/outbound/00FA0003.DLO"
    printf '%s\n' "$F/f.zip" "$F/f2.zip" >"$S/outbound/00fa0004.flo"
    printf '%s\n' "^$F/g.zip" >"$S/outbound/03E70005.FLO"
    printf '%s\n' "#$F/h.log" >"$S/outbound/03e70007.clo"
    printf '%s\n' "$F/j.zip" >"$S/outbound/03e70009.hlo"

    run_zarvo "$S/zarvo.cfg"
    expect_status "first run" 0
    [ -z "$(ls "$S/outbound")" ] || fail "lists left in the outbound: $(ls "$S/outbound")"

    crashmail_scan

    # Each attach once, in the flow file of its node and flavour.  CrashMail
    # copies every attached file into its outbound and lists the copy with "^"
    # (its own copy is deleted once sent), so the "^" and "#" of the lists
    # reach the mailer as FLAGS lines in the packed message, not as the line
    # prefix.  FLAGS DIR is not read: the direct list comes out normal.  A
    # crash attach for a point goes into the boss's crash list (here this
    # system's own), with the point kept in the packed message's TOPT line;
    # a hold attach for a point stays in the point's outbound.
    expect_text "CrashMail's flow files" "$(flows)" <<EXP
00fa0001.clo:
  ^$CM/a.zip
  ^$CM/b.zip
  ^$CM/c.log
00fa0002.hlo:
  ^$CM/d.zip
00fa0003.flo:
  ^$CM/e.zip
00fa0004.flo:
  ^$CM/f.zip
  ^$CM/f2.zip
01180001.clo:
  ^$CM/h.log
01180001.pnt/00000005.flo:
  ^$CM/g.zip
01180001.pnt/00000009.hlo:
  ^$CM/j.zip
EXP

    for f in a.zip b.zip c.log d.zip e.zip f.zip f2.zip g.zip h.log j.zip; do
        cmp -s "$F/$f" "$CM/$f" || fail "CrashMail's copy of $f differs or is missing"
    done

    # The send options and points as CrashMail packed them for the mailer:
    # the subject is the file name, then the control lines zarvo wrote.
    checks=(
        "00fa0001.cut|a.zip\x00\x01Via "
        "00fa0001.cut|b.zip\x00\x01FLAGS KFS\r\x01Via "
        "00fa0001.cut|c.log\x00\x01FLAGS TFS\r\x01Via "
        "00fa0002.hut|d.zip\x00\x01Via "
        "00fa0003.out|e.zip\x00\x01FLAGS DIR\r\x01Via "
        "00fa0004.out|f.zip\x00\x01Via "
        "00fa0004.out|f2.zip\x00\x01Via "
        "01180001.pnt/00000005.out|g.zip\x00\x01TOPT 5\r\x01FLAGS KFS\r\x01Via "
        "01180001.cut|h.log\x00\x01TOPT 7\r\x01FLAGS TFS\r\x01Via "
        "01180001.pnt/00000009.hut|j.zip\x00\x01TOPT 9\r\x01Via "
    )
    for c in "${checks[@]}"; do
        contains "$CM/${c%%|*}" "${c#*|}" || fail "${c%%|*} lacks '${c#*|}'"
    done

    # CrashMail marked every message Sent (0x0008) and left message 1 as its
    # high-water mark.
    expect_text "messages after the scan" "$(messages)" <<EXP
attr=0009 to=0:0/0.0 from=0:0/0.0 subj=HighWater mark text=\\0
attr=0199 to=2:250/3.0 from=2:280/1.0 subj=$F/e.zip text=^AFLAGS DIR\r
attr=0199 to=2:250/4.0 from=2:280/1.0 subj=$F/f.zip text=
attr=0199 to=2:250/4.0 from=2:280/1.0 subj=$F/f2.zip text=
attr=0199 to=2:280/1.5 from=2:280/1.0 subj=$F/g.zip text=^ATOPT 5\r^AFLAGS KFS\r
attr=019b to=2:250/1.0 from=2:280/1.0 subj=$F/a.zip text=
attr=019b to=2:250/1.0 from=2:280/1.0 subj=$F/b.zip text=^AFLAGS KFS\r
attr=019b to=2:250/1.0 from=2:280/1.0 subj=$F/c.log text=^AFLAGS TFS\r
attr=019b to=2:280/1.7 from=2:280/1.0 subj=$F/h.log text=^ATOPT 7\r^AFLAGS TFS\r
attr=0399 to=2:250/2.0 from=2:280/1.0 subj=$F/d.zip text=
attr=0399 to=2:280/1.9 from=2:280/1.0 subj=$F/j.zip text=^ATOPT 9\r
EXP

    # A second scan exports nothing again.
    before=$(flows)
    crashmail_scan
    expect_text "flow files after a second scan" "$(flows)" <<<"$before"

    # A second run: zarvo numbers its messages above CrashMail's high-water
    # mark, keeps a new attach of a file whose earlier message was already
    # sent, and CrashMail exports both.
    printf '%s\n' "$F/a.zip" >"$S/outbound/00fa0001.clo"
    printf '%s\n' "$F/i.zip" >"$S/outbound/00fa0008.flo"
    run_zarvo "$S/zarvo.cfg"
    expect_status "second run" 0
    grep -aq Removing "$S/zarvo.out" && fail "second run removed a message: $(cat "$S/zarvo.out")"
    crashmail_scan
    expect_text "flow files after the second run" "$(flows | grep -A1 -e '^00fa0001' -e '^00fa0008')" <<EXP
00fa0001.clo:
  ^$CM/a.zip
--
00fa0008.flo:
  ^$CM/i.zip
EXP
    [ "$(grep -c 'Exporting message #1[23] ' "$S/crashmail.out")" = 2 ] ||
        fail "the second run's messages were not both exported:"$'\n'"$(cat "$S/crashmail.out")"
}

# A point system, 2:280/1.7: zarvo writes FMPT 7, and CrashMail packs the
# attaches as from the point (the packet header's origin point, offset 50)
# to the node the list names; the list for the boss goes to the boss.
check_point() {
    configure 2:280/1.7
    printf '%s\n' "$F/a.zip" >"$S/outbound/00fa0001.clo"
    printf '%s\n' "^$F/b.zip" >"$S/outbound/01180001.hlo"
    run_zarvo "$S/zarvo.cfg"
    expect_status "run on a point" 0
    crashmail_scan
    expect_text "CrashMail's flow files" "$(flows)" <<EXP
00fa0001.clo:
  ^$CM/a.zip
01180001.hlo:
  ^$CM/b.zip
EXP
    contains "$CM/00fa0001.cut" 'a.zip\x00\x01FMPT 7\r\x01Via ' ||
        fail "no FMPT line in 00fa0001.cut"
    contains "$CM/01180001.hut" 'b.zip\x00\x01FMPT 7\r\x01FLAGS KFS\r\x01Via ' ||
        fail "no FMPT and FLAGS lines in 01180001.hut"
    for p in 00fa0001.cut 01180001.hut; do
        expect_text "origin point of $p" "$(od -An -tu2 -j50 -N2 "$CM/$p" | tr -d ' ')" <<<7
    done
}

# With ALLOWKILLSENT CrashMail deletes each message it has exported, and
# with MSG_HIGHWATER it exports only numbers above the mark it keeps in
# 1.msg (its reply field).  Once the exported messages are gone, zarvo
# still numbers the next round of attaches above that mark, so every
# round is exported and nothing waits below the mark for good.
check_killsent() {
    configure 2:280/1.0 ALLOWKILLSENT
    # list | files | mail directory after zarvo | mark after the scan
    local rounds=(
        "00fa0001.clo|a.zip b.zip|2.msg 3.msg|3"
        "00fa0002.flo|c.log|1.msg 4.msg|4"
        "00fa0003.hlo|d.zip e.zip f.zip|1.msg 5.msg 6.msg 7.msg|7"
    )
    local r list files msgs mark f want
    for r in "${rounds[@]}"; do
        IFS='|' read -r list files msgs mark <<<"$r"
        for f in $files; do echo "$F/$f"; done >"$S/outbound/$list"
        run_zarvo "$S/zarvo.cfg"
        expect_status "the run for $list" 0
        expect_text "mail directory after the run for $list" "$(ls "$S/mail" | tr '\n' ' ')" <<<"$msgs "
        crashmail_scan
        want=$(for f in $files; do echo "^$CM/$f"; done)
        expect_text "CrashMail's $list" "$(cat "$CM/$list" 2>&1)" <<<"$want"
        expect_text "mail directory after the scan of $list" "$(ls "$S/mail")" <<<"1.msg"
        expect_text "high-water mark after $list" "$(od -An -tu2 -j184 -N2 "$S/mail/1.msg" | tr -d ' ')" <<<"$mark"
    done
}

# packed ROW...: each ROW is "PACKET|ZONE|POINT|TEXT": CrashMail's packet
# PACKET (relative to the scratch directory) is addressed to ZONE and
# POINT (the packet header's destination zone, offsets 36 and 48, and
# destination point, offset 52) and holds TEXT (the subject, then the
# control lines as packed).
packed() {
    local row p zone point text
    for row in "$@"; do
        IFS='|' read -r p zone point text <<<"$row"
        [ -f "$S/$p" ] || { fail "no packet $p"; continue; }
        expect_text "destination of $p" "$(od -An -tu2 -j36 -N2 "$S/$p") $(od -An -tu2 -j48 -N2 "$S/$p") $(od -An -tu2 -j52 -N2 "$S/$p")" <<<"$(printf '%6d %6d %6d' "$zone" "$zone" "$point")"
        contains "$S/$p" "$text" || fail "$p lacks '$text'"
    done
}

# Other zones: lists in zarvo's zone outbounds (OUTBOUND.zzz) become
# messages with an INTL line and the zones in the header, and CrashMail,
# whose default zone is the own one, exports each to its own outbound of
# that zone (zones above 4095 share cmout.fff, CrashMail's default).
# OUTBOUND.002 is the own zone's outbound too.
check_zone() {
    configure 2:280/1.0
    local O=$S/outbound
    mkdir -p "$O.001/00640002.pnt" "$O.003" "$O.002" "$O.1000"
    printf '%s\n' "$F/a.zip" "-$F/b.zip" >"$O.001/00640002.clo"
    printf '%s\n' "$F/c.log" >"$O.001/00640003.ilo"
    printf '%s\r\n' "$F/d.zip" >"$O.003/0021002C.HLO"
    printf '%s\n' "$F/e.zip" >"$O.002/00fa0005.flo"
    printf '%s\n' "$F/f.zip" >"$O.001/00640002.pnt/00000004.flo"
    printf '%s\n' "$F/g.zip" >"$O.1000/00010001.flo"
    run_zarvo "$S/zarvo.cfg"
    expect_status "run with zone outbounds" 0
    expect_text "zarvo's outbounds after the run" "$(cd "$S" && find outbound* -type f)" </dev/null
    crashmail_scan
    # An immediate attach is crash to CrashMail, which does not read IMM.
    expect_text "CrashMail's flow files" "$(flows)" <<EXP
00fa0005.flo:
  ^$CM/e.zip
cmout.001/00640002.clo:
  ^$CM/a.zip
  ^$CM/b.zip
cmout.001/00640002.pnt/00000004.flo:
  ^$CM/f.zip
cmout.001/00640003.clo:
  ^$CM/c.log
cmout.003/0021002c.hlo:
  ^$CM/d.zip
cmout.fff/00010001.flo:
  ^$CM/g.zip
EXP
    packed "cmout.001/00640002.cut|1|0|a.zip\x00\x01INTL 1:100/2 2:280/1\r\x01Via " \
        "cmout.001/00640002.cut|1|0|b.zip\x00\x01INTL 1:100/2 2:280/1\r\x01FLAGS KFS\r\x01Via " \
        "cmout.001/00640003.cut|1|0|c.log\x00\x01INTL 1:100/3 2:280/1\r\x01FLAGS IMM\r\x01Via " \
        "cmout.003/0021002c.hut|3|0|d.zip\x00\x01INTL 3:33/44 2:280/1\r\x01Via " \
        "cmout/00fa0005.out|2|0|e.zip\x00\x01Via " \
        "cmout.001/00640002.pnt/00000004.out|1|4|f.zip\x00\x01INTL 1:100/2 2:280/1\r\x01TOPT 4\r\x01Via " \
        "cmout.fff/00010001.out|4096|0|g.zip\x00\x01INTL 4096:1/1 2:280/1\r\x01Via "
    expect_text "messages after the scan" "$(messages)" <<EXP
attr=0009 to=0:0/0.0 from=0:0/0.0 subj=HighWater mark text=\\0
attr=0199 to=1:100/2.4 from=2:280/1.0 subj=$F/f.zip text=^AINTL 1:100/2 2:280/1\r^ATOPT 4\r
attr=0199 to=2:250/5.0 from=2:280/1.0 subj=$F/e.zip text=
attr=0199 to=4096:1/1.0 from=2:280/1.0 subj=$F/g.zip text=^AINTL 4096:1/1 2:280/1\r
attr=019b to=1:100/2.0 from=2:280/1.0 subj=$F/a.zip text=^AINTL 1:100/2 2:280/1\r
attr=019b to=1:100/2.0 from=2:280/1.0 subj=$F/b.zip text=^AINTL 1:100/2 2:280/1\r^AFLAGS KFS\r
attr=019b to=1:100/3.0 from=2:280/1.0 subj=$F/c.log text=^AINTL 1:100/3 2:280/1\r^AFLAGS IMM\r
attr=0399 to=3:33/44.0 from=2:280/1.0 subj=$F/d.zip text=^AINTL 3:33/44 2:280/1\r
EXP
}

# Points of other nodes: lists in the point directories (NNNNnnnn.PNT) of
# zarvo's outbound become messages with a TOPT line and the point in the
# header, and CrashMail exports each to the point directory of its own
# outbound; a crash one goes to the boss, as CrashMail routes crash mail
# for points (see crashmail_node).  The own node's point directory
# serves this system's points as POINTNET lists do.
check_points() {
    configure 2:280/1.0
    local O=$S/outbound
    mkdir -p "$O/00fa0001.pnt" "$O/00FA0002.PNT" "$O/01180001.pnt"
    printf '%s\n' "$F/a.zip" "#$F/b.zip" >"$O/00fa0001.pnt/00000003.flo"
    printf '%s\r\n' "$F/c.log" >"$O/00fa0001.pnt/00000004.hlo"
    printf '%s\n' "$F/d.zip" >"$O/00fa0001.pnt/00000006.clo"
    printf '%s\n' "^$F/e.zip" >"$O/00FA0002.PNT/0000000A.FLO"
    printf '%s\n' "$F/f.zip" >"$O/01180001.pnt/00000005.flo"
    run_zarvo "$S/zarvo.cfg"
    expect_status "run with point directories" 0
    expect_text "zarvo's outbound after the run" "$(cd "$O" && find . -type f)" </dev/null
    crashmail_scan
    expect_text "CrashMail's flow files" "$(flows)" <<EXP
00fa0001.clo:
  ^$CM/d.zip
00fa0001.pnt/00000003.flo:
  ^$CM/a.zip
  ^$CM/b.zip
00fa0001.pnt/00000004.hlo:
  ^$CM/c.log
00fa0002.pnt/0000000a.flo:
  ^$CM/e.zip
01180001.pnt/00000005.flo:
  ^$CM/f.zip
EXP
    packed "cmout/00fa0001.pnt/00000003.out|2|3|a.zip\x00\x01TOPT 3\r\x01Via " \
        "cmout/00fa0001.pnt/00000003.out|2|3|b.zip\x00\x01TOPT 3\r\x01FLAGS TFS\r\x01Via " \
        "cmout/00fa0001.pnt/00000004.hut|2|4|c.log\x00\x01TOPT 4\r\x01Via " \
        "cmout/00fa0001.cut|2|0|d.zip\x00\x01TOPT 6\r\x01Via " \
        "cmout/00fa0002.pnt/0000000a.out|2|10|e.zip\x00\x01TOPT 10\r\x01FLAGS KFS\r\x01Via " \
        "cmout/01180001.pnt/00000005.out|2|5|f.zip\x00\x01TOPT 5\r\x01Via "
    expect_text "messages after the scan" "$(messages)" <<EXP
attr=0009 to=0:0/0.0 from=0:0/0.0 subj=HighWater mark text=\\0
attr=0199 to=2:250/1.3 from=2:280/1.0 subj=$F/a.zip text=^ATOPT 3\r
attr=0199 to=2:250/1.3 from=2:280/1.0 subj=$F/b.zip text=^ATOPT 3\r^AFLAGS TFS\r
attr=0199 to=2:250/2.10 from=2:280/1.0 subj=$F/e.zip text=^ATOPT 10\r^AFLAGS KFS\r
attr=0199 to=2:280/1.5 from=2:280/1.0 subj=$F/f.zip text=^ATOPT 5\r
attr=019b to=2:250/1.6 from=2:280/1.0 subj=$F/d.zip text=^ATOPT 6\r
attr=0399 to=2:250/1.4 from=2:280/1.0 subj=$F/c.log text=^ATOPT 4\r
EXP
}

# packed_from ROW...: each ROW is "PACKET|ZONE:NET/NODE": CrashMail's
# packet PACKET (relative to the scratch directory) comes from that
# address (the packet header's origin node, net and zone, offsets 0, 20
# and 46).
packed_from() {
    local row p addr zone net node
    for row in "$@"; do
        IFS='|' read -r p addr <<<"$row"
        zone=${addr%%:*} net=${addr#*:} node=${addr#*/}
        net=${net%%/*}
        [ -f "$S/$p" ] || { fail "no packet $p"; continue; }
        expect_text "origin of $p" "$(od -An -tu2 -j0 -N2 "$S/$p") $(od -An -tu2 -j20 -N2 "$S/$p") $(od -An -tu2 -j46 -N2 "$S/$p")" <<<"$(printf '%6d %6d %6d' "$node" "$net" "$zone")"
    done
}

# A second network: zarvo's DOMAIN fsxnet 21:1/100 reads the lists in
# fsxnet (zone 21, with an Amiga-style name and the own point's
# directory) and fsxnet.015 beside its outbound, and writes their
# messages from 21:1/100 with INTL first.  CrashMail, with 21:1/100 as a
# second AKA of domain fsxnet and a ROUTE that sends zone 21 by it,
# exports them into that network's outbound beside its own (fsxnet.015,
# as FTS-5005 lays out other domains: always with the zone), packed from
# 21:1/100; the fidonet list's message goes to its outbound as before.
# CrashMail's outbound has a parent of its own, so that its fsxnet.015
# is not zarvo's.
check_domain() {
    configure 2:280/1.0
    echo "DOMAIN    fsxnet 21:1/100@fsxnet" >>"$S/zarvo.cfg"
    local CMS=$S/spool N=$S/fsxnet
    crashmail_akas=('AKA 21:1/100' 'DOMAIN "fsxnet"'
        'ROUTE "21:*/*.*" "21:*/*.*" 21:1/100')
    crashmail_prefs 2:280/1.0 "$S/mail" "$CMS/outb"
    mkdir -p "$N/00010064.pnt" "$N.015"
    printf '%s\n' "$F/a.zip" >"$S/outbound/00fa0001.flo"
    printf '%s\n' "$F/b.zip" "^$F/c.log" >"$N/00010002.clo"
    printf '%s\r\n' "$F/d.zip" >"$N/21.1.7.0.flo"
    printf '%s\n' "$F/e.zip" >"$N/00010064.pnt/00000003.hlo"
    printf '%s\n' "#$F/f.zip" >"$N.015/00010004.flo"
    run_zarvo "$S/zarvo.cfg"
    expect_status "run with a second network" 0
    expect_text "zarvo's outbounds after the run" "$(cd "$S" && find outbound* fsxnet* -type f)" </dev/null
    expect_text "messages" "$(messages)" <<EXP
attr=0191 to=21:1/4.0 from=21:1/100.0 subj=$F/f.zip text=^AINTL 21:1/4 21:1/100\r^AFLAGS TFS\r
attr=0191 to=21:1/7.0 from=21:1/100.0 subj=$F/d.zip text=^AINTL 21:1/7 21:1/100\r
attr=0191 to=2:250/1.0 from=2:280/1.0 subj=$F/a.zip text=
attr=0193 to=21:1/2.0 from=21:1/100.0 subj=$F/b.zip text=^AINTL 21:1/2 21:1/100\r
attr=0193 to=21:1/2.0 from=21:1/100.0 subj=$F/c.log text=^AINTL 21:1/2 21:1/100\r^AFLAGS KFS\r
attr=0391 to=21:1/100.3 from=21:1/100.0 subj=$F/e.zip text=^AINTL 21:1/100 21:1/100\r^ATOPT 3\r
EXP
    crashmail_scan
    expect_text "CrashMail's flow files" "$(cd "$CMS" && find . -name '*.?lo' | LC_ALL=C sort | while read -r f; do
        echo "${f#./}:"
        sed 's/^/  /' "$f"
    done)" <<EXP
fsxnet.015/00010002.clo:
  ^$CMS/outb/b.zip
  ^$CMS/outb/c.log
fsxnet.015/00010004.flo:
  ^$CMS/outb/f.zip
fsxnet.015/00010007.flo:
  ^$CMS/outb/d.zip
fsxnet.015/00010064.pnt/00000003.hlo:
  ^$CMS/outb/e.zip
outb/00fa0001.flo:
  ^$CMS/outb/a.zip
EXP
    packed "spool/fsxnet.015/00010002.cut|21|0|b.zip\x00\x01INTL 21:1/2 21:1/100\r\x01Via " \
        "spool/fsxnet.015/00010002.cut|21|0|c.log\x00\x01INTL 21:1/2 21:1/100\r\x01FLAGS KFS\r\x01Via " \
        "spool/fsxnet.015/00010007.out|21|0|d.zip\x00\x01INTL 21:1/7 21:1/100\r\x01Via " \
        "spool/fsxnet.015/00010004.out|21|0|f.zip\x00\x01INTL 21:1/4 21:1/100\r\x01FLAGS TFS\r\x01Via " \
        "spool/fsxnet.015/00010064.pnt/00000003.hut|21|3|e.zip\x00\x01INTL 21:1/100 21:1/100\r\x01TOPT 3\r\x01Via " \
        "spool/outb/00fa0001.out|2|0|a.zip\x00\x01Via "
    packed_from "spool/fsxnet.015/00010002.cut|21:1/100" \
        "spool/fsxnet.015/00010007.out|21:1/100" \
        "spool/fsxnet.015/00010064.pnt/00000003.hut|21:1/100" \
        "spool/outb/00fa0001.out|2:280/1"
}

case $check in
node) check_node ;;
point) check_point ;;
killsent) check_killsent ;;
zone) check_zone ;;
points) check_points ;;
domain) check_domain ;;
*) echo "usage: $0 ZARVO-BINARY node|point|killsent|zone|points|domain"; exit 2 ;;
esac
finish
