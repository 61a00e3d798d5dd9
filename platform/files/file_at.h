#pragma once

// Reading an open file at a given place without moving its position, so
// that several threads may read one file at once.

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace platform {

// Reads up to `size` bytes at `offset`, going on after a signal interrupted
// the read; fewer only at the end of the file. Returns the bytes read, or -1
// when the read failed.
long long read_at(std::FILE* file, uint64_t offset, void* buffer, size_t size);

}  // namespace platform
