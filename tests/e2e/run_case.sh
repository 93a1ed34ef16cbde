#!/usr/bin/env bash
# Copyright (c) 2026 the ZARVO developers
# SPDX-License-Identifier: ISC
#
# Runs one end-to-end case: copies the case's input tree to a scratch
# directory, runs the real zarvo there and compares standard output
# (byte for byte), the exit status and the resulting tree.
#
#   run_case.sh ZARVO CASE_DIR
#
# A case directory holds:
#   in/        the input tree (drive C: and the current directory)
#   dirs       optional, the empty directories of the input tree, one path
#              a line (# starts a comment line); without it, MAIL and
#              OUTBOUND.  Each is made in the input tree where absent and
#              expected in the resulting tree, where git cannot keep an
#              empty one.  A case that needs MAIL or OUTBOUND missing has
#              a dirs file without it.
#   args       optional, the command-line arguments, one per line
#   env        optional, NAME=VALUE lines; @ROOT@ stands for the scratch dir
#   setup      optional, shell commands run in the scratch dir first; ROOT
#              names the scratch dir and E2E this script's directory (so
#              `. "$E2E/msg.sh"` gives the stored-message writer); a setup
#              may write to the file WRAP a command, one word a line, that
#              zarvo then runs under (strace fault injection); a setup
#              that exits 77 skips the case, its standard output saying why
#   stdout     the expected standard output after the banner: a run
#              starts with the same 7 lines (5 of the box, the credit line,
#              an empty one), which the runner drops before comparing
#   banner     optional, a note that the case checks the banner: stdout is
#              then the whole output (the start-up cases)
#   color      optional, a note that the case checks the colour escapes:
#              the run gets no NO_COLOR (output to a file has none unless
#              the case sets CLICOLOR_FORCE); every other run has
#              NO_COLOR=1
#   status     optional, the expected exit status (default 0)
#   out/       optional, the expected tree (default: the input unchanged)
#   table      optional, makes the case several runs (below)
#
# Stored messages (*.MSG, any letter case) are compared as text: each one
# in the resulting tree is replaced by its dump NAME.txt (header fields and
# text lines, see tests/lib/msgdump.py; `python3 tests/lib/msgdump.py
# FILE` shows one), so out/MAIL/2.msg.txt is what 2.msg must hold.  Where
# the expected tree holds the message itself (out/MAIL/2.msg), its bytes
# are compared instead: for the cases about the exact header layout.
# A log (*.LOG, any letter case) in the resulting tree is compared with
# each process id in it written [PID].
#
# A table has one row a line (# starts a comment line), its words
#   NAME STATUS [VAR=VALUE...] [ARGUMENT...]
# each a run of the case: the expected exit status, variables added to
# env, and arguments, where the row has any, in place of args (words hold
# no blanks; @ROOT@ as above).  A row expects NAME.stdout where there is one, else stdout, and
# the tree NAME.out/ where there is one, else out/ (or in/).  Every row
# runs and is reported as CASE/NAME.
#
# ZARVO_E2E_UPDATE=1 writes the expectations from the actual run, for
# making a new case: stdout, status and out/ (messages as dumps, except
# those out/ held as bytes; without the empty dirs); in a table, a row's
# NAME.stdout and NAME.out/ where its run differs from stdout and out/,
# and a status that differs from the row is printed, to be edited in the
# table.  Review what it wrote before committing it.
set -u
zarvo=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
case_dir=$(cd "$2" && pwd)
name=$(basename "$case_dir")
e2e_dir=$(cd "$(dirname "$0")" && pwd)
msgdump=$e2e_dir/../lib/msgdump.py
update=${ZARVO_E2E_UPDATE:-}
if ! command -v python3 >/dev/null 2>&1; then
    echo "$name: skipped: python3 is not installed (install the Debian package python3)"
    exit 77
fi
scratch=$(mktemp -d "${TMPDIR:-/tmp}/zarvo-e2e.XXXXXX")
# A setup may make files immutable (chattr +i) to show a failed delete.
wipe() {
    chattr -R -i "$1" >/dev/null 2>&1
    chmod -R u+w "$1" 2>/dev/null
    rm -rf "$1"
}
trap 'wipe "$scratch"' EXIT

# read_lines FILE [comments]: FILE's lines into the array `lines`; with a
# second word, empty lines and lines starting with # are left out.
read_lines() {
    lines=()
    [ -f "$1" ] || return 0
    local line
    while IFS= read -r line || [ -n "$line" ]; do
        if [ -n "${2:-}" ] && { [ -z "$line" ] || [ "${line#\#}" != "$line" ]; }
        then continue; fi
        lines+=("$line")
    done <"$1"
}

