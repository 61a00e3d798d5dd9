#pragma once

// The text commands of a plot file drawn in the stroke font: each character
// becomes the M and D lines of its glyph, placed at the pen.

#include "platform/console/console.h"
#include "platform/files/textfile.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace lettro {

// The pen in plot units. The text commands start from it and move it, so it
// is kept as 32-bit floats with the fractions the strokes leave.
struct Pen {
    float x = 0.0f;
    float y = 0.0f;
};

enum class Outcome {
    Done,
    WriteError,  // the message is the caller's: closing can fail the same way
    TextError,  // the message has been written
    ReadError,
};

// A pen coordinate as written: truncated toward zero; beyond the 16-bit range
// it is held at -32768 or 32767 (NaN gives 0).
inline std::int16_t plot_coordinate(float value)
{
    // |value| < 32768 from the bits: one test for the common case.
    if ((std::bit_cast<std::uint32_t>(value) & 0x7FFF'FFFFu) < std::bit_cast<std::uint32_t>(32768.0f))
        return static_cast<std::int16_t>(static_cast<int>(value));  // truncated toward zero
    if (value != value)  // NaN
        return 0;
    return value > 0 ? 32767 : -32768;  // beyond the range, or exactly -32768
}

// Draws the glyph (stroke bytes up to kGlyphEnd) at the pen for height n and
// moves the pen to the next cell. False when a write failed.
bool draw_glyph(platform::TextOutput& out, Pen& pen, std::int16_t n, std::uint8_t const* glyph);

// Draws the text of a text command with height n from the pen, which ends
// after the last character drawn; `line` is the whole command line, quoted in
// the text errors. A valid UTF-8 sequence in the text is one character, any
// other byte a code page 437 character. A character the font has no glyph for
// takes no room and adds one to `without_glyph`.
Outcome expand_text(platform::TextOutput& out, Pen& pen, std::int16_t n, std::string_view text, std::string_view line,
    platform::Console& console, std::size_t& without_glyph);

}  // namespace lettro
