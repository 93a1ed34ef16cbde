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
# The case format, and what both runners do alike, is read by
# tests/lib/e2e_case.sh (its opening lists a case's files).
#
# ZARVO_E2E_UPDATE=1 writes the expectations from the actual run, for
# making a new case: stdout, status and out/ (messages as dumps, except
# those out/ held as bytes; without the empty dirs), and a json that is
# there already (touch it first for a new case); in a table, a row's
# NAME.stdout and NAME.out/ where its run differs from stdout and out/,
# and a status that differs from the row is printed, to be edited in the
# table.  Review what it wrote before committing it.
set -u
zarvo=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
# shellcheck source=../lib/e2e_case.sh
. "$(dirname "$0")/../lib/e2e_case.sh"
case_load "$2"
[ "${ZARVO_E2E_UPDATE:-}" = 1 ] && case_updating=1

# run_zarvo OUT [ARG...]: the run case_row describes, on a fresh tree,
# with ARG after its arguments, its standard output in OUT and its exit
# status in status.  Returns 77 when the setup skipped it, 1 when the
# setup failed.
run_zarvo() {
    local out=$1 e envs=("ZARVO_DRIVE_C=$root")
    shift
    case_prepare
    case_setup || return
    for e in "${row_env[@]}"; do envs+=("${e//@ROOT@/$root}"); done
    with_root "$root"
    (cd "$root" && "${pinned_env[@]}" "${envs[@]}" \
        "${wrap[@]}" "$zarvo" "${run_args[@]}" "$@" >"$out" </dev/null)
    status=$?
}

# tree_agrees: the resulting tree is the expected one (messages as text).
tree_agrees() {
    rm -rf "$work/got" "$work/want"
    mkdir "$work/got"
    cp -a "$root/." "$work/got/"
    messages_as_text "$work/got" "$want_tree"
    expected_tree "$want_tree" "$work/want"
    if ! diff -r "$work/want" "$work/got" >"$work/tree.diff" 2>&1; then
        echo "$label$1: resulting tree differs (expected, then actual):"
        sed "s#$work/want#want#g; s#$work/got#got#g" "$work/tree.diff" | head -40
        return 1
    fi
}

# json_row: the run again with --json, its output compared as a JSON
# document with want_json (or, updating, written there).
json_row() {
    run_zarvo "$work/json" --json || return 1
    if [ -n "$case_updating" ]; then
        python3 "$jsoncmp" --update "$want_json" "$work/json"
        return 0
    fi
    local fail=0 out
    if [ "$status" != "$want_status" ]; then
        echo "$label --json: exit status $status, expected $want_status"
        fail=1
    fi
    if ! out=$(python3 "$jsoncmp" "$want_json" "$work/json"); then
        echo "$label --json: the document differs:"
        echo "$out" | head -40
        fail=1
    fi
    tree_agrees " --json" || fail=1
    return "$fail"
}

# run_row: the run case_row describes, compared with its expectations.
# Returns 0 when all agree, 77 when the setup skipped it, 1 otherwise.
run_row() {
    local status
    run_zarvo "$work/stdout" || return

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
    if [ -n "$case_updating" ]; then
        mkdir "$work/got"
        cp -a "$root/." "$work/got/"
        messages_as_text "$work/got" "$want_tree"
        update_row "$status"
        [ -n "$want_json" ] && json_row
        return 0
    fi

    if [ "$status" != "$want_status" ]; then
        echo "$label: exit status $status, expected $want_status"
        fail=1
    fi
    local want=${want_stdout:-/dev/null}
    if ! cmp -s "$work/shown" "$want"; then
        echo "$label: standard output differs (control bytes shown as by cat -v):"
        diff -u --label expected --label actual <(cat -v "$want") \
            <(cat -v "$work/shown") | head -40
        fail=1
    fi
    tree_agrees "" || fail=1
    if [ -n "$want_json" ]; then
        json_row || fail=1
    fi
    [ "$fail" = 0 ] && echo "$label: ok${want_json:+ (and --json)}"
    return "$fail"
}

# update_row STATUS: writes what the run in work gave as the expectations
# (ZARVO_E2E_UPDATE=1).
update_row() {
    local status=$1 stdout_file=$case_dir/stdout out_dir=$case_dir/out
    local shared=$case_dir/in
    if [ -n "$row" ]; then
        stdout_file=$case_dir/$row.stdout out_dir=$case_dir/$row.out
        shared=$(case_pick "" out "$case_dir")
        [ -n "$shared" ] || shared=$case_dir/in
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
        printf '%s\n' "${empty_dirs[@]}" | sort -r | while read -r d; do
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

case_scratch zarvo-e2e
for line in "${case_rows[@]}"; do
    case_row "$line" || continue
    run_row
    case_tally $?
done
case_end
