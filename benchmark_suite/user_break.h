#pragma once

// The run-time support's break handling: Ctrl-Break (SIGINT) at any moment,
// or Ctrl-C read at a key prompt, ends the program with
// "Run Time Error [<code address>] User Break " on standard error and exit
// status 1.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace benchmark {

inline constexpr int kUserBreakStatus = 1;

// Takes Ctrl-Break for the rest of the run (platform::set_break_handler). The
// handler only writes the message and ends the process; the platform's
// clean-ups put the terminal right.
void InstallBreakHandler();

// Ctrl-C seen by a key read: the message through the bound console, then
// Halt(kUserBreakStatus).
[[noreturn]] void UserBreak(uintptr_t code_address);

// The message for an address, into `buffer`; returns its length. Safe in a
// signal handler.
size_t FormatBreakMessage(uintptr_t code_address, char (&buffer)[64]);

}  // namespace benchmark
