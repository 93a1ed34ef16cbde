#!/usr/bin/env bash
# Runs one end-to-end case: copies the case's input tree to a scratch
# directory, runs the real zarvo there and compares standard output
# (byte for byte), the exit status and the resulting tree.
#
# A case directory holds:
#   in/        the input tree (drive C: and the current directory)
#   args       optional, the command-line arguments, one per line
#   env        optional, NAME=VALUE lines; @ROOT@ stands for the scratch dir
#   setup      optional, shell commands run in the scratch dir first; ROOT
#              names the scratch dir and E2E this script's directory (so
#              `. "$E2E/msg.sh"` gives the stored-message writer); a setup
#              may write to the file WRAP a command, one word a line, that
#              zarvo then runs under (strace fault injection); a setup
#              that exits 77 skips the case, its standard output saying why
#   stdout     the expected standard output
#   status     optional, the expected exit status (default 0)
#   out/       optional, the expected tree (default: the input unchanged)
#
# ZARVO_E2E_UPDATE=1 writes stdout, status and out/ from the actual run,
# for making a new case; review what it wrote before committing it.
set -u
zarvo=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
case_dir=$(cd "$2" && pwd)
name=$(basename "$case_dir")
scratch=$(mktemp -d "${TMPDIR:-/tmp}/zarvo-e2e.XXXXXX")
e2e_dir=$(cd "$(dirname "$0")" && pwd)
# A setup may make files immutable (chattr +i) to show a failed delete.
trap 'chattr -R -i "$scratch" >/dev/null 2>&1; chmod -R u+w "$scratch" 2>/dev/null
      rm -rf "$scratch"' EXIT
root=$scratch/root
mkdir -p "$root"
[ -d "$case_dir/in" ] && cp -a "$case_dir/in/." "$root/"

args=()
if [ -f "$case_dir/args" ]; then
    while IFS= read -r line || [ -n "$line" ]; do
        args+=("${line//@ROOT@/$root}")
    done <"$case_dir/args"
fi

envs=(TZ=UTC LC_ALL=C ZARVO_CLOCK=1766196000 "ZARVO_DRIVE_C=$root")
if [ -f "$case_dir/env" ]; then
    while IFS= read -r line || [ -n "$line" ]; do
        [ -n "$line" ] && envs+=("${line//@ROOT@/$root}")
    done <"$case_dir/env"
fi

if [ -f "$case_dir/setup" ]; then
    (cd "$root" && ROOT=$root E2E=$e2e_dir WRAP=$scratch/wrap bash "$case_dir/setup") \
        >"$scratch/setup.out"
    setup_status=$?
    if [ "$setup_status" = 77 ]; then
        echo "$name: skipped: $(cat "$scratch/setup.out")"; exit 77
    elif [ "$setup_status" != 0 ]; then
        cat "$scratch/setup.out"; echo "$name: setup failed"; exit 1
    fi
fi

wrap=()
if [ -f "$scratch/wrap" ]; then
    while IFS= read -r line || [ -n "$line" ]; do wrap+=("$line"); done \
        <"$scratch/wrap"
fi

(cd "$root" && env -u NO_COLOR -u ZARVO -u LANG -u LC_CTYPE "${envs[@]}" \
    "${wrap[@]}" "$zarvo" "${args[@]}" >"$scratch/stdout" </dev/null)
status=$?

if [ "${ZARVO_E2E_UPDATE:-}" = 1 ]; then
    cp "$scratch/stdout" "$case_dir/stdout"
    if [ "$status" = 0 ]; then rm -f "$case_dir/status"
    else echo "$status" >"$case_dir/status"; fi
    rm -rf "$case_dir/out"
    if [ -d "$case_dir/in" ] && diff -r "$case_dir/in" "$root" >/dev/null 2>&1
    then :; else mkdir -p "$case_dir/out"; cp -a "$root/." "$case_dir/out/"; fi
    echo "$name: updated"
    exit 0
fi

fail=0
want_status=0
[ -f "$case_dir/status" ] && want_status=$(cat "$case_dir/status")
if [ "$status" != "$want_status" ]; then
    echo "$name: exit status $status, expected $want_status"
    fail=1
fi
if ! cmp -s "$scratch/stdout" "$case_dir/stdout"; then
    echo "$name: standard output differs (expected, then actual):"
    diff <(od -c "$case_dir/stdout") <(od -c "$scratch/stdout") | head -40
    fail=1
fi
want_tree=$case_dir/out
[ -d "$want_tree" ] || want_tree=$case_dir/in
if [ -d "$want_tree" ]; then
    if ! diff -r "$want_tree" "$root" >"$scratch/tree.diff" 2>&1; then
        echo "$name: resulting tree differs:"
        head -40 "$scratch/tree.diff"
        fail=1
    fi
elif [ -n "$(ls -A "$root")" ]; then
    echo "$name: expected an empty tree"; ls -laR "$root"; fail=1
fi
[ "$fail" = 0 ] && echo "$name: ok"
exit "$fail"
