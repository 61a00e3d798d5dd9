#include "platform/display/graphics.h"

#include "platform/display/font8x8.h"
#include "platform/display/line.h"
#include "platform/display/screen.h"
#include "testing/run_program.h"
#include "testing/scoped_env.h"

#include <gtest/gtest.h>

#include <png.h>

#include <climits>
#include <optional>
#include <random>
#include <cstdlib>
#include <string>
#include <vector>

namespace platform {
namespace {

// Detection finds the adapter DOS_ADAPTER names, in its two-colour mode.
TEST(Graphics, DetectsTheAdapterNamed)
{
    struct Case {
        char const* setting;  // null: unset
        int driver, mode, max_x, max_y;
    } const cases[] = {
        {nullptr, kEgaVgaDriver, kVgaMode, 639, 479},
        {"cga", kCgaDriver, kCgaMode, 639, 199},
        {"ega", kEgaVgaDriver, kEgaMode, 639, 349},
        {"vga", kEgaVgaDriver, kVgaMode, 639, 479},
        {"hercules", kHerculesDriver, kHerculesMode, 719, 347},
        {"att", kAttDriver, kAttMode, 639, 399},
    };
    EXPECT_GT(registerfarbgidriver(egavga_driver_image), 0);
    suite_testing::ScopedEnv display("DOS_DISPLAY", "none");
    for (Case const& c : cases) {
        SCOPED_TRACE(c.setting != nullptr ? c.setting : "unset");
        suite_testing::ScopedEnv adapter(
            "DOS_ADAPTER", c.setting != nullptr ? std::optional<std::string>(c.setting) : std::nullopt);
        int driver = kDetect, mode = -1;
        initgraph(&driver, &mode, "c:\\gx\\");
        EXPECT_EQ(graphresult(), kGraphicsOk);
        EXPECT_EQ(driver, c.driver);
        EXPECT_EQ(mode, c.mode);
        EXPECT_EQ(getgraphmode(), mode);
        EXPECT_EQ(getmaxx(), c.max_x);
        EXPECT_EQ(getmaxy(), c.max_y);
        EXPECT_TRUE(screen_in_graphics());
        EXPECT_EQ(screen_width(), c.max_x + 1);
        EXPECT_EQ(screen_height(), c.max_y + 1);
        restorecrtmode();
        EXPECT_FALSE(screen_in_graphics());

        setgraphmode(mode + 1);
        EXPECT_EQ(graphresult(), kGraphicsInvalidMode);
        closegraph();
    }

    suite_testing::ScopedEnv unknown("DOS_ADAPTER", "mda");
    int driver = kDetect, mode = -1;
    initgraph(&driver, &mode, "");
    EXPECT_EQ(driver, kGraphicsNotDetected);
    EXPECT_EQ(graphresult(), kGraphicsNotDetected);
    EXPECT_STREQ(grapherrormsg(kGraphicsNotDetected),
        "DOS_ADAPTER=mda: kein bekannter Grafikadapter (cga, ega, vga, hercules oder att)");
    EXPECT_FALSE(screen_in_graphics());
}

// Pixels that nobody sees or keeps are not drawn: these tests keep them.
struct KeptScreen {
    suite_testing::TempDir dir;
    suite_testing::ScopedEnv display {"DOS_DISPLAY", "none"};
    suite_testing::ScopedEnv screenshot {"DOS_SCREENSHOT", dir.file("screen.png")};
};

int lit_pixels()
{
    int lit = 0;
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x)
            lit += screen_pixel(x, y) ? 1 : 0;
    return lit;
}

TEST(Graphics, PenDrawsLinesWithBothEnds)
{
    KeptScreen kept;
    int driver = kDetect, mode = 0;
    initgraph(&driver, &mode, "");
    moveto(5, 5);
    linerel(3, 0);  // (5,5) .. (8,5)
    lineto(8, 7);  // (8,5) .. (8,7)
    moverel(-8, 0);
    EXPECT_EQ(getx(), 0);
    EXPECT_EQ(gety(), 7);
    lineto(-5, 7);  // off the screen except (0,7)
    EXPECT_EQ(lit_pixels(), 4 + 2 + 1);
    EXPECT_TRUE(screen_pixel(5, 5) && screen_pixel(8, 5) && screen_pixel(8, 7) && screen_pixel(0, 7));

    setgraphmode(mode);  // clears, pen home
    EXPECT_FALSE(screen_pixel(5, 5));
    EXPECT_EQ(getx(), 0);
    EXPECT_EQ(gety(), 0);
    closegraph();
}

// Lines are drawn in batches; whatever reads, changes or saves the page sees
// them drawn, in the order the calls came.
TEST(Graphics, LinesAreOnThePageForEveryoneWhoLooks)
{
    KeptScreen kept;
    screen_enter_graphics(640, 480, DisplaySetting {});
    for (int i = 0; i < 5000; ++i)  // more than a batch: one pixel each
        screen_draw_line(i % 640, i / 640, i % 640, i / 640);
    EXPECT_EQ(lit_pixels(), 5000);
    screen_draw_line(0, 10, 639, 10);
    screen_set_pixel(5, 10, false);
    EXPECT_FALSE(screen_pixel(5, 10));
    EXPECT_TRUE(screen_pixel(6, 10));
    screen_draw_line(0, 20, 639, 20);  // still pending when graphics mode ends
    screen_leave_graphics();

    png_image image {};
    image.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_file(&image, kept.dir.file("screen.png").c_str()));
    image.format = PNG_FORMAT_GRAY;
    std::vector<png_byte> grey(PNG_IMAGE_SIZE(image));
    ASSERT_TRUE(png_image_finish_read(&image, nullptr, grey.data(), 0, nullptr));
    auto saved_lit = [&](int x, int y) { return grey[static_cast<size_t>(y * 640 + x)] != 0; };
    EXPECT_TRUE(saved_lit(519, 7) && !saved_lit(520, 7));  // the last of the 5000
    EXPECT_FALSE(saved_lit(5, 10));
    EXPECT_TRUE(saved_lit(6, 10));
    EXPECT_TRUE(saved_lit(0, 20) && saved_lit(639, 20));
}

