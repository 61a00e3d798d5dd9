#pragma once

// Whole writes to a host descriptor, for the platform's own files; no program
// calls this.

#include <cstddef>
#include <string_view>

namespace platform {

// Writes every byte, going on after a signal interrupted the write. Returns
// false when the descriptor refused a byte or took none, its cause noted
// (failure.h). Async-signal-safe.
bool write_all(int fd, std::string_view bytes);

// One write(2) of at most `size` bytes to a descriptor that may keep the
// program waiting (a pipe whose reader is slow, a printer device): while it
// does, the process service's "before waiting" work runs whenever the
// picture asks for it (the terminal was resized, the program resumed), so
// the screen stays up to date. With nothing shown, a plain write. Returns
// what write(2) returns; an interrupted wait is not an error.
long write_waiting(int fd, void const* data, size_t size);

}  // namespace platform
