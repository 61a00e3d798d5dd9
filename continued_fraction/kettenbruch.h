#pragma once

// The dialogue of kettenbruch: a number and a precision in, the fraction and
// its terms out.

#include <span>

#include "platform/console/console.h"

namespace kettenbruch {

inline constexpr int kExitSuccess = 0;
// A run-time error ends the program with its number (run_time.h) as status.

// Runs one dialogue on the console and returns the exit status. `args` are
// the arguments after the program's name: the only ones understood are
// --help and --version, each alone, which answer instead of the dialogue;
// any other is refused with platform::kStatusUsage.
int run(std::span<char const* const> args, platform::Console& console);

}  // namespace kettenbruch
