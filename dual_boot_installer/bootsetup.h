#pragma once

// bootsetup: turns drive C: holding OS/2 into one that starts DOS or OS/2,
// installing DOS from the diskette in A: and the boot loader WIPPE.COM.

#include <span>

#include "platform/console/console.h"

namespace bootsetup {

inline constexpr int kExitSuccess = 0;
// A failed file operation ends the program with its run-time error number
// (run_time.h) as status; Ctrl-Break and the end of the input at a wait with
// kExitBreak (dialogue.h).
inline constexpr int kExitLoaderRefused = 1;  // WIPPE.COM too long or too short for its slots

// Runs the installation on the drives of the platform and returns the exit
// status. `args` are the arguments after the program's name: --help or
// --version alone answers instead, and touches no drive; any other argument
// is refused with platform::kStatusUsage. The drives are closed (written out
// and unlocked) before it returns.
int run(std::span<char const* const> args, platform::Console& console);

}  // namespace bootsetup
