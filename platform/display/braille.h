#pragma once

// The screen in a text terminal: Unicode braille, 2 x 4 dots a character
// cell. The picture is scaled to the terminal with the screen's 4:3 shape
// kept (a cell taken as twice as high as wide, so its dots are square),
// whatever the mode's pixels, at the top left; the rest of the terminal is
// left to the texts.

#include "platform/display/picture.h"

#include <cstdint>
#include <string>

namespace platform {

// Where the picture stands in a terminal of `columns` x `rows` cells.
struct BrailleFit {
    int dots_wide = 0;  // the picture scaled to dots_wide x dots_high dots, 4:3
    int dots_high = 0;
    int columns = 0;  // cells the picture takes: dots_wide / 2, dots_high / 4, rounded up
    int rows = 0;
};

BrailleFit braille_fit(int columns, int rows);

// The dots of cell row `cell_row` (0 to fit.rows - 1) of `picture`, one byte a
// cell (fit.columns of them into `cells`), in the bit order of the braille
// block: bit 0 to 2 the left dots from the top, bit 3 to 5 the right ones,
// bit 6 and 7 the bottom left and right. A dot is set when any pixel of the
// block of the picture it stands for is lit, so a line one pixel wide never
// vanishes when the picture is scaled down; scaled up, a dot shows the pixel
// under it. Only pixels with a bit of `shown_pixels` count (kDrawnPixel: text
// shown as characters instead).
void braille_cells(PixelView picture, BrailleFit const& fit, int cell_row, uint8_t* cells,
    uint8_t shown_pixels = kAnyPixel);

// The cell rows (first, last) that show pixel rows first_y to last_y.
struct CellRows {
    int first;
    int last;
};
CellRows braille_cell_rows(BrailleFit const& fit, int picture_height, int first_y, int last_y);

// Appends the character of a cell: a blank for no dots, else U+2800 + dots in UTF-8.
void append_braille(std::string& out, uint8_t dots);

}  // namespace platform
