#!/usr/bin/env bash
# Builds everything twice (with warnings as errors; then with AddressSanitizer
# and UndefinedBehaviorSanitizer) and runs every test in both builds; then
# builds the Debian package from the first build and checks it, and runs each
# fuzz target for a moment.
#
# The sanitizer build is clang's where clang++-14 is installed: it builds the
# instrumented code in less than half the time GCC takes, and the fuzz targets
# come with it instead of in a build of their own. Steps that leave processors
# idle overlap the next one, which runs at a lower priority: the first build's
# tests with the sanitizer build, the package check with the sanitizer tests.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/install-deps.sh test

jobs=$(nproc)
status=0
logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT

common=(-G Ninja -DSUITE_WERROR=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo)
cmake -S . -B build/test "${common[@]}" >/dev/null
sanitize=(-DSUITE_SANITIZE=ON)
clang=$(command -v clang++-14 || true)
if [ -n "$clang" ]; then
  sanitize+=(-DCMAKE_CXX_COMPILER="$clang" -DSUITE_FUZZ=ON)
  # A directory that another compiler configured starts afresh.
  if [ -f build/asan/CMakeCache.txt ] && ! grep -qx "CMAKE_CXX_COMPILER:[A-Z]*=$clang" build/asan/CMakeCache.txt; then
    sanitize+=(--fresh)
  fi
fi
cmake -S . -B build/asan "${common[@]}" "${sanitize[@]}" >/dev/null

# Runs a build's tests.
run_tests() {
  ASAN_OPTIONS=detect_leaks=1 ctest --test-dir "build/$1" -j "$jobs" --output-on-failure
}

cmake --build build/test -j "$jobs"
run_tests test >"$logs/test" 2>&1 &
tests=$!
built=0
nice -n 10 cmake --build build/asan -j "$jobs" || built=$?
echo "== tests: test build"
wait $tests || status=1
cat "$logs/test"
[ $built -eq 0 ] || exit $built

nice -n 10 tools/check-package.sh build/test >"$logs/package" 2>&1 &
package=$!
echo "== tests: asan build"
run_tests asan || status=1
wait $package || status=1
cat "$logs/package"

# Each fuzz target for a few seconds, so that they keep building and running.
if [ -n "$clang" ]; then
  echo "== fuzz targets"
  FUZZ_BUILD=build/asan JOBS=$jobs tools/fuzz.sh --in-all 20 || status=1
fi
exit $status
