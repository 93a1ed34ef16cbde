#!/usr/bin/env bash
# Copyright (c) 2026 the ZARVO developers
# SPDX-License-Identifier: ISC
#
# Checks that every C and C++ source of the repository is formatted as
# .clang-format says, as CI does; with -i, formats them in place instead.
# Exit status 1 when a file differs, each difference shown as a warning.
#
#   bash tests/format.sh       check
#   bash tests/format.sh -i    reformat
#
# CLANG_FORMAT names another clang-format.  Versions format a few
# constructs differently; CI uses Debian 12's (package clang-format).
set -euo pipefail
cd "$(dirname "$0")/.."
fmt=${CLANG_FORMAT:-clang-format}
command -v "$fmt" >/dev/null || {
    echo "$fmt not found: install the Debian package clang-format"
    exit 1
}

# The sources git knows of, new ones included; without git, the source
# directories.
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    list() {
        git ls-files --cached --others --exclude-standard -- \
            '*.c' '*.cpp' '*.h'
    }
else
    list() {
        find src include tests bench -type f \
            \( -name '*.c' -o -name '*.cpp' -o -name '*.h' \) | sort
    }
fi
files=()
while IFS= read -r f; do
    [ -f "$f" ] && files+=("$f") # not a file deleted but not yet committed
done < <(list)
[ "${#files[@]}" -gt 0 ] || { echo "no sources found"; exit 1; }

case ${1:-} in
-i) exec "$fmt" -i "${files[@]}" ;;
"") ;;
*) echo "usage: bash tests/format.sh [-i]"; exit 2 ;;
esac
if "$fmt" --dry-run --Werror "${files[@]}"; then
    echo "format: ${#files[@]} files as .clang-format says"
else
    echo "format: files above differ from .clang-format;" \
        "bash tests/format.sh -i reformats them"
    exit 1
fi
