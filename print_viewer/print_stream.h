#pragma once

// The byte stream of a 24-pin printer, played on a sheet of paper in memory:
// the page the printer would print, at 360 × 360 dots per inch.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace print_viewer {

// The largest page the viewer builds: 8192 dots (22.7 inches) across, 65536
// rows (182 inches) down. Wider than any carriage, longer than any drawing the
// plot printer can make; beyond them a stream is taken as damaged.
inline constexpr std::int64_t kMaxPageWidth = 8192;
inline constexpr std::int64_t kMaxPageHeight = 65536;

struct Page {
    // Dots across: the furthest column the print head went over in graphics
    // (blank columns sent count, blank columns not sent do not).
    std::uint32_t width = 0;
    // Rows down: the paper fed before the form feed or the end of the stream,
    // or the lowest dot when that lies further down.
    std::uint32_t height = 0;
    // rows[y] holds row y, 8 dots a byte, the leftmost dot in bit 0x80. A row
    // may be shorter than the width and rows may end above the height: what is
    // missing is blank paper.
    std::vector<std::vector<std::uint8_t>> rows;

    bool dot(std::uint32_t x, std::uint32_t y) const;
};

enum class StreamProblem {
    UnknownSequence,  // a byte, or an ESC or FS command, the printer does not know
    Truncated,  // the stream ends inside a command
    TooWide,  // graphics reach past kMaxPageWidth
    TooLong,  // the paper is fed, or graphics printed, past kMaxPageHeight
    PrintAfterFormFeed,  // graphics on a second page
};

struct StreamError {
    StreamProblem problem;
    std::size_t offset;  // of the command's first byte
    std::string bytes;  // the command's bytes as found (the FS Z header without its data)
    // Truncated FS Z graphics: data bytes the header announces and bytes left.
    std::size_t data_expected = 0;
    std::size_t data_available = 0;
};

struct DecodedStream {
    Page page;
    std::optional<StreamError> error;  // set: the page is not to be shown
};

// Plays the stream: FS Z nL nH and 3 bytes a column (24 pins, top pin in bit
// 0x80 of the first byte, pins 1/180 inch apart), FS 3 n (line spacing
// n/360 inch), CR, LF (paper forward by the line spacing, head to the left),
// ESC 2 (spacing 1/6 inch), ESC @ (reset: spacing 1/6 inch, head to the left),
// FF (end of the page). Stops at the first command it does not understand.
DecodedStream decode_print_stream(std::string_view stream);

}  // namespace print_viewer