read_lines "$case_dir/args"
case_args=("${lines[@]}")
read_lines "$case_dir/env" comments
case_env=("${lines[@]}")
dirs=(MAIL OUTBOUND)
if [ -f "$case_dir/dirs" ]; then
    read_lines "$case_dir/dirs" comments
    dirs=("${lines[@]}")
fi

# The case's own expected tree: out/, or the input unchanged.
case_tree=
if [ -d "$case_dir/out" ]; then case_tree=$case_dir/out
elif [ -d "$case_dir/in" ]; then case_tree=$case_dir/in; fi

# expected_tree SRC DEST: DEST as the resulting tree must be: SRC (may
# be empty: no files) with the empty directories added.
expected_tree() {
    mkdir -p "$2"
    [ -n "$1" ] && cp -a "$1/." "$2/"
    local d
    for d in "${dirs[@]}"; do mkdir -p "$2/$d"; done
}

# messages_as_text TREE KEEP: each stored message in TREE becomes its dump,
# except those that the tree KEEP (may be empty) holds as files; each log
# shows [PID] for the process ids.
messages_as_text() {
    python3 "$msgdump" --tree "$1" ${2:+"$2"}
    find "$1" -type f -iname '*.log' -exec sed -i -E 's/ \[[0-9]+\] / [PID] /' {} +
}

# run_row LABEL STATUS STDOUT TREE: one run with the arguments `args` and
# the environment `row_env`, compared with the exit status STATUS, the
# output file STDOUT and the expected tree TREE (empty: no files).
# Returns 0 when all agree, 77 when the setup skipped it, 1 otherwise.
run_row() {
    local label=$1 want_status=$2 want_stdout=$3 want_tree=$4
    local work=$scratch/run
    local root=$work/root
    wipe "$work"
    mkdir -p "$root"
    [ -d "$case_dir/in" ] && cp -a "$case_dir/in/." "$root/"
    # Files are as new as the run: busy flags and temporaries age, and a
    # case must not change its meaning with the age of the checkout.
    find "$root" -exec touch -h {} + 2>/dev/null
    local d
    for d in "${dirs[@]}"; do mkdir -p "$root/$d"; done

    if [ -f "$case_dir/setup" ]; then
        (cd "$root" && ROOT=$root E2E=$e2e_dir WRAP=$work/wrap \
            bash "$case_dir/setup") >"$work/setup.out"
        local setup_status=$?
        if [ "$setup_status" = 77 ]; then
            echo "$label: skipped: $(cat "$work/setup.out")"; return 77
        elif [ "$setup_status" != 0 ]; then
            cat "$work/setup.out"; echo "$label: setup failed"; return 1
        fi
    fi
    local wrap=()
    read_lines "$work/wrap"
    [ -f "$work/wrap" ] && wrap=("${lines[@]}")

    local envs=(TZ=UTC LC_ALL=C ZARVO_CLOCK=1766196000 "ZARVO_DRIVE_C=$root")
    [ -f "$case_dir/color" ] || envs+=(NO_COLOR=1)
    local e a run_args=()
    for e in "${row_env[@]}"; do envs+=("${e//@ROOT@/$root}"); done
    for a in "${args[@]}"; do run_args+=("${a//@ROOT@/$root}"); done

    (cd "$root" && env -u NO_COLOR -u CLICOLOR_FORCE -u ZARVO -u LANG -u LC_CTYPE "${envs[@]}" \
        "${wrap[@]}" "$zarvo" "${run_args[@]}" >"$work/stdout" </dev/null)
    local status=$?

    local fail=0
    if [ -f "$case_dir/banner" ]; then
        cp "$work/stdout" "$work/shown"
    else
        tail -n +8 "$work/stdout" >"$work/shown"
        if [ "$(wc -l <"$work/stdout")" -lt 7 ] ||
            [ -n "$(sed -n 7p "$work/stdout")" ]; then
            echo "$label: the output does not start with the 7-line banner:"
            head -8 "$work/stdout" | od -c | head -20
            fail=1
        fi
    fi
    mkdir "$work/got"
    cp -a "$root/." "$work/got/"
    messages_as_text "$work/got" "$want_tree"

    if [ "$update" = 1 ]; then
        update_row "$label" "$status" "$want_status" "$want_tree" "$work"
        return 0
    fi

    if [ "$status" != "$want_status" ]; then
        echo "$label: exit status $status, expected $want_status"
        fail=1
    fi
    if ! cmp -s "$work/shown" "$want_stdout"; then
        echo "$label: standard output differs (control bytes shown as by cat -v):"
        diff -u --label expected --label actual <(cat -v "$want_stdout") \
            <(cat -v "$work/shown") | head -40
        fail=1
    fi
    expected_tree "$want_tree" "$work/want"
    if ! diff -r "$work/want" "$work/got" >"$work/tree.diff" 2>&1; then
        echo "$label: resulting tree differs (expected, then actual):"
        sed "s#$work/want#want#g; s#$work/got#got#g" "$work/tree.diff" | head -40
        fail=1
    fi
    [ "$fail" = 0 ] && echo "$label: ok"
    return "$fail"
}

