#!/usr/bin/env bash
# Copyright (c) 2026 the ZARVO developers
# SPDX-License-Identifier: ISC
#
# Times ZARVO against the floor program on generated workloads and prints
# the median of each, the ratio ZARVO/floor and the peak memory.
#
#   bash bench/run.sh [SIZE...]      sizes: small medium large ceiling
#
# Builds ZARVO in release mode (cmake --workflow --preset release) and
# the floor and no-fsync preload with the system compiler, generates each
# workload once, then lets hyperfine run every command on a fresh copy
# (copied and synced before each run, outside the timing).
#
# Jobs: "convert" is the whole run on a workload with lists (conversion,
# then the duplicate removal over the result); "dups" is the same mail
# directory with an empty outbound, so duplicate removal alone.  The
# "no fsync" rows run the same job without the durability steps: ZARVO
# under bench/nosync.so (LD_PRELOAD), the floor with FLOOR_NOSYNC=1.
#
# Environment: BENCH_RUNS (runs per command, default 5; 10 for small),
# BENCH_DIR (work directory, default a new one under ${TMPDIR:-/tmp}),
# ZARVO_BIN (time this program instead of building build/release/zarvo).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/.." && pwd)
work=${BENCH_DIR:-$(mktemp -d "${TMPDIR:-/tmp}/zarvo-bench.XXXXXX")}
mkdir -p "$work/bin" "$work/results"
: >"$work/results/medians"
bin=$work/bin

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
# between jobs (see settle): ext4 without a journal skips inodes deleted
# in the last seconds when it allocates one, so deleting 30,000 files
# right before a run would slow that run's creations at random.
cat >"$bin/fresh" <<'EOF'
#!/bin/sh
n=$(($(cat "$2.n" 2>/dev/null || echo 0) + 1))
echo "$n" >"$2.n"
cp -a "$1" "$2.$n" && ln -sfn "$(basename "$2").$n" "$2" && sync
EOF
chmod +x "$bin/fresh"
settle() { # COPY: deletes the copies, then lets their inodes age
    rm -rf "$1" "$1".*
    sync
    sleep 6
}

# ---- workloads: name messages duplicates lists lines ----
declare -A workloads=(
    [small]="100 10 10 3"
    [medium]="5000 500 300 3"
    [large]="20000 2000 1000 10"
    [ceiling]="32000 3200 0 0"
)
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(small medium large ceiling)

# Runs one job; prints "median_ms_zarvo median_ms_floor" for each mode.
zarvo_cmd() { # COPY [nosync]
    local pre=""
    [ "${2:-}" = nosync ] && pre="LD_PRELOAD=$bin/nosync.so "
    echo "env ${pre}TZ=UTC ZARVO_CLOCK=1766196000 ZARVO_DRIVE_C=$1 $ZARVO_BIN C:/ZaRvo.Cfg"
}
floor_cmd() { # COPY [nosync]
    local pre=""
    [ "${2:-}" = nosync ] && pre="FLOOR_NOSYNC=1 "
    echo "env ${pre}$bin/floor $1/MAIL $1/OUTBOUND 280 1 999"
}

median() { # JSON INDEX -> milliseconds
    jq -r ".results[$2].median * 1000" "$1" | awk '{printf "%.1f", $1}'
}

# Peak resident memory in KiB of one run on a fresh copy; also checks
# that ZARVO and the floor leave the same number of messages and no list.
peak() { # TEMPLATE COPY CMD...
    local tmpl=$1 copy=$2
    shift 2
    "$bin/fresh" "$tmpl" "$copy"
    /usr/bin/time -f %M -o "$work/peak" "$@" >/dev/null
    local left msgs
    left=$(find "$copy/OUTBOUND/" -iname '*.?lo' | wc -l)
    msgs=$(find "$copy/MAIL/" -name '*.msg' | wc -l)
    [ "$left" -eq 0 ] || { echo "run.sh: lists left in $copy" >&2; exit 1; }
    echo "$(cat "$work/peak") $msgs"
}

printf '%-24s %10s %10s %6s %6s %10s %10s\n' job "ZARVO ms" "floor ms" \
    ratio target "ZARVO KiB" "floor KiB" | tee "$work/results/table.txt"
row() { # LABEL ZMS FMS TARGET ZKIB FKIB
    local ratio
    ratio=$(awk -v z="$2" -v f="$3" 'BEGIN {printf "%.2f", z / f}')
    printf '%-24s %10s %10s %6s %6s %10s %10s\n' "$1" "$2" "$3" "$ratio" \
        "$4" "$5" "$6" | tee -a "$work/results/table.txt"
}

