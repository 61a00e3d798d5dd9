#pragma once

// ReplaceName: a fixed-length name replaced wherever it occurs in a buffer.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "dual_boot_installer/dialogue.h"

namespace bootsetup {

// Names longer than this are cut to it.
inline constexpr size_t kMaxNameLength = 12;

// Looks for `old_name` (case-sensitive) at the start positions 0 to count - 1
// of `buffer`, in ascending order, counting only an occurrence that lies wholly
// inside the buffer. Each hit prints "<old> gegen <new> gewechselt" and is
// overwritten with `new_name`, from its last byte to its first; the next
// position is p + 1, so a replaced stretch is searched again. Both names have
// the same length.
void replace_name(
    Dialogue& dialogue, std::span<uint8_t> buffer, std::string_view old_name, std::string_view new_name, size_t count);

}  // namespace bootsetup
