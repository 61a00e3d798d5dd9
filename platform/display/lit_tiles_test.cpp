#include "platform/display/lit_tiles.h"

#include "platform/display/line.h"
#include "platform/display/picture.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace platform {
namespace {

// What a display or a screenshot sees of a pixel: dark, lit by text alone,
// or lit by a line (with or without text under it).
int seen(uint8_t pixel)
{
    return (pixel & kDrawnPixel) != 0 ? 2 : pixel != 0 ? 1 : 0;
}

// Random lines, long and short, many of them with ends off the page, until
// the page is lit through, on a page whose edge tiles are cut (45 x 29), with text pixels
// under the lines and pixels darkened halfway: the page with lines left out
// shows what the page with every line drawn shows, after every batch, and
// most lines were left out.
TEST(LitTiles, LeavesOutOnlyLinesThatLightNothingNew)
{
    int const width = 45, height = 29;
    std::vector<uint8_t> every(static_cast<size_t>(width * height), 0);
    // Text across two tiles and over a whole one.
    for (int x = 3; x < 12; ++x)
        every[static_cast<size_t>(20 * width + x)] = kTextPixel;
    for (int y = 16; y < 24; ++y)
        for (int x = 24; x < 32; ++x)
            every[static_cast<size_t>(y * width + x)] = kTextPixel;
    std::vector<uint8_t> some = every;
    LitTiles tiles(0);  // a look as soon as its tiles are worth it
    tiles.reset(width, height);
    std::mt19937 random(1990);
    std::uniform_int_distribution<int> along_x(-20, width + 20);
    std::uniform_int_distribution<int> along_y(-20, height + 20);
    std::uniform_int_distribution<int> nearby(-4, 4);
    int left_out = 0;
    int const batches = 400, lines_a_batch = 16;
    for (int batch = 0; batch < batches; ++batch) {
        if (batch == batches / 2) {
            // A dark square across four tiles, a dark pixel in a cut tile.
            for (int y = 5; y < 12; ++y)
                for (int x = 5; x < 12; ++x)
                    every[static_cast<size_t>(y * width + x)] = some[static_cast<size_t>(y * width + x)] = 0;
            for (int y = 5; y < 12; ++y)
                for (int x = 5; x < 12; ++x)
                    tiles.darkened(x, y);
            every[static_cast<size_t>(28 * width + 44)] = some[static_cast<size_t>(28 * width + 44)] = 0;
            tiles.darkened(44, 28);
            // A dark row through the top tiles: the largest lit box now
            // starts below them.
            for (int x = 0; x < width; ++x) {
                every[static_cast<size_t>(2 * width + x)] = some[static_cast<size_t>(2 * width + x)] = 0;
                tiles.darkened(x, 2);
            }
        }
        for (int i = 0; i < lines_a_batch; ++i) {
            // Long lines and short ones, whose boxes lie in a tile or two.
            int64_t x0 = along_x(random), y0 = along_y(random), x1 = along_x(random), y1 = along_y(random);
            if (i % 2 != 0) {
                x1 = x0 + nearby(random);
                y1 = y0 + nearby(random);
            }
            draw_line(every.data(), width, height, x0, y0, x1, y1);
            if (tiles.lights_nothing_new(x0, y0, x1, y1))
                ++left_out;
            else
                draw_line(some.data(), width, height, x0, y0, x1, y1);
        }
        tiles.refresh(some.data());
        for (size_t p = 0; p < every.size(); ++p)
            ASSERT_EQ(seen(some[p]), seen(every[p])) << "batch " << batch << ", pixel " << p % width << "," << p / width;
    }
    for (uint8_t pixel : every)
        ASSERT_EQ(seen(pixel), 2);  // lit through, so the lines left out were worth it
    EXPECT_GT(left_out, batches * lines_a_batch / 2);
}

// A page of 12 x 10 pixels: a whole tile, tiles cut at the right and at the
// bottom, and the corner tile cut both ways. Every pixel drawn but one, which
// is dark or lit by text alone: only its tile is not lit through.
TEST(LitTiles, ATileIsLitThroughWhenEveryPixelIsDrawn)
{
    struct Case {
        char const* name;
        int x, y;
        uint8_t pixel;
        int other_x, other_y;  // in another tile
    } const cases[] = {
        {"whole tile, dark", 3, 3, 0, 10, 8},
        {"whole tile, text", 7, 0, kTextPixel, 10, 8},
        {"cut at the right, dark", 11, 4, 0, 0, 9},
        {"cut at the bottom, text", 2, 9, kTextPixel, 11, 0},
        {"corner, dark", 11, 9, 0, 4, 4},
    };
    int const width = 12, height = 10;
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> page(static_cast<size_t>(width * height), kDrawnPixel | kTextPixel);
        page[static_cast<size_t>(c.y * width + c.x)] = c.pixel;
        LitTiles tiles(0);
        tiles.reset(width, height);
        while (!tiles.look_due())
            ASSERT_FALSE(tiles.lights_nothing_new(0, 0, width - 1, height - 1));
        tiles.refresh(page.data());
        EXPECT_FALSE(tiles.lights_nothing_new(c.x, c.y, c.x, c.y));
        EXPECT_FALSE(tiles.lights_nothing_new(0, 0, width - 1, height - 1));
        EXPECT_TRUE(tiles.lights_nothing_new(c.other_x, c.other_y, c.other_x, c.other_y));
    }
}

TEST(LitTiles, LinesOffThePageLightNothing)
{
    LitTiles tiles;
    tiles.reset(16, 16);
    EXPECT_TRUE(tiles.lights_nothing_new(-5, 3, -1, 12));
    EXPECT_TRUE(tiles.lights_nothing_new(2, 16, 14, kLineReach));
    EXPECT_FALSE(tiles.lights_nothing_new(-5, 3, 0, 12));
    EXPECT_FALSE(tiles.lights_nothing_new(-kLineReach, -kLineReach, kLineReach, kLineReach));
    tiles.reset(0, 0);
    EXPECT_TRUE(tiles.lights_nothing_new(0, 0, 0, 0));
}

}  // namespace
}  // namespace platform
