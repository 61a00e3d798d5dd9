#pragma once

// prn2png: shows a file of 24-pin printer output as the page it would print,
// in a black-and-white PNG at 360 × 360 dots per inch, or as a PDF document
// whose pages are the printed sheets at their true size.

#include <span>

#include "platform/console/console.h"

namespace print_viewer {

inline constexpr int kStatusOk = 0;
inline constexpr int kStatusFailed = 1;  // the stream could not be read, understood or shown, or prints nothing
inline constexpr int kStatusUsage = 2;  // the command line is wrong

// args are the command-line arguments after the program name.
int run(std::span<char const* const> args, platform::Console& console);

}  // namespace print_viewer
