#!/usr/bin/env bash
# Copyright (c) 2026 the ZARVO developers
# SPDX-License-Identifier: ISC
#
# lintian finds no error and no warning in the Debian package that CPack
# builds (its notes for information are shown, not counted).
#
# Usage: lintian.sh BUILD_DIR VERSION
. "$(dirname "$0")/lib.sh"
need cpack cmake
need dpkg-deb dpkg
need lintian lintian
scratch
build_deb "$1" "$2"
# lintian warns on its standard error when run as root; that is no tag.
lintian --fail-on error,warning --info "$deb" >"$S/lintian.out" 2>"$S/lintian.err"
status=$?
tags=$(grep -E '^[EW]: ' "$S/lintian.out")
[ "$status" = 0 ] && [ -z "$tags" ] ||
    fail "lintian exits with $status:"$'\n'"$(cat "$S/lintian.out" "$S/lintian.err")"
finish
