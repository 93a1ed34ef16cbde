#!/usr/bin/env bash
# Runs ZARVO's main job on the bundled example system: copies
# examples/fido to a scratch directory (so the example in the repository
# is never consumed), maps drive C: to that copy, runs the program and
# shows what it left behind.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
zarvo=${1:-$here/../build/release/zarvo}
if [ ! -x "$zarvo" ]; then
    echo "No program at $zarvo: build it first (cmake --workflow --preset release)."
    exit 1
fi
scratch=$(mktemp -d "${TMPDIR:-/tmp}/zarvo-example.XXXXXX")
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
exit "$status"
