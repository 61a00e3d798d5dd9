#pragma once

// DOS file handles (interrupt 21h functions 3Ch, 40h, 3Eh, 41h) on host files.
// Every call returns 0 on success or the DOS error number.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

inline constexpr uint16_t kDosFileNotFound = 2;
inline constexpr uint16_t kDosPathNotFound = 3;
inline constexpr uint16_t kDosTooManyOpenFiles = 4;
inline constexpr uint16_t kDosAccessDenied = 5;
inline constexpr uint16_t kDosInvalidHandle = 6;
inline constexpr uint16_t kDosNotSameDevice = 17;
inline constexpr uint16_t kDosWriteFault = 29;
inline constexpr uint16_t kDosGeneralFailure = 31;

using DosHandle = int;

// Creates the file (a relative name lies in the current directory) as a
// normal file, or truncates an existing one, and opens it for writing.
// A file without any write permission counts as read-only, as under DOS:
// access denied, whoever runs the program.
uint16_t dos_create(std::string const& name, DosHandle& handle);

// Writes the bytes; `written` tells how many reached the file. A full disk is
// no error, as under DOS: the call succeeds with fewer bytes written.
uint16_t dos_write(DosHandle handle, std::string_view bytes, size_t& written);

uint16_t dos_close(DosHandle handle);

// Deletes the file; file not found (2) when there is none. A read-only file
// (see dos_create) gives access denied.
uint16_t dos_delete(std::string const& name);

}  // namespace platform
