#!/usr/bin/env bash
# Throughput of LETTRO: a plot file of 10 MB of text lines of 40 characters
# (157,000 lines, 6,280,000 characters), compiled with -o, against copying a
# file of the output's size with cat. The runs take turns on one quiet
# processor; best of N each, and LETTRO's peak memory. Not part of the tests.
#
# Usage: bench/plot_text_compiler/run.sh [--runs N] [--lines N] [--cpu C] [work directory]
set -euo pipefail

runs=5
lines=157000
cpu=""
while [ $# -gt 0 ]; do
    case "$1" in
        --runs) runs=$2; shift 2 ;;
        --lines) lines=$2; shift 2 ;;
        --cpu) cpu=$2; shift 2 ;;
        *) break ;;
    esac
done
root=$(cd "$(dirname "$0")/../.." && pwd)
source "$root/bench/quiet_processor.sh"
build="$root/build/bench-lettro"
work=${1:-$(mktemp -d)}
mkdir -p "$work"
[ -x /usr/bin/time ] || { echo "GNU time is needed (Debian package time)" >&2; exit 1; }

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DSUITE_TESTS=OFF >/dev/null
ninja -C "$build" LETTRO >/dev/null
lettro="$build/plot_text_compiler/LETTRO"
[ -n "$cpu" ] || cpu=$(quiet_processor)

"$root/bench/plot_text_compiler/text_source.sh" "$lines" >"$work/bench.plt"

# timed COMMAND...: seconds (to the microsecond) of one run pinned to the
# processor. Both outputs are removed before (outside the time), so that every
# run writes a new file, none pays for emptying an old one, and none runs
# beside the 600 MB that the run before left for the kernel to write back
# (which slowed the second of two runs by up to a third here). The peak
# resident kilobytes go to $work/memory.
timed() {
    local start end
    rm -f "$work/bench.out" "$work/bench.copy"
    start=$EPOCHREALTIME
    /usr/bin/time -f '%M' -o "$work/memory" taskset -c "$cpu" "$@"
    end=$EPOCHREALTIME
    awk -v a="$start" -v b="$end" 'BEGIN { printf "%.4f", b - a }'
}
min() { awk -v a="$1" -v b="${2:-}" 'BEGIN { print (b == "" || a < b) ? a : b }'; }

"$lettro" -i"$work/bench.plt" -o"$work/bench.copy.src"
sync "$work/bench.copy.src"  # written back before the runs, as an old file would be
lettro_best= cat_best= memory=0
for _ in $(seq "$runs"); do
    lettro_best=$(min "$(timed "$lettro" -i"$work/bench.plt" -o"$work/bench.out")" "$lettro_best")
    kb=$(cat "$work/memory")
    [ "$kb" -le "$memory" ] || memory=$kb
    cmp -s "$work/bench.out" "$work/bench.copy.src" || { echo "LETTRO wrote different files" >&2; exit 1; }
    cat_best=$(min "$(timed sh -c 'cat "$0" > "$1"' "$work/bench.copy.src" "$work/bench.copy")" "$cat_best")
done

out_lines=$(wc -l < "$work/bench.copy.src")
in_bytes=$(wc -c < "$work/bench.plt")
out_bytes=$(wc -c < "$work/bench.copy.src")
awk -v lines="$out_lines" -v in_bytes="$in_bytes" -v bytes="$out_bytes" -v l="$lettro_best" -v c="$cat_best" \
    -v runs="$runs" -v cpu="$cpu" -v memory="$memory" -v chars=$((lines * 40)) 'BEGIN {
    printf "best of %d runs on processor %d\n", runs, cpu
    printf "input:  %d bytes, %d text characters in lines of 40\n", in_bytes, chars
    printf "output: %d lines, %d bytes\n", lines, bytes
    printf "LETTRO: %.3f s, %.0f lines/s, peak %d KB\n", l, lines / l, memory
    printf "cat:    %.3f s for a file of the same size\n", c
    printf "ratio:  %.2f (target: at most 1.5)\n", l / c
}'
rm -f "$work/bench.copy" "$work/bench.copy.src" "$work/bench.out"
