#pragma once

// DOS drives on disk images: the file services of interrupt 21h on drive-letter
// paths, and the absolute disk read and write of interrupts 25h and 26h, both
// inside FAT12 and FAT16 file systems held in image files.
//
// Drive X: is the image named by the environment variable DOS_DRIVE_X: a
// floppy image (a boot sector at byte 0) or a hard-disk image with an MBR
// partition table, whose first primary FAT partition is the drive. An image is
// opened, checked and locked when a call first needs the drive; until that
// succeeds every call tries again, so an image that appears later is found.
//
// Every call that changes a drive is atomic on its image: a run that stops at
// any instant, killed included, leaves the file system as it was before or
// after each call, and fsck finds nothing to repair. Calls reach the image in
// order, whole: each call that changes a directory, the FAT's use or a sector
// is on the image when it returns; the writes to an open file (and its
// truncation) follow with its close, or earlier in groups of whole calls. A
// run killed after a write returned may thus lose that write, never half of it.
//
// For tests only: DOS_TEST_KILL_AFTER_WRITES=k makes the layer kill its own
// process (SIGKILL) right after its k-th write to an image or a journal, so
// that tests can stop a run at every point of a call.
//
// Every function returns 0 on success or a DOS error number
// (platform/files/dos_error.h).

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "platform/drive/dos_attributes.h"
#include "platform/files/dos_file.h"

