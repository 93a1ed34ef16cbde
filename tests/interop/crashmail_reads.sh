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
set -u
. "$(dirname "$0")/lib.sh"
need crashmail crashmail
need python3 python3
scratch
check=${2:-}

F=$S/files     # the files being sent
CM=$S/cmout    # CrashMail's outbound
mkdir -p "$F" "$S/mail" "$S/outbound" "$CM" "$S/inbound" "$S/tmp"
for f in a.zip b.zip c.log d.zip e.zip f.zip f2.zip g.zip h.log i.zip j.zip; do
    echo "contents of $f" >"$F/$f"
done

# configure ADDRESS [CRASHMAIL-LINE...]: zarvo and CrashMail configured
# for the same system.  DEFAULTZONE is the own zone (the messages carry no
# INTL line), and NODIRECTATTACH keeps CrashMail from turning every attach
# into Direct.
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
    cat >"$S/crashmail.prefs" <<CFG
SYSOP "John Smith"
LOGFILE "$S/crashmail.log"
LOGLEVEL 6
DUPEFILE "$S/crashmail.dupes" 200
DUPEMODE IGNORE
DEFAULTZONE 2
INBOUND "$S/inbound"
OUTBOUND "$CM"
TEMPDIR "$S/tmp"
CREATEPKTDIR "$S/tmp"
PACKETDIR "$CM"
STATSFILE "$S/crashmail.stats"
NODIRECTATTACH
MSG_HIGHWATER
FILEATTACH "*:*/*.*"
AKA $addr
DOMAIN "fidonet"
ROUTE "*:*/*.*" "*:*/*.*" $addr
NETMAIL "NETMAIL" $addr MSG "$S/mail"
CFG
    printf '%s\n' "$@" >>"$S/crashmail.prefs"
}

scan() {
    crashmail SETTINGS "$S/crashmail.prefs" SCAN >"$S/crashmail.out" 2>&1 ||
        { fail "crashmail SCAN failed"; cat "$S/crashmail.out"; }
}

# Every flow file in CrashMail's outbound with its lines.
flows() {
    (cd "$CM" && find . -name '*.?lo' | sort | while read -r f; do
        echo "${f#./}:"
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

    scan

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
attr=0009 to=0/0 from=0/0 subj=HighWater mark text=\\0
attr=0199 to=250/3 from=280/1 subj=$F/e.zip text=^AFLAGS DIR\r
attr=0199 to=250/4 from=280/1 subj=$F/f.zip text=
attr=0199 to=250/4 from=280/1 subj=$F/f2.zip text=
attr=0199 to=280/1 from=280/1 subj=$F/g.zip text=^ATOPT 5\r^AFLAGS KFS\r
attr=019b to=250/1 from=280/1 subj=$F/a.zip text=
attr=019b to=250/1 from=280/1 subj=$F/b.zip text=^AFLAGS KFS\r
attr=019b to=250/1 from=280/1 subj=$F/c.log text=^AFLAGS TFS\r
attr=019b to=280/1 from=280/1 subj=$F/h.log text=^ATOPT 7\r^AFLAGS TFS\r
attr=0399 to=250/2 from=280/1 subj=$F/d.zip text=
attr=0399 to=280/1 from=280/1 subj=$F/j.zip text=^ATOPT 9\r
EXP

    # A second scan exports nothing again.
    before=$(flows)
    scan
    expect_text "flow files after a second scan" "$(flows)" <<<"$before"

    # A second run: zarvo numbers its messages above CrashMail's high-water
    # mark, keeps a new attach of a file whose earlier message was already
    # sent, and CrashMail exports both.
    printf '%s\n' "$F/a.zip" >"$S/outbound/00fa0001.clo"
    printf '%s\n' "$F/i.zip" >"$S/outbound/00fa0008.flo"
    run_zarvo "$S/zarvo.cfg"
    expect_status "second run" 0
    grep -aq Removing "$S/zarvo.out" && fail "second run removed a message: $(cat "$S/zarvo.out")"
    scan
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
    scan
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
# with MSG_HIGHWATER it exports only numbers above the mark kept in 1.msg
# (its reply field).  zarvo numbers from the names it finds, so once the
# exported messages are gone its next message is 2 again, at or below the
# mark, and CrashMail never exports it.  This pins the difference that
# docs/interop.md describes: use one of the two settings, not both.
check_killsent() {
    configure 2:280/1.0 ALLOWKILLSENT
    printf '%s\n' "$F/a.zip" "$F/b.zip" >"$S/outbound/00fa0001.clo"
    run_zarvo "$S/zarvo.cfg"
    expect_status "first run" 0
    scan
    expect_text "mail directory after the first scan" "$(ls "$S/mail")" <<<"1.msg"
    expect_text "high-water mark" "$(od -An -tu2 -j184 -N2 "$S/mail/1.msg" | tr -d ' ')" <<<3
    printf '%s\n' "$F/c.log" >"$S/outbound/00fa0002.flo"
    run_zarvo "$S/zarvo.cfg"
    expect_status "second run" 0
    expect_text "mail directory after the second run" "$(ls "$S/mail")" <<EXP
1.msg
2.msg
EXP
    scan
    grep -q "No messages exported" "$S/crashmail.out" ||
        fail "CrashMail now exports below its mark; update docs/interop.md"
    [ -e "$CM/00fa0002.flo" ] && fail "c.log was exported; update docs/interop.md"
    # Without the mark the same message is exported.
    sed -i '/^MSG_HIGHWATER$/d' "$S/crashmail.prefs"
    rm -f "$S/mail/1.msg"
    scan
    expect_text "flow file without the mark" "$(cat "$CM/00fa0002.flo" 2>&1)" <<<"^$CM/c.log"
}

case $check in
node) check_node ;;
point) check_point ;;
killsent) check_killsent ;;
*) echo "usage: $0 ZARVO-BINARY node|point|killsent"; exit 2 ;;
esac
finish
