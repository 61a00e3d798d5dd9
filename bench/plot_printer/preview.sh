#!/usr/bin/env bash
# What the screen preview costs STRIKO: the 1,000,000 random lines of run.sh
# printed into a file with the preview in memory only (DOS_DISPLAY=none) and
# shown in a terminal (braille, sixel), and with a screenshot saved, run in
# turn on the same pinned processors, each under a pseudo-terminal whose
# reader keeps up and answers as a terminal that shows sixel graphics
# (answering_terminal.py), so that only the display differs. The
# framebuffer's lines are drawn by a thread of their own, so the runs get two
# processors (--cpus 5 measures them on one).
#
#   bench/plot_printer/preview.sh [--runs N] [--count LINES] [--cpus LIST] [--size COLUMNSxROWS]
set -euo pipefail
cd "$(dirname "$0")/../.."
source bench/quiet_processor.sh

runs=5
count=1000000
cpu=""
size=160x48
seed=1990
while [ $# -gt 0 ]; do
  case "$1" in
    --runs) runs=$2; shift 2 ;;
    --count) count=$2; shift 2 ;;
    --cpus | --cpu) cpu=$2; shift 2 ;;
    --size) size=$2; shift 2 ;;
    *) echo "usage: $0 [--runs N] [--count LINES] [--cpus LIST] [--size COLUMNSxROWS]" >&2; exit 2 ;;
  esac
done
columns=${size%x*}
rows=${size#*x}

command -v python3 >/dev/null || { echo "needs python3" >&2; exit 1; }
command -v taskset >/dev/null || { echo "needs taskset (Debian package util-linux)" >&2; exit 1; }
[ -n "$cpu" ] || cpu=$(quiet_processors 2)

build=build/bench
data=$build/data
mkdir -p "$data"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DSUITE_TESTS=OFF -DSUITE_BENCH=ON >/dev/null
if ! cmake --build "$build" --target random_lines STRIKO >"$data/build.log" 2>&1; then
  cat "$data/build.log" >&2
  exit 1
fi
striko=$(realpath "$build/plot_printer/STRIKO")
plot=$(realpath -m "$data/lines-$count.plt")
[ -f "$plot" ] || "$build/bench/plot_printer/random_lines" "$count" "$seed" "$plot" "$data/lines-$count.ps"

# run_once <name> <environment...>: one run of STRIKO in a fresh terminal of
# the chosen size; prints the wall-clock seconds.
run_once() {
  local name=$1
  shift
  local out=$data/preview-$name.prn
  rm -f "$out"
  local start=$EPOCHREALTIME
  bench/plot_printer/answering_terminal.py "$columns" "$rows" env "$@" taskset -c "$cpu" "$striko" -i"$plot" -o"$out" \
    >/dev/null </dev/null
  local end=$EPOCHREALTIME
  awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f", b - a }'
}

names=(none terminal sixel screenshot)
declare -A setting=(
  [none]="DOS_DISPLAY=none"
  [terminal]="DOS_DISPLAY=terminal"
  [sixel]="DOS_DISPLAY=sixel"
  [screenshot]="DOS_DISPLAY=none DOS_SCREENSHOT=$(realpath -m "$data/preview-%d.png")"
)
declare -A best
for ((run = 1; run <= runs; run++)); do
  for name in "${names[@]}"; do
    seconds=$(run_once "$name" ${setting[$name]})
    if [ -z "${best[$name]:-}" ] || awk -v s="$seconds" -v b="${best[$name]}" 'BEGIN { exit !(s < b) }'; then
      best[$name]=$seconds
    fi
  done
done
# The display must not change a byte of the print.
for name in terminal sixel screenshot; do
  cmp -s "$data/preview-none.prn" "$data/preview-$name.prn" || { echo "output differs: $name" >&2; exit 1; }
done

echo "$count lines, best of $runs alternating runs on processors $cpu, terminal $columns x $rows"
printf '%-12s %10s %8s\n' "display" "seconds" "ratio"
for name in "${names[@]}"; do
  printf '%-12s %8s s %8s\n' "$name" "${best[$name]}" \
    "$(awk -v s="${best[$name]}" -v n="${best[none]}" 'BEGIN { printf "%.3f", s / n }')"
done
verdict=met
for name in terminal sixel screenshot; do
  ratio=$(awk -v s="${best[$name]}" -v n="${best[none]}" 'BEGIN { printf "%.3f", s / n }')
  awk -v r="$ratio" 'BEGIN { exit !(r > 1.05) }' && verdict=MISSED
done
echo "terminal, sixel and screenshot each at most 1.05 x none: $verdict"
