#!/usr/bin/env bash
# Builds everything twice (warnings as errors; then with AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs every test in both builds; then builds
# the Debian package from the first build and checks it, and runs each fuzz
# target for a moment.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/install-deps.sh test

jobs=$(nproc)
status=0
for flavour in test asan; do
  dir=build/$flavour
  options=(-DSUITE_WERROR=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo)
  [ "$flavour" = asan ] && options+=(-DSUITE_SANITIZE=ON)
  cmake -S . -B "$dir" -G Ninja "${options[@]}" >/dev/null
  cmake --build "$dir" -j "$jobs"
  echo "== tests: $flavour build"
  ASAN_OPTIONS=detect_leaks=1 ctest --test-dir "$dir" -j "$jobs" --output-on-failure || status=1
done
tools/check-package.sh build/test || status=1
# Each fuzz target for a few seconds, so that they keep building and running.
if command -v clang++-14 >/dev/null; then
  echo "== fuzz targets"
  tools/fuzz.sh --in-all 20 || status=1
fi
exit $status
