#pragma once

// LETTRO: rewrites a plot file so that every text command becomes the pen
// strokes of the stroke font; every other command line is copied.

#include "platform/console/console.h"
#include "platform/files/textfile.h"
#include "plot_text_compiler/text_expansion.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace lettro {

// Exit statuses.
inline constexpr int kStatusDone = 0;
inline constexpr int kStatusFailed = 1;  // usage, a file, a write, a text or the rename
inline constexpr int kStatusDeclined = 3;  // N at the overwrite question

// The plot file is read in blocks of 16384 bytes. The output, about a hundred
// bytes for every character of a text, is written in larger blocks: with
// 16384 bytes the writes alone take twice as long as copying the result, and
// a run takes a third less time with blocks of 1 MB than with 128 KB (with
// 2 MB more again: the block no longer stays in the processor's cache).
inline constexpr std::size_t kInputBufferSize = 16384;
inline constexpr std::size_t kOutputBufferSize = 1048576;

// The longest command line held; the rest of a longer line is skipped, so
// that no line, however long, takes more memory. The plot printer keeps 210
// characters of a line.
inline constexpr std::size_t kLineLimit = 65536;

// `args` are the arguments after the program name.
int run(std::span<char const* const> args, platform::Console& console);

// Reads the next command line into `linebuf` (without its line end and the
// control characters before it). `command` is its first byte, `first` and
// `second` its two numbers, `rest` the rest of the line after the separator
// (a text command's text). False when the input has no further line.
bool read_cmd(platform::TextInput& input, std::string& linebuf, unsigned char& command, std::int16_t& first,
    std::int16_t& second, std::string_view& rest);

// Copies or rewrites every command line up to and including a "Z" line. The
// pen starts at (0, 0). When given, `without_glyph` counts the characters of
// the texts that the font has no glyph for.
Outcome compile_plot(platform::TextInput& input, platform::TextOutput& out, platform::Console& console,
    std::size_t* without_glyph = nullptr);

}  // namespace lettro
