#pragma once

// The installer's file calls, with the checking of its run-time support: a
// call that fails throws RunTimeError, so that each step reads as a plain
// sequence of calls.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "platform/drive/dos_drive.h"

namespace bootsetup {

// An open file and the path it was opened by, for the error message.
struct File {
    platform::DriveHandle handle;
    std::string path;
};

// Opens an existing file for reading and writing.
File open_file(std::string const& path);
// Creates the file as an ordinary one, or empties an existing one.
File create_file(std::string const& path);
// Reads up to buffer.size() bytes; returns how many came (0 at the end).
size_t read_block(File const& file, std::span<uint8_t> buffer);
// Writes all the bytes; fewer stored is error 101 (disk full).
void write_block(File const& file, std::span<uint8_t const> bytes);
// The file's length in bytes.
uint32_t file_length(File const& file);
// Empties the file and puts the write position at its start.
void truncate_file(File const& file);
void close_file(File const& file);

// Appends `line` and CR LF to an existing text file: an end mark (Ctrl-Z) in
// its last 128 bytes is cut off first, no line break goes ahead of the line.
void append_line(std::string const& path, std::string const& line);

}  // namespace bootsetup
