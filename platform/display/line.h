#pragma once

// Straight lines into a 1-bit page, clipped to the page before they are
// stepped, so a line that runs far beyond the page costs only its visible part.

#include <cstdint>

namespace platform {

// The largest distance from the page a line's end may lie; ends beyond are
// not allowed (the graphics pen is held within it).
inline constexpr int64_t kLineReach = int64_t {1} << 40;

// The pixel rows a line lit, first to last; first > last when it lit none.
struct RowRange {
    int first;
    int last;
};

// Lights (sets to 1) the pixels of the line from (x0, y0) to (x1, y1) that lie
// on the `width` x `height` page at `pixels` (row by row, one byte a pixel):
// exactly the on-page pixels of Bresenham's line along its longer axis, both
// ends included, as if the whole line were stepped. Coordinates within
// kLineReach of the page.
RowRange draw_line(uint8_t* pixels, int width, int height, int64_t x0, int64_t y0, int64_t x1, int64_t y1);

}  // namespace platform
