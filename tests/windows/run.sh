#!/usr/bin/env bash
# Copyright (c) 2026 the ZARVO developers
# SPDX-License-Identifier: ISC
#
# Builds ZARVO and its unit tests for Windows with MinGW-w64 and runs
# them under Wine, headless, in a fresh Wine prefix in a scratch
# directory: first the two unit test programs (unit_tests, host_tests),
# then every end-to-end case with zarvo.exe (tests/windows/run_case.sh).
# Needs the Debian packages g++-mingw-w64-x86-64, googletest, wine,
# wine64 and python3.
#
#   bash tests/windows/run.sh
#
# Builds go to build/windows-gtest (GoogleTest, built once from
# /usr/src/googletest) and build/windows-tests.  Exit status 0 when
# everything passed.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
src=$(cd "$here/../.." && pwd)
toolchain=$src/cmake/mingw-w64-x86_64.cmake
gtest_build=$src/build/windows-gtest
build=$src/build/windows-tests
jobs=$(nproc 2>/dev/null || echo 2)

for need in x86_64-w64-mingw32-g++-posix:g++-mingw-w64-x86-64 \
    wine:wine wineserver:wine python3:python3; do
    command -v "${need%%:*}" >/dev/null || {
        echo "${need%%:*} not found: install the Debian package ${need#*:}"
        exit 1
    }
done
[ -x /usr/lib/wine/wine64 ] || {
    echo "64-bit Wine not found: install the Debian package wine64"
    exit 1
}
[ -f /usr/src/googletest/CMakeLists.txt ] || {
    echo "GoogleTest sources not found: install the Debian package googletest"
    exit 1
}

echo "== GoogleTest for Windows"
if [ ! -f "$gtest_build/install/lib/cmake/GTest/GTestConfig.cmake" ]; then
    cmake -S /usr/src/googletest -B "$gtest_build/build" \
        -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
        -DBUILD_GMOCK=OFF -DCMAKE_INSTALL_PREFIX="$gtest_build/install" \
        >"$gtest_build.log" 2>&1 &&
        cmake --build "$gtest_build/build" -j"$jobs" >>"$gtest_build.log" 2>&1 &&
        cmake --install "$gtest_build/build" >>"$gtest_build.log" 2>&1 || {
        cat "$gtest_build.log"; exit 1; }
fi

echo "== build for Windows"
# The unit test program is run directly below, so CMake need not run it
# to list its tests while building.
cmake -S "$src" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_BUILD_TYPE=Debug -DZARVO_WERROR=ON \
    -DGTest_DIR="$gtest_build/install/lib/cmake/GTest" \
    -DCMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE=PRE_TEST >/dev/null
cmake --build "$build" -j"$jobs" --target zarvo unit_tests host_tests

scratch=$(mktemp -d "${TMPDIR:-/tmp}/zarvo-wine.XXXXXX")
# shellcheck source=wine-env.sh
. "$here/wine-env.sh"
trap 'wine_stop; rm -rf "$scratch"' EXIT
echo "== Wine prefix in $scratch (the first start takes a while)"
wine_start "$scratch"

failed=0
# The unit test programs: the modules' tests (unit_tests) and the host
# layer's (host_tests).  From drive Z: (Wine's view of /), so the tests'
# host paths work.
: >"$scratch/unit.log"
for program in unit_tests host_tests; do
    echo "== $program under Wine"
    (cd "$scratch" && wine "$build/tests/$program.exe") |
        tee "$scratch/$program.log" || failed=1
    cat "$scratch/$program.log" >>"$scratch/unit.log"
done
count() { sed -n "s/^\[ *$1 *\] \([0-9]*\) tests\{0,1\}[,.].*/\1/p" \
    "$scratch/unit.log" | awk '{n += $1} END {print n + 0}'; }
unit_passed=$(count PASSED) unit_failed=$(count FAILED) unit_skipped=$(count SKIPPED)

echo "== end-to-end cases under Wine"
passed=0 bad=0 skipped=0
for case_dir in "$src"/tests/e2e/cases/*/; do
    set +e
    bash "$here/run_case.sh" "$build/zarvo.exe" "${case_dir%/}"
    rc=$?
    set -e
    case $rc in
    0) passed=$((passed + 1)) ;;
    77) skipped=$((skipped + 1)) ;;
    *) bad=$((bad + 1)) ;;
    esac
done
[ "$bad" = 0 ] || failed=1
echo "e2e: $passed passed, $bad failed, $skipped skipped"
echo "unit: ${unit_passed:-0} passed, ${unit_failed:-0} failed, ${unit_skipped:-0} skipped"
passed=$((passed + ${unit_passed:-0}))
bad=$((bad + ${unit_failed:-0}))
skipped=$((skipped + ${unit_skipped:-0}))
[ "$failed" = 0 ] || [ "$bad" != 0 ] || bad=1 # the unit program died
echo "windows: $passed passed, $bad failed, $skipped skipped"
exit "$failed"
