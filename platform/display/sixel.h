#pragma once

// The screen at full resolution for terminals that show sixel graphics.
// libsixel stays in sixel.cpp.

#include "platform/display/picture.h"

#include <string>

namespace platform {

// The picture as one sixel image (DCS ... ST, 7-bit controls), lit pixels
// white on black. Returns an empty string when the picture is empty or
// libsixel fails.
std::string sixel_image(PixelView picture);

}  // namespace platform
