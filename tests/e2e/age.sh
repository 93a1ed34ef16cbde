# Copyright (c) 2026 the ZARVO developers
# SPDX-License-Identifier: ISC
#
# Ages entries for end-to-end cases of the check, whose ages are counted
# on the host's clock: sourced by a case's setup.
#
#   age SECONDS PATH...
#
# Gives each PATH (a symbolic link itself, not what it leads to) the
# modification time SECONDS before now.  A case shows ages in minutes, so
# it gives ages half a minute past one ("age 5430": 1 h 30 min) that the
# time the run takes does not carry over into the next.
age() {
    local when=$(($(date +%s) - $1))
    shift
    touch -h -d "@$when" "$@"
}
