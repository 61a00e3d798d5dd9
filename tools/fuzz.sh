#!/usr/bin/env bash
# Builds the fuzz targets with clang (libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer) in build/fuzz and runs each for the given number
# of seconds (default 60), starting from its seed corpus in the repository.
# The targets run side by side, as many at a time as there are processors.
# New inputs collect in <build>/corpus/<target>; a crash leaves its input
# in <build>/crashes/ and fails the script. Put such an input into the
# target's corpus folder and into a regression test.
#
# Usage: tools/fuzz.sh [seconds] [target ...]
#        tools/fuzz.sh --in-all <seconds>   (the seconds shared by all targets)
# FUZZ_BUILD=<dir> uses a build directory already configured with SUITE_FUZZ
# (tools/test.sh hands over its sanitizer build) instead of build/fuzz.
set -euo pipefail
cd "$(dirname "$0")/.."

in_all=""
if [ "${1:-}" = --in-all ]; then
  in_all=${2:?--in-all needs seconds}
  shift 2
fi
seconds=${1:-60}
[ $# -gt 0 ] && shift
cxx=${FUZZ_CXX:-clang++-14}

dir=${FUZZ_BUILD:-build/fuzz}
if [ -z "${FUZZ_BUILD:-}" ]; then
  if ! command -v "$cxx" >/dev/null; then
    echo "fuzz.sh: $cxx not found (tools/install-deps.sh installs it)" >&2
    exit 1
  fi
  cmake -S . -B "$dir" -G Ninja -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DSUITE_FUZZ=ON -DSUITE_TESTS=OFF >/dev/null
fi
cmake --build "$dir" --target fuzzers -j "${JOBS:-8}"

if [ -n "$in_all" ]; then
  count=$(grep -c . "$dir/fuzzers.txt")
  seconds=$(( in_all / count > 0 ? in_all / count : 1 ))
fi

# One target: its log and its exit status beside it.
run_target() {
  local executable=$1 seeds=$2 name
  name=$(basename "$executable")
  local corpus=$dir/corpus/$name
  mkdir -p "$corpus"
  local result=0
  "$executable" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=1024 -print_final_stats=1 \
    -artifact_prefix="$dir/crashes/$name-" "$corpus" "$seeds" >"$dir/$name.log" 2>&1 || result=$?
  echo "$result" >"$dir/$name.status"
}

mkdir -p "$dir/crashes"
at_once=$(nproc)
names=()
while read -r executable seeds; do
  [ -n "$executable" ] || continue
  name=$(basename "$executable")
  if [ $# -gt 0 ] && [[ " $* " != *" $name "* ]]; then
    continue
  fi
  while [ "$(jobs -rp | wc -l)" -ge "$at_once" ]; do
    wait -n || true
  done
  rm -f "$dir/$name.status"
  run_target "$executable" "$seeds" &
  names+=("$name")
done <"$dir/fuzzers.txt"
wait

status=0
for name in "${names[@]}"; do
  echo "== fuzz: $name, ${seconds}s"
  # Failures only; libFuzzer's progress lines would drown them.
  if [ "$(cat "$dir/$name.status" 2>/dev/null)" != 0 ]; then
    grep -v '^#' "$dir/$name.log" | tail -40 >&2
    status=1
  else
    grep -E '^stat::number_of_executed_units' "$dir/$name.log" || true
  fi
done
exit $status
