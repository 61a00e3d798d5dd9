/*
 * Checks how a picture is scaled to a terminal, which dots its pixels light, and which cell rows a
 * pixel row can touch. In each test braille_fit supplies the layout that the other calls depend
 * on. Two helpers then draw every cell row of that layout: one as text to compare with literal
 * braille, the other as raw bytes to compare before and after a pixel changes.
 */
#include "platform/display/braille.h"

#include "testing/picture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace platform {
namespace {

struct Fit {
    int columns, rows;  // of the terminal
    BrailleFit expected;
};

TEST(Braille, FitsThePictureAt4To3IntoTheTerminalsTopLeft)
{
    // 80 x 24 cells offer 160 x 96 dots; 160 * 3 exceeds 96 * 4, so the height decides and the
    // width becomes 96 * 4 / 3 = 128 dots, 64 cells. In 40 x 50 the width of 80 dots decides and
    // 60 dots of height remain. A terminal without columns gives the all-zero fit.
    Fit const cases[] = {
        {80, 24, {.dots_wide = 128, .dots_high = 96, .columns = 64, .rows = 24}},
        {40, 50, {.dots_wide = 80, .dots_high = 60, .columns = 40, .rows = 15}},
        // An odd number of dots leaves the last cell half used.
        {3, 10, {.dots_wide = 6, .dots_high = 4, .columns = 3, .rows = 1}},
        {7, 1, {.dots_wide = 5, .dots_high = 4, .columns = 3, .rows = 1}},
        {0, 24, {}},
    };
    for (Fit const& c : cases) {
        SCOPED_TRACE(std::to_string(c.columns) + " x " + std::to_string(c.rows));
        BrailleFit fit = braille_fit(c.columns, c.rows);
        EXPECT_EQ(fit.dots_wide, c.expected.dots_wide);
        EXPECT_EQ(fit.dots_high, c.expected.dots_high);
        EXPECT_EQ(fit.columns, c.expected.columns);
        EXPECT_EQ(fit.rows, c.expected.rows);
    }
}

using suite_testing::Picture;

// An empty cell comes out as a plain space, not U+2800, so the expected strings hold ordinary
// blanks.
std::string shown(Picture const& picture, BrailleFit const& fit)
{
    std::string text;
    // One buffer serves all rows because braille_cells clears fit.columns bytes before it sets
    // dots.
    std::vector<uint8_t> cells(static_cast<size_t>(fit.columns));
    for (int row = 0; row < fit.rows; ++row) {
        braille_cells(picture.view(), fit, row, cells.data());
        for (uint8_t dots : cells)
            append_braille(text, dots);
        text += '\n';
    }
    return text;
}

TEST(Braille, EachDotShowsWhetherAnyPixelOfItsBlockIsLit)
{
    // A terminal of 4 x 2 cells shows 8 x 6 dots: a 16 x 12 picture in
    // blocks of 2 x 2 pixels, a 4 x 3 picture with each pixel 2 x 2 dots.
    BrailleFit const fit = braille_fit(4, 2);
    Picture full(16, 12);
    std::fill(full.pixels.begin(), full.pixels.end(), uint8_t {1});
    Picture across(16, 12);
    for (int x = 0; x < 16; ++x)
        across.set(x, 5);
    Picture down(16, 12);
    for (int y = 0; y < 12; ++y)
        down.set(3, y);
    // The six dot rows fill the first cell row but only the upper half of the second, so the full
    // page ends in ⠛. Pixel (15, 11) falls on dot (7, 5), the right-hand dot in the second dot row
    // of the last cell: ⠐.
    struct Case {
        char const* name;
        Picture picture;
        std::string expected;
    } const cases[] = {
        {"empty page", Picture(16, 12), "    \n    \n"},
        {"full page", full, "⣿⣿⣿⣿\n⠛⠛⠛⠛\n"},
        {"one pixel, bottom right", Picture(16, 12).set(15, 11), "    \n   ⠐\n"},
        {"one pixel, top left", Picture(16, 12).set(0, 0), "⠁   \n    \n"},
        {"a line across, one pixel high", across, "⠤⠤⠤⠤\n    \n"},
        {"a line down, one pixel wide", down, "⢸   \n⠘   \n"},
        {"scaled up", Picture(4, 3).set(0, 0).set(3, 2), "⠛   \n   ⠛\n"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(shown(c.picture, fit), c.expected);
    }
}

// Keeps the rows apart, so that a changed cell can be traced to its row.
std::vector<std::vector<uint8_t>> cells_of(Picture const& picture, BrailleFit const& fit)
{
    std::vector<std::vector<uint8_t>> rows(
        static_cast<size_t>(fit.rows), std::vector<uint8_t>(static_cast<size_t>(fit.columns)));
    for (int row = 0; row < fit.rows; ++row)
        braille_cells(picture.view(), fit, row, rows[static_cast<size_t>(row)].data());
    return rows;
}

// Changing a pixel changes no cell outside the rows braille_cell_rows names.
TEST(Braille, CellRowsOfPixelRowsCoverEveryCellAPixelChanges)
{
    // With 200 columns the terminal's height decides each fit, giving 8, 96 and 244 dot rows; the
    // picture heights therefore cover both shrinking and enlarging.
    for (int height : {12, 348, 7}) {
        for (int terminal_rows : {2, 24, 61}) {
            BrailleFit fit = braille_fit(200, terminal_rows);
            Picture picture(4, height);
            auto before = cells_of(picture, fit);
            for (int y = 0; y < height; ++y) {
                SCOPED_TRACE("height " + std::to_string(height) + ", " + std::to_string(terminal_rows) + " rows, y "
                    + std::to_string(y));
                picture.set(1, y);
                auto after = cells_of(picture, fit);
                // Cleared again so that the next pass differs from `before` by one pixel only.
                picture.set(1, y, false);
                CellRows rows = braille_cell_rows(fit, height, y, y);
                for (int row = 0; row < fit.rows; ++row) {
                    // Only a changed row outside the range fails; a range that is too wide passes.
                    // For height 12 on 8 dot rows, y 5 maps to dot row 3 in cell row 0, y 6 to dot
                    // row 4 in cell row 1.
                    if (after[static_cast<size_t>(row)] != before[static_cast<size_t>(row)]) {
                        EXPECT_GE(row, rows.first);
                        EXPECT_LE(row, rows.last);
                    }
                }
            }
        }
    }
}

}  // namespace
}  // namespace platform
