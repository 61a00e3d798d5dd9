#pragma once

// The printer stream: 24-pin graphics at 360 dots per inch across, one
// half-band at a time, and the paper feeds between them.

#include "plot_printer/state.h"

#include <cstddef>
#include <cstdint>

namespace striko {

// Opens the output file out_device (not standard output, not a port) for the
// stream; the earlier file keeps its name and contents until close_output.
// Returns the DOS error; 0 when opened.
uint16_t open_output_file(Device& device);

// The stream is complete: the file takes its name. False when that failed;
// the earlier file is then as it was.
[[nodiscard]] bool close_output_file(Device& device);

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
