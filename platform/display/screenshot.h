#pragma once

// Pictures of the screen saved for the user (DOS_SCREENSHOT): a 1-bit PNG of
// the screen's size, lit pixels white.

#include "platform/display/picture.h"

#include <string>
#include <string_view>

namespace platform {

// The file of picture `number` (from 1): every "%d" of `pattern` replaced by
// the number; a pattern without one names the same file every time.
std::string screenshot_path(std::string_view pattern, int number);

// Saves `picture` at `path` through the PNG writer, atomically. Returns an
// empty string when it was saved, else the warning for standard error, one
// German line naming the file and the reason.
std::string save_screenshot(std::string const& path, PixelView picture);

}  // namespace platform
