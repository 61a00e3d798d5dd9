#pragma once

// The printer stream: 24-pin graphics at 360 dots per inch across, one
// half-band at a time, and the paper feeds between them.

#include "plot_printer/state.h"

#include <cstddef>
#include <cstdint>

namespace striko {

// Sends len bytes: to the printer port byte by byte, or to the file in one
// write. Returns false when the file write failed (a port's failures show at
// its flush).
[[nodiscard]] bool dev_out(Device& device, uint8_t const* data, size_t len);

// Sends the bands of the pass, prline[0 .. lastline - firstline]. False when
// a write failed.
[[nodiscard]] bool printall(Drawing const& drawing, Pass const& pass, Device& device);

// ESC 2 (line spacing back to 1/6 inch), or with new_page form feed and
// ESC @ (printer reset). False when the write failed.
[[nodiscard]] bool send_closing(Device& device, bool new_page);

}  // namespace striko
