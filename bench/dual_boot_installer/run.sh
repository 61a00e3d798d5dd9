#!/usr/bin/env bash
# bootsetup's patched copy of a 64 MB system file inside a 512 MB FAT16 image,
# against mcopy writing the same file into the same kind of image. Runs
# alternate, pinned to one CPU; best of N each, and the peak memory of each.
# Not part of the tests.
#
# Usage: bench/dual_boot_installer/run.sh [--runs N] [--cpu C] [work directory]
set -euo pipefail

runs=5
cpu=""
while [ $# -gt 0 ]; do
    case "$1" in
        --runs) runs=$2; shift 2 ;;
        --cpu) cpu=$2; shift 2 ;;
        *) break ;;
    esac
done
root=$(cd "$(dirname "$0")/../.." && pwd)
source "$root/bench/quiet_processor.sh"
build="$root/build/bench-bootsetup"
work=${1:-$(mktemp -d)}
mkdir -p "$work"
export MTOOLS_SKIP_CHECK=1

for tool in mkfs.fat mcopy /usr/bin/time taskset; do
    if ! command -v "$tool" >/dev/null; then
        sudo=""
        [ "$(id -u)" -eq 0 ] || sudo="sudo"
        $sudo apt-get install -y -qq mtools dosfstools time util-linux >/dev/null
        break
    fi
done

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DSUITE_TESTS=OFF -DSUITE_BENCH=ON >/dev/null
ninja -C "$build" patch_copy_bench >/dev/null
bench="$build/bench/dual_boot_installer/patch_copy_bench"

# The system file: 64 MB of random bytes with IBMDOS every 100,000 bytes.
head -c $((64 * 1024 * 1024)) /dev/urandom > "$work/IBMBIO.COM"
for offset in $(seq 5000 100000 $((64 * 1024 * 1024 - 10))); do
    printf 'IBMDOS' | dd of="$work/IBMBIO.COM" bs=1 seek="$offset" conv=notrunc status=none
done

rm -f "$work/empty.img" "$work/with-file.img"
mkfs.fat -C -F 16 --invariant "$work/empty.img" $((512 * 1024)) >/dev/null
cp --sparse=always "$work/empty.img" "$work/with-file.img"
mcopy -i "$work/with-file.img" "$work/IBMBIO.COM" ::/IBMBIO.COM

# The processor that was idlest and took the fewest interrupts (one that
# serves the disk slows the runs down by tens of per cent at times).
[ -n "$cpu" ] || cpu=$(quiet_processor)
# measure IMAGE COMMAND...: wall seconds (to the microsecond) and peak
# resident kilobytes of one run on a fresh copy of IMAGE (copied outside the
# time).
measure() {
    local image=$1
    shift
    cp --sparse=always "$image" "$work/run.img"
    sync
    local start=$EPOCHREALTIME
    /usr/bin/time -f '%M' -o "$work/time.txt" taskset -c "$cpu" "$@" >/dev/null
    local end=$EPOCHREALTIME
    echo "$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.4f", b - a }') $(cat "$work/time.txt")"
}

# mcopy leaves its data in the page cache; bootsetup's end of run syncs the
# image. Both are shown: mcopy alone, and mcopy followed by a sync of the image.
mcopy_synced() { mcopy -i "$1" "$2" ::/OS2BIO.COM && sync -d "$1"; }
export -f mcopy_synced

min() { awk -v a="$1" -v b="${2:-}" 'BEGIN { print (b == "" || a < b) ? a : b }'; }
ours_best= ours_memory= peer_best= peer_memory= synced_best=
for _ in $(seq "$runs"); do
    read -r seconds memory < <(DOS_DRIVE_C="$work/run.img" measure "$work/with-file.img" "$bench")
    ours_best=$(min "$seconds" "$ours_best")
    ours_memory=$memory
    read -r seconds memory < <(measure "$work/empty.img" mcopy -i "$work/run.img" "$work/IBMBIO.COM" ::/OS2BIO.COM)
    peer_best=$(min "$seconds" "$peer_best")
    peer_memory=$memory
    read -r seconds memory < <(measure "$work/empty.img" bash -c 'mcopy_synced "$0" "$1"' "$work/run.img" "$work/IBMBIO.COM")
    synced_best=$(min "$seconds" "$synced_best")
done

echo "On processor $cpu, best of $runs runs:"
echo "bootsetup's patched copy: best ${ours_best} s, peak ${ours_memory} KB"
echo "mcopy:                    best ${peer_best} s, peak ${peer_memory} KB"
echo "mcopy, then sync:         best ${synced_best} s"
awk -v a="$ours_best" -v b="$peer_best" -v c="$synced_best" -v m="$ours_memory" 'BEGIN {
    printf "ratio %.2f against mcopy, %.2f against mcopy and sync (target at most 2.00)\n", (b > 0) ? a / b : 0, (c > 0) ? a / c : 0
    printf "peak memory %.1f MB (target under 8 MB)\n", m / 1024
}'
rm -f "$work/run.img"
