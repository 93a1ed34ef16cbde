# Copyright (c) 2026 the ZARVO developers
# SPDX-License-Identifier: ISC
#
# Shared by the packaging checks: scratch directory, skipping when a tool
# is missing, and one real conversion run by an installed zarvo.  Sourced,
# not run.
#
# A check that cannot run because a tool is not installed exits with
# status 77, which ctest reports as skipped (SKIP_RETURN_CODE).

HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# skip, need and fail
source "$HERE/../lib/check.sh"

# Makes the scratch directory $S and removes it on exit (kept when
# ZARVO_PACKAGE_KEEP is set, for looking into a failure).
scratch() {
    S=$(mktemp -d "${TMPDIR:-/tmp}/zarvo-package.XXXXXX")
    trap 'if [ -n "${ZARVO_PACKAGE_KEEP:-}" ]; then echo "kept: $S"; else rm -rf "$S"; fi' EXIT
}

# expect_file PATH MODE: PATH is a regular file with permissions MODE
# (as stat -c %a prints them).
expect_file() {
    if [ ! -f "$1" ]; then
        fail "missing $1"
    elif [ "$(stat -c %a "$1")" != "$2" ]; then
        fail "$1 has mode $(stat -c %a "$1"), expected $2"
    fi
}

# expect_manpage FILE: man renders FILE (plain or compressed) without a
# warning and with the sections a sysop looks for.
expect_manpage() {
    local out err
    out=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$1" 2>"$S/man.err" | col -b)
    err=$(cat "$S/man.err")
    [ -z "$err" ] || fail "man --warnings -l $1 warns:"$'\n'"$err"
    for section in NAME SYNOPSIS DESCRIPTION CONFIGURATION FILES ENVIRONMENT \
        'EXIT STATUS' EXAMPLES 'SEE ALSO'; do
        grep -qx "$section" <<<"$out" || fail "$1: no section $section"
    done
}

# The conversion's report lines below, as the console and the log show them.
REPORT=("Processing file attach files..."
    "Sending '/srv/files/NEWS.ZIP' to 2:280/1.5."
    "Sending '/srv/files/nodelist.z23' to 2:280/1.5."
    "Sending '/srv/files/nodelist.z23' to 2:280/1.5."
    "Killing duplicate file attaches..."
    "Removing '4.msg' for '/srv/files/nodelist.z23'.")

# Console output of the conversion below (into a file, LC_ALL=C): the box
# in UTF-8 whatever the locale, no colour, then the run.
expected_run() {
    local bar
    bar=$(printf '\u2550%.0s' $(seq 36))
    printf '\u2554%s\u2557\n' "$bar"
    printf '\u2551%36s\u2551\n' ''
    printf '\u2551             ZARVO v1.00            \u2551\n'
    printf '\u2551%36s\u2551\n' ''
    printf '\u255a%s\u255d\n' "$bar"
    printf ' Written by the ZARVO developers, December 2026 \n\n'
    printf '%s\n\n' "${REPORT[0]}"
    printf '%s\n' "${REPORT[@]:1:3}"
    printf '\n%s\n\n' "${REPORT[4]}"
    printf '%s\n' "${REPORT[5]}"
}

# The log of that run, its process ids taken out.
expected_log() {
    local line
    echo
    echo "  20 Dec 02:00:00 [] BEGIN, ZARVO v1.00, configuration file '$1'"
    for line in "${REPORT[@]}"; do echo "- 20 Dec 02:00:00 [] $line"; done
    echo "  20 Dec 02:00:00 [] END, exit status 0"
}

