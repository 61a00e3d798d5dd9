#include "platform/display/screenshot.h"

#include "testing/run_program.h"

#include <gtest/gtest.h>

#include <png.h>
#include <string>
#include <vector>

namespace platform {
namespace {

TEST(Screenshot, NumbersThePictures)
{
    EXPECT_EQ(screenshot_path("pass-%d.png", 1), "pass-1.png");
    EXPECT_EQ(screenshot_path("%d/%d.png", 12), "12/12.png");
    EXPECT_EQ(screenshot_path("screen.png", 3), "screen.png");
    EXPECT_EQ(screenshot_path("100%.png", 2), "100%.png");
}

TEST(Screenshot, SavesTheScreenAsOneBitPngOfItsSize)
{
    suite_testing::TempDir dir;
    int const width = 21, height = 5;
    std::vector<uint8_t> pixels(width * height, 0);
    pixels[0] = 1;  // top left
    pixels[width * height - 1] = 1;  // bottom right
    pixels[2 * width + 10] = kTextPixel;  // text is saved as it was drawn
    std::string path = dir.file("shot.png");
    EXPECT_EQ(save_screenshot(path, {width, height, pixels.data()}), "");

    png_image image {};
    image.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_file(&image, path.c_str()));
    EXPECT_EQ(image.width, static_cast<png_uint_32>(width));
    EXPECT_EQ(image.height, static_cast<png_uint_32>(height));
    image.format = PNG_FORMAT_GRAY;
    std::vector<png_byte> grey(PNG_IMAGE_SIZE(image));
    ASSERT_TRUE(png_image_finish_read(&image, nullptr, grey.data(), 0, nullptr));
    for (size_t i = 0; i < pixels.size(); ++i)
        EXPECT_EQ(grey[i], pixels[i] != 0 ? 255 : 0) << i;
    // 1 bit a pixel: the file says so in its header (byte 24 of IHDR's data).
    std::string const file = suite_testing::read_file(path);
    EXPECT_EQ(file[24], 1);
    // pHYs after IHDR: 9 bytes, x and y pixels per unit big-endian, unit 0
    // (unknown): a pixel of 21 x 5 on a 4:3 monitor, 63:20.
    EXPECT_EQ(file.substr(33, 8), std::string("\0\0\0\x09pHYs", 8));
    EXPECT_EQ(file.substr(41, 9), std::string("\0\0\0\x3F\0\0\0\x14\0", 9));
}

// The pixels of each adapter's mode as a 4:3 monitor shows them.
TEST(Screenshot, PixelShapeOnAFourToThreeMonitor)
{
    struct Case {
        int width, height;
        uint32_t x, y;
    } const cases[] = {
        {640, 480, 1, 1},
        {640, 200, 12, 5},
        {640, 350, 48, 35},
        {720, 348, 45, 29},
        {640, 400, 6, 5},
        {0, 480, 0, 0},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        PixelAspect aspect = monitor_aspect(c.width, c.height);
        EXPECT_EQ(aspect.x, c.x);
        EXPECT_EQ(aspect.y, c.y);
    }
}

TEST(Screenshot, APictureThatCannotBeSavedGivesOneWarning)
{
    suite_testing::TempDir dir;
    uint8_t pixel = 1;
    struct Case {
        std::string path;
        std::string warning;
    } const cases[] = {
        {dir.file("missing/shot.png"),
            "Warnung: Bildschirmfoto \"" + dir.file("missing/shot.png")
                + "\" nicht gespeichert: Pfad nicht gefunden\n"},
        {dir.path(),
            "Warnung: Bildschirmfoto \"" + dir.path() + "\" nicht gespeichert: ist ein Verzeichnis\n"},
    };
    for (Case const& c : cases)
        EXPECT_EQ(save_screenshot(c.path, {1, 1, &pixel}), c.warning);
}

}  // namespace
}  // namespace platform
