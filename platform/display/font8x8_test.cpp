/*
 * Checks font_row by gathering whole glyphs: printable characters must differ from each other and
 * from the box of byte 0, and a sample of other bytes must equal that box.
 */
#include "platform/display/font8x8.h"

#include <gtest/gtest.h>

#include <array>
#include <set>

namespace platform {
namespace {

std::array<uint8_t, 8> glyph(int byte)
{
    std::array<uint8_t, 8> rows {};
    for (int y = 0; y < 8; ++y)
        rows[static_cast<size_t>(y)] = font_row(static_cast<unsigned char>(byte), y);
    return rows;
}

TEST(Font, EveryPrintableCharacterHasItsOwnGlyphAndSpacing)
{
    std::set<std::array<uint8_t, 8>> seen;
    for (int c = 32; c <= 126; ++c) {
        SCOPED_TRACE(c);
        auto rows = glyph(c);
        EXPECT_TRUE(seen.insert(rows).second) << "the same glyph as an earlier character";
        // A character falling back to the box would still count as new the first time, so the box
        // is ruled out separately.
        EXPECT_NE(rows, glyph(0));
        bool blank = true;
        for (uint8_t row : rows) {
            // 0x83 is 0x80 + 0x02 + 0x01: ink stays in columns 1 to 5, which keeps neighbouring
            // cells apart.
            EXPECT_EQ(row & 0x83, 0) << "column 0, 6 or 7 lit";
            blank = blank && row == 0;
        }
        EXPECT_EQ(blank, c == ' ');
    }
}

TEST(Font, OtherBytesAreABoxAndTheCellEndsAtEightRows)
{
    auto box = glyph(0);
    for (int byte : {0, 7, 31, 127, 128, 0x84, 255})
        EXPECT_EQ(glyph(byte), box) << byte;
    // 0x7C lights columns 1 to 5, 0x44 only columns 1 and 5.
    EXPECT_EQ(box[2], 0x7C);
    EXPECT_EQ(box[3], 0x44);
    // 'A': the bar in row 3, both legs below it, nothing under the baseline.
    EXPECT_EQ(font_row('A', 3), 0x7C);
    EXPECT_EQ(font_row('A', 6), 0x44);
    EXPECT_EQ(font_row('A', 7), 0);
    EXPECT_NE(font_row('g', 7), 0);
    EXPECT_EQ(font_row('A', -1), 0);
    EXPECT_EQ(font_row('A', 8), 0);
}

}  // namespace
}  // namespace platform
