#pragma once

// The run-time errors that end kettenbruch (platform::RunTimeError): run()
// reports "Runtime error <code>: <reason>" and exits with the code.

#include "platform/process/run_time_error.h"

namespace kettenbruch {

inline constexpr int kWriteFailed = 101;  // standard output could not be written
inline constexpr int kBadNumber = 106;  // the input is not a number of the asked kind
inline constexpr int kDivisionByZero = 200;
inline constexpr int kOutOfRange = 201;  // a value does not fit where it must go
inline constexpr int kOverflow = 205;  // a real result beyond the number type's range
inline constexpr int kInvalidOperation = 207;  // the logarithm of a value not above 0

using platform::RunTimeError;

}  // namespace kettenbruch
