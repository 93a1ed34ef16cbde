#!/usr/bin/env bash
# Copyright (c) 2026 the ZARVO developers
# SPDX-License-Identifier: ISC
#
# Times ZARVO against the floor program on generated workloads and writes
# every figure the performance document shows: medians, the ratios to the
# minimal floor, to the one-barrier floor and to the per-file floor, time
# per list and per message, and peak memory.
#
#   bash bench/run.sh [SIZE...]
#
# Sizes (a group name stands for its sizes; default all of them):
#   targets   small tiny medium large wide ceiling
#   growth    lists10 lists100 lists1000 lists3000 mail4k mail16k mail31k
#   check     checkceiling
#
# Builds ZARVO in release mode (cmake --workflow --preset release) and
# the floor and the no-fsync preload with the system compiler, generates
# each workload once, then lets hyperfine run each command on a fresh copy
# (copied and synced before each run, outside the timing), the commands
# of a job in turn.  After each run the result is checked: the messages
# a complete run leaves, no list, flag or temporary left.
#
# Jobs: "convert" is the whole run on a workload with lists (conversion,
# then the duplicate removal over the result); "dups" is the same mail
# directory with an empty outbound, so duplicate removal alone; "check"
# (the checkceiling size alone, at the message ceiling with 3,000 lists)
# times zarvo --check against a dry run (zarvo -n) on the same workload,
# both of which must leave it as it was.  A convert
# job times ZARVO and the floor's methods (barrier, minimal, perfile and
# flushes), all with fsync and all but flushes without it too: ZARVO
# under bench/nosync.so (LD_PRELOAD), the floor with FLOOR_NOSYNC=1.  The
# floor's methods remove duplicates alike, so a dups job times the
# barrier one alone.  A workload with lists times its dups job in the
# rounds of its convert job (the base of its time per list); one without
# lists (the ceiling) has its dups job alone.
#
# Results go to the results directory: figures.md (the Markdown tables of
# docs/performance.md), runs.tsv (one line per command) and hyperfine's
# output and JSON.
#
# Environment:
#   BENCH_RUNS     runs per command (default 5; small 20, tiny 30,
#                  lists10 100, lists100 30; a dups job those of its
#                  convert job, alone 100 up to 1,000 messages, else 10:
#                  the time per list at 10 lists is a difference of two
#                  short medians, so those need the most runs)
#   BENCH_DIR      work directory, kept (default a new one under
#                  ${TMPDIR:-/tmp}, its workloads deleted at the end)
#   BENCH_BATCHES  batch sizes to time the barrier floor with as well
#                  (FLOOR_BATCH), e.g. "10 100"
#   BENCH_STRICT   1: fail when ZARVO leaves the zone and point lists
#                  (without it that is a warning, as long as ZARVO does
#                  not read those directories)
#   ZARVO_BIN      time this program instead of building build/release/zarvo
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/.." && pwd)
work=${BENCH_DIR:-$(mktemp -d "${TMPDIR:-/tmp}/zarvo-bench.XXXXXX")}
res=$work/results
bin=$work/bin
rm -rf "$res"
mkdir -p "$bin" "$res"
: >"$res/runs.tsv"

for tool in hyperfine jq /usr/bin/time g++ gcc python3; do
    if ! command -v "$tool" >/dev/null; then
        echo "run.sh: $tool is missing (Debian: apt-get install -y" \
            "hyperfine jq time g++ python3)" >&2
        exit 1
    fi
done

# ---- build ----
if [ -z "${ZARVO_BIN:-}" ]; then
    (cd "$repo" && cmake --workflow --preset release) >"$work/build.log" 2>&1 ||
        { cat "$work/build.log"; exit 1; }
    ZARVO_BIN=$repo/build/release/zarvo
fi
g++ -std=c++17 -O2 -Wall -Wextra -Werror -o "$bin/floor" "$here/floor.cpp"
gcc -O2 -Wall -Wextra -Werror -shared -fPIC -o "$bin/nosync.so" \
    "$here/nosync.c"
