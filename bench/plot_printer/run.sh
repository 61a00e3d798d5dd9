#!/usr/bin/env bash
# The plot printer against Ghostscript, side by side on the same drawings, and
# against itself in one pass and in many: wall-clock time (best of several
# runs, the programs taking turns on one pinned processor) and peak memory.
#
#   bench/plot_printer/run.sh [--runs N] [--counts "1000000 100000"] [--seed S]
#                             [--cpu C] [--reference STRIKO]
#
# Builds STRIKO in Release into build/bench. With --reference, another build
# of STRIKO prints every drawing too, and its streams must be byte for byte
# the same.
set -euo pipefail
cd "$(dirname "$0")/../.."
source bench/quiet_processor.sh

runs=5
counts="1000000 100000"
seed=1990
cpu=""
reference=""
usage="usage: $0 [--runs N] [--counts \"1000000 100000\"] [--seed S] [--cpu C] [--reference STRIKO]"
while [ $# -gt 0 ]; do
  case "$1" in
    --runs) runs=$2; shift 2 ;;
    --counts) counts=$2; shift 2 ;;
    --seed) seed=$2; shift 2 ;;
    --cpu) cpu=$2; shift 2 ;;
    --reference) reference=$(realpath "$2"); shift 2 ;;
    *) echo "$usage" >&2; exit 2 ;;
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
if ! cmake --build "$build" --target random_lines polylines STRIKO prn2png >"$data/build.log" 2>&1; then
  cat "$data/build.log" >&2
  exit 1
fi
[ -n "$cpu" ] || cpu=$(quiet_processor)
generators=$build/bench/plot_printer
striko=$build/plot_printer/STRIKO
prn2png=$build/print_viewer/prn2png

declare -A best peak

# timed <name> <command...>: runs the command once on processor $cpu under
# GNU time; keeps the fastest wall-clock time of <name> in best[<name>] and
# its largest "Maximum resident set size" in peak[<name>] (KB).
timed() {
  local name=$1
  shift
  local report=$data/time-$name.txt
  local start=$EPOCHREALTIME
  if ! /usr/bin/time -v -o "$report" taskset -c "$cpu" "$@" </dev/null >"$data/stdout-$name.txt" 2>&1; then
    echo "$name failed:" >&2
    cat "$data/stdout-$name.txt" "$report" >&2
    exit 1
  fi
  local end=$EPOCHREALTIME
  local seconds kb
  seconds=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f", b - a }')
  kb=$(awk -F': ' '/Maximum resident set size/ { print $2 }' "$report")
  if [ -z "${best[$name]:-}" ] || awk -v s="$seconds" -v b="${best[$name]}" 'BEGIN { exit !(s < b) }'; then
    best[$name]=$seconds
  fi
  if [ "$kb" -gt "${peak[$name]:-0}" ]; then
    peak[$name]=$kb
  fi
}

# alternately <job>...: $runs rounds, each calling every job (a function and
# its arguments, in one word list) once, so that the programs compared see the
# same state of the machine.
alternately() {
  local run job
  for ((run = 1; run <= runs; run++)); do
    for job in "$@"; do
      $job
    done
  done
}

# ghostscript <name> <postscript> <height>: the same lines into a 1-bit
# bitmap at 360 dots per inch.
ghostscript() {
  timed "$1" gs -q -dSAFER -dBATCH -dNOPAUSE -r360 -g2777x"$3" -sDEVICE=pbmraw -sOutputFile="$data/$1.pbm" "$2"
}

# plot_printer <name> <plot> [VARIABLE=value...]: STRIKO prints into a file,
# the screen preview kept in memory.
plot_printer() {
  local name=$1 plot=$2
  shift 2
  timed "$name" env DOS_DISPLAY=none "$@" "$striko" -i"$plot" -o"$data/$name.prn"
}

# check_stream <name> <plot> [VARIABLE=value...]: the stream must still be a
# page (the viewer decodes every byte of it) and, with --reference, the one
# the reference build prints.
check_stream() {
  local name=$1 plot=$2
  shift 2
  "$prn2png" "$data/$name.prn" "$data/$name.png"
  if [ -n "$reference" ]; then
    env DOS_DISPLAY=none "$@" "$reference" -i"$plot" -o"$data/$name.reference.prn" </dev/null >/dev/null 2>&1
    if ! cmp -s "$data/$name.prn" "$data/$name.reference.prn"; then
      echo "$name: the stream differs from the reference build's" >&2
      exit 1
    fi
  fi
}

# passes <plot> [VARIABLE=value...]: how many passes STRIKO makes, seen as
# the screen pictures it saves, one for every pass.
passes() {
  local plot=$1
  shift
  local pictures=$data/pass-pictures
  rm -rf "$pictures"
  mkdir -p "$pictures"
  env DOS_DISPLAY=none DOS_SCREENSHOT="$pictures/%d.png" "$@" "$striko" -i"$plot" -o/dev/null </dev/null >/dev/null 2>&1
  find "$pictures" -name '*.png' | wc -l
}

ratio() {  # ratio <a> <b>: a / b
  awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a / b }'
}

verdict() {  # verdict <condition for awk>
  awk "BEGIN { exit !($1) }" && echo "met" || echo "MISSED"
}

# Memory: every STRIKO run under 8 MB.
memory_verdicts=()
check_memory() {  # check_memory <name>
  memory_verdicts+=("$1 ${peak[$1]} KB: $(verdict "${peak[$1]} < 8 * 1024")")
}

echo "Best of $runs runs on processor $cpu of $(nproc); $(gs --version | sed 's/^/Ghostscript /')"
[ -z "$reference" ] || echo "Streams compared with $reference"
echo