for size in "${sizes[@]}"; do
    read -r n d l k <<<"${workloads[$size]}"
    runs=${BENCH_RUNS:-$([ "$size" = small ] && echo 10 || echo 5)}
    warmup=$([ "$size" = small ] && echo 1 || echo 0) # the copy is warm
    tmpl=$work/$size.convert
    if [ ! -d "$tmpl" ]; then
        python3 "$here/gen_workload.py" "$tmpl" "$n" "$d" "$l" "$k"
    fi
    dtmpl=$work/$size.dups
    if [ ! -d "$dtmpl" ]; then
        cp -a "$tmpl" "$dtmpl"
        find "$dtmpl/OUTBOUND" -mindepth 1 -delete
    fi
    copy=$work/$size.run
    jobs=(dups)
    [ "$l" -gt 0 ] && jobs=(convert dups)
    for job in "${jobs[@]}"; do
        t=$work/$size.$job
        json=$work/results/$size.$job.json
        cmds=("$(zarvo_cmd "$copy")" "$(floor_cmd "$copy")")
        [ "$job" = convert ] &&
            cmds+=("$(zarvo_cmd "$copy" nosync)" "$(floor_cmd "$copy" nosync)")
        hyperfine -N --runs "$runs" --warmup "$warmup" --export-json "$json" \
            --prepare "$bin/fresh $t $copy" "${cmds[@]}" \
            >"$work/results/$size.$job.txt" 2>&1 ||
            { cat "$work/results/$size.$job.txt"; exit 1; }
        # shellcheck disable=SC2086
        read -r zk zm <<<"$(peak "$t" "$copy" $(zarvo_cmd "$copy"))"
        # shellcheck disable=SC2086
        read -r fk fm <<<"$(peak "$t" "$copy" $(floor_cmd "$copy"))"
        settle "$copy"
        if [ "$zm" != "$fm" ]; then
            echo "run.sh: $size $job: ZARVO left $zm messages, floor $fm" >&2
            exit 1
        fi
        target=$([ "$job" = convert ] && echo 1.3 || echo 1.5)
        row "$size $job" "$(median "$json" 0)" "$(median "$json" 1)" \
            "$target" "$zk" "$fk"
        [ "$job" = convert ] &&
            row "$size $job (no fsync)" "$(median "$json" 2)" \
                "$(median "$json" 3)" "" "" ""
        echo "$size $job $(median "$json" 0) $(median "$json" 1)" \
            "$([ "$job" = convert ] && echo "$(median "$json" 2) $(median "$json" 3)")" \
            "$n $d $l $k $zm" >>"$work/results/medians"
    done
done

# ---- growth from medium to large ----
if grep -q '^medium convert' "$work/results/medians" 2>/dev/null &&
    grep -q '^large convert' "$work/results/medians"; then
    echo
    echo "Growth medium -> large (time per unit of work; equal when the"
    echo "time grows in proportion to the work):"
    awk '
    $2 == "convert" { w = $9 * $10; nz = $5 / w; nf = $6 / w }
    $2 == "dups" { w = $5 }
    { z[$1, $2] = $3 / w; f[$1, $2] = $4 / w; work[$1, $2] = w }
    $2 == "convert" { znz[$1] = nz; fnz[$1] = nf }
    END {
        fmt = "  %-18s work x%4.1f   ZARVO %.4f -> %.4f   floor %.4f -> %.4f\n"
        print "  (ms per message written for convert, per message scanned for dups)"
        printf fmt, "convert", work["large", "convert"] / work["medium", "convert"],
            z["medium", "convert"], z["large", "convert"],
            f["medium", "convert"], f["large", "convert"]
        printf fmt, "convert (no fsync)",
            work["large", "convert"] / work["medium", "convert"],
            znz["medium"], znz["large"], fnz["medium"], fnz["large"]
        printf fmt, "dups", work["large", "dups"] / work["medium", "dups"],
            z["medium", "dups"], z["large", "dups"],
            f["medium", "dups"], f["large", "dups"]
    }' "$work/results/medians" | tee "$work/results/growth.txt"
fi
# Workloads made in a work directory of our own go; a given BENCH_DIR
# keeps them for the next run.
if [ -z "${BENCH_DIR:-}" ]; then
    rm -rf "$work"/*.convert "$work"/*.dups
fi
echo
echo "Raw hyperfine output and JSON: $work/results"
