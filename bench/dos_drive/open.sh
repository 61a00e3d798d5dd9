#!/usr/bin/env bash
# Cost of the chain check when a drive opens: the first call on a 2 GB FAT16
# image (about 65,500 clusters of 32 KB) that holds about 1 GB in 1,600 files in
# 16 directories, against the same on the image while it is still empty
# (the same FAT to read, no chain to follow). Best of N opens each, pinned
# to one CPU, the image in the page cache. Not part of the tests.
#
# Usage: bench/dos_drive/open.sh [--runs N] [--cpu C] [work directory]
set -euo pipefail

runs=20
cpu=2
while [ $# -gt 0 ]; do
  case $1 in
    --runs) runs=$2; shift 2 ;;
    --cpu) cpu=$2; shift 2 ;;
    *) break ;;
  esac
done
root=$(cd "$(dirname "$0")/../.." && pwd)
build="$root/build/bench-drive"
work=${1:-$(mktemp -d)}
mkdir -p "$work"
PATH=$PATH:/usr/sbin
export MTOOLS_SKIP_CHECK=1

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DSUITE_TESTS=OFF -DSUITE_BENCH=ON >/dev/null
ninja -C "$build" open_drive >/dev/null
open_drive="$build/bench/dos_drive/open_drive"

image=$work/c.img
rm -f "$image" "$image-journal"
mkfs.fat -C -F 16 -s 64 "$image" 2096000 >/dev/null  # just below the FAT16 limit
empty=$(DOS_DRIVE_C=$image taskset -c "$cpu" "$open_drive" "$runs")

head -c $((640 * 1024)) /dev/urandom >"$work/file.bin"
for d in $(seq 1 16); do
  mmd -i "$image" "::D$d"
  for f in $(seq 1 100); do
    cp "$work/file.bin" "$work/F$f.BIN"
  done
  mcopy -i "$image" "$work"/F*.BIN "::D$d/"
  rm -f "$work"/F*.BIN
done
fsck.fat -n "$image" >/dev/null
full=$(DOS_DRIVE_C=$image taskset -c "$cpu" "$open_drive" "$runs")

awk -v e="$empty" -v f="$full" -v runs="$runs" 'BEGIN {
  printf "first call on a 2 GB FAT16 image, best of %d, one CPU\n", runs
  printf "empty image:                       %.2f ms\n", e
  printf "1,600 files, 32,000 clusters used: %.2f ms (chain check %.2f ms)\n", f, f - e
}'
rm -f "$image" "$work/file.bin"
