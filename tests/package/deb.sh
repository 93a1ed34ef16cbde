#!/usr/bin/env bash
# Copyright (c) 2026 the ZARVO developers
# SPDX-License-Identifier: ISC
#
# CPack builds the Debian package; its control fields and contents are
# right, its systemd units verify and are installed but not enabled, and
# the program unpacked from it with dpkg -x into a scratch root runs: its
# version, a refusal and a real conversion.
#
# Usage: deb.sh BUILD_DIR VERSION
. "$(dirname "$0")/lib.sh"
build=$1
version=$2
need cpack cmake
need dpkg-deb dpkg
need man man-db
scratch
build_deb "$build" "$version"
arch=$(dpkg --print-architecture)

# field NAME: the control field NAME of the package.
field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = zarvo ] || fail "Package: $(field Package)"
[ "$(field Version)" = "$version" ] || fail "Version: $(field Version), expected $version"
[ "$(field Architecture)" = "$arch" ] || fail "Architecture: $(field Architecture)"
[ "$(field Section)" = net ] || fail "Section: $(field Section)"
[ "$(field Priority)" = optional ] || fail "Priority: $(field Priority)"
[[ "$(field Maintainer)" =~ ^[^\<]+\ \<[^@\>]+@[^\>]+\>$ ]] ||
    fail "Maintainer is not 'Name <address>': $(field Maintainer)"
# The program links the C and C++ runtimes; both must be depended on.
depends=$(field Depends)
for lib in libc6 libstdc++6; do
    [[ ", $depends" == *", $lib "* || ", $depends," == *", $lib,"* ]] ||
        fail "Depends lacks $lib: $depends"
done
description=$(field Description)
[[ "$(head -n1 <<<"$description")" == *file-attach* ]] ||
    fail "Description summary: $(head -n1 <<<"$description")"
[ "$(wc -l <<<"$description")" -gt 1 ] || fail "Description has no long text"

# Contents: every file under /usr, owned by root, with the right modes.
dpkg-deb -c "$deb" >"$S/contents"
while read -r mode owner _ _ _ path _; do
    [ "$owner" = root/root ] || fail "$path owned by $owner"
    case $path in ./usr/*) ;; *) fail "$path outside /usr" ;; esac
    case $path in
    ./usr/bin/zarvo) [ "$mode" = -rwxr-xr-x ] || fail "$path mode $mode" ;;
    */) ;;
    *.sh) [ "$mode" = -rwxr-xr-x ] || fail "$path mode $mode" ;;
    *) [ "$mode" = -rw-r--r-- ] || fail "$path mode $mode" ;;
    esac
done <"$S/contents"
for path in ./usr/bin/zarvo ./usr/share/man/man1/zarvo.1.gz \
    ./usr/share/doc/zarvo/README.md ./usr/share/doc/zarvo/copyright \
    ./usr/share/doc/zarvo/changelog.gz \
    ./usr/share/doc/zarvo/examples/zarvo.cfg.example \
    ./usr/share/doc/zarvo/examples/fido/ZaRvo.Cfg \
    ./usr/share/doc/zarvo/examples/fido-attach.sh \
    ./usr/lib/systemd/system/zarvo.service \
    ./usr/lib/systemd/system/zarvo.timer \
    ./usr/lib/systemd/system/zarvo.path; do
    grep -q " $path\$" "$S/contents" || fail "package lacks $path"
done

# Unpacked into a scratch root, the program and its page work.
root=$S/root
dpkg -x "$deb" "$root" || fail "dpkg -x failed"
zarvo=$root/usr/bin/zarvo
out=$("$zarvo" --version)
[ "$out" = "ZARVO v1.00" ] || fail "unpacked --version prints '$out'"
if command -v readelf >/dev/null; then
    readelf -S "$zarvo" | grep -q '\.symtab' &&
        fail "the packaged program is not stripped"
fi
expect_manpage "$root/usr/share/man/man1/zarvo.1.gz"
# The units start the packaged program and verify; nothing enables them:
# no maintainer script, and nothing under /etc (the contents above).
units=$root/usr/lib/systemd/system
grep -qx 'ExecStart=/usr/bin/flock -w 300 /run/lock/zarvo.lock /usr/bin/zarvo /etc/fido/zarvo.cfg' \
    "$units/zarvo.service" ||
    fail "zarvo.service: $(grep '^ExecStart=' "$units/zarvo.service")"
if command -v systemd-analyze >/dev/null; then
    verify_units "$units" "$root/usr/share/man"
else
    echo "systemd-analyze is not installed (Debian package systemd): units not verified"
fi
dpkg-deb -e "$deb" "$S/control"
for script in preinst postinst prerm postrm; do
    [ ! -e "$S/control/$script" ] || fail "the package has a $script script"
done
# The changelog's latest entry is this version; the copyright names the
# licence of LICENSE.
top=$(zcat "$root/usr/share/doc/zarvo/changelog.gz" | head -n1)
[[ "$top" == "zarvo ($version) "* ]] ||
    fail "changelog's latest entry is '$top', not version $version"
grep -qx 'License: ISC' "$root/usr/share/doc/zarvo/copyright" ||
    fail "the copyright file names no ISC licence"
refusal_check "$zarvo"
convert_check "$zarvo" "$root/usr/share/doc/zarvo/examples/zarvo.cfg.example"
finish
