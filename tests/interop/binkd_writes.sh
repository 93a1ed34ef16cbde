#!/usr/bin/env bash
# Copyright (c) 2026 the ZARVO developers
# SPDX-License-Identifier: ISC
#
# The writing side: file-attach lists as binkd leaves them in the outbound
# must convert correctly.  Every list here is binkd's own work: binkd
# makes the poll lists offline (-n -P), and rewrites sent lines and holds
# busy flags in real sessions between binkd instances on 127.0.0.1.
#
# Usage: binkd_writes.sh ZARVO-BINARY CHECK
#   sent        a list after a session: lines binkd sent start with "~"
#   poll        empty poll lists made by "binkd -n -P" in the own zone's
#               outbound, a zone outbound and point directories
#   busy        binkd's busy flag, held in a session and left by a killed
#               one; busy_zone in a zone outbound, busy_point in a point
#               directory
#   outbounds   lists in a zone outbound and point directories, partly
#               sent by binkd, polls beside them; the messages zarvo
#               writes go through CrashMail and a binkd session to peers
#   domain      a second network's directories as binkd's domain line
#               names them: its polls, and a list it sent in part
set -u
. "$(dirname "$0")/lib.sh"
need binkd binkd
need python3 python3
scratch
check=${2:-}

OUT=$S/outbound
mkdir -p "$OUT" "$S/mail" "$S/files" "$S/inbound"

cat >"$S/zarvo.cfg" <<CFG
HOST      2:280/1@fidonet
SYSOP     John Smith
MAIL      $S/mail
OUTBOUND  $OUT
POINTNET  999
CFG

# binkd_cfg FILE ADDRESS OUTBOUND INBOUND [LINE...]: a binkd configuration
# that logs to a file beside FILE and writes nothing to the console.  The
# domain's default zone is 2, so binkd keeps the lists of other zones in
# OUTBOUND.zzz and those of points in NNNNnnnn.pnt directories.  With
# binkd_domain set ("fsxnet 21"), the domain and its default zone are
# that one's.
binkd_cfg() {
    local file=$1 addr=$2 outb=$3 inb=$4 dom=${binkd_domain:-fidonet 2}
    shift 4
    {
        echo "domain ${dom% *} $outb ${dom#* }"
        echo "address $addr@${dom% *}"
        echo 'sysname "zarvo interop"'
        echo 'sysop "John Smith"'
        echo 'location "scratch"'
        echo 'nodeinfo 9600,TCP,BINKP'
        echo "inbound $inb"
        echo "log ${file%.cfg}.log"
        echo 'conlog 0'
        printf '%s\n' "$@"
    } >"$file"
}

# This system, 2:280/1; its binkd reads the outbound zarvo reads.
binkd_cfg "$S/binkd.cfg" 2:280/1 "$OUT" "$S/inbound"
clients=("$S/binkd.cfg") # the configurations this system's binkd runs with

# start_peer NAME ADDRESS [LINE...]: a peer binkd server for ADDRESS in
# $S/NAME, listening on 127.0.0.1 only, on a port the kernel picked, and
# waited for until it listens; every configuration in clients learns to
# call ADDRESS there.  A peer started again under the same name takes a
# new port, and the new node line overrides the old one.  With
# binkd_domain set, the peer is of that domain, and knows this system by
# its address there (us: the address with its domain).
start_peer() {
    local name=$1 addr=$2 port cfg dom=${binkd_domain:-fidonet 2}
    local us=${binkd_us:-2:280/1@fidonet}
    shift 2
    port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
    mkdir -p "$S/$name/outbound" "$S/$name/inbound"
    rm -f "$S/$name/binkd.log"
    binkd_cfg "$S/$name/binkd.cfg" "$addr" "$S/$name/outbound" "$S/$name/inbound" \
        "listen 127.0.0.1:$port" "node $us - -" "$@"
    for cfg in "${clients[@]}"; do
        echo "node $addr@${dom% *} 127.0.0.1:$port -" >>"$cfg"
    done
    binkd -q -s "$S/$name/binkd.cfg" </dev/null >/dev/null 2>&1 &
    started_pids+=($!)
    for _ in $(seq 50); do
        grep -q "listen on 127.0.0.1:$port" "$S/$name/binkd.log" 2>/dev/null && return
        sleep 0.1
    done
    fail "the peer binkd $name does not listen on 127.0.0.1:$port"
    finish
}

