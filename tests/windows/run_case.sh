#!/usr/bin/env bash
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
# and lines end in CR LF (see compare.py).
#
# Where Windows rightly behaves otherwise, tests/windows/cases/NAME (for
# the case NAME) says so, with any of:
#   skip     the reason the case cannot run on Windows; it is skipped
#   setup    run in place of the case's setup
#   stdout   the standard output expected on Windows (compared as above)
#   status   the exit status expected on Windows
#   out/     the tree expected on Windows
# Exit status 0 passed, 1 failed, 77 skipped.
set -u
here=$(cd "$(dirname "$0")" && pwd)
zarvo=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
case_dir=$(cd "$2" && pwd)
e2e_dir=$(cd "$here/../e2e" && pwd)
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
# The case's own file, or the Windows one where there is one.
pick() { if [ -f "$host/$1" ]; then echo "$host/$1"; else echo "$case_dir/$1"; fi; }
setup=$(pick setup) want_stdout=$(pick stdout) want_status_file=$(pick status)
if [ -d "$case_dir/in" ] && ! clash=$(python3 "$here/compare.py" clash \
    "$case_dir/in"); then
    echo "$name: skipped (names differ only in case: $clash)"
    exit 77
fi

scratch=$(mktemp -d "${TMPDIR:-/tmp}/zarvo-wine-e2e.XXXXXX")
drives=$WINEPREFIX/dosdevices
mapped=()
cleanup() {
    for d in "${mapped[@]}"; do rm -f "$drives/$d"; done
    ln -sfn ../drive_c "$drives/c:"
    chattr -R -i "$scratch" >/dev/null 2>&1
    chmod -R u+w "$scratch" 2>/dev/null
    rm -rf "$scratch"
}
trap cleanup EXIT
root=$scratch/root
mkdir -p "$root"
[ -d "$case_dir/in" ] && cp -a "$case_dir/in/." "$root/"

args=()
if [ -f "$case_dir/args" ]; then
    while IFS= read -r line || [ -n "$line" ]; do
        args+=("${line//@ROOT@/C:}")
    done <"$case_dir/args"
fi

envs=(TZ=UTC LC_ALL=C ZARVO_CLOCK=1766196000)
c_root=$root
if [ -f "$case_dir/env" ]; then
    while IFS= read -r line || [ -n "$line" ]; do
        [ -n "$line" ] || continue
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
    done <"$case_dir/env"
fi

if [ -f "$setup" ]; then
    (cd "$root" && ROOT=$root E2E=$e2e_dir bash "$setup") \
        >"$scratch/setup.out"
    setup_status=$?
    if [ "$setup_status" = 77 ]; then
        echo "$name: skipped ($(cat "$scratch/setup.out"))"; exit 77
    elif [ "$setup_status" != 0 ]; then
        cat "$scratch/setup.out"; echo "$name: setup failed"; exit 1
    fi
fi

had_users=0
[ -e "$c_root/users" ] && had_users=1
mkdir -p "$c_root"
ln -sfn "$WINEPREFIX/drive_c/windows" "$c_root/windows"
ln -sfn "$c_root" "$drives/c:"

(cd "$root" && env -u NO_COLOR -u ZARVO -u LANG -u LC_CTYPE "${envs[@]}" \
    wine "$zarvo" "${args[@]}" >"$scratch/stdout" 2>"$scratch/stderr" \
    </dev/null)
status=$?

rm -f "$c_root/windows"
[ "$had_users" = 1 ] || rm -rf "$c_root/users"

fail=0
want_status=0
[ -f "$want_status_file" ] && want_status=$(cat "$want_status_file")
if [ "$status" != "$want_status" ]; then
    echo "$name: exit status $status, expected $want_status"
    head -5 "$scratch/stderr"
    fail=1
fi
if ! out=$(python3 "$here/compare.py" stdout "$want_stdout" \
    "$scratch/stdout"); then
    echo "$name: standard output differs:"
    echo "$out"
    fail=1
fi
want_tree=$host/out
[ -d "$want_tree" ] || want_tree=$case_dir/out
[ -d "$want_tree" ] || want_tree=$case_dir/in
if [ -d "$want_tree" ]; then
    if ! out=$(python3 "$here/compare.py" tree "$want_tree" "$root"); then
        echo "$name: resulting tree differs:"
        echo "$out" | head -40
        fail=1
    fi
elif [ -n "$(ls -A "$root")" ]; then
    echo "$name: expected an empty tree"; ls -laR "$root"; fail=1
fi
[ "$fail" = 0 ] && echo "$name: ok"
exit "$fail"
