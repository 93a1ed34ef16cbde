#!/usr/bin/env bash
# Copyright (c) 2026 the ZARVO developers
# SPDX-License-Identifier: ISC
#
# The writing side: file-attach lists as binkd leaves them in the outbound
# must convert correctly.  Every list here is binkd's own work: binkd
# makes the poll lists offline (-n -P), and rewrites sent lines and holds
# busy flags in real sessions between two binkd instances on 127.0.0.1.
#
# Usage: binkd_writes.sh ZARVO-BINARY CHECK
#   sent  a list after a session: lines binkd sent start with "~"
#   poll  empty poll lists made by "binkd -n -P"
#   busy  binkd's busy flag, held in a session and left by a killed one
set -u
. "$(dirname "$0")/lib.sh"
need binkd binkd
need python3 python3
scratch
check=${2:-}

OUT=$S/outbound
mkdir -p "$OUT" "$S/mail" "$S/files" "$S/inbound" "$S/peer/outbound" "$S/peer/inbound"

cat >"$S/zarvo.cfg" <<CFG
HOST      2:280/1@fidonet
SYSOP     John Smith
MAIL      $S/mail
OUTBOUND  $OUT
POINTNET  999
CFG

# binkd_cfg FILE ADDRESS OUTBOUND INBOUND [LINE...]: a binkd configuration
# that logs to a file beside FILE and writes nothing to the console.
binkd_cfg() {
    local file=$1 addr=$2 outb=$3 inb=$4
    shift 4
    {
        echo "domain fidonet $outb 2"
        echo "address $addr@fidonet"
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

# This system, 2:280/1, and its peer 2:250/1 listening on 127.0.0.1 only.
port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
binkd_cfg "$S/binkd.cfg" 2:280/1 "$OUT" "$S/inbound" \
    "node 2:250/1@fidonet 127.0.0.1:$port -"

# start_peer [LINE...]: the peer's binkd server, waited for until it listens.
start_peer() {
    binkd_cfg "$S/peer/binkd.cfg" 2:250/1 "$S/peer/outbound" "$S/peer/inbound" \
        "listen 127.0.0.1:$port" "node 2:280/1@fidonet - -" "$@"
    binkd -q -s "$S/peer/binkd.cfg" </dev/null >/dev/null 2>&1 &
    started_pids+=($!)
    for _ in $(seq 50); do
        grep -q "listen on 127.0.0.1:$port" "$S/peer/binkd.log" 2>/dev/null && return
        sleep 0.1
    done
    fail "the peer binkd does not listen on 127.0.0.1:$port"
    finish
}

check_sent() {
    for f in one.zip two.zip three.zip four.zip five.zip; do echo "$f" >"$S/files/$f"; done
    # A crash list as a tosser writes it, and a normal one with CR LF.
    printf '%s\n' "^$S/files/one.zip" "$S/files/two.zip" "#$S/files/three.zip" \
        >"$OUT/00fa0001.clo"
    printf '%s\r\n' "^$S/files/four.zip" "$S/files/five.zip" >"$OUT/00fa0001.flo"
    # The peer skips two.zip and five.zip for now, so that they stay in
    # the lists (binkd deletes a list once all of it is sent).
    start_peer "skip all 0 two.zip five.zip"
    timeout 60 binkd -q -p "$S/binkd.cfg" </dev/null >/dev/null 2>&1 ||
        { fail "the binkd session failed"; cat "$S/binkd.log"; }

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
attr=0191 to=250/1 from=280/1 subj=$S/files/five.zip text=
attr=0193 to=250/1 from=280/1 subj=$S/files/two.zip text=
EXP
    expect_text "outbound" "$(ls "$OUT")" <<<"00fa0001.hld"
    [ "$(grep -ac Sending "$S/zarvo.out")" = 2 ] ||
        fail "zarvo announced other lines: $(grep -a Sending "$S/zarvo.out")"
}

check_poll() {
    binkd -q -n -P 2:250/1 "$S/binkd.cfg" >/dev/null 2>&1
    binkd -q -n -P 2:280/1.5 "$S/binkd.cfg" >/dev/null 2>&1
    expect_text "binkd's poll lists" "$(cd "$OUT" && find . -type f | sort)" <<EXP
./00fa0001.dlo
./01180001.pnt/00000005.dlo
EXP
    [ -s "$OUT/00fa0001.dlo" ] && fail "binkd's poll list is not empty"

    run_zarvo "$S/zarvo.cfg"
    expect_status "conversion of poll lists" 0
    # The empty list writes nothing and is deleted.  binkd's point
    # outbound is a subdirectory, which zarvo does not search: its poll
    # stays.
    expect_text "messages" "$(messages)" </dev/null
    expect_text "outbound" "$(cd "$OUT" && find . -type f | sort)" <<<"./01180001.pnt/00000005.dlo"
    grep -aq Sending "$S/zarvo.out" && fail "zarvo announced a file: $(cat "$S/zarvo.out")"
}

check_busy() {
    head -c 200000 /dev/zero >"$S/files/big.zip"
    printf '%s\n' "$S/files/big.zip" >"$OUT/00fa0001.flo"
    cp "$OUT/00fa0001.flo" "$S/list.orig"
    # Both sides at 20 KB/s: the session lasts about ten seconds.
    start_peer "limit-rate all 20k *"
    echo "limit-rate all 20k *" >>"$S/binkd.cfg"
    binkd -q -p "$S/binkd.cfg" </dev/null >/dev/null 2>&1 &
    client=$!
    started_pids+=("$client")
    for _ in $(seq 100); do
        [ -s "$OUT/00fa0001.bsy" ] && break
        sleep 0.1
    done
    [ -s "$OUT/00fa0001.bsy" ] || { fail "binkd made no busy flag"; finish; }
    session=$(cat "$OUT/00fa0001.bsy")
    cp "$OUT/00fa0001.bsy" "$S/flag.orig"

    # While binkd holds the node, the list is left alone: status 3.
    run_zarvo "$S/zarvo.cfg"
    expect_status "conversion during the session" 3
    # A POSIX OUTBOUND is joined to the list's name with "/".
    grep -aqF "Node busy, '$OUT/00fa0001.flo' left" "$S/zarvo.out" ||
        fail "no busy line: $(cat "$S/zarvo.out")"
    cmp -s "$S/list.orig" "$OUT/00fa0001.flo" || fail "the list changed during the session"
    cmp -s "$S/flag.orig" "$OUT/00fa0001.bsy" || fail "binkd's flag changed"

    # A binkd session killed outright leaves its flag behind, holding the
    # id of a process that no longer runs.  It is still not zarvo's flag:
    # the list stays and the flag is not removed.
    case $session in *[!0-9]*) fail "binkd's flag holds '$session', not a process id"; finish ;; esac
    # Only the session our own binkd client started is killed.
    parent=$(awk '{print $4}' "/proc/$session/stat" 2>/dev/null)
    [ "$parent" = "$client" ] || { fail "process $session is not our binkd's session"; finish; }
    kill -KILL "$session"
    cleanup_pids=("${started_pids[@]}")
    for pid in "${cleanup_pids[@]}"; do kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null; done
    started_pids=()
    [ -e "$OUT/00fa0001.bsy" ] || { fail "the killed session's flag is gone"; finish; }
    # The killed session may linger a moment as a zombie until reaped.
    for _ in $(seq 50); do
        kill -0 "$session" 2>/dev/null || break
        sleep 0.1
    done
    kill -0 "$session" 2>/dev/null && fail "the session $session still runs"
    run_zarvo "$S/zarvo.cfg"
    expect_status "conversion beside a killed session's flag" 3
    cmp -s "$S/list.orig" "$OUT/00fa0001.flo" || fail "the list changed"
    cmp -s "$S/flag.orig" "$OUT/00fa0001.bsy" || fail "binkd's stale flag changed"
    expect_text "messages" "$(messages)" </dev/null
}

case $check in
sent) check_sent ;;
poll) check_poll ;;
busy) check_busy ;;
*) echo "usage: $0 ZARVO-BINARY sent|poll|busy"; exit 2 ;;
esac
finish
