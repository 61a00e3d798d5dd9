#pragma once

// Pictures of the screen saved for the user (DOS_SCREENSHOT): a 1-bit PNG of
// the screen's size, lit pixels white, with the shape of its pixels on a 4:3
// monitor.

#include "platform/display/picture.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

// The file of picture `number` (from 1): every "%d" of `pattern` replaced by
// the number; a pattern without one names the same file every time.
std::string screenshot_path(std::string_view pattern, int number);

// The shape of a pixel of a `width` x `height` mode on a 4:3 monitor, as
// the pHYs chunk of a PNG file holds it: x pixels across are as long as y
// pixels down (smallest terms; 1:1 for 640 x 480).
struct PixelAspect {
    uint32_t x;
    uint32_t y;
};
PixelAspect monitor_aspect(int width, int height);

// Saves `picture` at `path` through the PNG writer, atomically. Returns an
// empty string when it was saved, else the warning for standard error, one
// German line naming the file and the reason.
std::string save_screenshot(std::string const& path, PixelView picture);

}  // namespace platform