# update_row LABEL STATUS WANT_STATUS WANT_TREE WORK: writes what the run
# in WORK gave as the expectations (ZARVO_E2E_UPDATE=1).
update_row() {
    local label=$1 status=$2 want_status=$3 want_tree=$4 work=$5
    local row=${label#"$name"} stdout_file=$case_dir/stdout out_dir=$case_dir/out
    local shared=$case_dir/in
    if [ -n "$row" ]; then
        row=${row#/}
        stdout_file=$case_dir/$row.stdout out_dir=$case_dir/$row.out
        shared=$case_tree
        if cmp -s "$work/shown" "$case_dir/stdout"; then rm -f "$stdout_file"
        else cp "$work/shown" "$stdout_file"; fi
        [ "$status" = "$want_status" ] ||
            echo "$label: exit status $status; the table says $want_status"
    else
        cp "$work/shown" "$stdout_file"
        if [ "$status" = 0 ]; then rm -f "$case_dir/status"
        else echo "$status" >"$case_dir/status"; fi
    fi
    # What the tree would be without its own out/: the shared expectation.
    [ -d "$shared" ] || shared=
    expected_tree "$shared" "$work/base"
    messages_as_text "$work/base" "$want_tree"
    rm -rf "$out_dir"
    if ! diff -r "$work/base" "$work/got" >/dev/null 2>&1; then
        # The empty dirs, and their parents made only for them, go.
        local d
        printf '%s\n' "${dirs[@]}" | sort -r | while read -r d; do
            while [ -n "$d" ] && [ "$d" != . ] &&
                rmdir "$work/got/$d" 2>/dev/null; do
                d=$(dirname "$d")
            done
        done
        mkdir -p "$out_dir"
        cp -a "$work/got/." "$out_dir/"
        find "$out_dir" -type d -empty | while read -r d; do
            echo "$label: ${d#"$out_dir"/} is empty: list it in dirs"
        done
    fi
    echo "$label: updated"
}

if [ ! -f "$case_dir/table" ]; then
    args=("${case_args[@]}") row_env=("${case_env[@]}")
    want_status=0
    [ -f "$case_dir/status" ] && want_status=$(cat "$case_dir/status")
    run_row "$name" "$want_status" "$case_dir/stdout" "$case_tree"
    exit $?
fi

rows=0 failed=() skipped=0
read_lines "$case_dir/table" comments
table=("${lines[@]}")
for line in "${table[@]}"; do
    read -r -a words <<<"$line"
    row=${words[0]} want_status=${words[1]:-}
    if [[ ! $row =~ ^[A-Za-z0-9_.-]+$ ]] || [[ ! $want_status =~ ^[0-9]+$ ]]; then
        echo "$name: bad table row: $line"; failed+=("?"); continue
    fi
    row_env=("${case_env[@]}") args=()
    for word in "${words[@]:2}"; do
        if [ "${#args[@]}" = 0 ] && [[ $word =~ ^[A-Za-z_][A-Za-z0-9_]*= ]]
        then row_env+=("$word"); else args+=("$word"); fi
    done
    [ "${#args[@]}" = 0 ] && args=("${case_args[@]}")
    want_stdout=$case_dir/stdout
    [ -f "$case_dir/$row.stdout" ] && want_stdout=$case_dir/$row.stdout
    want_tree=$case_tree
    [ -d "$case_dir/$row.out" ] && want_tree=$case_dir/$row.out
    rows=$((rows + 1))
    run_row "$name/$row" "$want_status" "$want_stdout" "$want_tree"
    case $? in
    0) ;;
    77) skipped=$((skipped + 1)) ;;
    *) failed+=("$row") ;;
    esac
done
if [ "${#failed[@]}" != 0 ]; then
    echo "$name: ${#failed[@]} of $rows rows failed: ${failed[*]}"
    exit 1
fi
[ "$rows" != 0 ] && [ "$skipped" = "$rows" ] && exit 77
if [ "$update" = 1 ]; then echo "$name: $rows rows updated"
else echo "$name: all $rows rows ok"; fi
exit 0