# fresh TEMPLATE COPY: a new copy of the workload, on disk before timing,
# reached through the symbolic link COPY.  Old copies are deleted only
# between jobs (see settle): ext4 without a journal skips inodes
# deleted in the last seconds when it allocates one, so deleting 30,000
# files right before a run would slow that run's creations at random.
cat >"$bin/fresh" <<'EOF'
#!/bin/sh
n=$(($(cat "$2.n" 2>/dev/null || echo 0) + 1))
echo "$n" >"$2.n"
cp -a "$1" "$2.$n" && ln -sfn "$(basename "$2").$n" "$2" && sync
EOF
# check COPY MESSAGES EXTRA_LISTS EXTRA_MESSAGES WHO STATUS: what the
# last run left in COPY.  The floor must leave MESSAGES messages and no
# list; ZARVO as well, or, while it leaves the zone and point directories
# alone, exactly their lists and MESSAGES - EXTRA_MESSAGES messages
# ("partial"; a failure with BENCH_STRICT=1).  A run that changes
# nothing (WHO look: a check, a dry run) must leave MESSAGES messages,
# EXTRA_LISTS lists and no flag or temporary.  Writes ok or partial to
# STATUS.
cat >"$bin/check" <<'EOF'
#!/bin/sh
copy=$1/ msgs=$2 xlists=$3 xmsgs=$4 who=$5 status=$6
top=$(find "$copy" -maxdepth 2 -path "$copy"'OUTBOUND/*' -iname '*.?lo' | wc -l)
lists=$(find "$copy" -iname '*.?lo' | wc -l)
left=$(find "$copy" \( -iname '*.bsy' -o -name '.zarvo-*' -o -name '.floor-*' \) | wc -l)
got=$(find "$copy/MAIL/" -maxdepth 1 -iname '*.msg' | wc -l)
fail() { echo "run.sh: $who left $got messages, $lists lists, $left flags" \
    "or temporaries in $copy; expected $msgs messages: $1" >&2; exit 1; }
if [ "$who" = look ]; then
    [ "$left" -eq 0 ] && [ "$lists" -eq "$xlists" ] && [ "$got" -eq "$msgs" ] ||
        fail "a look that changed the spool"
    echo ok >"$status"
    exit 0
fi
[ "$left" -eq 0 ] || fail "flags or temporaries left"
[ "$top" -eq 0 ] || fail "lists left in OUTBOUND"
if [ "$lists" -eq 0 ] && [ "$got" -eq "$msgs" ]; then
    echo ok >"$status"
elif [ "$who" = zarvo ] && [ "$lists" -eq "$xlists" ] &&
    [ "$got" -eq $((msgs - xmsgs)) ] && [ "${BENCH_STRICT:-0}" != 1 ]; then
    echo "run.sh: warning: ZARVO left the $xlists zone and point lists;" \
        "$got messages instead of $msgs" >&2
    echo partial >"$status"
else
    fail "not what a complete run leaves"
fi
EOF
chmod +x "$bin/fresh" "$bin/check"
settle() { # COPY: deletes the copies, then lets their inodes age
    rm -rf "$1" "$1".*
    sync
    sleep 6
}

