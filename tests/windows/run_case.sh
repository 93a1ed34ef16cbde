#!/usr/bin/env bash
# Copyright (c) 2026 the ZARVO developers
# SPDX-License-Identifier: ISC
#
# Runs one end-to-end case (tests/e2e/run_case.sh explains the format)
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
# the case NAME) says so, with any of:
#   skip     the reason the case cannot run on Windows; it is skipped
#   setup    run in place of the case's setup
#   stdout   the standard output expected on Windows (compared as above)
#   status   the exit status expected on Windows
#   out/     the tree expected on Windows
# and for one row ROW of a table case, ROW.skip, ROW.stdout, ROW.status
# and ROW.out/, which come before the case's own files.
# Exit status 0 passed, 1 failed, 77 skipped.
set -u
here=$(cd "$(dirname "$0")" && pwd)
zarvo=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
case_dir=$(cd "$2" && pwd)
e2e_dir=$(cd "$here/../e2e" && pwd)
msgdump=$here/../lib/msgdump.py
name=$(basename "$case_dir")
if [ -z "${WINEPREFIX:-}" ] || [ ! -d "$WINEPREFIX/dosdevices" ]; then
    echo "$name: no Wine prefix; run tests/windows/run.sh"
    exit 1
fi
host=$here/cases/$name
if [ -f "$host/skip" ]; then
    echo "$name: skipped ($(head -1 "$host/skip"))"
    exit 77
fi
# pick ROW FILE: the file of that name to use, the Windows one first, a
# row's own before the case's; nothing when there is none.
pick() {
    local f
    for f in ${1:+"$host/$1.$2"} "$host/$2" ${1:+"$case_dir/$1.$2"} \
        "$case_dir/$2"; do
        if [ -e "$f" ]; then echo "$f"; return; fi
    done
}
setup=$(pick "" setup)
if [ -d "$case_dir/in" ] && ! clash=$(python3 "$here/compare.py" clash \
    "$case_dir/in"); then
    echo "$name: skipped (names differ only in case: $clash)"
    exit 77
fi

scratch=$(mktemp -d "${TMPDIR:-/tmp}/zarvo-wine-e2e.XXXXXX")
drives=$WINEPREFIX/dosdevices
mapped=()
unmap() {
    local d
    for d in "${mapped[@]}"; do rm -f "$drives/$d"; done
    mapped=()
    ln -sfn ../drive_c "$drives/c:"
}
wipe() {
    chattr -R -i "$1" >/dev/null 2>&1
    chmod -R u+w "$1" 2>/dev/null
    rm -rf "$1"
}
trap 'unmap; wipe "$scratch"' EXIT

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

# run_row ROW LABEL STATUS: one run with the arguments `args` and the
# environment `row_env`; ROW is empty for a case without a table.
# Returns 0 when all agree, 77 when skipped, 1 otherwise.
run_row() {
    local row=$1 label=$2 want_status=$3
    if [ -n "$row" ] && [ -f "$host/$row.skip" ]; then
        echo "$label: skipped ($(head -1 "$host/$row.skip"))"
        return 77
    fi
    local f
    for f in ${row:+"$host/$row.status"} "$host/status"; do
        if [ -f "$f" ]; then want_status=$(cat "$f"); break; fi
    done
    local want_stdout want_tree
    want_stdout=$(pick "$row" stdout)
    want_tree=$(pick "$row" out)
    [ -z "$want_tree" ] && [ -d "$case_dir/in" ] && want_tree=$case_dir/in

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

    local envs=(TZ=UTC LC_ALL=C ZARVO_CLOCK=1766196000)
    [ -f "$case_dir/color" ] || envs+=(NO_COLOR=1)
    local c_root=$root line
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
    local a run_args=()
    for a in "${args[@]}"; do run_args+=("${a//@ROOT@/C:}"); done

    if [ -n "$setup" ]; then
        (cd "$root" && ROOT=$root E2E=$e2e_dir bash "$setup") \
            >"$work/setup.out"
        local setup_status=$?
        if [ "$setup_status" = 77 ]; then
            echo "$label: skipped ($(cat "$work/setup.out"))"; unmap; return 77
        elif [ "$setup_status" != 0 ]; then
            cat "$work/setup.out"; echo "$label: setup failed"; unmap; return 1
        fi
    fi

    local had_users=0
    [ -e "$c_root/users" ] && had_users=1
    mkdir -p "$c_root"
    ln -sfn "$WINEPREFIX/drive_c/windows" "$c_root/windows"
    ln -sfn "$c_root" "$drives/c:"

    (cd "$root" && env -u NO_COLOR -u CLICOLOR_FORCE -u ZARVO -u LANG -u LC_CTYPE "${envs[@]}" \
        wine "$zarvo" "${run_args[@]}" >"$work/stdout" 2>"$work/stderr" \
        </dev/null)
    local status=$?

    rm -f "$c_root/windows"
    [ "$had_users" = 1 ] || rm -rf "$c_root/users"
    unmap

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
    mkdir -p "$work/want" "$work/got"
    [ -n "$want_tree" ] && cp -a "$want_tree/." "$work/want/"
    for d in "${dirs[@]}"; do mkdir -p "$work/want/$d"; done
    cp -a "$root/." "$work/got/"
    python3 "$msgdump" --tree "$work/got" ${want_tree:+"$want_tree"} --fold-case
    # Logs: [PID] for the process ids, as on POSIX (compare.py takes
    # their line ends and the names in them as in standard output).
    find "$work/got" -type f -iname '*.log' \
        -exec sed -i -E 's/ \[[0-9]+\] / [PID] /' {} +
    if ! out=$(python3 "$here/compare.py" tree "$work/want" "$work/got"); then
        echo "$label: resulting tree differs:"
        echo "$out" | head -40
        fail=1
    fi
    [ "$fail" = 0 ] && echo "$label: ok"
    return "$fail"
}

if [ ! -f "$case_dir/table" ]; then
    args=("${case_args[@]}") row_env=("${case_env[@]}")
    want_status=0
    [ -f "$case_dir/status" ] && want_status=$(cat "$case_dir/status")
    run_row "" "$name" "$want_status"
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
    rows=$((rows + 1))
    run_row "$row" "$name/$row" "$want_status"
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
echo "$name: all $rows rows ok"
exit 0