# stop_peers: stops the peers (only the processes this check started).
stop_peers() {
    local pid
    for pid in "${started_pids[@]}"; do kill "$pid" 2>/dev/null; done
    for pid in "${started_pids[@]}"; do wait "$pid" 2>/dev/null; done
    started_pids=()
}

# session CONFIG: this system's binkd calls every node it has mail or a
# poll for, once, and ends.
session() {
    timeout 60 binkd -q -p "$1" </dev/null >/dev/null 2>&1 ||
        { fail "the binkd session with $1 failed"; cat "${1%.cfg}.log"; }
}

# received NAME: the files peer NAME received, each with its contents,
# then for each packet the subject and control lines of its messages.
received() {
    local f
    for f in "$S/$1/inbound"/*; do
        case $f in *.pkt) ;; *) [ -f "$f" ] && echo "${f##*/}: $(cat "$f")" ;; esac
    done
    for f in "$S/$1/inbound"/*.pkt; do
        [ -f "$f" ] && python3 "$HERE/msgtool.py" packet "$f" | sed 's/^/packet: /'
    done
}

check_sent() {
    for f in one.zip two.zip three.zip four.zip five.zip; do echo "$f" >"$S/files/$f"; done
    # A crash list as a tosser writes it, and a normal one with CR LF.
    printf '%s\n' "^$S/files/one.zip" "$S/files/two.zip" "#$S/files/three.zip" \
        >"$OUT/00fa0001.clo"
    printf '%s\r\n' "^$S/files/four.zip" "$S/files/five.zip" >"$OUT/00fa0001.flo"
    # The peer skips two.zip and five.zip for now, so that they stay in
    # the lists (binkd deletes a list once all of it is sent).
    start_peer peer 2:250/1 "skip all 0 two.zip five.zip"
    session "$S/binkd.cfg"

    # binkd overwrote the first byte of each sent line with "~" in place.
    expect_text "the crash list after the session" "$(od -An -c "$OUT/00fa0001.clo" | tr -s ' ')" <<EXP
$(printf '%s\n' "~$S/files/one.zip" "$S/files/two.zip" "~$S/files/three.zip" | od -An -c | tr -s ' ')
EXP
    expect_text "the normal list after the session" "$(od -An -c "$OUT/00fa0001.flo" | tr -s ' ')" <<EXP
$(printf '%s\r\n' "~$S/files/four.zip" "$S/files/five.zip" | od -An -c | tr -s ' ')
EXP

    # binkd read the "^" and "#" lines as such before marking them.
    expect_text "files after the session" "$(cd "$S/files" && for f in *; do echo "$f $(wc -c <"$f")"; done)" <<EXP
five.zip 9
three.zip 0
two.zip 8
EXP

    run_zarvo "$S/zarvo.cfg"
    expect_status "conversion after the session" 0
    # Only the lines not sent become messages; both lists are gone, and
    # binkd's hold file for the skipped mail (not a list) stays.
    expect_text "messages" "$(messages)" <<EXP
attr=0191 to=2:250/1.0 from=2:280/1.0 subj=$S/files/five.zip text=
attr=0193 to=2:250/1.0 from=2:280/1.0 subj=$S/files/two.zip text=
EXP
    expect_text "outbound" "$(ls "$OUT")" <<<"00fa0001.hld"
    [ "$(grep -ac Sending "$S/zarvo.out")" = 2 ] ||
        fail "zarvo announced other lines: $(grep -a Sending "$S/zarvo.out")"
}

# Polls: "binkd -P" makes an empty direct list for the node, in the
# zone's outbound and the boss's point directory as FTS-5005 lays them
# out.  zarvo leaves each as it is and says so; binkd then calls the
# nodes it knows and removes their polls.
check_poll() {
    local a
    for a in 2:250/1 2:280/1.5 1:100/2 2:250/1.3 1:100/2.4; do
        binkd -q -n -P "$a@fidonet" "$S/binkd.cfg" >/dev/null 2>&1
    done
    local polls="outbound.001/00640002.dlo
outbound.001/00640002.pnt/00000004.dlo
outbound/00fa0001.dlo
outbound/00fa0001.pnt/00000003.dlo
outbound/01180001.pnt/00000005.dlo"
    expect_text "binkd's poll lists" "$(cd "$S" && find outbound* -type f | LC_ALL=C sort)" <<<"$polls"
    [ -n "$(cd "$S" && find outbound* -type f -size +0)" ] && fail "a poll list is not empty"

    run_zarvo "$S/zarvo.cfg"
    expect_status "conversion of poll lists" 0
    expect_text "messages" "$(messages)" </dev/null
    expect_text "outbound after zarvo" "$(cd "$S" && find outbound* -type f -size 0 | LC_ALL=C sort)" <<<"$polls"
    # A POSIX OUTBOUND is joined to the names below it with "/", in
    # the zone outbounds and point directories too.
    expect_text "zarvo's words on the polls" "$(grep -a 'poll' "$S/zarvo.out" | LC_ALL=C sort)" <<EXP
'$OUT.001/00640002.dlo' holds no file to send: a poll, left as it is.
'$OUT.001/00640002.pnt/00000004.dlo' holds no file to send: a poll, left as it is.
'$OUT/00fa0001.dlo' holds no file to send: a poll, left as it is.
'$OUT/00fa0001.pnt/00000003.dlo' holds no file to send: a poll, left as it is.
'$OUT/01180001.pnt/00000005.dlo' holds no file to send: a poll, left as it is.
EXP
    grep -aq Sending "$S/zarvo.out" && fail "zarvo announced a file: $(cat "$S/zarvo.out")"

    # The polls still work: binkd calls the three nodes it has an address
    # for and removes their polls; the others have none (binkd calls no
    # unlisted node) and stay.
    start_peer peer 2:250/1
    start_peer zone1 1:100/2
    start_peer point 2:250/1.3
    session "$S/binkd.cfg"
    expect_text "outbound after the session" "$(cd "$S" && find outbound* -type f | LC_ALL=C sort)" <<EXP
outbound.001/00640002.pnt/00000004.dlo
outbound/01180001.pnt/00000005.dlo
EXP
    for p in peer zone1 point; do
        grep -q "done (from 2:280/1@fidonet" "$S/$p/binkd.log" ||
            fail "binkd did not call the peer $p:"$'\n'"$(cat "$S/binkd.log")"
    done
}

# check_busy ADDRESS DIR LIST: binkd's busy flag for ADDRESS, whose list
# LIST lies in DIR (relative to the scratch directory): the own zone's
# outbound, a zone outbound or a point directory, where binkd takes the
# flag beside the list (FTS-5005).
check_busy() {
    local addr=$1 dir=$S/$2 list=$3
    local flag=$dir/${list%.*}.bsy shown=$dir/$list
    mkdir -p "$dir"
    head -c 200000 /dev/zero >"$S/files/big.zip"
    printf '%s\n' "$S/files/big.zip" >"$dir/$list"
    cp "$dir/$list" "$S/list.orig"
    # Both sides at 20 KB/s: the session lasts about ten seconds.
    start_peer peer "$addr" "limit-rate all 20k *"
    echo "limit-rate all 20k *" >>"$S/binkd.cfg"
    binkd -q -p "$S/binkd.cfg" </dev/null >/dev/null 2>&1 &
    client=$!
    started_pids+=("$client")
    for _ in $(seq 100); do
        [ -s "$flag" ] && break
        sleep 0.1
    done
    [ -s "$flag" ] || { fail "binkd made no busy flag"; finish; }
    session=$(cat "$flag")
    cp "$flag" "$S/flag.orig"

    # While binkd holds the node, the list is left alone: status 3.
    run_zarvo "$S/zarvo.cfg"
    expect_status "conversion during the session" 3
    # A POSIX OUTBOUND is joined to the names below it with "/".
    grep -aqF "Node busy, '$shown' left" "$S/zarvo.out" ||
        fail "no busy line: $(cat "$S/zarvo.out")"
    cmp -s "$S/list.orig" "$dir/$list" || fail "the list changed during the session"
    cmp -s "$S/flag.orig" "$flag" || fail "binkd's flag changed"

    # A binkd session killed outright leaves its flag behind, holding the
    # id of a process that no longer runs.  It is still not zarvo's flag:
    # the list stays and the flag is not removed.
    case $session in *[!0-9]*) fail "binkd's flag holds '$session', not a process id"; finish ;; esac
    # Only the session our own binkd client started is killed.
    parent=$(awk '{print $4}' "/proc/$session/stat" 2>/dev/null)
    [ "$parent" = "$client" ] || { fail "process $session is not our binkd's session"; finish; }
    kill -KILL "$session"
    stop_peers
    [ -e "$flag" ] || { fail "the killed session's flag is gone"; finish; }
    # The killed session may linger a moment as a zombie until reaped.
    for _ in $(seq 50); do
        kill -0 "$session" 2>/dev/null || break
        sleep 0.1
    done
    kill -0 "$session" 2>/dev/null && fail "the session $session still runs"
    run_zarvo "$S/zarvo.cfg"
    expect_status "conversion beside a killed session's flag" 3
    cmp -s "$S/list.orig" "$dir/$list" || fail "the list changed"
    cmp -s "$S/flag.orig" "$flag" || fail "binkd's stale flag changed"
    expect_text "messages" "$(messages)" </dev/null
}

# bytes FILE: FILE's bytes as od shows them, for comparing lists exactly.
bytes() { od -An -c "$1" | tr -s ' '; }

# The whole way, through zone outbounds and point directories: lists a
# tosser wrote there go through a binkd session in which the peers skip
# some files for now (binkd marks the sent lines "~"), then binkd polls
# two of the nodes (the polls lie beside their lists).  zarvo converts
# the lines left and leaves the polls; CrashMail exports the messages into
# an outbound of its own, and binkd sends the files from there to the
# peers in a second session.
check_outbounds() {
    need crashmail crashmail
    local F=$S/files CM=$S/cmout f p
    for f in z1.zip z2.zip p1.zip p2.log q1.zip q2.zip; do echo "contents of $f" >"$F/$f"; done
    mkdir -p "$OUT.001/00640002.pnt" "$OUT/00fa0001.pnt"
    printf '%s\n' "^$F/z1.zip" "$F/z2.zip" >"$OUT.001/00640002.clo"
    printf '%s\r\n' "$F/p1.zip" "#$F/p2.log" >"$OUT/00fa0001.pnt/00000003.flo"
    printf '%s\n' "$F/q1.zip" "^$F/q2.zip" >"$OUT.001/00640002.pnt/00000004.flo"
    local skip="skip all 0 z2.zip p2.log q1.zip"
    start_peer zone1 1:100/2 "$skip"
    start_peer point 2:250/1.3 "$skip"
    start_peer zpoint 1:100/2.4 "$skip"
    session "$S/binkd.cfg"
    expect_text "the zone list after the session" "$(bytes "$OUT.001/00640002.clo")" <<EXP
$(printf '%s\n' "~$F/z1.zip" "$F/z2.zip" | od -An -c | tr -s ' ')
EXP
    # A line without a sign loses the first character of its path to the
    # "~".
    expect_text "the point list after the session" "$(bytes "$OUT/00fa0001.pnt/00000003.flo")" <<EXP
$(printf '%s\r\n' "~${F#/}/p1.zip" "#$F/p2.log" | od -An -c | tr -s ' ')
EXP
    expect_text "the zone point list after the session" "$(bytes "$OUT.001/00640002.pnt/00000004.flo")" <<EXP
$(printf '%s\n' "$F/q1.zip" "~$F/q2.zip" | od -An -c | tr -s ' ')
EXP
    binkd -q -n -P 1:100/2@fidonet "$S/binkd.cfg" >/dev/null 2>&1
    binkd -q -n -P 2:250/1.3@fidonet "$S/binkd.cfg" >/dev/null 2>&1
    local polls="outbound.001/00640002.dlo
outbound/00fa0001.pnt/00000003.dlo"
    expect_text "polls beside the lists" "$(cd "$S" && find outbound* -name '*.dlo' | LC_ALL=C sort)" <<<"$polls"

    run_zarvo "$S/zarvo.cfg"
    expect_status "conversion of the zone and point lists" 0
    expect_text "messages" "$(messages)" <<EXP
attr=0191 to=1:100/2.4 from=2:280/1.0 subj=$F/q1.zip text=^AINTL 1:100/2 2:280/1\r^ATOPT 4\r
attr=0191 to=2:250/1.3 from=2:280/1.0 subj=$F/p2.log text=^ATOPT 3\r^AFLAGS TFS\r
attr=0193 to=1:100/2.0 from=2:280/1.0 subj=$F/z2.zip text=^AINTL 1:100/2 2:280/1\r
EXP
    # The lists are gone; the polls and binkd's hold files stay.
    expect_text "outbounds after zarvo" "$(cd "$S" && find outbound* -type f | LC_ALL=C sort)" <<EXP
outbound.001/00640002.dlo
outbound.001/00640002.hld
outbound.001/00640002.pnt/00000004.hld
outbound/00fa0001.pnt/00000003.dlo
outbound/00fa0001.pnt/00000003.hld
EXP
    expect_text "zarvo's words on the polls" "$(grep -a 'poll' "$S/zarvo.out" | LC_ALL=C sort)" <<EXP
'$OUT.001/00640002.dlo' holds no file to send: a poll, left as it is.
'$OUT/00fa0001.pnt/00000003.dlo' holds no file to send: a poll, left as it is.
EXP

    crashmail_prefs 2:280/1.0 "$S/mail" "$CM"
    crashmail_scan
    stop_peers
    binkd_cfg "$S/cmbinkd.cfg" 2:280/1 "$CM" "$S/inbound"
    clients+=("$S/cmbinkd.cfg")
    for p in "zone1 1:100/2" "point 2:250/1.3" "zpoint 1:100/2.4"; do start_peer $p; done
    session "$S/cmbinkd.cfg"
    # Each peer has both files of its list, each once, and the packet
    # with the netmail of the attach.
    expect_text "files at 1:100/2" "$(received zone1)" <<EXP
z1.zip: contents of z1.zip
z2.zip: contents of z2.zip
packet: z2.zip\0^AINTL 1:100/2 2:280/1\r^AVia
EXP
    expect_text "files at 2:250/1.3" "$(received point)" <<EXP
p1.zip: contents of p1.zip
p2.log: contents of p2.log
packet: p2.log\0^ATOPT 3\r^AFLAGS TFS\r^AVia
EXP
    expect_text "files at 1:100/2.4" "$(received zpoint)" <<EXP
q1.zip: contents of q1.zip
q2.zip: contents of q2.zip
packet: q1.zip\0^AINTL 1:100/2 2:280/1\r^ATOPT 4\r^AVia
EXP
    expect_text "CrashMail's flow files after the session" "$(cd "$S" && find cmout* -name '*.?lo')" </dev/null
}

# A second network: binkd's domain line "domain fsxnet <dir> 21" names
# the directory that zarvo's "DOMAIN fsxnet 21:1/100" reads beside its
# outbound.  binkd polls there (-P: zone 21 in fsxnet, zone 22 in
# fsxnet.016, the own point in fsxnet/00010064.pnt) and sends part of a
# tosser's list in a session with a peer of that domain, marking the sent
# line "~".  zarvo converts the line left, from 21:1/100 with INTL
# first, deletes the list and leaves the polls and binkd's hold file.
check_domain() {
    local N=$S/fsxnet F=$S/files
    for f in x1.zip x2.zip; do echo "contents of $f" >"$F/$f"; done
    echo "DOMAIN    fsxnet 21:1/100" >>"$S/zarvo.cfg"
    printf '%s\n' "domain fsxnet $N 21" "address 21:1/100@fsxnet" >>"$S/binkd.cfg"
    mkdir -p "$N"
    printf '%s\n' "^$F/x1.zip" "$F/x2.zip" >"$N/00010003.flo"
    local a
    for a in 21:1/2@fsxnet 22:5/6@fsxnet 21:1/100.3@fsxnet; do
        binkd -q -n -P "$a" "$S/binkd.cfg" >/dev/null 2>&1
    done
    local polls="fsxnet.016/00050006.dlo
fsxnet/00010002.dlo
fsxnet/00010064.pnt/00000003.dlo"
    expect_text "binkd's polls in the network's directories" "$(cd "$S" && find fsxnet* -name '*.dlo' | LC_ALL=C sort)" <<<"$polls"
    binkd_domain="fsxnet 21" binkd_us=21:1/100@fsxnet \
        start_peer fsx 21:1/3 "skip all 0 x2.zip"
    session "$S/binkd.cfg"
    expect_text "the list after the session" "$(bytes "$N/00010003.flo")" <<EXP
$(printf '%s\n' "~$F/x1.zip" "$F/x2.zip" | od -An -c | tr -s ' ')
EXP
    expect_text "files at 21:1/3" "$(received fsx)" <<<"x1.zip: contents of x1.zip"

    run_zarvo "$S/zarvo.cfg"
    expect_status "conversion in the network's directories" 0
    expect_text "messages" "$(messages)" <<EXP
attr=0191 to=21:1/3.0 from=21:1/100.0 subj=$F/x2.zip text=^AINTL 21:1/3 21:1/100\r
EXP
    expect_text "the network's directories after zarvo" "$(cd "$S" && find fsxnet* -type f | LC_ALL=C sort)" <<EXP
fsxnet.016/00050006.dlo
fsxnet/00010002.dlo
fsxnet/00010003.hld
fsxnet/00010064.pnt/00000003.dlo
EXP
    expect_text "zarvo's words on the polls" "$(grep -a 'poll' "$S/zarvo.out" | LC_ALL=C sort)" <<EXP
'$N.016/00050006.dlo' holds no file to send: a poll, left as it is.
'$N/00010002.dlo' holds no file to send: a poll, left as it is.
'$N/00010064.pnt/00000003.dlo' holds no file to send: a poll, left as it is.
EXP
}

case $check in
sent) check_sent ;;
poll) check_poll ;;
busy) check_busy 2:250/1 outbound 00fa0001.flo ;;
busy_zone) check_busy 1:100/2 outbound.001 00640002.flo ;;
busy_point) check_busy 2:250/1.3 outbound/00fa0001.pnt 00000003.flo ;;
outbounds) check_outbounds ;;
domain) check_domain ;;
*) echo "usage: $0 ZARVO-BINARY sent|poll|busy|busy_zone|busy_point|outbounds|domain"; exit 2 ;;
esac
finish