# ---- workloads: messages duplicates lists lines zone-lists point-lists ----
declare -A workloads=(
    [small]="100 10 10 3 0 0"
    [tiny]="100 10 10 1 0 0"
    [medium]="5000 500 300 3 20 20"
    [large]="20000 2000 1000 10 50 50"
    [wide]="5000 500 3000 1 0 0"
    [ceiling]="32000 3200 0 0 0 0"
    [lists10]="1000 100 10 10 0 0"
    [lists100]="1000 100 100 10 0 0"
    [lists1000]="1000 100 1000 10 0 0"
    [lists3000]="1000 100 3000 10 0 0"
    [mail4k]="4000 400 100 10 0 0"
    [mail16k]="16000 1600 100 10 0 0"
    [mail31k]="31000 3100 100 10 0 0"
    [checkceiling]="29700 2970 3000 1 0 0"
)
sizes=()
for s in "${@:-targets growth check}"; do
    for t in $s; do
        case $t in
        targets) sizes+=(small tiny medium large wide ceiling) ;;
        growth) sizes+=(lists10 lists100 lists1000 lists3000 mail4k mail16k
            mail31k) ;;
        check) sizes+=(checkceiling) ;;
        *)
            [ -n "${workloads[$t]:-}" ] ||
                { echo "run.sh: no size $t" >&2; exit 2; }
            sizes+=("$t")
            ;;
        esac
    done
done

zarvo_cmd() { # COPY [nosync] [OPTION]
    local pre=""
    [ "${2:-}" = nosync ] && pre="LD_PRELOAD=$bin/nosync.so "
    echo "env ${pre}TZ=UTC ZARVO_CLOCK=1766196000 ZARVO_DRIVE_C=$1 $ZARVO_BIN ${3:+$3 }C:/ZaRvo.Cfg"
}
floor_cmd() { # COPY METHOD [nosync] [BATCH]
    local pre="FLOOR_METHOD=$2 "
    [ "${3:-}" = nosync ] && pre+="FLOOR_NOSYNC=1 "
    [ -n "${4:-}" ] && pre+="FLOOR_BATCH=$4 "
    echo "env ${pre}$bin/floor $1/MAIL $1/OUTBOUND 2 280 1 999"
}

# The commands of the job being put together: label, who ran (zarvo or
# floor, for the check), "peak" to measure its memory, command line, and
# optionally a job, workload template and expectation of their own (the
# duplicate removal timed in the rounds of a conversion).
labels=() whos=() peaks=() cmds=() jobs=() tmpls=() expects=()
add() { # LABEL WHO PEAK|- CMD [JOB TEMPLATE EXPECT]
    labels+=("$1") whos+=("$2") peaks+=("$3") cmds+=("$4")
    jobs+=("${5:-}") tmpls+=("${6:-}") expects+=("${7:-}")
}

