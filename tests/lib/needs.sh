#!/usr/bin/env bash
# Copyright (c) 2026 the ZARVO developers
# SPDX-License-Identifier: ISC
#
# Runs a test command if the programs it needs are installed; otherwise
# the test is skipped (exit status 77, which ctest reports as skipped)
# with a line naming the Debian package to install.  For the suites that
# cannot check for themselves: a Python script cannot report that there
# is no python3.  The programs are looked for when the test runs, so a
# package installed after configuring is used without configuring again.
#
#   needs.sh PROGRAM PACKAGE [PROGRAM PACKAGE]... -- COMMAND [ARGUMENT]...
# skip and need
source "$(dirname "${BASH_SOURCE[0]}")/check.sh"

while [ "$#" -gt 0 ] && [ "$1" != -- ]; do
    [ "$#" -ge 2 ] || { echo "needs.sh: $1 has no package name"; exit 2; }
    need "$1" "$2"
    shift 2
done
[ "${1:-}" = -- ] && [ "$#" -ge 2 ] || {
    echo "usage: needs.sh PROGRAM PACKAGE... -- COMMAND [ARGUMENT]..."
    exit 2
}
shift
exec "$@"