echo "Random straight lines over 2777 x 4181 dots (one pass of 88 bands):"
printf '  %-24s %12s %10s %8s %12s %14s\n' "workload" "Ghostscript" "STRIKO" "ratio" "gs memory" "STRIKO memory"
for count in $counts; do
  plot=$data/lines-$count.plt
  "$generators/random_lines" "$count" "$seed" "$plot" "$data/lines-$count.ps"
  alternately "ghostscript gs-lines-$count $data/lines-$count.ps 4181" "plot_printer striko-lines-$count $plot"
  check_stream "striko-lines-$count" "$plot"
  check_memory "striko-lines-$count"
  r=$(ratio "${best[striko-lines-$count]}" "${best[gs-lines-$count]}")
  target="1/3"
  [ "$count" != 1000000 ] || target=0.18
  printf '  %-24s %10s s %8s s %8s %9d KB %11d KB   at most %s: %s\n' "$count lines" "${best[gs-lines-$count]}" \
    "${best[striko-lines-$count]}" "$r" "${peak[gs-lines-$count]}" "${peak[striko-lines-$count]}" "$target" \
    "$(verdict "$r <= $target")"
done
echo

echo "Short segments: polylines of 1000 vertices, steps of at most 20 units:"
plot=$data/segments.plt
"$generators/polylines" 1000000 "$seed" "$plot" "$data/segments.ps"
alternately "ghostscript gs-segments $data/segments.ps 4181" "plot_printer striko-segments $plot"
check_stream striko-segments "$plot"
check_memory striko-segments
r=$(ratio "${best[striko-segments]}" "${best[gs-segments]}")
printf '  %-24s %10s s %8s s %8s %9d KB %11d KB   at most 0.30: %s\n' "1000000 segments" "${best[gs-segments]}" \
  "${best[striko-segments]}" "$r" "${peak[gs-segments]}" "${peak[striko-segments]}" "$(verdict "$r <= 0.30")"
echo

echo "Passes: STRIKO against itself with less memory or a taller drawing:"
printf '  %-52s %7s %10s %8s\n' "workload" "passes" "STRIKO" "ratio"
# 100,000 random lines: one pass uncapped; 40 KB hold two bands of 16,662 bytes.
plot=$data/lines-100000.plt
[ -f "$plot" ] || "$generators/random_lines" 100000 "$seed" "$plot" "$data/lines-100000.ps"
alternately "plot_printer passes-one $plot" "plot_printer passes-many $plot DOS_MEMORY=40K"
check_stream passes-many "$plot" DOS_MEMORY=40K
check_memory passes-many
cmp -s "$data/passes-one.prn" "$data/passes-many.prn" || { echo "passes-many: not the one-pass stream" >&2; exit 1; }
r=$(ratio "${best[passes-many]}" "${best[passes-one]}")
printf '  %-52s %7s %8s s\n' "100000 lines, memory uncapped" "$(passes "$plot")" "${best[passes-one]}"
printf '  %-52s %7s %8s s %8s   at most 3: %s\n' "100000 lines, DOS_MEMORY=40K" "$(passes "$plot" DOS_MEMORY=40K)" \
  "${best[passes-many]}" "$r" "$(verdict "$r <= 3")"

# The tallest drawing, 32767 dots high: 683 bands, in passes of 180 bands
# uncapped. No pass can hold it all, so the one-pass time is found from the
# cost of a pass: the same drawing also in passes of 90 bands (8 passes),
# t(P) = t(1) + (P - 1) * cost.
plot=$data/tall.plt
"$generators/random_lines" 100000 "$seed" "$plot" "$data/tall.ps" 32767
half_memory="DOS_MEMORY=$((90 * 6 * 2777))"
alternately "plot_printer tall-uncapped $plot" "plot_printer tall-half $plot $half_memory"
check_stream tall-uncapped "$plot"
check_memory tall-uncapped
cmp -s "$data/tall-uncapped.prn" "$data/tall-half.prn" || { echo "tall-half: not the stream of 4 passes" >&2; exit 1; }
tall_passes=$(passes "$plot")
half_passes=$(passes "$plot" "$half_memory")
# A pass costs no less than nothing, whatever the noise of the two times.
one_pass=$(awk -v t="${best[tall-uncapped]}" -v h="${best[tall-half]}" -v p="$tall_passes" -v q="$half_passes" \
  'BEGIN { cost = q > p ? (h - t) / (q - p) : 0; if (cost < 0) cost = 0; printf "%.3f", t - (p - 1) * cost }')
r=$(ratio "${best[tall-uncapped]}" "$one_pass")
printf '  %-52s %7s %8s s\n' "100000 lines, 32767 dots high, $half_memory" "$half_passes" "${best[tall-half]}"
printf '  %-52s %7s %8s s\n' "the same in one pass (from the two above)" "1" "$one_pass"
printf '  %-52s %7s %8s s %8s   at most 1.5: %s\n' "100000 lines, 32767 dots high, uncapped" "$tall_passes" \
  "${best[tall-uncapped]}" "$r" "$(verdict "$r <= 1.5")"
echo

echo "Screen preview saved as a picture (DOS_SCREENSHOT), one pass of random lines:"
count=${counts%% *}
plot=$data/lines-$count.plt
alternately "plot_printer preview-none $plot" "plot_printer preview-saved $plot DOS_SCREENSHOT=$data/preview.png"
check_memory preview-saved
r=$(ratio "${best[preview-saved]}" "${best[preview-none]}")
printf '  %-24s %8s s without, %8s s with: %s   at most 1.15: %s\n' "$count lines" "${best[preview-none]}" \
  "${best[preview-saved]}" "$r" "$(verdict "$r <= 1.15")"
echo

echo "Peak memory of STRIKO (under 8 MB):"
for line in "${memory_verdicts[@]}"; do
  echo "  $line"
done