# Times the commands added for one job, interleaved: round r runs each
# once, starting with another command every round, so that a change in
# the machine's other load falls on all of them alike (a warm-up round
# first when WARMUP is 1).  Each run is one hyperfine call on a fresh
# copy, checked after it; the copies stay until the job ends.  A command
# added with a job, template and expectation of its own uses those
# instead of the arguments.  Appends
# a line per command to runs.tsv: size job command median_ms mean_ms
# stddev_ms runs peak_KiB check messages duplicates lists lines
# extra_lists written.  A check job's commands may end with 3 or 4 (what
# the check found), but with no other failure.
time_job() { # SIZE JOB TEMPLATE EXPECT RUNS WARMUP
    local size=$1 runs=$5 warmup=$6
    local copy=$work/$size.run count=${#cmds[@]} r i j out
    local ignore=() code msgs=() xl=() xm=()
    [ "$2" = check ] && ignore=(--ignore-failure)
    for ((i = 0; i < count; i++)); do
        jobs[i]=${jobs[i]:-$2} tmpls[i]=${tmpls[i]:-$3}
        expects[i]=${expects[i]:-$4}
        msgs[i]=$(jq -r .messages "${expects[i]}")
        xl[i]=$(jq -r .extra_lists "${expects[i]}")
        xm[i]=$(jq -r .extra_messages "${expects[i]}")
    done
    for ((r = 1 - warmup; r <= runs; r++)); do
        for ((j = 0; j < count; j++)); do
            i=$(((j + r + count) % count))
            out=$res/$size.${jobs[i]}.${labels[i]}
            hyperfine -N --runs 1 "${ignore[@]}" --export-json "$out.run$r.json" \
                --prepare "$bin/fresh ${tmpls[i]} $copy" \
                --cleanup "$bin/check $copy ${msgs[i]} ${xl[i]} ${xm[i]} ${whos[i]} $out.check" \
                --command-name "${labels[i]}" "${cmds[i]}" >>"$out.txt" 2>&1 ||
                { cat "$out.txt"; exit 1; }
            code=$(jq -r '.results[0].exit_codes[0]' "$out.run$r.json")
            case $code in 0 | 3 | 4) ;; *)
                echo "run.sh: ${labels[i]} ended with $code" >&2; exit 1 ;;
            esac
        done
    done
    for ((i = 0; i < count; i++)); do
        out=$res/$size.${jobs[i]}.${labels[i]}
        rm -f "$out.run0.json"
        # shellcheck disable=SC2046
        jq -s --arg c "${labels[i]}" '
            [.[].results[0].times[]] as $t | ($t | length) as $n |
            ($t | sort) as $s | ($t | add / $n) as $m |
            {results: [{command: $c, times: $t, mean: $m,
              median: (if $n % 2 == 1 then $s[($n - 1) / 2]
                       else ($s[$n / 2 - 1] + $s[$n / 2]) / 2 end),
              stddev: (if $n > 1 then
                  [$t[] | (. - $m) * (. - $m)] | add / ($n - 1) | sqrt
                  else 0 end)}]}' \
            $(for ((r = 1; r <= runs; r++)); do echo "$out.run$r.json"; done) \
            >"$out.json"
        rm -f "$out".run*.json
        local kib=-
        if [ "${peaks[i]}" = peak ]; then
            "$bin/fresh" "${tmpls[i]}" "$copy"
            # shellcheck disable=SC2086
            /usr/bin/time -f %M -o "$out.peak" ${cmds[i]} >/dev/null ||
                [ "${#ignore[@]}" != 0 ]
            kib=$(tail -n 1 "$out.peak") # after "Command exited with ..."
        fi
        printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$size" "${jobs[i]}" \
            "${labels[i]}" \
            "$(jq -r '.results[0] | "\(.median * 1000)\t\(.mean * 1000)\t\(.stddev * 1000)\t\(.times | length)"' "$out.json")" \
            "$kib" "$(cat "$out.check")" "$n $d $l $k" \
            "$([ "${jobs[i]}" = check ] && echo $((xl[i] - l)) || echo "${xl[i]}")" \
            "$(((l * k) + xm[i]))" | tr ' ' '\t' >>"$res/runs.tsv"
    done
    settle "$copy"
    labels=() whos=() peaks=() cmds=() jobs=() tmpls=() expects=()
}

# Generates a workload unless a kept BENCH_DIR holds it, made by the
# same generator with the same arguments.
make_workload() { # DIR ARGS...
    local dir=$1 stamp
    shift
    stamp="$* $(cksum <"$here/gen_workload.py")"
    [ -d "$dir" ] && [ "$(cat "$dir.args" 2>/dev/null)" = "$stamp" ] &&
        return
    rm -rf "$dir"
    python3 "$here/gen_workload.py" "$dir" "$@" >"$dir.json"
    echo "$stamp" >"$dir.args"
}

# The check against a dry run, both on one workload, which neither may
# change: the messages and lists it holds stay.
look_job() { # SIZE N D L K ZL PL
    local size=$1 n=$2 d=$3 l=$4 k=$5 zl=$6 pl=$7
    local tmpl=$work/$size.convert copy=$work/$size.run
    make_workload "$tmpl" "$n" "$d" "$l" "$k" "$zl" "$pl"
    echo "{\"messages\": $n, \"extra_lists\": $((l + zl + pl)), \"extra_messages\": 0}" \
        >"$tmpl.look.json"
    echo "== $size: the check and a dry run, $n messages ($d duplicates)," \
        "$l lists x $k lines"
    add zarvo-check look peak "$(zarvo_cmd "$copy" "" --check)"
    add zarvo-dry look peak "$(zarvo_cmd "$copy" "" -n)"
    time_job "$size" check "$tmpl" "$tmpl.look.json" "${BENCH_RUNS:-10}" 1
}

