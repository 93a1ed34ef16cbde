# Copyright (c) 2026 the ZARVO developers
# SPDX-License-Identifier: ISC
#
# Shared by the shell-script suites: skipping when a program is missing and
# noting failures.  Sourced, not run.
#
# A check that cannot run because a program is not installed exits with
# status 77, which ctest reports as skipped (SKIP_RETURN_CODE).

failed=0

skip() {
    echo "SKIP: $*"
    exit 77
}

# need PROGRAM PACKAGE: skips unless PROGRAM is installed.
need() {
    command -v "$1" >/dev/null 2>&1 ||
        skip "$1 is not installed (install the Debian package $2)"
}

fail() {
    echo "FAIL: $*"
    failed=1
}
