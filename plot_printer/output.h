#pragma once

// The printer stream: 24-pin graphics at 360 dots per inch across, one
// half-band at a time, and the paper feeds between them.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string_view>

namespace striko {

inline constexpr std::string_view kWriteError = "%cSpeichermedium voll oder Schreibfehler !\n";

extern int printer;  // 1: the BIOS printer service on `port`; 0: the file phandle
extern int port;

// Sends len bytes: to the printer port byte by byte, or to the file in one
// write. A failed file write ends the run with status 1 and kWriteError.
void dev_out(std::FILE* fd, uint8_t const* data, size_t len);

// Sends the bands of the pass, prline[0 .. lastline - firstline].
void printall(std::FILE* fd);

// ESC 2 (line spacing back to 1/6 inch), or with new_page form feed and
// ESC @ (printer reset).
void send_closing(std::FILE* fd, bool new_page);

}  // namespace striko
