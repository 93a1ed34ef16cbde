#!/usr/bin/env bash
# Copyright (c) 2026 the ZARVO developers
# SPDX-License-Identifier: ISC
#
# The systemd units that `cmake --install` puts under the prefix: all
# three pass `systemd-analyze verify` (their manual page found in the
# installed tree), alone and with the drop-ins their comments and the
# manual page show; the service starts the installed program on the
# documented configuration file through the lock; and
# `systemd-analyze security` finds the hardening in place, and with the
# service's drop-in no root and no capability left.
#
# Usage: units.sh BUILD_DIR SOURCE_DIR
. "$(dirname "$0")/lib.sh"
build=$1
src=$2
need systemd-analyze systemd
need man man-db
scratch
prefix=$S/usr
cmake --install "$build" --prefix "$prefix" >"$S/install.log" 2>&1 ||
    { cat "$S/install.log"; fail "cmake --install failed"; finish; }
units=$prefix/lib/systemd/system
for unit in zarvo.service zarvo.timer zarvo.path; do
    expect_file "$units/$unit" 644
done
[ "$failed" = 0 ] || finish

verify_units "$units" "$prefix/share/man"

# ExecStart: the installed program, the configuration file that the
# README and the manual page name, through the lock they name.
exec_start=$(sed -n 's/^ExecStart=//p' "$units/zarvo.service")
[ "$exec_start" = "/usr/bin/flock -w 300 /run/lock/zarvo.lock $prefix/bin/zarvo /etc/fido/zarvo.cfg" ] ||
    fail "ExecStart=$exec_start"
for doc in "$src/README.md" "$src/docs/zarvo.1"; do
    grep -q '/run/lock/zarvo\.lock' "$doc" || fail "$doc names another lock"
    ! grep -q '/run/lock/fido-attach' "$doc" || fail "$doc names another lock"
done

# The drop-ins as the units' own comments show them (the lines after
# "as zarvo(1) shows:"), which the manual page shows word for word.
# drop_in UNIT: the drop-in from UNIT's comment.
drop_in() {
    awk '/as zarvo\(1\) shows:/ { on = 1; next }
         on && /^#   / { print substr($0, 5); seen = 1; next }
         seen { exit }' "$1"
}
for unit in zarvo.service zarvo.path; do
    conf=$(drop_in "$units/$unit")
    [ -n "$conf" ] || { fail "$unit shows no drop-in"; continue; }
    while IFS= read -r line; do
        grep -qxF -- "$line" "$src/docs/zarvo.1" ||
            fail "the manual page lacks the $unit drop-in's line '$line'"
    done <<<"$conf"
    mkdir -p "$S/site/$unit.d"
    printf '%s\n' "$conf" >"$S/site/$unit.d/site.conf"
done
cp "$units"/zarvo.* "$S/site/"
verify_units "$S/site" "$prefix/share/man"
grep -qx 'PathChanged=/var/spool/ftn/attach.001' "$S/site/zarvo.path.d/site.conf" ||
    fail "the path drop-in names no zone outbound"

# security NAME SETTING...: each SETTING is rated safe ("✓") in the
# last rating.
security() {
    local name=$1 setting
    shift
    for setting in "$@"; do
        grep -qF "✓ $setting " "$S/security" ||
            fail "$name: $setting is not rated safe:"$'\n'"$(grep -F "$setting " "$S/security")"
    done
}
# rate DIR NAME: rates the service in DIR (drop-ins beside it), shows
# the overall level.
rate() {
    (cd "$1" && systemd-analyze security --offline=true --no-pager \
        ./zarvo.service) >"$S/security" 2>&1 ||
        fail "systemd-analyze security: $(cat "$S/security")"
    echo "$2: $(grep 'Overall exposure' "$S/security")"
}
rate "$units" "as installed"
security "as installed" NoNewPrivileges= PrivateTmp= PrivateDevices= \
    PrivateNetwork= ProtectKernelTunables= ProtectKernelModules= \
    ProtectKernelLogs= ProtectControlGroups= ProtectClock= \
    ProtectHostname= RestrictNamespaces=~user RestrictRealtime= \
    RestrictSUIDSGID= LockPersonality= MemoryDenyWriteExecute= \
    SystemCallArchitectures= SystemCallFilter=~@mount \
    CapabilityBoundingSet=~CAP_SYS_ADMIN \
    'CapabilityBoundingSet=~CAP_(CHOWN|FSETID|SETFCAP)' \
    'CapabilityBoundingSet=~CAP_(DAC_*|FOWNER|IPC_OWNER)'
grep -qF 'strict read-only access to the OS file hierarchy' "$S/security" ||
    fail "ProtectSystem= is not strict"
rate "$S/site" "with the drop-in"
security "with the drop-in" User=/DynamicUser= \
    'CapabilityBoundingSet=~CAP_SET(UID|GID|PCAP)'
finish
