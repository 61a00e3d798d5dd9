#!/usr/bin/env bash
# The plot printer against Ghostscript and a minimal stepper, side by side on
# the same drawings, against itself with 1, 2, 4 and 8 threads, and in one
# pass and in many: wall-clock time (best of several runs, the programs
# taking turns on pinned processors) and peak memory.
#
#   bench/plot_printer/run.sh [--runs N] [--counts "1000000 100000"] [--seed S]
#                             [--cpus C,C,C,C] [--reference STRIKO]
#
# Builds STRIKO in Release into build/bench. With --reference, another build
# of STRIKO (today's) prints every drawing too: its streams must be byte for
# byte the same, and its times are shown beside.
set -euo pipefail
cd "$(dirname "$0")/../.."
source bench/quiet_processor.sh

runs=5
counts="1000000 100000"
seed=1990
cpus=""
reference=""
usage="usage: $0 [--runs N] [--counts \"1000000 100000\"] [--seed S] [--cpus C,C,C,C] [--reference STRIKO]"
while [ $# -gt 0 ]; do
  case "$1" in
    --runs) runs=$2; shift 2 ;;
    --counts) counts=$2; shift 2 ;;
    --seed) seed=$2; shift 2 ;;
    --cpus) cpus=$2; shift 2 ;;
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
if ! cmake --build "$build" --target random_lines polylines minimal_stepper plot_to_postscript STRIKO LETTRO prn2png \
  >"$data/build.log" 2>&1; then
  cat "$data/build.log" >&2
  exit 1
fi
# Four processors for the runs with threads; the quietest of them for the
# runs on one.
[ -n "$cpus" ] || cpus=$(quiet_processors 4)
cpu=${cpus%%,*}
tools=$build/bench/plot_printer
striko=$build/plot_printer/STRIKO
lettro=$build/plot_text_compiler/LETTRO
prn2png=$build/print_viewer/prn2png

declare -A best peak

