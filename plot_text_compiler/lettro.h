#pragma once

// LETTRO: rewrites a plot file so that every text command becomes the pen
// strokes of the stroke font; every other command line is copied.

#include "platform/console.h"
#include "platform/textfile.h"

#include <cstdint>
#include <initializer_list>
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
// 16384 bytes the writes alone take twice as long as copying the result.
inline constexpr std::size_t kInputBufferSize = 16384;
inline constexpr std::size_t kOutputBufferSize = 131072;

// `args` are the arguments after the program name.
int run(std::span<char const* const> args, platform::Console& console);

// The pen in plot units. The text commands start from it and move it, so it
// is kept as 32-bit floats with the fractions the strokes leave.
extern float pen_x;
extern float pen_y;
extern float saved_x;  // the one slot of ">" and "<"
extern float saved_y;

enum class Outcome {
    Done,
    WriteError,  // the message is the caller's: closing can fail the same way
    TextError,  // the message has been written
    ReadError,
};

// Reads the next command line into `linebuf` (without its line end and the
// control characters before it). `command` is its first byte, `first` and
// `second` its two numbers, `rest` the rest of the line after the separator
// (a text command's text). False when the input has no further line.
bool read_cmd(platform::TextInput& input, std::string& linebuf, unsigned char& command, std::int16_t& first,
    std::int16_t& second, std::string_view& rest);

// Copies or rewrites every command line up to and including a "Z" line.
Outcome compile_plot(platform::TextInput& input, platform::TextOutput& out, platform::Console& console);

// Writes one line; false when a write failed.
bool put_line(platform::TextOutput& out, std::string_view text);

// Writes `letter` and the point as "M101,203".
bool put_point(platform::TextOutput& out, char letter, std::int16_t x, std::int16_t y);

// A pen coordinate as written: truncated toward zero; beyond the 16-bit range
// it is held at -32768 or 32767 (NaN gives 0).
std::int16_t plot_coordinate(float value);

// Draws the glyph (stroke bytes up to 0x00) at the pen for height n and
// moves the pen to the next cell. False when a write failed.
bool draw_glyph(platform::TextOutput& out, std::int16_t n, std::uint8_t const* glyph);

// Draws the text of a text command with height n; `line` is the whole command
// line, quoted in the text errors.
Outcome expand_text(platform::TextOutput& out, std::int16_t n, std::string_view text, std::string_view line,
    platform::Console& console);

// One value for a "%c" or "%s" of a message: the program's own text (a bell,
// a file name) or bytes of the plot file (code page 437).
struct MessageArg {
    std::string_view text;
    bool from_plot_file = false;
};

// Writes a message, its "%c" and "%s" filled from `args` in order.
void write_message(platform::Console& console, std::string_view pattern, std::initializer_list<MessageArg> args);

inline constexpr std::string_view kBell = "\a";

}  // namespace lettro
