#!/usr/bin/env bash
# Copyright (c) 2026 the ZARVO developers
# SPDX-License-Identifier: ISC
#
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

# The targets and the library they link, built by CMake with clang,
# libFuzzer and the sanitizers.
echo "== fuzz targets: build"
cmake -S "$src" -B "$build" -DCMAKE_CXX_COMPILER="$cxx" \
    -DCMAKE_BUILD_TYPE=Debug -DZARVO_FUZZ=ON -DZARVO_WERROR=ON \
    -DCMAKE_CXX_FLAGS="-g -O1 -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all" \
    -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" >"$build.log" 2>&1 &&
    cmake --build "$build" -j"$(nproc 2>/dev/null || echo 2)" \
        $(for t in $targets; do echo --target "fuzz_$t"; done) >>"$build.log" 2>&1 ||
    { tail -40 "$build.log"; exit 1; }
fuzzers=$build/tests/fuzz

status=0
for t in $targets; do
    mkdir -p "$build/corpus_$t"
    echo "== fuzz_$t: ${seconds}s"
    if ! (cd "$build" && ASAN_OPTIONS=detect_leaks=1 "$fuzzers/fuzz_$t" \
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
