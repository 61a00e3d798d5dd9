#!/usr/bin/env bash
# Builds a small DOS diskette image and an OS/2 hard-disk image, runs bootsetup
# on them and shows what it changed.
#
#   examples/bootsetup-images.sh [bootsetup executable] [work directory]
#
# The system files on both images are stand-ins made here: small files that
# hold the names the installer patches, nothing that boots. The images are
# left in the work directory (a.img, c.img, with copies from before the run).
set -euo pipefail

bootsetup=${1:-build/release/dual_boot_installer/bootsetup}
work=${2:-build/release/bootsetup-example}
mkdir -p "$work"
bootsetup=$(realpath "$bootsetup")
cd "$work"
export MTOOLS_SKIP_CHECK=1

# $1 bytes of $2 (one character), for padding.
fill() { head -c "$1" /dev/zero | tr '\0' "$2"; }
# A stand-in system file: text, the padding, more text, $1 bytes in all.
stand_in() {
    local size=$1 head=$2 tail=$3
    printf '%s' "$head"
    fill $((size - ${#head} - ${#tail})) '.'
    printf '%s' "$tail"
}
# Writes the bytes of standard input at byte offset $2 of file $1.
poke() { dd of="$1" bs=1 seek="$2" conv=notrunc status=none; }

rm -f a.img c.img a.before.img c.before.img ./*.COM ./*.SYS ./*.BAT

# --- the DOS diskette: 1.44 MB, FAT12 ---
mkfs.fat -C --invariant -n DOS a.img 1440 >/dev/null
printf 'IBM  3.3' | poke a.img 3  # OEM name
stand_in 1200 'DOS-IBMBIO ' ' Ende' >IBMBIO.COM
stand_in 2300 'DOS-IBMDOS ' ' Ende' >IBMDOS.COM
stand_in 3000 'DOS-Befehlsinterpreter ' ' Ende' >COMMAND.COM
stand_in 400 'SYS ' ' Ende' >SYS.COM
stand_in 400 'CHKDSK ' ' Ende' >CHKDSK.COM
printf 'FILES=20\r\nBUFFERS=20\r\n' >CONFIG.SYS
printf '@ECHO OFF\r\nPROMPT $P$G\r\n' >AUTOEXEC.BAT
# The boot loader: a 4-byte head, two 512-byte slots, a 512-byte rest.
{ printf 'WIPP'; fill 1024 '-'; stand_in 512 'WIPPE Bootlader ' ' Ende'; } >WIPPE.COM
mcopy -i a.img IBMBIO.COM IBMDOS.COM COMMAND.COM SYS.COM CHKDSK.COM CONFIG.SYS AUTOEXEC.BAT ::/
mattrib -i a.img +h +s +r ::/IBMBIO.COM ::/IBMDOS.COM
mmd -i a.img ::/WIPPE
mcopy -i a.img WIPPE.COM ::/WIPPE/

# --- the OS/2 hard disk: 32 MB, one FAT16 partition from sector 2048 ---
partition_start=2048
disk_sectors=65536
truncate -s $((disk_sectors * 512)) c.img
mkfs.fat --invariant -F 16 -h $partition_start -n OS2 --offset=$partition_start c.img \
    $(((disk_sectors - partition_start) / 2)) >/dev/null
# The partition table: one active FAT16 entry (type 6), then the signature.
le32() { printf "$(printf '\\x%02x\\x%02x\\x%02x\\x%02x' $(($1 & 255)) $(($1 >> 8 & 255)) $(($1 >> 16 & 255)) $(($1 >> 24 & 255)))"; }
{ printf '\x80\x00\x00\x00\x06\x00\x00\x00'; le32 $partition_start; le32 $((disk_sectors - partition_start)); } | poke c.img 446
printf '\x55\xaa' | poke c.img 510
boot=$((partition_start * 512))
printf 'IBM 20.0' | poke c.img $((boot + 3))  # OEM name
printf 'IBMBIO  COM' | poke c.img $((boot + 0x1e0))  # the first system file, as its boot code names it
c="c.img@@$boot"
# The names straddle the 512-byte blocks of the files here and there.
{ stand_in 510 'OS2-IBMBIO ' ''; printf 'IBMDOS'; stand_in 700 '' ' IBMDOS Ende'; } >IBMBIO.COM
{ stand_in 2000 'OS2-IBMDOS liest ' ' CONFIG.SYS'; } >IBMDOS.COM
{ stand_in 1500 'OS2-COMMAND startet AUTOEXEC.BAT ' ' Ende'; } >COMMAND.COM
printf 'PROTSHELL=C:\\OS2\\PMSHELL.EXE\r\nLIBPATH=C:\\OS2\\DLL\r\n' >CONFIG.SYS
printf 'PATH C:\\OS2\r\n\x1a' >AUTOEXEC.BAT
mcopy -i "$c" IBMBIO.COM IBMDOS.COM COMMAND.COM CONFIG.SYS AUTOEXEC.BAT ::/
mattrib -i "$c" +h +s +r ::/IBMBIO.COM ::/IBMDOS.COM
mmd -i "$c" ::/OS2
rm -f ./*.COM ./*.SYS ./*.BAT

cp a.img a.before.img
cp c.img c.before.img

# Any key to begin; CHKDSK's answer "n" once, to show the check again, then "j".
echo "== bootsetup (A: = $work/a.img, C: = $work/c.img), answers: Enter, n, j"
status=0
printf '\rn\nj\n' | DOS_DRIVE_A=a.img DOS_DRIVE_C=c.img "$bootsetup" || status=$?
echo "== exit status $status"
echo

echo "== C: afterwards"
mdir -i "$c" -a ::/ ::/OS2 ::/DOS
echo "== attributes on C:"
mattrib -i "$c" ::/*.* ::/OS2/*.* ::/DOS/*.*
echo "== C:\\CONFIG.OS2"
mtype -i "$c" ::/CONFIG.OS2
echo "== C:\\CONFIG.SYS"
mtype -i "$c" ::/CONFIG.SYS
echo "== C:\\AUTOEXEC.OS2"
mtype -i "$c" ::/AUTOEXEC.OS2 | cat -v
echo "== C:\\AUTOEXEC.BAT"
mtype -i "$c" ::/AUTOEXEC.BAT
echo "== bytes that differ in the boot sector of C: (offset, before, after, octal)"
cmp -l <(dd if=c.before.img bs=512 skip=$partition_start count=1 status=none) \
    <(dd if=c.img bs=512 skip=$partition_start count=1 status=none) || true
echo "== the slots of C:\\WIPPE.COM"
mcopy -n -i "$c" ::/WIPPE.COM wippe.com
slot() { dd if=wippe.com bs=1 skip="$1" count=512 status=none; }
echo "bytes 4-515: boot sector with OEM name '$(slot 4 | head -c 11 | tail -c 8)', boot drive $(slot 4 | od -An -tx1 -j509 -N1)"
echo "bytes 516-1027: boot sector with OEM name '$(slot 516 | head -c 11 | tail -c 8)'; where it differs from C:'s before the run:"
cmp -l <(dd if=c.before.img bs=512 skip=$partition_start count=1 status=none) <(slot 516) || true
rm -f wippe.com
echo "== fsck.fat -n"
fsck.fat -n a.img
dd if=c.img of=c.partition.img bs=512 skip=$partition_start status=none  # fsck.fat reads no partition table
fsck.fat -n c.partition.img
rm -f c.partition.img
exit "$status"
