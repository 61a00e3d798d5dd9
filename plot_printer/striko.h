#pragma once

#include <span>

namespace platform {
class Console;
}

namespace striko {

// Exit statuses.
inline constexpr int kStatusDone = 0;
inline constexpr int kStatusError = 1;  // also after the help text of a run without arguments
inline constexpr int kStatusAborted = 3;  // answered J at a J/N prompt

// Prints the plot file named on the command line. `args` are the arguments
// after the program name; --help or --version alone answers instead.
int run(std::span<char const* const> args, platform::Console& console);

}  // namespace striko
