#include "platform/display/hercules.h"

#include <chrono>
#include <gtest/gtest.h>

#include "platform/display/screen.h"

namespace {

using Clock = std::chrono::steady_clock;

long long milliseconds_since(Clock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// One pass through the kernel's sequence: the page, its bounds, the colours
// and the settling waits of both mode switches.
TEST(Hercules, DrawsOnAClearedPageWithinItsBoundsAndSettles)
{
    platform::SelectHercules();
    auto start = Clock::now();
    platform::GraphMode();
    EXPECT_GE(milliseconds_since(start), 510);
    ASSERT_TRUE(platform::screen_in_graphics());
    EXPECT_EQ(platform::screen_width(), 720);
    EXPECT_EQ(platform::screen_height(), 348);

    platform::Plot(719, 347, 2);
    EXPECT_TRUE(platform::screen_pixel(719, 347));
    platform::Plot(719, 347, 0);
    EXPECT_FALSE(platform::screen_pixel(719, 347));
    platform::Plot(5, 6, 1);
    EXPECT_TRUE(platform::screen_pixel(5, 6));

    // Past the edge nothing wraps into the next row or column.
    platform::Plot(720, 0, 1);
    platform::Plot(0, 348, 1);
    platform::Plot(65535, 65535, 1);
    EXPECT_FALSE(platform::screen_pixel(0, 1));
    EXPECT_FALSE(platform::screen_pixel(0, 0));

    start = Clock::now();
    platform::TextMode();
    EXPECT_GE(milliseconds_since(start), 500);
    EXPECT_FALSE(platform::screen_in_graphics());
}

}  // namespace
