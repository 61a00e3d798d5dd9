#include "platform/display/line.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <vector>

namespace platform {
namespace {

// The whole line stepped pixel by pixel, as a plain Bresenham does, keeping
// what falls on the page.
std::vector<uint8_t> stepped(int width, int height, int64_t x0, int64_t y0, int64_t x1, int64_t y1)
{
    std::vector<uint8_t> page(static_cast<size_t>(width * height), 0);
    int64_t dx = std::llabs(x1 - x0), dy = std::llabs(y1 - y0);
    int64_t sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
    auto light = [&](int64_t x, int64_t y) {
        if (x >= 0 && y >= 0 && x < width && y < height)
            page[static_cast<size_t>(y * width + x)] = 1;
    };
    if (dx >= dy) {
        int64_t error = 2 * dy - dx;
        for (int64_t k = 0; k <= dx; ++k, x0 += sx) {
            light(x0, y0);
            if (error > 0) {
                y0 += sy;
                error -= 2 * dx;
            }
            error += 2 * dy;
        }
    } else {
        int64_t error = 2 * dx - dy;
        for (int64_t k = 0; k <= dy; ++k, y0 += sy) {
            light(x0, y0);
            if (error > 0) {
                x0 += sx;
                error -= 2 * dy;
            }
            error += 2 * dx;
        }
    }
    return page;
}

void expect_same_as_stepped(int width, int height, int64_t x0, int64_t y0, int64_t x1, int64_t y1)
{
    SCOPED_TRACE(::testing::Message() << "(" << x0 << "," << y0 << ") to (" << x1 << "," << y1 << ")");
    std::vector<uint8_t> page(static_cast<size_t>(width * height), 0);
    RowRange rows = draw_line(page.data(), width, height, x0, y0, x1, y1);
    std::vector<uint8_t> expected = stepped(width, height, x0, y0, x1, y1);
    ASSERT_EQ(page, expected);
    int first = height, last = -1;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            if (expected[static_cast<size_t>(y * width + x)] != 0) {
                first = std::min(first, y);
                last = std::max(last, y);
            }
        }
    }
    if (last < 0) {
        EXPECT_GT(rows.first, rows.last);
    } else {
        EXPECT_EQ(rows.first, first);
        EXPECT_EQ(rows.last, last);
    }
}

TEST(Line, LightsExactlyTheOnPagePixelsOfTheWholeLine)
{
    struct Case {
        int64_t x0, y0, x1, y1;
    } const cases[] = {
        {5, 5, 5, 5},  // a point
        {-3, 4, 30, 4},  // across, both ends off
        {7, -10, 7, 40},  // down, both ends off
        {-50, -37, 80, 61},  // a shallow diagonal through two corners
        {19, 14, -5, -20},  // steep, leaving at the top left
        {-100, 3, 100, 5},  // nearly flat, entering and leaving at the sides
        {0, 0, 19, 14},  // corner to corner
        {25, -3, -8, 20},  // misses the page by a pixel or crosses a corner
        {-1, 15, 20, -1}, {100, 100, 200, 300},  // wholly off the page
    };
    for (Case const& c : cases) {
        expect_same_as_stepped(20, 15, c.x0, c.y0, c.x1, c.y1);
        expect_same_as_stepped(20, 15, c.x1, c.y1, c.x0, c.y0);
    }
    // Short lines (error-stepped from both ends) and long ones (in fixed
    // point, from a clipped start too), of odd and even lengths, on the page
    // and crossing it.
    std::mt19937 random(1990);
    std::uniform_int_distribution<int> coordinate(-60, 80);
    for (int i = 0; i < 3000; ++i)
        expect_same_as_stepped(20, 15, coordinate(random), coordinate(random), coordinate(random), coordinate(random));
    std::uniform_int_distribution<int> wide(-150, 350);
    for (int i = 0; i < 1000; ++i)
        expect_same_as_stepped(200, 150, wide(random), wide(random), wide(random), wide(random));
}

// A line millions of pixels long that crosses the page is not stepped beyond
// it, and ends at the pen's reach stay exact.
TEST(Line, FarEndsAreClippedBeforeStepping)
{
    expect_same_as_stepped(64, 48, -3'000'000, 20, 3'000'000, 27);
    expect_same_as_stepped(64, 48, 17, -2'999'999, 45, 3'000'001);
    std::vector<uint8_t> page(64 * 48, 0);
    int64_t const far = kLineReach;
    RowRange rows = draw_line(page.data(), 64, 48, -far, -far, far, far);
    EXPECT_EQ(rows.first, 0);
    EXPECT_EQ(rows.last, 47);
    for (int i = 0; i < 48; ++i)
        EXPECT_EQ(page[static_cast<size_t>(i * 64 + i)], 1) << i;
    rows = draw_line(page.data(), 64, 48, far, -far, far - 1, far);
    EXPECT_GT(rows.first, rows.last);
}

}  // namespace
}  // namespace platform
