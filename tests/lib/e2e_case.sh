# Copyright (c) 2026 the ZARVO developers
# SPDX-License-Identifier: ISC
#
# The end-to-end case format, read once for both runners
# (tests/e2e/run_case.sh on POSIX, tests/windows/run_case.sh under Wine),
# with what they do alike: the scratch tree, the setup, the pinned
# environment, the messages' dumps and the tally of a table's rows.
# Sourced, not run; a runner then does, with its own run_row:
#
#   case_load CASE_DIR
#   case_scratch PREFIX
#   for line in "${case_rows[@]}"; do
#       case_row "$line" || continue
#       run_row
#       case_tally $?
#   done
#   case_end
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
#              names the scratch dir and E2E the directory tests/e2e (so
#              `. "$E2E/msg.sh"` gives the stored-message writer); a setup
#              may write to the file WRAP a command, one word a line, that
#              zarvo then runs under (strace fault injection); a setup
#              that exits 77 skips the case, its standard output saying why
#   stdout     the expected standard output after the banner (none: no
#              output): a run starts with the same 7 lines (5 of the box,
#              the credit line, an empty one), which the runner drops
#              before comparing
#   banner     optional, a note that the case checks the banner: stdout is
#              then the whole output (the start-up cases)
#   color      optional, a note that the case checks the colour escapes:
#              the run gets no NO_COLOR (output to a file has none unless
#              the case sets CLICOLOR_FORCE); every other run has
#              NO_COLOR=1
#   status     optional, the expected exit status (default 0)
#   json       optional, the check's JSON form: the case is run a second
#              time, with --json after its arguments, and that run's whole
#              standard output, parsed as JSON, must be this document
#              parsed (tests/lib/jsoncmp.py compares them as data, times
#              and ages as the case's clock allows), with the same exit
#              status and resulting tree; ZARVO_E2E_UPDATE=1 rewrites an
#              existing json from the run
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
# no blanks; @ROOT@ as above).  A row expects NAME.stdout where there is
# one, else stdout, and the tree NAME.out/ where there is one, else out/
# (or in/), and its JSON form NAME.json, else json.  Every row runs and
# is reported as CASE/NAME.
#
# A runner may name in case_overlay a directory of its own for the case,
# looked in first for setup, status, stdout and out/ (and a row's
# NAME.status, NAME.stdout and NAME.out/): the Windows runner's
# tests/windows/cases/NAME, for what Windows rightly does otherwise.
e2e_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")/../e2e" && pwd)
msgdump=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/msgdump.py
jsoncmp=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/jsoncmp.py
case_overlay=
case_updating= # set by a runner that writes the expectations instead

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

# case_load CASE_DIR: the case's own files into case_dir, name,
# case_args, case_env, empty_dirs, pinned_env (the `env` command that
# pins the run) and case_rows (the table's rows, or one empty row, the
# case itself).  Exits 77 without python3, which the comparisons need.
case_load() {
    case_dir=$(cd "$1" && pwd)
    name=$(basename "$case_dir")
    if ! command -v python3 >/dev/null 2>&1; then
        echo "$name: skipped: python3 is not installed (install the Debian package python3)"
        exit 77
    fi
    read_lines "$case_dir/args"
    case_args=("${lines[@]}")
    read_lines "$case_dir/env" comments
    case_env=("${lines[@]}")
    empty_dirs=(MAIL OUTBOUND)
    if [ -f "$case_dir/dirs" ]; then
        read_lines "$case_dir/dirs" comments
        empty_dirs=("${lines[@]}")
    fi
    pinned_env=(env -u NO_COLOR -u CLICOLOR_FORCE -u ZARVO -u LANG -u LC_CTYPE
        TZ=UTC LC_ALL=C ZARVO_CLOCK=1766196000)
    [ -f "$case_dir/color" ] || pinned_env+=(NO_COLOR=1)
    case_rows=("")
    if [ -f "$case_dir/table" ]; then
        read_lines "$case_dir/table" comments
        case_rows=("${lines[@]}")
    fi
    rows=0 failed=() skipped=0 last_status=0
}

# A setup may make files immutable (chattr +i) to show a failed delete.
wipe() {
    chattr -R -i "$1" >/dev/null 2>&1
    chmod -R u+w "$1" 2>/dev/null
    rm -rf "$1"
}

# case_scratch PREFIX: a scratch directory, removed at exit; each run is
# in work=$scratch/run, with the tree the program sees in root=$work/root.
case_scratch() {
    scratch=$(mktemp -d "${TMPDIR:-/tmp}/$1.XXXXXX")
    work=$scratch/run root=$scratch/run/root
    trap 'wipe "$scratch"' EXIT
}

# case_pick ROW FILE DIR...: the first of DIR/ROW.FILE and DIR/FILE that
# exists, in the order of the directories; nothing when there is none.
case_pick() {
    local row=$1 file=$2 d f
    shift 2
    for d in "$@"; do
        for f in ${row:+"$d/$row.$file"} "$d/$file"; do
            if [ -e "$f" ]; then echo "$f"; return; fi
        done
    done
}