# timed <name> <processors> <command...>: runs the command once on the
# processors under GNU time; keeps the fastest wall-clock time of <name> in
# best[<name>] and its largest "Maximum resident set size" in peak[<name>] (KB).
timed() {
  local name=$1 on=$2
  shift 2
  local report=$data/time-$name.txt
  local start=$EPOCHREALTIME
  if ! /usr/bin/time -v -o "$report" taskset -c "$on" "$@" </dev/null >"$data/stdout-$name.txt" 2>&1; then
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

# ghostscript <name> <postscript> <width> <height>: the same lines into a
# 1-bit bitmap at 360 dots per inch.
ghostscript() {
  timed "$1" "$cpu" gs -q -dSAFER -dBATCH -dNOPAUSE -r360 -g"$3"x"$4" -sDEVICE=pbmraw -sOutputFile="$data/$1.pbm" "$2"
}

# plot_printer <name> <plot> [VARIABLE=value...]: STRIKO prints into a file
# on one processor, one thread, the screen preview kept in memory.
plot_printer() {
  local name=$1 plot=$2
  shift 2
  timed "$name" "$cpu" env DOS_DISPLAY=none DOS_THREADS=1 "$@" "$striko" -i"$plot" -o"$data/$name.prn"
}

# threaded <name> <plot> <threads>: STRIKO on the four processors with
# DOS_THREADS=<threads>.
threaded() {
  timed "$1" "$cpus" env DOS_DISPLAY=none DOS_THREADS="$3" "$striko" -i"$2" -o"$data/$1.prn"
}

# today <name> <plot>: the reference build on one processor.
today() {
  timed "$1" "$cpu" env DOS_DISPLAY=none "$reference" -i"$2" -o"$data/$1.prn"
}

# The extent STRIKO reports for a plot file: "xmin ymin width height".
extent() {
  env DOS_DISPLAY=none "$striko" -i"$1" -o/dev/null </dev/null 2>&1 \
    | sed -n 's/^ok - x=\[\(-*[0-9]*\),\(-*[0-9]*\)\], y=\[\(-*[0-9]*\),\(-*[0-9]*\)\]$/\1 \3 \2 \4/p' \
    | awk '{ print $1, $2, $3 - $1 + 1, $4 - $2 + 1 }'
}

# minimal <name> <plot>: the minimal stepper on one processor.
minimal() {
  local size
  read -r -a size < <(extent "$2")
  timed "$1" "$cpu" "$tools/minimal_stepper" "$2" "${size[@]}" "$data/$1.bitmap"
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

# same_stream <name> <other>: two runs printed the same bytes.
same_stream() {
  cmp -s "$data/$1.prn" "$data/$2.prn" || { echo "$2: not the stream of $1" >&2; exit 1; }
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

# Memory: every STRIKO run under 8 MB and 1 MB for each thread.
memory_verdicts=()
check_memory() {  # check_memory <name> <threads>
  local limit=$((8 * 1024 + ${2:-1} * 1024))
  memory_verdicts+=("$1 (${2:-1} thread(s)) ${peak[$1]} KB, limit $limit KB: $(verdict "${peak[$1]} < $limit")")
}

echo "Best of $runs runs; one processor: $cpu, four: $cpus (of $(nproc)); $(gs --version | sed 's/^/Ghostscript /')"
[ -z "$reference" ] || echo "Streams compared with, and times beside, $reference (today)"
echo

# side_by_side <label> <name> <plot> <postscript> <width> <height> <target for the minimal stepper>:
# Ghostscript, STRIKO with one thread, the minimal stepper and today's build.
header() {
  printf '  %-18s %11s %9s %9s %9s %8s %8s %10s\n' "workload" "Ghostscript" "STRIKO" "minimal" "today" "/gs" "/minimal" "memory"
}
side_by_side() {
  local label=$1 name=$2 plot=$3 ps=$4 width=$5 height=$6 target=$7
  local jobs=("ghostscript gs-$name $ps $width $height" "plot_printer striko-$name $plot" "minimal minimal-$name $plot")
  [ -z "$reference" ] || jobs+=("today today-$name $plot")
  alternately "${jobs[@]}"
  check_stream "striko-$name" "$plot"
  check_memory "striko-$name" 1
  local to_gs to_minimal today_time="-" notes
  to_gs=$(ratio "${best[striko-$name]}" "${best[gs-$name]}")
  to_minimal=$(ratio "${best[striko-$name]}" "${best[minimal-$name]}")
  notes=""
  [ "$target" = "-" ] || notes="/minimal at most $target: $(verdict "$to_minimal <= $target")"
  if [ -n "$reference" ]; then
    today_time=${best[today-$name]}
    notes="$notes${notes:+; }not slower than today ($(ratio "${best[striko-$name]}" "$today_time")): $(verdict "${best[striko-$name]} <= 1.02 * $today_time")"
  fi
  printf '  %-18s %9s s %7s s %7s s %7s s %8s %8s %7d KB   %s\n' "$label" "${best[gs-$name]}" "${best[striko-$name]}" \
    "${best[minimal-$name]}" "$today_time" "$to_gs" "$to_minimal" "${peak[striko-$name]}" "$notes"
}

echo "One processor, one thread (DOS_THREADS=1):"
header
for count in $counts; do
  "$tools/random_lines" "$count" "$seed" "$data/lines-$count.plt" "$data/lines-$count.ps"
  side_by_side "$count lines" "lines-$count" "$data/lines-$count.plt" "$data/lines-$count.ps" 2777 4181 "-"
done
"$tools/polylines" 1000000 "$seed" "$data/segments.plt" "$data/segments.ps"
side_by_side "1000000 segments" segments "$data/segments.plt" "$data/segments.ps" 2777 4181 1.10
# The text drawing: 1,000,000 characters through LETTRO.
bench/plot_text_compiler/text_source.sh 25000 >"$data/text-source.plt"
"$lettro" -i"$data/text-source.plt" -o"$data/text.plt" >/dev/null
read -r -a text_extent < <(extent "$data/text.plt")
"$tools/plot_to_postscript" "$data/text.plt" "${text_extent[0]}" "${text_extent[1]}" "$data/text.ps"
side_by_side "text drawing" text "$data/text.plt" "$data/text.ps" "${text_extent[2]}" "${text_extent[3]}" 1.10
echo "  (/minimal: 1000000 random lines, 'not slower than today' is their target; - : none)"
echo

echo "Threads: DOS_THREADS=n on the four processors $cpus, against n = 1 there:"
count=${counts%% *}
printf '  %-18s %9s %9s %9s %9s %9s %9s %9s\n' "workload" "1" "2" "4" "8" "4 / 1" "4 / min." "memory 4"
# <name> <4 / 1 target> <4 / min. target> ("-": none)
for workload in "lines-$count 0.35 -" "segments - 1.10" "text 0.60 1.10"; do
  read -r name target minimal_target <<<"$workload"
  plot=$data/$name.plt
  alternately "threaded threads-$name-1 $plot 1" "threaded threads-$name-2 $plot 2" "threaded threads-$name-4 $plot 4" \
    "threaded threads-$name-8 $plot 8"
  for n in 2 4 8; do
    same_stream "threads-$name-1" "threads-$name-$n"
    check_memory "threads-$name-$n" "$n"
  done
  minimal_name=minimal-$name
  [ -n "${best[$minimal_name]:-}" ] || minimal_name=minimal-lines-$count
  r=$(ratio "${best[threads-$name-4]}" "${best[threads-$name-1]}")
  to_minimal=$(ratio "${best[threads-$name-4]}" "${best[$minimal_name]}")
  notes=()
  [ "$target" = "-" ] || notes+=("4 / 1 at most $target: $(verdict "$r <= $target")")
  [ "$minimal_target" = "-" ] || notes+=("4 / min. at most $minimal_target: $(verdict "$to_minimal <= $minimal_target")")
  printf '  %-18s %7s s %7s s %7s s %7s s %9s %9s %6d KB   %s\n' "$name" "${best[threads-$name-1]}" \
    "${best[threads-$name-2]}" "${best[threads-$name-4]}" "${best[threads-$name-8]}" "$r" "$to_minimal" \
    "${peak[threads-$name-4]}" "$(IFS=';'; echo "${notes[*]}" | sed 's/;/; /g')"
done
echo "  (4 / min.: four threads against the minimal stepper on one processor, STRIKO as it runs by"
echo "   default where four processors are free)"
echo

echo "Passes: STRIKO against itself with less memory or a taller drawing (one thread):"
printf '  %-52s %7s %10s %8s\n' "workload" "passes" "STRIKO" "ratio"
# 100,000 random lines: one pass uncapped; 40 KB hold two bands of 16,662 bytes.
plot=$data/lines-100000.plt
[ -f "$plot" ] || "$tools/random_lines" 100000 "$seed" "$plot" "$data/lines-100000.ps"
alternately "plot_printer passes-one $plot" "plot_printer passes-many $plot DOS_MEMORY=40K"
check_stream passes-many "$plot" DOS_MEMORY=40K
check_memory passes-many 1
same_stream passes-one passes-many
r=$(ratio "${best[passes-many]}" "${best[passes-one]}")
printf '  %-52s %7s %8s s\n' "100000 lines, memory uncapped" "$(passes "$plot")" "${best[passes-one]}"
printf '  %-52s %7s %8s s %8s   at most 3: %s\n' "100000 lines, DOS_MEMORY=40K" "$(passes "$plot" DOS_MEMORY=40K)" \
  "${best[passes-many]}" "$r" "$(verdict "$r <= 3")"

# The tallest drawing, 32767 dots high: 683 bands, in passes of 180 bands
# uncapped. No pass can hold it all, so the one-pass time is found from the
# measured cost of a pass: the same drawing also in passes of 90 bands,
# t(P) = t(1) + (P - 1) * cost, the cost as measured, whatever its sign.
plot=$data/tall.plt
"$tools/random_lines" 100000 "$seed" "$plot" "$data/tall.ps" 32767
half_memory="DOS_MEMORY=$((90 * 6 * 2777))"
alternately "plot_printer tall-uncapped $plot" "plot_printer tall-half $plot $half_memory"
check_stream tall-uncapped "$plot"
check_memory tall-uncapped 1
same_stream tall-uncapped tall-half
tall_passes=$(passes "$plot")
half_passes=$(passes "$plot" "$half_memory")
cost=$(awk -v t="${best[tall-uncapped]}" -v h="${best[tall-half]}" -v p="$tall_passes" -v q="$half_passes" \
  'BEGIN { printf "%.3f", (q > p ? (h - t) / (q - p) : 0) }')
one_pass=$(awk -v t="${best[tall-uncapped]}" -v c="$cost" -v p="$tall_passes" 'BEGIN { printf "%.3f", t - (p - 1) * c }')
r=$(ratio "${best[tall-uncapped]}" "$one_pass")
printf '  %-52s %7s %8s s\n' "100000 lines, 32767 dots high, $half_memory" "$half_passes" "${best[tall-half]}"
printf '  %-52s %7s %8s s %8s\n' "100000 lines, 32767 dots high, uncapped" "$tall_passes" "${best[tall-uncapped]}" \
  "$(ratio "${best[tall-uncapped]}" "${best[tall-half]}")"
printf '  %-52s %7s %8s s\n' "the cost of a pass, measured (from the two above)" "" "$cost"
printf '  %-52s %7s %8s s %8s   at most 1.5: %s\n' "the same in one pass (t(P) - (P - 1) * cost)" "1" "$one_pass" "$r" \
  "$(verdict "$r <= 1.5")"
echo

echo "Screen preview saved as a picture (DOS_SCREENSHOT), one pass of random lines:"
plot=$data/lines-$count.plt
alternately "plot_printer preview-none $plot" "plot_printer preview-saved $plot DOS_SCREENSHOT=$data/preview.png"
check_memory preview-saved 1
r=$(ratio "${best[preview-saved]}" "${best[preview-none]}")
printf '  %-24s %8s s without, %8s s with: %s   at most 1.15: %s\n' "$count lines" "${best[preview-none]}" \
  "${best[preview-saved]}" "$r" "$(verdict "$r <= 1.15")"
echo

echo "Peak memory of STRIKO (under 8 MB and 1 MB a thread):"
for line in "${memory_verdicts[@]}"; do
  echo "  $line"
done
