#pragma once

// How bootsetup stops early. Whatever detects the end throws one of these;
// run() reports it and turns it into the exit status.

#include <cstdint>
#include <string>

#include "platform/process/run_time_error.h"

namespace bootsetup {

// A failed file operation of the installer itself: "Runtime error NNN: cause
// (path)" with the number as exit status.
using platform::RunTimeError;

inline constexpr int kReadTooShort = 100;  // a read delivered less than asked
inline constexpr int kDiskFull = 101;  // a write stored fewer bytes than asked
inline constexpr int kCriticalErrorBase = 150;  // + device error number (150 write-protected)

// The run-time error number of a failed DOS call: the DOS error itself, or for
// the critical device errors (DOS errors 19 to 31, device errors 0 to 12)
// 150 plus the device error number.
int run_time_code(uint16_t dos_error);

// The run-time error `code` about the file at `path`, its cause in words.
RunTimeError run_time_error(int code, std::string const& path);

// Throws the run-time error of a failed DOS call about `path`; does nothing
// for 0.
void check(uint16_t dos_error, std::string const& path);

// Ctrl-Break, or the end of the input at a wait: the run ends at once with
// this status.
struct Stop {
    int status;
};

}  // namespace bootsetup