# convert_check ZARVO EXAMPLE: runs the installed ZARVO on a tiny system
# set up from the installed example configuration EXAMPLE (its Debian
# directories moved into $S/ftn, its log into $S/log): a point's hold
# list, with a delete-after-sending line and one file named twice.  One
# list, so the message numbers do not hang on the directory order.
# Checks the console output byte for byte, the log, the exit status, the
# messages left and that the lists are gone.
convert_check() {
    local zarvo=$1 sys=$S/ftn status
    mkdir -p "$sys/netmail" "$sys/attach" "$S/log"
    sed -e "s|/var/spool/ftn|$sys|g" -e "s|/var/log/fido|$S/log|g" "$2" \
        >"$sys/zarvo.cfg"
    printf '^/srv/files/NEWS.ZIP\r\n/srv/files/nodelist.z23\r\n%s\r\n' \
        /srv/files/nodelist.z23 >"$sys/attach/03e70005.hlo"
    (cd "$sys" && env -u ZARVO -u NO_COLOR -u CLICOLOR_FORCE LC_ALL=C TZ=UTC \
        ZARVO_CLOCK=1766196000 "$zarvo" "$sys/zarvo.cfg" \
        >"$S/run.out" </dev/null)
    status=$?
    [ "$status" = 0 ] || fail "conversion: exit status $status, expected 0"
    cmp -s "$S/run.out" <(expected_run) ||
        fail "conversion output differs:"$'\n'"$(diff <(expected_run) "$S/run.out" | cat -v)"
    local log
    log=$(sed 's/\[[0-9]*\]/[]/' "$S/log/zarvo.log" 2>&1)
    [ "$log" = "$(expected_log "$sys/zarvo.cfg")" ] ||
        fail "the log differs:"$'\n'"$(diff <(expected_log "$sys/zarvo.cfg") <(printf '%s\n' "$log"))"
    local left
    left=$(cd "$sys" && ls netmail attach | tr '\n' ' ')
    [ "$left" = "attach:  netmail: 2.msg 3.msg " ] ||
        fail "after the conversion: $left"
    # The hold message to the point: subject, Hold|KillSent|Local|
    # FileAttached|Private attributes, TOPT and FLAGS KFS lines.
    local msg=$sys/netmail/2.msg
    [ -f "$msg" ] || return
    [ "$(head -c 91 "$msg" | tail -c 19)" = "/srv/files/NEWS.ZIP" ] ||
        fail "2.msg: wrong subject"
    [ "$(od -An -tx1 -j186 -N2 "$msg" | tr -d ' ')" = "9103" ] ||
        fail "2.msg: attributes $(od -An -tx1 -j186 -N2 "$msg")"
    [ "$(tail -c +191 "$msg" | tr '\001\r' '^|')" = "^TOPT 5|^FLAGS KFS|" ] ||
        fail "2.msg: text $(tail -c +191 "$msg" | cat -v)"
}

# refusal_check ZARVO: a configuration file that is not there gives the
# documented message, with the name as given and the reason, and status 2.
refusal_check() {
    local out status
    out=$(cd "$S" && env -u ZARVO LC_ALL=C "$1" "$S/nowhere.cfg" </dev/null)
    status=$?
    [ "$status" = 2 ] || fail "missing configuration: status $status, expected 2"
    grep -qxF "Couldn't open configuration file, '$S/nowhere.cfg' (No such file or directory)!" <<<"$out" ||
        fail "missing configuration: output $out"
}

# build_deb BUILD_DIR VERSION: CPack builds the Debian package of
# BUILD_DIR into $S/out; its path in $deb.
build_deb() {
    (cd "$1" && cpack -G DEB -B "$S/out") >"$S/cpack.log" 2>&1 ||
        { cat "$S/cpack.log"; fail "cpack failed"; finish; }
    deb=$S/out/zarvo_${2}_$(dpkg --print-architecture).deb
    [ -f "$deb" ] || { ls "$S/out"; fail "no package $deb"; finish; }
}

finish() {
    [ "$failed" = 0 ] && echo "ok"
    exit "$failed"
}

# verify_units DIR MANDIR: `systemd-analyze verify` passes, silent, on
# the three units in DIR (with their drop-ins beside them), their manual
# page looked for under MANDIR.
verify_units() {
    local out status
    out=$(cd "$1" && MANPATH=$2 systemd-analyze verify ./zarvo.service \
        ./zarvo.timer ./zarvo.path 2>&1)
    status=$?
    [ "$status" = 0 ] && [ -z "$out" ] ||
        fail "systemd-analyze verify in $1: status $status"$'\n'"$out"
}