// A drawing that lights the screen through, a square darkened in it and
// lines over that: the lines the screen leaves out change nothing.
TEST(Graphics, LinesOnAScreenLitThroughAreAsIfAllWereDrawn)
{
    KeptScreen kept;
    int const width = 120, height = 90;
    std::vector<uint8_t> expected(static_cast<size_t>(width * height), 0);
    screen_enter_graphics(width, height, DisplaySetting {});
    std::mt19937 random(1990);
    std::uniform_int_distribution<int> along_x(-30, width + 30), along_y(-30, height + 30);
    auto draw = [&](int lines) {
        for (int i = 0; i < lines; ++i) {
            int x0 = along_x(random), y0 = along_y(random), x1 = along_x(random), y1 = along_y(random);
            draw_line(expected.data(), width, height, x0, y0, x1, y1);
            screen_draw_line(x0, y0, x1, y1);
        }
    };
    draw(20000);
    for (int y = 30; y < 50; ++y) {
        for (int x = 40; x < 70; ++x) {
            screen_set_pixel(x, y, false);
            expected[static_cast<size_t>(y * width + x)] = 0;
        }
    }
    draw(3000);
    int dark = 0;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            ASSERT_EQ(screen_pixel(x, y), expected[static_cast<size_t>(y * width + x)] != 0) << x << "," << y;
            dark += screen_pixel(x, y) ? 0 : 1;
        }
    }
    EXPECT_LT(dark, width * height / 50);  // lit through but for a few
    screen_leave_graphics();
}

