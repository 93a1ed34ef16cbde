#!/usr/bin/env bash
# Copyright (c) 2026 the ZARVO developers
# SPDX-License-Identifier: ISC
#
# The manual page renders without a single warning, both through groff
# with every warning on and through man, and has its sections.
#
# Usage: manpage.sh PAGE
. "$(dirname "$0")/lib.sh"
page=$1
need groff groff
need man man-db
scratch
LC_ALL=C.UTF-8 groff -ww -man -Tutf8 -z "$page" >"$S/groff.out" 2>&1
status=$?
[ "$status" = 0 ] || fail "groff exits with $status"
[ ! -s "$S/groff.out" ] || fail "groff -ww warns:"$'\n'"$(cat "$S/groff.out")"
# Narrow terminals make long words and tables break differently; the page
# must stay clean at either width.
for width in 80 60; do
    LC_ALL=C.UTF-8 MANWIDTH=$width man --warnings -l "$page" \
        >/dev/null 2>"$S/man.err"
    [ ! -s "$S/man.err" ] ||
        fail "man --warnings at width $width:"$'\n'"$(cat "$S/man.err")"
done
expect_manpage "$page"
finish
