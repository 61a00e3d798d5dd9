/*
 * Prepares a picture for a sixel terminal in two steps: scale_picture resizes the framebuffer to
 * one byte of 0 or 1 per image pixel, and sixel_image has libsixel encode such bytes into a
 * string. Both return an empty result for sizes they cannot use.
 */
#include "platform/display/sixel.h"

#include <sixel.h>

#include <algorithm>
#include <vector>

namespace platform {

namespace {

// The encoder delivers its output in pieces; `priv` is the string given to sixel_output_new.
int append_to_string(char* data, int size, void* priv)
{
    static_cast<std::string*>(priv)->append(data, static_cast<size_t>(size));
    return 0;
}

}  // namespace

std::vector<uint8_t> scale_picture(PixelView picture, int width, int height, uint8_t shown_pixels)
{
    std::vector<uint8_t> image;
    if (picture.width <= 0 || picture.height <= 0 || width <= 0 || height <= 0)
        return image;
    image.resize(static_cast<size_t>(width) * static_cast<size_t>(height));
    // The picture rows behind one image row, ORed column by column, so that a thin lit line
    // survives scaling down.
    std::vector<uint8_t> merged(static_cast<size_t>(picture.width));
    std::vector<PixelBlock> columns;
    for (int x = 0; x < width; ++x)
        columns.push_back(block_of(x, width, picture.width));
    PixelBlock previous {0, 0};
    for (int y = 0; y < height; ++y) {
        PixelBlock rows = block_of(y, height, picture.height);
        uint8_t* target = image.data() + static_cast<size_t>(y) * static_cast<size_t>(width);
        // Row 0 has no row above to copy, hence the test of y.
        if (y > 0 && rows.first == previous.first && rows.end == previous.end) {
            // Scaled up: the row stands for the same pixels as the one above.
            std::copy_n(target - width, width, target);
            continue;
        }
        previous = rows;
        std::fill(merged.begin(), merged.end(), uint8_t {0});
        for (int row = rows.first; row < rows.end; ++row) {
            uint8_t const* source = picture.row(row);
            for (int x = 0; x < picture.width; ++x)
                merged[static_cast<size_t>(x)] |= source[x];
        }
        if (width >= picture.width) {
            // Scaled up: a pixel of the image stands for one of the picture.
            for (int x = 0; x < width; ++x)
                target[x] = (merged[static_cast<size_t>(columns[static_cast<size_t>(x)].first)] & shown_pixels) != 0 ? 1 : 0;
            continue;
        }
        // Scaled down, one lit pixel lights the whole block. The mask comes last: bytes 1 and 2
        // merge to 3, which a mask of 1 shows as lit, while 2 alone stays dark.
        for (int x = 0; x < width; ++x) {
            PixelBlock block = columns[static_cast<size_t>(x)];
            uint8_t lit = 0;
            for (int column = block.first; column < block.end; ++column)
                lit |= merged[static_cast<size_t>(column)];
            target[x] = (lit & shown_pixels) != 0 ? 1 : 0;
        }
    }
    return image;
}

std::string sixel_image(std::vector<uint8_t> const& image_pixels, int width, int height)
{
    std::string image;
    // The encoder gets only a pointer and the sizes, so a buffer of another length would be read
    // past its end.
    if (width <= 0 || height <= 0 || image_pixels.size() != static_cast<size_t>(width) * static_cast<size_t>(height))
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
    std::vector<unsigned char> pixels(image_pixels.begin(), image_pixels.end());
    // The palette has two entries, so every nonzero byte becomes index 1.
    for (unsigned char& p : pixels)
        p = p != 0 ? 1 : 0;
    bool ok = SIXEL_SUCCEEDED(sixel_encode(pixels.data(), width, height, 1, dither, output));
    sixel_dither_unref(dither);
    sixel_output_unref(output);
    // A failed encoding may have appended some output already; it is dropped, so the caller gets a
    // whole image or nothing.
    return ok ? image : std::string();
}

}  // namespace platform