for size in "${sizes[@]}"; do
    read -r n d l k zl pl <<<"${workloads[$size]}"
    if [ "$size" = checkceiling ]; then
        look_job "$size" "$n" "$d" "$l" "$k" "$zl" "$pl"
        continue
    fi
    # The shortest jobs vary most against their length, and their time
    # per list is a small difference: more runs.
    case $size in
    small) runs=${BENCH_RUNS:-20} warmup=1 ;;
    tiny) runs=${BENCH_RUNS:-30} warmup=1 ;;
    lists10) runs=${BENCH_RUNS:-100} warmup=1 ;;
    lists100) runs=${BENCH_RUNS:-30} warmup=1 ;;
    *) runs=${BENCH_RUNS:-5} warmup=0 ;; # the copy is warm
    esac
    tmpl=$work/$size.convert
    make_workload "$tmpl" "$n" "$d" "$l" "$k" "$zl" "$pl"
    copy=$work/$size.run
    echo "== $size: $n messages ($d duplicates), $l lists x $k lines," \
        "$zl zone and $pl point lists"
    # The duplicate removal alone on the same starting mail directory is
    # the base of the time per list and per message, a small difference
    # for few lists: timed in the conversion's rounds, so that the
    # machine's state at the time falls on both alike.
    dtmpl=$work/$size.dups
    make_workload "$dtmpl" "$n" "$d" 0 0 0 0
    if [ "$l" -gt 0 ]; then
        add zarvo zarvo peak "$(zarvo_cmd "$copy")" dups "$dtmpl" "$dtmpl.json"
        add floor floor peak "$(floor_cmd "$copy" barrier)" dups "$dtmpl" \
            "$dtmpl.json"
        add zarvo zarvo peak "$(zarvo_cmd "$copy")"
        add floor floor peak "$(floor_cmd "$copy" barrier)"
        add floor-minimal floor - "$(floor_cmd "$copy" minimal)"
        add floor-perfile floor - "$(floor_cmd "$copy" perfile)"
        add floor-flushes floor - "$(floor_cmd "$copy" flushes)"
        add zarvo-nosync zarvo - "$(zarvo_cmd "$copy" nosync)"
        add floor-nosync floor - "$(floor_cmd "$copy" barrier nosync)"
        add floor-minimal-nosync floor - \
            "$(floor_cmd "$copy" minimal nosync)"
        add floor-perfile-nosync floor - \
            "$(floor_cmd "$copy" perfile nosync)"
        for b in ${BENCH_BATCHES:-}; do
            add "floor-batch$b" floor - "$(floor_cmd "$copy" barrier "" "$b")"
        done
        time_job "$size" convert "$tmpl" "$tmpl.json" "$runs" "$warmup"
    fi
    # A mail directory without lists: its duplicate removal alone.
    if [ "$l" -eq 0 ]; then
        add zarvo zarvo peak "$(zarvo_cmd "$copy")"
        add floor floor peak "$(floor_cmd "$copy" barrier)"
        runs=${BENCH_RUNS:-$([ "$n" -le 1000 ] && echo 100 || echo 10)}
        time_job "$size" dups "$dtmpl" "$dtmpl.json" "$runs" 1
    fi
done

python3 "$here/report.py" "$res/runs.tsv" >"$res/figures.md"
cat "$res/figures.md"
# Workloads made in a work directory of our own go; a given BENCH_DIR
# keeps them for the next run.
if [ -z "${BENCH_DIR:-}" ]; then
    rm -rf "$work"/*.convert "$work"/*.dups
fi
echo
echo "Figures: $res/figures.md; raw hyperfine output and JSON: $res"
