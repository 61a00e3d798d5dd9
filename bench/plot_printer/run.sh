#!/usr/bin/env bash
# The plot printer against Ghostscript, side by side on the same random lines:
# wall-clock time (best of several runs) and peak memory of both.
#
#   bench/plot_printer/run.sh [--runs N] [--counts "1000000 100000"] [--seed S]
#
# Builds STRIKO and prn2png in Release into build/bench.
set -euo pipefail
cd "$(dirname "$0")/../.."

runs=3
counts="1000000 100000"
seed=1990
while [ $# -gt 0 ]; do
  case "$1" in
    --runs) runs=$2; shift 2 ;;
    --counts) counts=$2; shift 2 ;;
    --seed) seed=$2; shift 2 ;;
    *) echo "usage: $0 [--runs N] [--counts \"1000000 100000\"] [--seed S]" >&2; exit 2 ;;
  esac
done

# Ghostscript and GNU time serve this benchmark only; nothing else needs them.
missing=()
command -v gs >/dev/null || missing+=(ghostscript)
[ -x /usr/bin/time ] || missing+=(time)
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  echo "Installing: ${missing[*]}"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}" >/dev/null
fi

build=build/bench
data=$build/data
mkdir -p "$data"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DSUITE_TESTS=OFF -DSUITE_BENCH=ON >/dev/null
targets=(random_lines)
have_striko=0
if ninja -C "$build" -t query STRIKO >/dev/null 2>&1; then
  have_striko=1
  targets+=(STRIKO prn2png)
fi
if ! cmake --build "$build" --target "${targets[@]}" >"$data/build.log" 2>&1; then
  cat "$data/build.log" >&2
  exit 1
fi
striko=$build/plot_printer/STRIKO
prn2png=$build/print_viewer/prn2png

# measure <name> <command...>: runs the command $runs times and sets
# best_seconds (the fastest wall-clock time) and peak_kb (the largest
# "Maximum resident set size" of /usr/bin/time -v).
measure() {
  local name=$1
  shift
  best_seconds=""
  peak_kb=0
  local report=$data/time-$name.txt
  for ((run = 1; run <= runs; run++)); do
    local start=$EPOCHREALTIME
    if ! /usr/bin/time -v -o "$report" "$@" </dev/null >"$data/stdout-$name.txt" 2>&1; then
      echo "$name failed:" >&2
      cat "$data/stdout-$name.txt" "$report" >&2
      exit 1
    fi
    local end=$EPOCHREALTIME
    local seconds kb
    seconds=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f", b - a }')
    kb=$(awk -F': ' '/Maximum resident set size/ { print $2 }' "$report")
    if [ -z "$best_seconds" ] || awk -v s="$seconds" -v b="$best_seconds" 'BEGIN { exit !(s < b) }'; then
      best_seconds=$seconds
    fi
    if [ "$kb" -gt "$peak_kb" ]; then
      peak_kb=$kb
    fi
  done
}

verdict() {  # verdict <condition for awk>
  awk "BEGIN { exit !($1) }" && echo "met" || echo "MISSED"
}

echo "Best of $runs runs; $(nproc) processors; $(gs --version | sed 's/^/Ghostscript /')"
printf '%-15s %12s %10s %10s %12s %14s\n' "workload" "Ghostscript" "STRIKO" "ratio" "gs memory" "STRIKO memory"
for count in $counts; do
  plot=$data/lines-$count.plt
  postscript=$data/lines-$count.ps
  "$build/bench/plot_printer/random_lines" "$count" "$seed" "$plot" "$postscript"

  measure "gs-$count" gs -q -dSAFER -dBATCH -dNOPAUSE -r360 -g2777x4181 -sDEVICE=pbmraw \
    -sOutputFile="$data/lines-$count.pbm" "$postscript"
  gs_seconds=$best_seconds
  gs_kb=$peak_kb

  if [ $have_striko -eq 0 ]; then
    printf '%-15s %10s s %10s %10s %9d KB %14s\n' "$count lines" "$gs_seconds" "-" "-" "$gs_kb" "-"
    continue
  fi
  measure "striko-$count" env DOS_DISPLAY=none "$striko" -i"$plot" -o"$data/lines-$count.prn"
  striko_seconds=$best_seconds
  striko_kb=$peak_kb
  # The stream must still be a page: the viewer decodes every byte of it.
  "$prn2png" "$data/lines-$count.prn" "$data/lines-$count.png"

  ratio=$(awk -v s="$striko_seconds" -v g="$gs_seconds" 'BEGIN { printf "%.3f", s / g }')
  printf '%-15s %10s s %8s s %10s %9d KB %11d KB\n' "$count lines" "$gs_seconds" "$striko_seconds" "$ratio" \
    "$gs_kb" "$striko_kb"
  echo "  time:   STRIKO at most 1/3 of Ghostscript: $(verdict "$ratio <= 1/3")"
  echo "  memory: STRIKO under 8 MB:                 $(verdict "$striko_kb < 8 * 1024")"
done
[ $have_striko -eq 1 ] || echo "(STRIKO is not part of the build yet: Ghostscript only)"
