#!/usr/bin/env bash
# Throughput of LETTRO: a plot file with 1,000,000 text characters in lines
# of 40, compiled with -o, against copying a file of the output's size with
# cat. Best of five runs each. Not part of the tests.
#
# Usage: bench/plot_text_compiler/run.sh [work directory]
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
build="$root/build/bench-lettro"
work=${1:-$(mktemp -d)}
mkdir -p "$work"

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DSUITE_TESTS=OFF >/dev/null
ninja -C "$build" LETTRO >/dev/null
lettro="$build/plot_text_compiler/LETTRO"

# 25,000 text lines of 40 characters, each placed by a move, cycling through
# the printable characters, the umlauts and the named glyphs.
awk 'BEGIN {
    chars = ""
    for (c = 32; c < 127; c++) if (c != 92) chars = chars sprintf("%c", c)
    chars = chars "\216\231\232\204\224\201\341"
    n = length(chars); k = 0
    for (line = 0; line < 25000; line++) {
        printf "M0,%d\r\n", (line % 1000) * 30
        text = ""; count = 0
        while (count < 40) {
            if (count % 20 == 19) { text = text "\\phi\\"; count++; continue }
            text = text substr(chars, k % n + 1, 1); k++; count++
        }
        printf "T20,%s\r\n", text
    }
    printf "Z\r\n"
}' > "$work/bench.plt"

now() { date +%s.%N; }
# best OUTPUT COMMAND...: the best of five runs in seconds; the output file is
# removed before each run (outside the time), so that every run writes a new
# file and none pays for emptying an old one.
best() {
    local output=$1 best_time= start end
    shift
    for _ in 1 2 3 4 5; do
        rm -f "$output"
        start=$(now)
        "$@"
        end=$(now)
        best_time=$(echo "$start $end ${best_time:-}" | awk '{ t = $2 - $1; if ($3 != "" && $3 < t) t = $3; printf "%.4f", t }')
    done
    echo "$best_time"
}

run_cat() { cat "$work/bench.copy.src" > "$work/bench.copy"; }

lettro_seconds=$(best "$work/bench.out" "$lettro" -i"$work/bench.plt" -o"$work/bench.out")
cp "$work/bench.out" "$work/bench.copy.src"
cat_seconds=$(best "$work/bench.copy" run_cat)

lines=$(wc -l < "$work/bench.out")
bytes=$(wc -c < "$work/bench.out")
awk -v lines="$lines" -v bytes="$bytes" -v l="$lettro_seconds" -v c="$cat_seconds" 'BEGIN {
    printf "input:  1000000 text characters in lines of 40\n"
    printf "output: %d lines, %d bytes\n", lines, bytes
    printf "LETTRO: %.3f s, %.0f lines/s\n", l, lines / l
    printf "cat:    %.3f s for a file of the same size\n", c
    printf "ratio:  %.2f (target: at most 3)\n", l / c
}'
rm -f "$work/bench.copy" "$work/bench.copy.src"
