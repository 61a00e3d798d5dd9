#!/usr/bin/env bash
# What the screen preview costs STRIKO: the 1,000,000 random lines of run.sh
# printed into a file with the preview in memory only (DOS_DISPLAY=none) and
# shown in a terminal (braille, sixel), and with a screenshot saved, each
# under a pseudo-terminal whose reader keeps up and answers as a terminal that
# shows sixel graphics (answering_terminal.py), so that only the display
# differs. Reader and STRIKO are pinned to the same processors (four quiet
# ones, as in run.sh, unless --cpus says); STRIKO's own wall-clock time is
# taken inside the terminal, without the reader's start. The four settings
# take turns in rounds, each round in another order; a setting's cost is the
# median over the rounds of its time over that round's time of none, shown
# with its 95 % confidence interval and beside the ratio of the best times
# (which on a shared machine is mostly luck).
#
#   bench/plot_printer/preview.sh [--runs N] [--count LINES] [--cpus LIST] [--size COLUMNSxROWS]
set -euo pipefail
cd "$(dirname "$0")/../.."
source bench/quiet_processor.sh

runs=31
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
[ -n "$cpu" ] || cpu=$(quiet_processors 4)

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
seconds_file=$(realpath -m "$data/preview-seconds.txt")

# run_once <name> <environment...>: one run of STRIKO in a fresh terminal of
# the chosen size; prints STRIKO's wall-clock seconds.
run_once() {
  local name=$1
  shift
  local out=$data/preview-$name.prn
  rm -f "$out" "$seconds_file"
  # The clock is read in the terminal, right around STRIKO.
  taskset -c "$cpu" bench/plot_printer/answering_terminal.py "$columns" "$rows" env "$@" bash -c '
      start=$EPOCHREALTIME
      "${@:2}"
      status=$?
      end=$EPOCHREALTIME
      awk -v a="$start" -v b="$end" "BEGIN { printf \"%.4f\", b - a }" >"$1"
      exit $status' timing "$seconds_file" "$striko" -i"$plot" -o"$out" >/dev/null </dev/null \
    || { echo "STRIKO failed under DOS_DISPLAY setting $name" >&2; exit 1; }
  cat "$seconds_file"
}

names=(none terminal sixel screenshot)
declare -A setting=(
  [none]="DOS_DISPLAY=none"
  [terminal]="DOS_DISPLAY=terminal"
  [sixel]="DOS_DISPLAY=sixel"
  [screenshot]="DOS_DISPLAY=none DOS_SCREENSHOT=$(realpath -m "$data/preview-%d.png")"
)
declare -A times  # a setting's seconds, round by round
for ((run = 0; run < runs; run++)); do
  # Each round starts with another setting, so that none is not always the
  # first after a pause.
  for ((k = 0; k < ${#names[@]}; k++)); do
    name=${names[$(((run + k) % ${#names[@]}))]}
    times[$name]+="$(run_once "$name" ${setting[$name]}) "
  done
done
# The display must not change a byte of the print.
for name in terminal sixel screenshot; do
  cmp -s "$data/preview-none.prn" "$data/preview-$name.prn" || { echo "output differs: $name" >&2; exit 1; }
done

echo "$count lines, $runs rounds on processors $cpu, terminal $columns x $rows"
echo "ratio: a run's time over the time of none in its round; the median of the rounds' ratios counts,"
echo "shown with the interval that holds the true median with 95 % confidence (order statistics)"
printf '%-12s %9s %9s %11s %13s %16s\n' display best median "best/best" "ratio median" "95 % interval"
verdict=met
for name in "${names[@]}"; do
  line=$(awk -v these="${times[$name]}" -v none="${times[none]}" '
    function sort(a, n,   i, j, t) { for (i = 2; i <= n; i++) for (j = i; j > 1 && a[j - 1] > a[j]; j--) { t = a[j]; a[j] = a[j - 1]; a[j - 1] = t } }
    function median(a, n) { return n % 2 ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2 }
    BEGIN {
      n = split(these, t, " "); split(none, z, " ")
      for (i = 1; i <= n; i++) { r[i] = t[i] / z[i]; s[i] = t[i]; b[i] = z[i] }
      sort(r, n); sort(s, n); sort(b, n)
      half = 1.96 * sqrt(n) / 2
      low = int(n / 2 - half); high = int(n / 2 + half + 0.999999) + 1
      if (low < 1) low = 1
      if (high > n) high = n
      printf "%8.3fs %8.3fs %11.3f %13.3f %9.3f - %.3f\n", s[1], median(s, n), s[1] / b[1], median(r, n), r[low], r[high]
    }')
  printf '%-12s %s\n' "$name" "$line"
  if [ "$name" != none ]; then
    read -r _ _ _ median_ratio _ <<<"$line"
    awk -v m="$median_ratio" 'BEGIN { exit !(m > 1.05) }' && verdict=MISSED
  fi
done
echo "terminal, sixel and screenshot each at most 1.05 x none (ratio median): $verdict"
