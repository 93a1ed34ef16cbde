#!/usr/bin/env bash
# Copyright (c) 2026 the ZARVO developers
# SPDX-License-Identifier: ISC
#
# The cron wrapper examples/fido-attach.sh: silent when ZARVO and the
# tosser both gave 0 (and, with --busy-ok, when ZARVO's 3 was for busy
# nodes alone), and otherwise ZARVO's whole console, then the tosser's
# output or why it was not started; the tosser runs only after a run that
# completed; every run goes through the lock.  The real ZARVO on small
# systems, a stub tosser that prints as CrashMail does on every run, and
# a stub ZARVO to see the lock.
#
# Usage: fido_attach.sh ZARVO
HERE=$(cd "$(dirname "$0")" && pwd)
. "$HERE/../lib/check.sh"
zarvo=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
wrapper=$HERE/../../examples/fido-attach.sh
need flock util-linux
need stat coreutils
S=$(mktemp -d "${TMPDIR:-/tmp}/zarvo-fido-attach.XXXXXX")
trap 'rm -rf "$S"' EXIT
sys=$S/sys

# The stub tosser: notes that it ran, prints its ten lines, and exits
# with $TOSSER_STATUS.
cat >"$S/tosser" <<'EOF'
#!/bin/sh
echo "$*" >>"$TOSSER_RAN"
for i in 1 2 3 4 5 6 7 8 9 10; do echo "CrashMail II: line $i"; done
exit "${TOSSER_STATUS:-0}"
EOF
chmod +x "$S/tosser"
tosser_output() {
    for i in 1 2 3 4 5 6 7 8 9 10; do echo "CrashMail II: line $i"; done
}

# make_system KIND: a fresh system in $sys; KIND is ok (one list),
# busy (a second list whose node is busy), carry (a line that no
# subject can carry), busy+carry (both) or fatal (a HOST without zone,
# net and node).
make_system() {
    local host=2:280/1
    rm -rf "$sys"
    mkdir -p "$sys/MAIL" "$sys/OUTB"
    [ "$1" = fatal ] && host=fidonet
    printf 'HOST %s\nMAIL %s/MAIL\nOUTBOUND %s/OUTB\n' "$host" "$sys" "$sys" \
        >"$sys/zarvo.cfg"
    printf 'C:\\FILES\\A.ZIP\r\n' >"$sys/OUTB/00fa0001.clo"
    case $1 in
    busy | busy+carry)
        printf 'C:\\FILES\\B.ZIP\r\n' >"$sys/OUTB/00fa0002.clo"
        echo "1 another mailer" >"$sys/OUTB/00fa0002.bsy"
        ;;
    esac
    case $1 in
    carry | busy+carry)
        printf 'C:\\FILES\\C.ZIP\r\nC:\\FILES\\TWO WORDS.ZIP\r\n' \
            >"$sys/OUTB/00fa0003.clo"
        ;;
    esac
}

# wrap ARGS...: runs the wrapper in $S with the stub tosser, its output
# in $S/out, its status in $wstatus.
wrap() {
    : >"$S/tossed"
    (cd "$S" && env -u NO_COLOR -u CLICOLOR_FORCE -u JOURNAL_STREAM LC_ALL=C \
        TZ=UTC FIDO_ATTACH_ZARVO="${STUB_ZARVO:-$zarvo}" \
        FIDO_ATTACH_CONFIG="$sys/zarvo.cfg" FIDO_ATTACH_TOSSER="$S/tosser SCAN" \
        FIDO_ATTACH_LOCK="$S/zarvo.lock" TOSSER_RAN="$S/tossed" \
        TOSSER_STATUS="${TOSSER_STATUS:-0}" sh "$wrapper" "$@" \
        >"$S/out" 2>&1 </dev/null)
    wstatus=$?
}