// Text frames scaled far beyond the screen: the pen goes millions of pixels
// out and back, and only what lies on the screen is drawn.
TEST(Graphics, PenFarOffTheScreenNeitherOverflowsNorStepsThere)
{
    KeptScreen kept;
    int driver = kDetect, mode = 0;
    initgraph(&driver, &mode, "");
    moveto(10, 10);
    for (int i = 0; i < 3; ++i) {
        linerel(2'000'000'000, 0);  // along row 10 to the right edge and far beyond
        linerel(0, 2'000'000'000);
        linerel(-2'000'000'000, 0);
        linerel(0, -2'000'000'000);  // back to where it started
    }
    EXPECT_EQ(getx(), 10);
    EXPECT_EQ(gety(), 10);
    EXPECT_EQ(lit_pixels(), (639 - 10 + 1) + (479 - 10));  // row 10 and column 10 from there
    for (int i = 0; i < 2000; ++i)
        moverel(2'000'000'000, 2'000'000'000);
    EXPECT_EQ(getx(), INT_MAX);
    closegraph();
}

TEST(Graphics, TextInTheBuiltInFontWithItsTopAtThePoint)
{
    KeptScreen kept;
    int driver = kDetect, mode = 0;
    initgraph(&driver, &mode, "");
    settextstyle(kDefaultFont, kHorizontal, 1);
    outtextxy(100, 50, "Il");
    // Each cell as the font draws it, the pen unmoved.
    for (int row = 0; row < 8; ++row) {
        for (int column = 0; column < 16; ++column) {
            unsigned char c = column < 8 ? 'I' : 'l';
            bool expected = (font_row(c, row) & (0x80 >> (column % 8))) != 0;
            EXPECT_EQ(screen_pixel(100 + column, 50 + row), expected) << column << "," << row;
        }
    }
    EXPECT_EQ(getx(), 0);
    // Cut off at the right and bottom edges, nothing wraps round.
    setgraphmode(mode);
    outtextxy(636, 476, "\xDB\xDB");
    EXPECT_TRUE(screen_pixel(637, 478));  // the box's left side
    EXPECT_EQ(lit_pixels(), 3 + 1);  // its top row (637 to 639) and one pixel of the side
    closegraph();
}

TEST(Graphics, DriverImageThatFailsItsCheckIsRefused)
{
    for (GraphicsDriverImage const* image :
        {&cga_driver_image, &egavga_driver_image, &herc_driver_image, &att_driver_image})
        EXPECT_GT(registerfarbgidriver(*image), 0);
    GraphicsDriverImage damaged = herc_driver_image;
    damaged.bytes[5] ^= 0x10;
    EXPECT_EQ(registerfarbgidriver(damaged), kGraphicsInvalidDriver);
    EXPECT_EQ(graphresult(), kGraphicsInvalidDriver);
    GraphicsDriverImage unknown = herc_driver_image;
    unknown.bytes[12] = 9;
    unknown.bytes[31] = static_cast<uint8_t>(unknown.bytes[31] - 6);  // check byte still right
    EXPECT_EQ(registerfarbgidriver(unknown), kGraphicsInvalidDriver);
}

TEST(Graphics, DriverThatIsNotBuiltInFails)
{
    suite_testing::TempDir dir;
    suite_testing::write_file(dir.file("SUPERVGA.DRV"), "x");
    struct Case {
        char const* display;
        std::string path;
        int result;
        std::string message;
    };
    Case const cases[] = {
        {"SUPERVGA.DRV", dir.path(), kGraphicsInvalidDriver,
            "Grafiktreiber kann nicht geladen werden (" + dir.path() + "/SUPERVGA.DRV)"},
        {"PLASMA", dir.path() + "\\", kGraphicsDriverNotFound,
            "Grafiktreiber nicht gefunden (" + dir.path() + "/PLASMA)"},
    };
    suite_testing::ScopedEnv display("DOS_DISPLAY", std::nullopt);
    for (Case const& c : cases) {
        SCOPED_TRACE(c.display);
        display.set(c.display);
        int driver = kDetect, mode = 0;
        initgraph(&driver, &mode, c.path.c_str());
        int result = graphresult();
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(graphresult(), kGraphicsOk);
        EXPECT_EQ(grapherrormsg(result), c.message);
    }
}

}  // namespace
}  // namespace platform
