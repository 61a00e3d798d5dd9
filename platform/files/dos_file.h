#pragma once

// The file service: DOS file handles (interrupt 21h functions 3Ch, 40h, 3Eh,
// 41h) on host files, the whole-file operations the programs need (rename,
// delete, removal of an unfinished file at an interrupt) and the host checks
// that have no DOS call (what kind of file a path names, whether two paths
// name one file). Every operation returns 0 on success or the DOS error
// number, and a failed call leaves its cause for last_failure
// (platform/files/failure.h). The text-mode files of platform/files/textfile.h open through here.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "platform/files/dos_error.h"

namespace platform {

// What a file is opened for: the access code of DOS's open (function 3Dh,
// AL bits 0-2), for host and drive files alike.
enum class Access : uint8_t { Read = 0, Write = 1, ReadWrite = 2 };

using DosHandle = int;

// Creates the file (a relative name lies in the current directory) as a
// normal file, or truncates an existing one, and opens it for writing.
// A file without any write permission counts as read-only, as under DOS:
// access denied, whoever runs the program. So does anything of that name
// that is not a regular file: a symbolic link (never followed), a FIFO, a
// device, a directory.
uint16_t dos_create(std::string const& name, DosHandle& handle);

// Writes the bytes; `count` tells how many reached the file. A full disk is
// no error, as under DOS: the call succeeds with fewer bytes written.
uint16_t dos_write(DosHandle handle, std::span<uint8_t const> bytes, size_t& count);

// The handle of standard output, open from the start as under DOS.
inline constexpr DosHandle kDosStandardOutput = 1;

// Opens the file for writing only, without cutting it, the file pointer at its
// start; creates it as dos_create does when it is missing. For an output that
// must keep its old contents until the first new byte (see dos_cut).
uint16_t dos_open_for_writing(std::string const& name, DosHandle& handle);

// Cuts the file at the file pointer, as DOS does for a write of no bytes. A
// pipe or a device has nothing to cut: no error.
uint16_t dos_cut(DosHandle handle);

uint16_t dos_close(DosHandle handle);

// Deletes the file; file not found (2) when there is none. A read-only file
// (see dos_create) gives access denied.
uint16_t dos_delete(std::string const& name);

// Deletes the file whatever its permission bits, as the host does. The same
// errors as dos_delete.
uint16_t remove_file(std::string const& path);

// Renames a file, replacing a file of the new name in one step. On failure
// nothing has changed.
uint16_t rename_file(std::string const& from, std::string const& to);

// What a path names, links followed. Missing also when it cannot be looked at
// (a directory on the way that may not be searched).
enum class FileKind { Missing, Regular, Directory, Fifo, Device, Other };
FileKind file_kind(std::string const& path);

// The name of the file that `path` finally names when it is a symbolic link
// (or a chain of them), relative to the current directory as `path` is;
// `path` itself when it is no link or a link cannot be read. For replacing
// a file through its link, so that the link stays a link.
std::string link_target(std::string const& path);

// True when both paths name one existing file (the same device and inode),
// however they are written.
bool same_existing_file(std::string const& path_a, std::string const& path_b);

// True when the path names the file that standard output is (/dev/stdout, or
// the file or pipe standard output was sent to).
bool is_standard_output(std::string const& path);

// The same for standard input (a file given with `< file`).
bool is_standard_input(std::string const& path);

// From now on, if the program ends by an interrupt (SIGINT, SIGTERM, SIGHUP,
// SIGQUIT) or by exit before this is cleared, the file at `path` is deleted
// first, so that no unfinished file is left behind. An empty path clears it.
// One file at a time.
void delete_on_interrupt(std::string const& path);

// The same for a file of its own beside the one of delete_on_interrupt (up to
// three at a time): returns the number that forget_unfinished_file takes, or
// -1 when no place is free (the file is then not deleted).
int watch_unfinished_file(std::string const& path);
void forget_unfinished_file(int number);

// The DOS error for a host errno value, for the platform's own services; its
// cause is noted for last_failure (platform/files/failure.h).
uint16_t dos_error_for(int host_error);

}  // namespace platform