# name | system | option | tosser's status | ZARVO's status | printed
# (yes/no) | wrapper's status
CASES="all converted|ok||0|0|no|0
a busy node|busy||0|3|yes|3
a busy node, --busy-ok|busy|--busy-ok|0|3|no|3
a line no subject carries, --busy-ok|carry|--busy-ok|0|4|yes|4
a busy node and a line no subject carries, --busy-ok|busy+carry|--busy-ok|0|4|yes|4
a fatal stop|fatal||0|2|yes|2
a fatal stop, --busy-ok|fatal|--busy-ok|0|2|yes|2
the tosser fails|ok||5|0|yes|5
the tosser fails after busy nodes, --busy-ok|busy|--busy-ok|5|3|yes|5"

while IFS='|' read -r name kind option tstatus zstatus printed want; do
    # The console of the same run, printed into a file.
    make_system "$kind"
    (cd "$S" && env -u NO_COLOR -u CLICOLOR_FORCE -u JOURNAL_STREAM \
        LC_ALL=C TZ=UTC "$zarvo" "$sys/zarvo.cfg" >"$S/console" </dev/null)
    pstatus=$?
    [ "$pstatus" = "$zstatus" ] ||
        fail "$name: ZARVO's status $pstatus, expected $zstatus"
    make_system "$kind"
    # shellcheck disable=SC2086 # no option is no argument
    TOSSER_STATUS=$tstatus wrap $option
    [ "$wstatus" = "$want" ] ||
        fail "$name: the wrapper's status $wstatus, expected $want"
    if [ "$zstatus" = 0 ] || [ "$zstatus" = 3 ] || [ "$zstatus" = 4 ]; then
        [ "$(cat "$S/tossed")" = SCAN ] ||
            fail "$name: the tosser ran as '$(cat "$S/tossed")', expected once"
    else
        [ ! -s "$S/tossed" ] || fail "$name: the tosser ran after a fatal stop"
    fi
    if [ "$printed" = no ]; then
        [ ! -s "$S/out" ] || fail "$name: printed"$'\n'"$(cat "$S/out")"
        continue
    fi
    {
        cat "$S/console"
        echo "END, exit status $zstatus"
        echo
        if [ "$zstatus" = 0 ] || [ "$zstatus" = 3 ] || [ "$zstatus" = 4 ]; then
            echo "fido-attach: $S/tosser SCAN: exit status $tstatus"
            tosser_output
        else
            echo "fido-attach: the tosser was not started after ZARVO's status $zstatus."
        fi
    } >"$S/want"
    cmp -s "$S/out" "$S/want" ||
        fail "$name: printed"$'\n'"$(diff "$S/want" "$S/out")"
done <<<"$CASES"

# A run waits for the lock that another holds, and starts once it is
# free: the holder notes that it lets go just before it does, and the
# stub ZARVO fails when it starts before that.
make_system ok
cat >"$S/zarvo-stub" <<EOF
#!/bin/sh
if [ -e "$S/released" ]; then echo "<6>converted"; exit 0; fi
echo "<3>started while the lock was held"
exit 1
EOF
chmod +x "$S/zarvo-stub"
rm -f "$S/holding" "$S/released"
flock "$S/zarvo.lock" sh -c "touch '$S/holding'; sleep 1; touch '$S/released'" &
holder=$!
for _ in $(seq 100); do [ -e "$S/holding" ] && break; sleep 0.05; done
STUB_ZARVO=$S/zarvo-stub wrap
wait "$holder"
[ "$wstatus" = 0 ] && [ ! -s "$S/out" ] ||
    fail "held lock: status $wstatus, printed"$'\n'"$(cat "$S/out")"

# Anything but --busy-ok is refused, and nothing runs.
make_system ok
wrap --busy
[ "$wstatus" = 2 ] && [ "$(cat "$S/out")" = "Usage: fido-attach [--busy-ok]" ] ||
    fail "an unknown option: status $wstatus, printed $(cat "$S/out")"
[ ! -s "$S/tossed" ] && [ -e "$sys/OUTB/00fa0001.clo" ] ||
    fail "an unknown option: something ran"

[ "$failed" = 0 ] && echo ok
exit "$failed"
