#include "platform/display/sixel.h"

#include <sixel.h>

#include <vector>

namespace platform {

namespace {

int append_to_string(char* data, int size, void* priv)
{
    static_cast<std::string*>(priv)->append(data, static_cast<size_t>(size));
    return 0;
}

}  // namespace

std::string sixel_image(PixelView picture)
{
    std::string image;
    if (picture.width <= 0 || picture.height <= 0 || picture.pixels == nullptr)
        return image;
    sixel_output_t* output = nullptr;
    if (SIXEL_FAILED(sixel_output_new(&output, append_to_string, &image, nullptr)))
        return {};
    sixel_dither_t* dither = nullptr;
    if (SIXEL_FAILED(sixel_dither_new(&dither, 2, nullptr))) {
        sixel_output_unref(output);
        return {};
    }
    // The framebuffer's bytes are already palette indices: 0 dark, 1 lit.
    unsigned char palette[] = {0, 0, 0, 255, 255, 255};
    sixel_dither_set_palette(dither, palette);
    sixel_dither_set_pixelformat(dither, SIXEL_PIXELFORMAT_PAL8);
    // libsixel takes the pixels as writable; hand it a copy of its own.
    std::vector<unsigned char> pixels(
        picture.pixels, picture.pixels + static_cast<size_t>(picture.width) * static_cast<size_t>(picture.height));
    for (unsigned char& p : pixels)
        p = p != 0 ? 1 : 0;
    bool ok = SIXEL_SUCCEEDED(sixel_encode(pixels.data(), picture.width, picture.height, 1, dither, output));
    sixel_dither_unref(dither);
    sixel_output_unref(output);
    return ok ? image : std::string();
}

}  // namespace platform
