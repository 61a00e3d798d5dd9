#!/usr/bin/env bash
# Builds the programs and runs them on the bundled samples in examples/.
# The pictures land in build/release/: sample.png and sample.pdf (the printed
# sample plot) and font-sample.png (the stroke font, through LETTRO and
# STRIKO), and the disk images of bootsetup's example in bootsetup-example/.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/install-deps.sh sample
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DSUITE_TESTS=OFF >/dev/null
cmake --build build/release -j "$(nproc)"

bin=build/release
out=build/release
export DOS_DISPLAY=none

echo "== STRIKO -iexamples/sample.plt -o$out/sample.prn"
rm -f "$out/sample.prn"
"$bin/plot_printer/STRIKO" -iexamples/sample.plt -o"$out/sample.prn" </dev/null
"$bin/print_viewer/prn2png" "$out/sample.prn" "$out/sample.png"
echo "$out/sample.png: the printed page at 360 dpi ($(stat -c %s "$out/sample.prn") bytes of printer stream)"
"$bin/print_viewer/prn2png" "$out/sample.prn" "$out/sample.pdf"
echo "$out/sample.pdf: the same page at its true size, for lp or a print dialogue"
echo

echo "== LETTRO -iexamples/font-sample.plt, then STRIKO and prn2png"
rm -f "$out/font-sample.plt" "$out/font-sample.prn"
"$bin/plot_text_compiler/LETTRO" -iexamples/font-sample.plt -o"$out/font-sample.plt" </dev/null
"$bin/plot_printer/STRIKO" -i"$out/font-sample.plt" -o"$out/font-sample.prn" </dev/null
"$bin/print_viewer/prn2png" "$out/font-sample.prn" "$out/font-sample.png"
echo "$out/font-sample.png: every glyph of the stroke font"
echo

echo "== kettenbruch < examples/kettenbruch-pi.txt"
"$bin/continued_fraction/kettenbruch" < examples/kettenbruch-pi.txt
echo

echo "== bootsetup on a DOS diskette image and an OS/2 hard-disk image"
examples/bootsetup-images.sh "$bin/dual_boot_installer/bootsetup" "$out/bootsetup-example"
echo
