#pragma once

// The screen at full resolution for terminals that show sixel graphics.
// libsixel stays in sixel.cpp.

#include "platform/display/picture.h"

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// The picture scaled to `width` x `height` pixels (each axis on its own; a
// pixel of the image is lit when one of the pixels it stands for is), only
// pixels with a bit of `shown_pixels` counted: one byte a pixel, 0 or 1.
std::vector<uint8_t> scale_picture(PixelView picture, int width, int height, uint8_t shown_pixels);

// An image of `width` x `height` bytes (0 dark, else lit) as one sixel image
// (DCS ... ST, 7-bit controls), lit pixels white on black. Returns an empty
// string when the image is empty or libsixel fails.
std::string sixel_image(std::vector<uint8_t> const& image, int width, int height);

}  // namespace platform
