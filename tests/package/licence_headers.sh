#!/usr/bin/env bash
# Copyright (c) 2026 the ZARVO developers
# SPDX-License-Identifier: ISC
#
# Every source file (C and C++, shell, Python, CMake, the manual page)
# starts with the licence lines, right after a "#!" line where it has
# one: "Copyright (c) 2026 the ZARVO developers" and
# "SPDX-License-Identifier: ISC".  Fixtures and examples are data, not
# source.  Needs the git checkout to know the files.
#
# Usage: licence_headers.sh SOURCE_DIR
. "$(dirname "$0")/lib.sh"
src=$1
need git git
files=$(git -C "$src" ls-files --cached --others --exclude-standard 2>/dev/null) ||
    skip "$src is not a git checkout"
while IFS= read -r f; do
    case $f in
    tests/e2e/cases/* | tests/windows/cases/* | tests/fuzz/corpus/* | \
        examples/fido/* | cmake/debian/*) continue ;;
    *.cpp | *.h | *.c | *.sh | *.py | *.cmake | */CMakeLists.txt | \
        CMakeLists.txt | .ci/run | *.1) ;;
    *) continue ;;
    esac
    [ -f "$src/$f" ] || continue
    top=$(head -n 4 "$src/$f")
    grep -qF "Copyright (c) 2026 the ZARVO developers" <<<"$top" &&
        grep -qF "SPDX-License-Identifier: ISC" <<<"$top" ||
        fail "$f does not start with the licence lines"
done <<<"$files"
finish
