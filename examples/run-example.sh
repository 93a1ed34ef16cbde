#!/usr/bin/env bash
# Copyright (c) 2026 the ZARVO developers
# SPDX-License-Identifier: ISC
#
# Runs ZARVO's main job on the bundled example system: copies
# examples/fido to a scratch directory (so the example in the repository
# is never consumed), maps drive C: to that copy, runs the program, shows
# what it left behind and its log, and removes the copy again.
#
#   run-example.sh [ZARVO]
set -eu
here=$(cd "$(dirname "$0")" && pwd)
zarvo=${1:-$here/../build/release/zarvo}
if [ ! -x "$zarvo" ]; then
    echo "No program at $zarvo: build it first (cmake --workflow --preset release)."
    exit 1
fi
zarvo=$(cd "$(dirname "$zarvo")" && pwd)/$(basename "$zarvo")
scratch=$(mktemp -d "${TMPDIR:-/tmp}/zarvo-example.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
cp -a "$here/fido/." "$scratch/"
echo "Example system copied to $scratch (drive C:)"
echo
cd "$scratch"
status=0
ZARVO_DRIVE_C=$scratch "$zarvo" 'C:\ZaRvo.Cfg' || status=$?
echo
echo "Exit status: $status"
echo "Mail directory C:\\MAIL now holds:"
ls -l MAIL
echo "Outbound C:\\OUTBOUND now holds:"
ls -l OUTBOUND
echo "The log C:\\ZARVO.LOG holds:"
cat ZARVO.LOG 2>/dev/null || echo "(no log)"
cd /
exit "$status"
