#!/usr/bin/env bash
# Time of copying a 64 MB file onto a 512 MB FAT16 image through the DOS
# drive layer (512-byte writes, every call atomic, synced at the end),
# against mcopy of the same file into the same kind of image. Runs alternate,
# pinned to one CPU; best of N each, and the peak memory of each. Not part of
# the tests.
#
# Usage: bench/dos_drive/run.sh [--runs N] [--cpu C] [work directory]
set -euo pipefail

runs=5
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

for tool in mkfs.fat mcopy fsck.fat taskset; do
  command -v "$tool" >/dev/null || PATH=$PATH:/usr/sbin
done
[ -x /usr/bin/time ] || { echo "needs GNU time (Debian package time)" >&2; exit 1; }

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DSUITE_TESTS=OFF -DSUITE_BENCH=ON >/dev/null
ninja -C "$build" copy_to_drive >/dev/null
copy="$build/bench/dos_drive/copy_to_drive"

head -c $((64 * 1024 * 1024)) /dev/urandom > "$work/system.bin"
fresh_image() {
  rm -f "$work/c.img" "$work/c.img-journal"
  mkfs.fat -C -F 16 "$work/c.img" $((512 * 1024)) >/dev/null
}
# timed COMMAND...: prints "seconds peak-kilobytes".
timed() {
  /usr/bin/time -f "%e %M" -o "$work/time.txt" taskset -c "$cpu" "$@"
  cat "$work/time.txt"
}
min() { awk -v a="$1" -v b="${2:-}" 'BEGIN { print (b == "" || a < b) ? a : b }'; }
# check_copy WHAT: the image passes fsck.fat and its SYSTEM.BIN is the source.
check_copy() {
  fsck.fat -n "$work/c.img" >/dev/null || { echo "fsck.fat found faults after $1" >&2; exit 1; }
  MTOOLS_SKIP_CHECK=1 mcopy -n -i "$work/c.img" ::SYSTEM.BIN "$work/back.bin"
  cmp -s "$work/system.bin" "$work/back.bin" || { echo "$1 differs" >&2; exit 1; }
}

best_layer= best_mcopy= best_synced= best_on_image= peak_layer=0 peak_mcopy=0 peak_on_image=0
for _ in $(seq "$runs"); do
  fresh_image
  read -r t m < <(DOS_DRIVE_C="$work/c.img" timed "$copy" "$work/system.bin" 'C:\SYSTEM.BIN')
  best_layer=$(min "$t" "$best_layer")
  [ "$m" -gt "$peak_layer" ] && peak_layer=$m
  check_copy "the layer's copy"

  # On the image, as the installer's block copy works: the file is read
  # from the drive and written to it, both in 512-byte calls.
  MTOOLS_SKIP_CHECK=1 mdel -i "$work/c.img" ::SYSTEM.BIN
  MTOOLS_SKIP_CHECK=1 mcopy -i "$work/c.img" "$work/system.bin" ::SOURCE.BIN
  sync -d "$work/c.img"  # the source on the disk before the time starts
  read -r t m < <(DOS_DRIVE_C="$work/c.img" timed "$copy" 'C:\SOURCE.BIN' 'C:\SYSTEM.BIN')
  best_on_image=$(min "$t" "$best_on_image")
  [ "$m" -gt "$peak_on_image" ] && peak_on_image=$m
  check_copy "the copy on the image"

  fresh_image
  read -r t m < <(MTOOLS_SKIP_CHECK=1 timed mcopy -i "$work/c.img" "$work/system.bin" ::SYSTEM.BIN)
  best_mcopy=$(min "$t" "$best_mcopy")
  [ "$m" -gt "$peak_mcopy" ] && peak_mcopy=$m

  # mcopy does not sync; the layer syncs at the end of its run. The same
  # copy followed by a sync of the image, for a like-for-like figure.
  fresh_image
  read -r t m < <(MTOOLS_SKIP_CHECK=1 timed sh -c 'mcopy -i "$1" "$2" ::SYSTEM.BIN && sync -d "$1"' sh "$work/c.img" "$work/system.bin")
  best_synced=$(min "$t" "$best_synced")
done

awk -v l="$best_layer" -v m="$best_mcopy" -v s="$best_synced" -v o="$best_on_image" -v po="$peak_on_image" -v pl="$peak_layer" -v pm="$peak_mcopy" -v runs="$runs" 'BEGIN {
  printf "64 MB onto a 512 MB FAT16 image, best of %d, one CPU\n", runs
  printf "drive layer (512-byte writes): %.3f s, peak %.1f MB\n", l, pl / 1024
  printf "drive layer, file on the image: %.3f s, peak %.1f MB (read and written in 512-byte calls)\n", o, po / 1024
  printf "mcopy:                         %.3f s, peak %.1f MB\n", m, pm / 1024
  printf "mcopy, then sync of the image:  %.3f s\n", s
  printf "ratio to mcopy: %.2f (target: at most 2); to mcopy with sync: %.2f\n", (m > 0 ? l / m : 0), (s > 0 ? l / s : 0)
  printf "on the image, ratio to mcopy: %.2f; to mcopy with sync: %.2f\n", (m > 0 ? o / m : 0), (s > 0 ? o / s : 0)
  printf "layer memory target: under 8 MB\n"
}'
rm -f "$work/system.bin" "$work/back.bin" "$work/c.img" "$work/time.txt"
