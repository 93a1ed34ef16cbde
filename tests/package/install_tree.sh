#!/usr/bin/env bash
# Copyright (c) 2026 the ZARVO developers
# SPDX-License-Identifier: ISC
#
# `cmake --install` into a scratch prefix puts the program, the manual
# page, the README and the examples in their places (the systemd units:
# units.sh), and the installed
# program runs: its version, a refusal, a real conversion set up from the
# installed example configuration, and the installed example system.
#
# Usage: install_tree.sh BUILD_DIR
. "$(dirname "$0")/lib.sh"
build=$1
need man man-db
scratch
prefix=$S/usr
cmake --install "$build" --prefix "$prefix" >"$S/install.log" 2>&1 ||
    { cat "$S/install.log"; fail "cmake --install failed"; finish; }

doc=$prefix/share/doc/zarvo
expect_file "$prefix/bin/zarvo" 755
expect_file "$doc/README.md" 644
expect_file "$doc/copyright" 644
expect_file "$doc/examples/zarvo.cfg.example" 644
expect_file "$doc/examples/fido/ZaRvo.Cfg" 644
expect_file "$doc/examples/run-example.sh" 755
expect_file "$doc/examples/fido-attach.sh" 755
page=$prefix/share/man/man1/zarvo.1.gz
[ -f "$page" ] || page=$prefix/share/man/man1/zarvo.1
expect_file "$page" 644
# `man zarvo` finds the page under the prefix and shows it cleanly.
found=$(man --manpath="$prefix/share/man" -w zarvo 2>&1)
[ "$found" = "$page" ] || fail "man -w zarvo gives '$found', expected $page"
expect_manpage "$page"

version=$("$prefix/bin/zarvo" --version)
[ "$version" = "ZARVO v1.00" ] || fail "installed --version prints '$version'"
refusal_check "$prefix/bin/zarvo"
convert_check "$prefix/bin/zarvo" "$doc/examples/zarvo.cfg.example"

# The installed example system, run by the installed script on a copy
# that it removes afterwards: the installed tree itself is left as it was.
before=$(cd "$doc/examples" && find . -type f | sort)
out=$(cd "$S" && TMPDIR=$S LC_ALL=C bash "$doc/examples/run-example.sh" \
    "$prefix/bin/zarvo" 2>&1)
status=$?
[ "$status" = 0 ] || fail "installed run-example.sh: status $status"$'\n'"$out"
grep -qF "Sending 'C:\\OUT\\NEWS.ZIP' to 2:250/1.0." <<<"$out" ||
    fail "installed run-example.sh converted nothing:"$'\n'"$out"
after=$(cd "$doc/examples" && find . -type f | sort)
[ "$before" = "$after" ] || fail "run-example.sh changed the installed examples"
grep -qF "END, exit status 0" <<<"$out" || fail "installed run-example.sh shows no log:"$'\n'"$out"
left=$(find "$S" -maxdepth 1 -name 'zarvo-example.*')
[ -z "$left" ] || fail "run-example.sh left its scratch copy: $left"
finish
