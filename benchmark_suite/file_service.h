#pragma once

// The run-time support's file service as the STORE kernel uses it. Every call
// is checked: a failure writes one message ("Create : access denied
// (TEST.$$$)") to standard error, then a line end and the line that names the
// file and the host's cause ("benchmark: TEST.$$$: keine Zugriffsrechte"),
// and ends the program with kFileErrorStatus.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/files/dos_file.h"

namespace benchmark {

inline constexpr int kFileErrorStatus = 1;

using File = platform::DosHandle;

// Creates the file, or truncates an existing one.
File FileCreate(std::string_view name);

// Hands a caller-owned array to the file as its write buffer. The service keeps
// its fill count in the first two bytes and collects text in the rest, so the
// array must hold at least three bytes and outlive the file's use.
void FileAssignBuffer(File file, std::span<char> buffer);

// Appends the text up to its first NUL: into the buffer, written out whenever
// it is full, or straight to the file without one.
void FileWriteString(File file, std::string_view text);

// Writes out what the buffer still holds, detaches it and closes the file.
void FileClose(File file);

// Deletes the file; a file that is not there is no error.
void FileErase(std::string_view name);

// The reason of a message for a DOS error number ("access denied" for 5).
std::string FileErrorReason(uint16_t error);

}  // namespace benchmark