namespace platform {

class Console;

inline constexpr size_t kSectorSize = 512;
inline constexpr size_t kMaxTransfer = 65535;  // largest count of one read or write

// DOS drive numbers of the absolute disk services: 0 is A:, 1 B:, 2 C:, ...
inline constexpr uint8_t kDriveA = 0;
inline constexpr uint8_t kDriveC = 2;

// A handle to a file opened on a drive. Handles are numbered from 5 up, as DOS
// numbers them after the five standard handles; at most kMaxDriveHandles are
// open at a time. They are not host file descriptors.
using DriveHandle = int;
inline constexpr int kMaxDriveHandles = 15;

enum class SeekOrigin : uint8_t { Start = 0, Current = 1, End = 2 };

// Paths: "X:\DIR\NAME.EXT" or "X:NAME.EXT" (the current directory of every
// drive is its root). Letters are folded to upper case (a to z only); each
// component is an 8.3 name of DOS's file name characters. A name part longer
// than 8 or an extension longer than 3 is not cut as DOS would cut it but
// refused with path not found (3), as is a path without a drive letter. A
// letter without a DOS_DRIVE_ variable, or whose image is not a usable FAT
// drive, is invalid drive (15); an image that cannot be opened is drive not
// ready (21); an image that another program holds locked is sharing
// violation (32); a change on an image that may only be read is
// write-protected (19); a host read or write that fails is read fault (30) or
// write fault (29), a full host disk under the image disk full (39). A file
// system found damaged when the drive is opened (a cluster number out of
// range, a chain that loops, leaves the volume or meets another, a size that
// is not its chain's) is never changed: every file call on it is general
// failure (31), after one message naming the file and the fault.
//
// Drives are locked in the order of their letters: before the first use of a
// drive, every drive below it that has a variable is locked too, so that of
// two runs on the same images one has them all and the other is refused at
// once (32).
//
// Errors common to the calls below that take a path: 15, 21, 32 as above;
// path not found (3) when a directory on the way is missing or the path is
// malformed; file not found (2) when the last component is missing.

// Creates a file (function 3Ch) with the given attributes (read-only, hidden,
// system, archive; volume and directory bits are not allowed: access denied),
// or truncates an existing file to 0 bytes and gives it those attributes. The
// handle is open for reading and writing whatever the attributes. Access
// denied (5) when the name is an existing directory or read-only file, or the
// directory has no room left (a full root directory; a subdirectory that
// cannot grow on a full disk). Too many open files (4).
uint16_t drive_create(std::string_view path, uint8_t attributes, DriveHandle& handle);

// Opens an existing file (function 3Dh). Access denied (5) for a directory,
// or for Write or ReadWrite on a read-only file; too many open files (4);
// write-protected (19) for Write or ReadWrite on an image that may only be
// read. A volume label is no file (2). The position is 0.
uint16_t drive_open(std::string_view path, Access access, DriveHandle& handle);

// Opens an existing file for writing at its end, as a text file is opened for
// appending: when the last 128 bytes of the file (or the whole file, if
// shorter) hold a Ctrl-Z (1Ah), the file is first cut at the first of them,
// so what is written next replaces the end mark. One atomic call. Errors as
// drive_open with Access::Write.
uint16_t drive_open_append(std::string_view path, DriveHandle& handle);

// Reads up to buffer.size() bytes (at most kMaxTransfer, else invalid function
// (1)) from the position on (function 3Fh); `count` tells how many were read,
// 0 at the end of the file. Access denied (5) on a handle opened Write only;
// invalid handle (6).
uint16_t drive_read(DriveHandle handle, std::span<uint8_t> buffer, size_t& count);

// Writes the bytes (at most kMaxTransfer, else invalid function (1)) at the
// position (function 40h) and moves it on; a position beyond the end first
// extends the file with zero bytes. A full disk is no error, as under DOS: the
// call succeeds with `count` less than asked (0 when nothing fitted). An empty
// write changes nothing. Access denied (5) on a handle opened Read only;
// invalid handle (6); write-protected (19).
uint16_t drive_write(DriveHandle handle, std::span<uint8_t const> bytes, size_t& count);

// Moves the position (function 42h) to `offset` from the origin and tells the
// new position. A position before the start of the file or beyond 4 GB - 1
// is seek error (25) and leaves the position as it was; beyond the end of the
// file is allowed.
uint16_t drive_seek(DriveHandle handle, int64_t offset, SeekOrigin origin, uint32_t& position);

// Cuts or extends (with zero bytes) the file at the handle's position: what a
// DOS write of 0 bytes does. Access denied (5) on a handle opened Read only.
uint16_t drive_truncate(DriveHandle handle);

// The file's length in bytes (what a seek to the end would tell, without
// moving the position).
uint16_t drive_file_size(DriveHandle handle, uint32_t& size);

// Closes the handle (function 3Eh); the file's directory entry gets its length
// and, when it was written, the date and time of now and the archive bit.
// Invalid handle (6). The handle is closed even when the call reports an
// error.
uint16_t drive_close(DriveHandle handle);

// Deletes a file (function 41h). Access denied (5) for a read-only file, a
// directory, or a file open on a handle.
uint16_t drive_delete(std::string_view path);

// Renames or moves a file, or renames a directory in its parent (function
// 56h). Not same device (17) across drives; file not found (2) when `from` is
// missing; access denied (5) when `to` exists, when a directory would change
// its parent, when a file open on a handle would change directory, or when the
// target directory has no room.
uint16_t drive_rename(std::string_view from, std::string_view to);

// Reads the attributes of a file or directory (function 43h, AL = 0).
uint16_t drive_get_attributes(std::string_view path, uint8_t& attributes);

// Sets the attributes of a file or directory (function 43h, AL = 1): the
// read-only, hidden, system and archive bits; a directory keeps its directory
// bit. Access denied (5) when `attributes` holds the volume or directory bit.
uint16_t drive_set_attributes(std::string_view path, uint8_t attributes);

// Makes a directory (function 39h). Access denied (5) when the name exists
// (file or directory), the parent has no room, or the disk has no free cluster.
uint16_t drive_make_directory(std::string_view path);

// Free space of a drive (function 36h), for a program's report.
struct DriveSpace {
    uint32_t sectors_per_cluster;
    uint32_t bytes_per_sector;
    uint32_t free_clusters;
    uint32_t total_clusters;
};
uint16_t drive_space(uint8_t drive, DriveSpace& space);

// Where a file lies on its drive, as CHKDSK reports it: `clusters` the number
// of clusters it holds, `fragments` the number of runs of consecutive cluster
// numbers (0 for an empty file, 1 when the file is contiguous). A cluster
// chain that is broken (a free or out-of-range cluster, or a loop) is general
// failure (31). Errors as the path calls; access denied (5) for a directory.
struct FileLayout {
    uint32_t size;
    uint32_t clusters;
    uint32_t fragments;
    uint32_t first_cluster;  // 0 for an empty file
};
uint16_t drive_file_layout(std::string_view path, FileLayout& layout);

// Absolute disk read and write of one sector (interrupts 25h and 26h with
// CX = 1): logical sector `sector` of the drive (0 is its boot sector; on a
// partitioned image, the first sector of the partition). Returns 0 or a
// non-zero status: the DOS error numbers above (15 no variable or an unusable
// image, 21 an image that cannot be opened, 32 locked by another program, 19 a
// write to an image that may only be read, 27 (sector not found) for a sector
// beyond the drive, 30 and 29 host read and write failures). Every call tries
// the image again after a failure, so a user can mend the cause and retry.
//
// Only sector 0 may be written (another is write fault, 29), and only with a
// boot sector that keeps the drive readable as the file system it holds: the
// parameter block's geometry (sector size, cluster size, reserved sectors,
// FAT count and size, root directory size, total sectors) and the 55AA mark
// as they are; else write fault (29) and a message.
uint16_t absolute_disk_read(uint8_t drive, uint32_t sector, std::span<uint8_t, kSectorSize> buffer);
uint16_t absolute_disk_write(uint8_t drive, uint32_t sector, std::span<uint8_t const, kSectorSize> buffer);

// Where the layer's messages go (a bad image, an image that cannot be opened
// or is locked, a damaged file system): while a DriveMessages lives, the
// error channel of its console; else Console::system()'s. Each message is
// one German line naming the variable, the file and the fault, written once
// for each fault of a drive, not at every retry.
class DriveMessages {
public:
    explicit DriveMessages(Console& console);
    ~DriveMessages();
    DriveMessages(DriveMessages const&) = delete;
    DriveMessages& operator=(DriveMessages const&) = delete;

private:
    Console* m_before;
};

// End of the run: every change is on the images and synced to the disk, each
// journal removed, each lock given up and every handle closed. Afterwards a
// later call opens the images again. The layer does it by itself at a normal
// exit of the program (the process service's exit work); safe to call more
// than once. Called while a drive call is under way (from a signal handler
// that interrupted it) it does what drive_sync_images does.
void drive_end_of_run();

// Async-signal-safe: syncs to the disk what the images and journals hold, and
// nothing else. For a clean-up on a signal: the call that was interrupted and
// the writes not yet on the image stay undone, as after a kill, and the next
// run's open rolls back whatever the journal holds.
void drive_sync_images();

}  // namespace platform
