#!/usr/bin/env bash
# Copyright (c) 2026 the ZARVO developers
# SPDX-License-Identifier: ISC
#
# Runs one end-to-end case (tests/lib/e2e_case.sh reads the format)
# with zarvo.exe under Wine, in the prefix WINEPREFIX that
# tests/windows/run.sh has started:
#
#   run_case.sh ZARVO.EXE CASE_DIR
#
# Drive C: of the prefix is the case's scratch directory, so the paths
# of a case ("C:\NET\ZaRvo.Cfg") are real Windows paths; Wine's own
# C:\windows is a link in it, removed with C:\users (made by Wine) before
# the tree is compared.  An env line ZARVO_DRIVE_X=@ROOT@/dir maps drive
# X: to that directory as well; in other env lines and in args @ROOT@
# stands for "C:".  Names ZARVO creates are compared ignoring letter case
# and lines end in CR LF (see compare.py), in standard output and in a
# log alike; the banner, colour, the empty directories and the stored
# messages' dumps are as on POSIX.
#
# Where Windows rightly behaves otherwise, tests/windows/cases/NAME (for
# the case NAME: the case_overlay) says so, with any of:
#   skip     the reason the case cannot run on Windows; it is skipped
#   setup    run in place of the case's setup
#   stdout   the standard output expected on Windows (compared as above)
#   status   the exit status expected on Windows
#   out/     the tree expected on Windows
#   json     the JSON form expected on Windows
# and for one row ROW of a table case, ROW.skip, ROW.stdout, ROW.status
# and ROW.out/, which come before the case's own files.  A setup that
# writes WRAP (zarvo under strace) fails its case here: such a case needs
# a skip.
# Exit status 0 passed, 1 failed, 77 skipped.
set -u
here=$(cd "$(dirname "$0")" && pwd)
zarvo=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
# shellcheck source=../lib/e2e_case.sh
. "$here/../lib/e2e_case.sh"
case_load "$2"
if [ -z "${WINEPREFIX:-}" ] || [ ! -d "$WINEPREFIX/dosdevices" ]; then
    echo "$name: no Wine prefix; run tests/windows/run.sh"
    exit 1
fi
case_overlay=$here/cases/$name
if [ -f "$case_overlay/skip" ]; then
    echo "$name: skipped: $(head -1 "$case_overlay/skip")"
    exit 77
fi
if [ -d "$case_dir/in" ] && ! clash=$(python3 "$here/compare.py" clash \
    "$case_dir/in"); then
    echo "$name: skipped: names differ only in case: $clash"
    exit 77
fi

drives=$WINEPREFIX/dosdevices
mapped=()
unmap() {
    local d
    for d in "${mapped[@]}"; do rm -f "$drives/$d"; done
    mapped=()
    ln -sfn ../drive_c "$drives/c:"
}

# wine_run OUT [ARG...]: the run case_row describes, on a fresh tree,
# with ARG after its arguments: its standard output in OUT, its exit
# status in status.  Returns 77 when the setup skipped it, 1 when it
# could not run.
wine_run() {
    local out=$1
    shift
    case_prepare
    case_setup || return
    if [ "${#wrap[@]}" != 0 ]; then
        echo "$label: its setup wraps zarvo (WRAP: ${wrap[*]}), which no" \
            "Windows run does; give tests/windows/cases/$name a skip"
        return 1
    fi

    local envs=() c_root=$root line d
    for line in "${row_env[@]}"; do
        if [[ $line =~ ^ZARVO_DRIVE_([A-Za-z])=@ROOT@(.*)$ ]]; then
            d=$(echo "${BASH_REMATCH[1]}" | tr A-Z a-z):
            if [ "$d" = c: ]; then c_root=$root${BASH_REMATCH[2]}
            else ln -sfn "$root${BASH_REMATCH[2]}" "$drives/$d"
                mapped+=("$d"); fi
        elif [[ $line =~ ^ZARVO_DRIVE_ ]]; then
            : # a drive mapped outside the case means nothing here
        else
            envs+=("${line//@ROOT@/C:}")
        fi
    done
    with_root C:

    local had_users=0
    [ -e "$c_root/users" ] && had_users=1
    mkdir -p "$c_root"
    ln -sfn "$WINEPREFIX/drive_c/windows" "$c_root/windows"
    ln -sfn "$c_root" "$drives/c:"

    (cd "$root" && "${pinned_env[@]}" "${envs[@]}" \
        wine "$zarvo" "${run_args[@]}" "$@" >"$out" 2>"$work/stderr" \
        </dev/null)
    status=$?

    rm -f "$c_root/windows"
    [ "$had_users" = 1 ] || rm -rf "$c_root/users"
    unmap
}

# wine_tree_agrees SUFFIX: the resulting tree is the expected one.
wine_tree_agrees() {
    local out
    rm -rf "$work/want" "$work/got"
    expected_tree "$want_tree" "$work/want"
    mkdir -p "$work/got"
    cp -a "$root/." "$work/got/"
    # Logs as on POSIX; compare.py takes their line ends and the names in
    # them as in standard output.
    messages_as_text "$work/got" "$want_tree" --fold-case
    if ! out=$(python3 "$here/compare.py" tree "$work/want" "$work/got"); then
        echo "$label$1: resulting tree differs:"
        echo "$out" | head -40
        return 1
    fi
}

# json_row: the run again with --json, its output compared as a JSON
# document with want_json (tests/lib/jsoncmp.py).
json_row() {
    wine_run "$work/json" --json || return 1
    local fail=0 out
    if [ "$status" != "$want_status" ]; then
        echo "$label --json: exit status $status, expected $want_status"
        head -5 "$work/stderr"
        fail=1
    fi
    if ! out=$(python3 "$jsoncmp" "$want_json" "$work/json"); then
        echo "$label --json: the document differs:"
        echo "$out" | head -40
        fail=1
    fi
    wine_tree_agrees " --json" || fail=1
    return "$fail"
}

# run_row: the run case_row describes, compared with its expectations.
# Returns 0 when all agree, 77 when skipped, 1 otherwise.
run_row() {
    if [ -n "$row" ] && [ -f "$case_overlay/$row.skip" ]; then
        echo "$label: skipped: $(head -1 "$case_overlay/$row.skip")"
        return 77
    fi
    local status
    wine_run "$work/stdout" || return

    local fail=0 out
    if [ "$status" != "$want_status" ]; then
        echo "$label: exit status $status, expected $want_status"
        head -5 "$work/stderr"
        fail=1
    fi
    local whole=
    [ -f "$case_dir/banner" ] || whole=--after-banner
    if ! out=$(python3 "$here/compare.py" stdout $whole "$want_stdout" \
        "$work/stdout"); then
        echo "$label: standard output differs:"
        echo "$out"
        fail=1
    fi
    wine_tree_agrees "" || fail=1
    if [ -n "$want_json" ]; then
        json_row || fail=1
    fi
    [ "$fail" = 0 ] && echo "$label: ok${want_json:+ (and --json)}"
    return "$fail"
}

case_scratch zarvo-wine-e2e
trap 'unmap; wipe "$scratch"' EXIT
for line in "${case_rows[@]}"; do
    case_row "$line" || continue
    run_row
    case_tally $?
done
case_end
