#pragma once

// Whole writes to a host descriptor, for the platform's own files; no program
// calls this.

#include <string_view>

namespace platform {

// Writes every byte, going on after a signal interrupted the write. Returns
// false when the descriptor refused a byte or took none. Async-signal-safe.
bool write_all(int fd, std::string_view bytes);

}  // namespace platform
