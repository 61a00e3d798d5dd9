#pragma once

// The program's free memory, as DOS gave it: blocks are taken from a limited
// pool. DOS_MEMORY=<bytes>[K|M] sets the size of the pool, so that behaviour
// that depends on memory (the plot printer's band passes) can be used and
// tested on a large machine; unset, the pool is as large as the machine.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace platform {

// Reads a DOS_MEMORY value: decimal digits, then an optional K (1024) or M
// (1048576), either case. Returns nullopt for anything else (no digits, other
// characters, a value beyond 2^63).
std::optional<uint64_t> parse_memory_size(std::string_view text);

// The pool's size in bytes from DOS_MEMORY, read at every call; nullopt when
// the variable is unset or not a valid size (no cap).
std::optional<uint64_t> memory_cap();

// Takes a block of `bytes` bytes (uninitialised) from the pool. Returns
// nullptr when the blocks in use and this one together would exceed the cap,
// or when the machine has no memory left; a request of 0 bytes gets a valid
// block that counts 0.
void* dos_allocate(size_t bytes);

// Gives back a block from dos_allocate; nullptr is ignored.
void dos_free(void* block);

// Bytes in blocks currently taken through dos_allocate.
uint64_t memory_in_use();

}  // namespace platform
