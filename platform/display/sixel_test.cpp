#include "platform/display/sixel.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sixel.h>
#include <vector>

namespace platform {
namespace {

struct Decoded {
    int width = 0;
    int height = 0;
    std::vector<bool> lit;  // a pixel whose palette colour is bright
};

// Decodes with libsixel's own decoder: the bytes a terminal would read.
Decoded decode(std::string const& image)
{
    Decoded decoded;
    unsigned char* pixels = nullptr;
    unsigned char* palette = nullptr;
    int colours = 0;
    std::vector<unsigned char> bytes(image.begin(), image.end());
    SIXELSTATUS status = sixel_decode_raw(bytes.data(), static_cast<int>(bytes.size()), &pixels, &decoded.width,
        &decoded.height, &palette, &colours, nullptr);
    if (SIXEL_FAILED(status))
        return {};
    for (int i = 0; i < decoded.width * decoded.height; ++i) {
        int index = pixels[i];
        decoded.lit.push_back(index < colours && palette[3 * index] > 128);
    }
    std::free(pixels);
    std::free(palette);
    return decoded;
}

TEST(Sixel, DecodesBackToTheFramebuffer)
{
    // Sizes that are and are not a multiple of the six rows of a sixel band.
    for (auto [width, height] : {std::pair {640, 480}, {720, 348}, {13, 7}}) {
        SCOPED_TRACE(std::to_string(width) + " x " + std::to_string(height));
        std::vector<uint8_t> pixels(static_cast<size_t>(width * height));
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                pixels[static_cast<size_t>(y * width + x)] = (x * 7 + y * 3) % 5 == 0 || x == y ? 1 : 0;
        std::string image = sixel_image(pixels, width, height);
        ASSERT_FALSE(image.empty());
        EXPECT_EQ(image.substr(0, 2), "\x1BP");
        EXPECT_EQ(image.substr(image.size() - 2), "\x1B\\");
        Decoded decoded = decode(image);
        ASSERT_EQ(decoded.width, width);
        ASSERT_EQ(decoded.height, height);
        int wrong = 0;
        for (size_t i = 0; i < pixels.size(); ++i)
            wrong += decoded.lit[i] != (pixels[i] != 0) ? 1 : 0;
        EXPECT_EQ(wrong, 0);
    }
    EXPECT_EQ(sixel_image({}, 0, 0), "");
}

// The image is scaled to what the window holds: a pixel is lit when one of
// those it stands for is, text pixels left out when the text is shown as
// characters.
TEST(Sixel, ScalesEachAxisOnItsOwn)
{
    struct Case {
        char const* name;
        int width, height;  // of the image
        uint8_t shown;
        std::vector<uint8_t> expected;
    };
    // 4 x 2 pixels: a line pixel at (0, 0), a text pixel at (3, 1).
    std::vector<uint8_t> const pixels = {kDrawnPixel, 0, 0, 0, 0, 0, 0, kTextPixel};
    PixelView const picture {4, 2, pixels.data()};
    Case const cases[] = {
        {"halved", 2, 1, kAnyPixel, {1, 1}},
        {"halved, without text", 2, 1, kDrawnPixel, {1, 0}},
        {"doubled down", 4, 4, kAnyPixel, {1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 1}},
        {"one pixel", 1, 1, kTextPixel, {1}},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(scale_picture(picture, c.width, c.height, c.shown), c.expected);
    }
}

}  // namespace
}  // namespace platform
