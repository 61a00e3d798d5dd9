#pragma once

// The benchmark's menu: choose one of six timed kernels, see how long it took.

#include <cstdint>
#include <span>

#include "platform/console/console.h"

namespace benchmark {

inline constexpr int kQuitStatus = 0;
// Standard output could not be written (a full disk, a closed pipe): the
// program ends at the first failed write.
inline constexpr int kOutputErrorStatus = 1;
// Failures of the file and mathematics services and user breaks end with 1
// (kFileErrorStatus, kMathErrorStatus, kUserBreakStatus beside them).

// Clock readings in hundredths of a second since midnight, taken by the
// running kernel at its start and at its end; both 0 while the menu waits.
extern uint32_t StartTime;
extern uint32_t EndTime;

// The whole program: menu, kernels and reports until Q (or the end of input),
// a service failure or a user break. Returns the exit status. `args` are the
// arguments after the program's name: --help or --version alone answers
// instead of the menu, any other argument is refused with
// platform::kStatusUsage. Ctrl-Break is taken from the start of the menu.
int run(std::span<char const* const> args, platform::Console& console);

// The report of the interval from StartTime to EndTime; nothing when they are
// equal.
void WriteTimeReport();

}  // namespace benchmark
