#!/usr/bin/env bash
# Builds the programs and runs them on the bundled samples in examples/.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/install-deps.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DSUITE_TESTS=OFF >/dev/null
cmake --build build/release -j "$(nproc)"

echo "== kettenbruch < examples/kettenbruch-pi.txt"
build/release/continued_fraction/kettenbruch < examples/kettenbruch-pi.txt
echo
