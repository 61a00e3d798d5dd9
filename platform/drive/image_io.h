#pragma once

// Whole reads and writes at an offset of an image or journal file, for the
// drive layer's files. Each returns false with errno set when the host fails
// or the file ends first.

#include <cstddef>
#include <cstdint>

namespace platform::fat {

bool read_at(int fd, uint8_t* out, size_t size, uint64_t offset);
// Counts as one write for the test kill switch.
bool write_at(int fd, uint8_t const* in, size_t size, uint64_t offset);

// The DOS error for a failed host write: disk full (39) when the host's disk
// or quota is full, write fault (29) for anything else.
uint16_t write_error(int host_error);

}  // namespace platform::fat
