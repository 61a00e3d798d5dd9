#include "platform/display/screenshot.h"

#include "testing/run_program.h"

#include <gtest/gtest.h>

#include <png.h>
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
    pixels[2 * width + 10] = 1;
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
    EXPECT_EQ(suite_testing::read_file(path)[24], 1);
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
                + "\" nicht gespeichert: Verzeichnis nicht vorhanden\n"},
        {dir.path(),
            "Warnung: Bildschirmfoto \"" + dir.path() + "\" nicht gespeichert: der Name ist ein Verzeichnis\n"},
    };
    for (Case const& c : cases)
        EXPECT_EQ(save_screenshot(c.path, {1, 1, &pixel}), c.warning);
}

}  // namespace
}  // namespace platform
