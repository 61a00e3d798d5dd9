#include "platform/display/braille.h"

#include <algorithm>
#include <vector>

namespace platform {

namespace {

// Dot bit of the dot in column dx (0, 1) and row dy (0 to 3) of a cell.
constexpr uint8_t kDotBit[4][2] = {{0x01, 0x08}, {0x02, 0x10}, {0x04, 0x20}, {0x40, 0x80}};

}  // namespace

BrailleFit braille_fit(int columns, int rows)
{
    BrailleFit fit;
    if (columns <= 0 || rows <= 0)
        return fit;
    int wide = 2 * columns;
    int high = 4 * rows;
    if (wide * 3 <= high * 4) {
        fit.dots_wide = wide;
        fit.dots_high = wide * 3 / 4;
    } else {
        fit.dots_high = high;
        fit.dots_wide = high * 4 / 3;
    }
    fit.columns = (fit.dots_wide + 1) / 2;
    fit.rows = (fit.dots_high + 3) / 4;
    return fit;
}

void braille_cells(PixelView picture, BrailleFit const& fit, int cell_row, uint8_t* cells, uint8_t shown_pixels)
{
    std::fill(cells, cells + fit.columns, uint8_t {0});
    if (picture.width <= 0 || picture.height <= 0 || fit.dots_wide <= 0 || fit.dots_high <= 0)
        return;
    // The pixel rows of one dot row ORed together, then each dot's block of
    // that row looked at: one pass over the pixels, which vectorises.
    std::vector<uint8_t> merged(static_cast<size_t>(picture.width));
    for (int dy = 0; dy < 4; ++dy) {
        int dot_row = 4 * cell_row + dy;
        if (dot_row >= fit.dots_high)
            break;
        PixelBlock rows = block_of(dot_row, fit.dots_high, picture.height);
        std::fill(merged.begin(), merged.end(), uint8_t {0});
        for (int y = rows.first; y < rows.end; ++y) {
            uint8_t const* source = picture.row(y);
            for (int x = 0; x < picture.width; ++x)
                merged[static_cast<size_t>(x)] |= source[x];
        }
        for (int dot_column = 0; dot_column < fit.dots_wide; ++dot_column) {
            PixelBlock columns = block_of(dot_column, fit.dots_wide, picture.width);
            auto first = merged.begin() + columns.first;
            bool lit = std::any_of(first, merged.begin() + columns.end, [shown_pixels](uint8_t p) { return (p & shown_pixels) != 0; });
            if (lit)
                cells[dot_column / 2] = static_cast<uint8_t>(cells[dot_column / 2] | kDotBit[dy][dot_column % 2]);
        }
    }
}

CellRows braille_cell_rows(BrailleFit const& fit, int picture_height, int first_y, int last_y)
{
    if (fit.dots_high <= 0 || picture_height <= 0)
        return {0, -1};
    // The first dot row whose block can hold first_y, the last that can hold
    // last_y: at most one dot row too many on either side.
    int64_t first_dot = static_cast<int64_t>(first_y) * fit.dots_high / picture_height;
    int64_t last_dot = (static_cast<int64_t>(last_y + 1) * fit.dots_high + picture_height - 1) / picture_height - 1;
    last_dot = std::min<int64_t>(last_dot, fit.dots_high - 1);
    return {static_cast<int>(std::max<int64_t>(first_dot, 0) / 4), static_cast<int>(last_dot / 4)};
}

void append_braille(std::string& out, uint8_t dots)
{
    if (dots == 0) {
        out += ' ';
        return;
    }
    // U+2800 + dots: E2 A0..A3 80..BF.
    out += static_cast<char>(0xE2);
    out += static_cast<char>(0xA0 | (dots >> 6));
    out += static_cast<char>(0x80 | (dots & 0x3F));
}

}  // namespace platform
