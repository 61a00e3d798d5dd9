#pragma once

// The built-in 8 x 8 text font of the graphics library: ASCII 32 to 126 in
// cells of 8 x 8 pixels, capitals 7 rows high with one row below for the
// descenders; every other byte shows as a small box.

#include <cstdint>

namespace platform {

inline constexpr int kFontCell = 8;  // width and height of a character cell in pixels

// Row `row` (0 top to 7) of the glyph of `byte`: bit 0x80 >> x is the pixel
// in column x (0 left to 7). A row outside 0..7 is empty.
uint8_t font_row(unsigned char byte, int row);

}  // namespace platform