# case_row LINE: one run of the case, LINE a table's row (empty for the
# case itself), into row (its name, empty for the case itself), label,
# want_status, row_env, args, want_stdout (empty: no output), want_tree
# (empty: no files) and want_json (empty: no JSON form).  A bad row is reported and tallied, and
# returns 1.
case_row() {
    local words word f
    read -r -a words <<<"$1"
    row=${words[0]:-} label=$name want_status=0
    row_env=("${case_env[@]}") args=()
    if [ -n "$1" ]; then
        label=$name/$row want_status=${words[1]:-}
        if [[ ! $row =~ ^[A-Za-z0-9_.-]+$ ]] || [[ ! $want_status =~ ^[0-9]+$ ]]
        then
            echo "$name: bad table row: $1"; failed+=("?"); return 1
        fi
        for word in "${words[@]:2}"; do
            if [ "${#args[@]}" = 0 ] && [[ $word =~ ^[A-Za-z_][A-Za-z0-9_]*= ]]
            then row_env+=("$word"); else args+=("$word"); fi
        done
    elif [ -f "$case_dir/status" ]; then
        want_status=$(cat "$case_dir/status")
    fi
    [ "${#args[@]}" = 0 ] && args=("${case_args[@]}")
    f=$(case_pick "$row" status ${case_overlay:+"$case_overlay"})
    [ -n "$f" ] && want_status=$(cat "$f")
    want_stdout=$(case_pick "$row" stdout ${case_overlay:+"$case_overlay"} \
        "$case_dir")
    want_tree=$(case_pick "$row" out ${case_overlay:+"$case_overlay"} \
        "$case_dir")
    [ -z "$want_tree" ] && [ -d "$case_dir/in" ] && want_tree=$case_dir/in
    want_json=$(case_pick "$row" json ${case_overlay:+"$case_overlay"} \
        "$case_dir")
    rows=$((rows + 1))
    return 0
}

# case_prepare: a fresh root holding the input tree and the empty dirs.
case_prepare() {
    wipe "$work"
    mkdir -p "$root"
    [ -d "$case_dir/in" ] && cp -a "$case_dir/in/." "$root/"
    # Files are as new as the run: busy flags and temporaries age, and a
    # case must not change its meaning with the age of the checkout.
    find "$root" -exec touch -h {} + 2>/dev/null
    local d
    for d in "${empty_dirs[@]}"; do mkdir -p "$root/$d"; done
}

# case_setup: runs the setup in root, the command it wrote to WRAP into
# the array `wrap`.  Returns 0 when the run may go on, 77 (saying why)
# when the setup skipped it, 1 when it failed.
case_setup() {
    local setup status
    wrap=()
    setup=$(case_pick "" setup ${case_overlay:+"$case_overlay"} "$case_dir")
    [ -n "$setup" ] || return 0
    (cd "$root" && ROOT=$root E2E=$e2e_dir WRAP=$work/wrap bash "$setup") \
        >"$work/setup.out"
    status=$?
    if [ "$status" = 77 ]; then
        echo "$label: skipped: $(cat "$work/setup.out")"; return 77
    elif [ "$status" != 0 ]; then
        cat "$work/setup.out"; echo "$label: setup failed"; return 1
    fi
    read_lines "$work/wrap"
    wrap=("${lines[@]}")
}

# with_root VALUE: run_args from args, each @ROOT@ written VALUE.
with_root() {
    local a
    run_args=()
    for a in "${args[@]}"; do run_args+=("${a//@ROOT@/$1}"); done
}

# expected_tree SRC DEST: DEST as the resulting tree must be: SRC (may
# be empty: no files) with the empty directories added.
expected_tree() {
    mkdir -p "$2"
    [ -n "$1" ] && cp -a "$1/." "$2/"
    local d
    for d in "${empty_dirs[@]}"; do mkdir -p "$2/$d"; done
}

# messages_as_text TREE KEEP [--fold-case]: each stored message in TREE
# becomes its dump, except those that the tree KEEP (may be empty) holds
# as files (with --fold-case, in any letter case); each log shows [PID]
# for the process ids.
messages_as_text() {
    python3 "$msgdump" --tree "$1" ${2:+"$2"} ${3:+"$3"}
    find "$1" -type f -iname '*.log' -exec sed -i -E 's/ \[[0-9]+\] / [PID] /' {} +
}

# case_tally STATUS: counts a row's result (0 passed, 77 skipped).
case_tally() {
    last_status=$1
    case $1 in
    0) ;;
    77) skipped=$((skipped + 1)) ;;
    *) failed+=("$row") ;;
    esac
}

# case_end: exits with the case's status (0 passed, 1 failed, 77 all
# skipped), for a table after a line that sums its rows up.
case_end() {
    [ -f "$case_dir/table" ] || exit "$last_status"
    if [ "${#failed[@]}" != 0 ]; then
        echo "$name: ${#failed[@]} of $rows rows failed: ${failed[*]}"
        exit 1
    fi
    [ "$rows" != 0 ] && [ "$skipped" = "$rows" ] && exit 77
    if [ -n "$case_updating" ]; then echo "$name: $rows rows updated"
    else echo "$name: all $rows rows ok"; fi
    exit 0
}
