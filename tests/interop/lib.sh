# Copyright (c) 2026 the ZARVO developers
# SPDX-License-Identifier: ISC
#
# Shared by the interoperability checks: scratch directory, skipping when a
# peer is missing, running zarvo, comparing results.  Sourced, not run.
#
# The caller passes the zarvo binary as its first argument.  A check that
# cannot run because a peer program is not installed exits with status 77,
# which ctest reports as skipped (SKIP_RETURN_CODE).

ZARVO=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# skip, need and fail
source "$HERE/../lib/check.sh"
started_pids=()
crashmail_akas=() # see crashmail_prefs

# Kills only the processes this check started, by their ids.
cleanup() {
    local pid
    for pid in "${started_pids[@]}"; do
        kill "$pid" 2>/dev/null
    done
    for pid in "${started_pids[@]}"; do
        wait "$pid" 2>/dev/null
    done
    if [ -n "${ZARVO_INTEROP_KEEP:-}" ]; then
        echo "scratch directory kept: ${S:-}"
    elif [ -n "${S:-}" ]; then
        rm -rf "$S"
    fi
}

# Makes the scratch directory $S and removes it on exit (kept when
# ZARVO_INTEROP_KEEP is set, for looking into a failure).
scratch() {
    S=$(mktemp -d "${TMPDIR:-/tmp}/zarvo-interop.XXXXXX")
    trap cleanup EXIT
}

# run_zarvo CONFIG: runs zarvo in $S with a pinned clock; its standard
# output goes to $S/zarvo.out and its status to $zarvo_status.
run_zarvo() {
    (cd "$S" && env -u ZARVO TZ=UTC LC_ALL=C ZARVO_CLOCK=1766196000 \
        "$ZARVO" "$1" >"$S/zarvo.out" </dev/null)
    zarvo_status=$?
}

# expect_status WHAT WANT: compares $zarvo_status.
expect_status() {
    [ "$zarvo_status" = "$2" ] ||
        { fail "$1: zarvo exit status $zarvo_status, expected $2"; cat "$S/zarvo.out"; }
}

# expect_text WHAT ACTUAL: compares ACTUAL text with standard input.
expect_text() {
    local want
    want=$(cat)
    [ "$2" = "$want" ] ||
        fail "$1 differs:"$'\n'"$(diff <(printf '%s\n' "$want") <(printf '%s\n' "$2"))"
}

# messages: every stored message in $S/mail, without its file name (the
# numbers follow the directory order in which zarvo met the lists), sorted.
messages() {
    python3 "$HERE/msgtool.py" dump "$S/mail" | cut -d' ' -f2- | sort
}

# contains FILE TEXT: FILE holds TEXT (Python string escapes).
contains() {
    python3 "$HERE/msgtool.py" contains "$1" "$2"
}

# crashmail_prefs ADDRESS MAIL OUTBOUND [LINE...]: $S/crashmail.prefs,
# CrashMail as the system ADDRESS with a *.MSG netmail area on MAIL,
# exporting to the BinkleyTerm-style OUTBOUND (OUTBOUND.zzz for other
# zones), its own files in $S/crashmail.  DEFAULTZONE is the own zone,
# for messages without an INTL line; NODIRECTATTACH keeps CrashMail from
# turning every attach into Direct; FILEATTACH lets it send attaches to
# nodes it has no entry for; ROUTE sends every message straight to its
# destination.  Further LINEs are added as they are.  The lines in the
# array crashmail_akas (other networks' AKA, DOMAIN and ROUTE lines) come
# before the ROUTE for every address, since CrashMail takes the first
# ROUTE that matches.
crashmail_prefs() {
    local addr=$1 mail=$2 outb=$3 cm=$S/crashmail
    shift 3
    mkdir -p "$cm/inbound" "$cm/tmp" "$outb"
    cat >"$S/crashmail.prefs" <<CFG
SYSOP "John Smith"
LOGFILE "$cm/log"
LOGLEVEL 6
DUPEFILE "$cm/dupes" 200
DUPEMODE IGNORE
DEFAULTZONE ${addr%%:*}
INBOUND "$cm/inbound"
OUTBOUND "$outb"
TEMPDIR "$cm/tmp"
CREATEPKTDIR "$cm/tmp"
PACKETDIR "$outb"
STATSFILE "$cm/stats"
NODIRECTATTACH
MSG_HIGHWATER
FILEATTACH "*:*/*.*"
AKA $addr
DOMAIN "fidonet"
$(printf '%s\n' "${crashmail_akas[@]}")
ROUTE "*:*/*.*" "*:*/*.*" $addr
NETMAIL "NETMAIL" $addr MSG "$mail"
CFG
    printf '%s\n' "$@" >>"$S/crashmail.prefs"
}

# crashmail_scan: CrashMail exports the netmail area; its output goes to
# $S/crashmail.out.
crashmail_scan() {
    crashmail SETTINGS "$S/crashmail.prefs" SCAN >"$S/crashmail.out" 2>&1 ||
        { fail "crashmail SCAN failed"; cat "$S/crashmail.out"; }
}

finish() {
    [ "$failed" = 0 ] && echo "ok"
    exit "$failed"
}
