#!/bin/sh
# Copyright (c) 2026 the ZARVO developers
# SPDX-License-Identifier: ISC
#
# fido-attach: converts the file-attach lists with ZARVO, then lets the
# tosser export the messages, both under the one lock that every start
# of ZARVO takes.  Quiet when all went well, and showing everything both
# printed when not, so that cron mails the sysop only what needs
# reading.  For Linux (flock and stat from util-linux and coreutils).
#
#   fido-attach [--busy-ok]
#
# All went well: ZARVO's status is 0 and the tosser's is 0.  With
# --busy-ok, ZARVO's status 3 counts too when all it left were lists of
# busy nodes (a mailer in a session with them; the next run converts
# them).  The tosser runs after a run of ZARVO that completed (status 0,
# 3 or 4), not after one that stopped.  The exit status is ZARVO's when
# that is trouble, else the tosser's when that is not 0, else ZARVO's.
#
# Copy it to /usr/local/bin/fido-attach and set the four settings below
# (or give them in the environment).
set -u
zarvo=${FIDO_ATTACH_ZARVO:-/usr/bin/zarvo}
config=${FIDO_ATTACH_CONFIG:-/etc/fido/zarvo.cfg}
tosser=${FIDO_ATTACH_TOSSER:-crashmail SETTINGS /etc/fido/crashmail.prefs SCAN}
lock=${FIDO_ATTACH_LOCK:-/run/lock/zarvo.lock}

busy_ok=0
if [ $# = 1 ] && [ "$1" = --busy-ok ]; then
    busy_ok=1
elif [ $# != 0 ]; then
    echo "Usage: fido-attach [--busy-ok]"
    exit 2
fi

# The lock, waiting up to five minutes for a run still going.  Opened
# without O_CREAT once it exists, which a sticky directory such as
# /run/lock refuses on another user's file (fs.protected_regular).
[ -e "$lock" ] || : >>"$lock"
exec 9<"$lock" || exit 1
if ! flock -w 300 9; then
    echo "fido-attach: $lock is still held after five minutes; is a run hanging?"
    exit 1
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/fido-attach.XXXXXX") || exit 1
trap 'rm -rf "$work"' EXIT

# ZARVO's output goes to a file that JOURNAL_STREAM names, so that each
# line begins with its priority as in the journal ("<4>" a line that
# leaves something undone, "<3>" one that stops the run); the output
# shown has the priorities taken off again.
: >"$work/zarvo"
stream=$(stat -c %d:%i "$work/zarvo") || exit 1
JOURNAL_STREAM=$stream "$zarvo" "$config" >>"$work/zarvo" 2>&1 </dev/null
status=$?

# 1 when what ZARVO left were busy nodes alone: a warning line or more,
# each of them "Node busy", and no error line.
only_busy() {
    grep -q '^<4>Node busy, ' "$work/zarvo" &&
        ! grep -v '^<4>Node busy, ' "$work/zarvo" | grep -q '^<[0-4]>'
}

zarvo_ok=0
if [ "$status" = 0 ]; then
    zarvo_ok=1
elif [ "$status" = 3 ] && [ "$busy_ok" = 1 ] && only_busy; then
    zarvo_ok=1
fi

tossed=0
tosser_status=0
if [ "$status" = 0 ] || [ "$status" = 3 ] || [ "$status" = 4 ]; then
    tossed=1
    # Split into its words on purpose: a command and its arguments.
    $tosser >"$work/tosser" 2>&1 </dev/null
    tosser_status=$?
fi

[ "$zarvo_ok" = 1 ] && [ "$tosser_status" = 0 ] && exit "$status"

sed 's/^<[0-7]>//' "$work/zarvo"
echo
if [ "$tossed" = 1 ]; then
    echo "fido-attach: $tosser: exit status $tosser_status"
    cat "$work/tosser"
else
    echo "fido-attach: the tosser was not started after ZARVO's status $status."
fi
[ "$zarvo_ok" = 1 ] || exit "$status"
exit "$tosser_status"
