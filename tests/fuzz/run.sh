#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (AddressSanitizer and
# UndefinedBehaviorSanitizer) from the sources and runs each from its seed
# corpus in tests/fuzz/corpus for a bounded time.  Non-zero on a crash.
#
#   FUZZ_SECONDS=15   seconds per target (4 targets: about a minute)
#   FUZZ_BUILD=DIR    build directory (default build/fuzz)
#   FUZZ_TARGETS="config list scanftna header"   which to run
# New inputs found go to the build directory, never into the repo.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
src=$(cd "$here/../.." && pwd)
seconds=${FUZZ_SECONDS:-15}
build=${FUZZ_BUILD:-$src/build/fuzz}
targets=${FUZZ_TARGETS:-config list scanftna header}
cxx=${FUZZ_CXX:-clang++}
mkdir -p "$build"

# Every module but the one a target includes (for its static routines),
# the Windows host and main.
sources() {
    for f in zarvo config msg list scanftna platform platform_posix; do
        [ "$f" = "$1" ] || echo "$src/src/$f.cpp"
    done
}
included() {
    case $1 in
    config) echo config ;; list) echo zarvo ;; header) echo list ;;
    *) echo none ;;
    esac
}

status=0
for t in $targets; do
    echo "== fuzz_$t: build"
    # shellcheck disable=SC2046
    "$cxx" -std=c++17 -g -O1 -fsanitize=fuzzer,address,undefined \
        -fno-sanitize-recover=all -I"$src/include" \
        -o "$build/fuzz_$t" "$here/fuzz_$t.cpp" $(sources "$(included "$t")")
    mkdir -p "$build/corpus_$t"
    echo "== fuzz_$t: ${seconds}s"
    if ! (cd "$build" && ASAN_OPTIONS=detect_leaks=1 "./fuzz_$t" \
            -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
            -print_final_stats=1 "corpus_$t" "$here/corpus/$t" \
            >"fuzz_$t.log" 2>&1); then
        echo "fuzz_$t FAILED; the end of $build/fuzz_$t.log:"
        tail -40 "$build/fuzz_$t.log"
        status=1
    else
        grep -E '^stat::number_of_executed_units|^#[0-9]+.*DONE' \
            "$build/fuzz_$t.log" | tail -2
    fi
done
exit "$status"
