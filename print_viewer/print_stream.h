#pragma once

// The byte stream of a 24-pin printer, played on sheets of paper: the pages
// the printer would print, at 360 × 360 dots per inch.
//
// The stream is decoded as it arrives, in pieces of any size, and each row of
// a page is handed on as soon as the paper has moved past it. The paper only
// moves forward, so the decoder holds just the rows under the print head:
// its memory does not grow with the stream or the page.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace print_viewer {

// The largest page the viewer builds: 8192 dots (22.7 inches) across, 65536
// rows (182 inches) down. Wider than any carriage, longer than any drawing the
// plot printer can make; beyond them a stream is taken as damaged.
inline constexpr std::int64_t kMaxPageWidth = 8192;
inline constexpr std::int64_t kMaxPageHeight = 65536;

// Receives the pages of a stream from PrintStreamDecoder.
class PageSink {
public:
    virtual ~PageSink() = default;
    // The next row of the current page, from row 0 down, each once: 8 dots a
    // byte, the leftmost dot in bit 0x80; dots past the end of `dots` are
    // blank. `dots` is valid only during the call.
    virtual void row(std::span<std::uint8_t const> dots) = 0;
    // The current page is complete after `height` rows (all delivered);
    // `width` is the furthest column the print head went over in graphics.
    virtual void end_page(std::uint32_t width, std::uint32_t height) = 0;
};

enum class StreamProblem {
    UnknownSequence,  // a byte, or an ESC or FS command, the printer does not know
    Truncated,  // the stream ends inside a command
    TooWide,  // graphics reach past kMaxPageWidth
    TooLong,  // the paper is fed, or graphics printed, past kMaxPageHeight
};

struct StreamError {
    StreamProblem problem;
    std::size_t offset;  // of the command's first byte
    std::string bytes;  // the command's bytes as found (the FS Z header without its data)
    // Truncated FS Z graphics: data bytes the header announces and bytes left.
    std::size_t data_expected = 0;
    std::size_t data_available = 0;
};

// Plays the stream: FS Z nL nH and 3 bytes a column (24 pins, top pin in bit
// 0x80 of the first byte, pins 1/180 inch apart), FS 3 n (line spacing
// n/360 inch), CR, LF (paper forward by the line spacing, head to the left),
// ESC 2 (spacing 1/6 inch), ESC @ (reset: spacing 1/6 inch, head to the left),
// FF (end of the page). Stops at the first command it does not understand.
//
// Pages: the first page is always there, even for an empty stream. After a
// form feed the next page begins only when graphics are printed on it, so the
// reset or the feeds that follow a last form feed make no empty page.
// Width: the furthest column the head went over in graphics (blank columns
// sent count, columns not sent do not). Height: the paper fed before the form
// feed or the end of the stream, or the lowest dot when that lies further down.
class PrintStreamDecoder {
public:
    explicit PrintStreamDecoder(PageSink& sink);
    PrintStreamDecoder(PrintStreamDecoder const&) = delete;
    PrintStreamDecoder& operator=(PrintStreamDecoder const&) = delete;

    // Plays the next bytes of the stream. Returns false once the stream has
    // gone wrong (error() says how); later calls do nothing.
    bool feed(std::span<std::uint8_t const> bytes);
    // The stream has ended: completes its last page. Returns false when the
    // stream went wrong or ends inside a command.
    bool finish();

    std::optional<StreamError> const& error() const { return m_error; }
    // Pages completed so far.
    std::uint32_t pages() const { return m_pages; }

private:
    static constexpr int kPins = 24;
    static constexpr std::int64_t kPinPitch = 2;  // rows of 1/360 inch between two pins
    static constexpr std::int64_t kHeadHeight = (kPins - 1) * kPinPitch + 1;  // rows from top pin to bottom pin
    static constexpr std::int64_t kSixthInch = 60;  // rows
    static constexpr std::size_t kRowBytes = kMaxPageWidth / 8;

    // One row under the head: its dots and how many bytes of them are in use.
    struct HeadRow {
        std::array<std::uint8_t, kRowBytes> dots {};
        std::size_t used = 0;
    };

    void play(std::uint8_t byte);
    bool interpret_command();
    void begin_graphics();
    void print_column(std::uint8_t const* column);
    void feed_line();
    void form_feed();
    void deliver_rows_above(std::int64_t row);
    void aim_pins();
    void end_page();
    void fail(StreamProblem problem);
    HeadRow& head_row(std::int64_t row) { return m_head[static_cast<std::size_t>(row % kHeadHeight)]; }

    PageSink& m_sink;
    std::optional<StreamError> m_error;
    std::uint32_t m_pages = 0;
    std::uint64_t m_offset = 0;  // of the next byte to come

    // The command being read: its first byte's offset and the bytes so far.
    std::uint64_t m_command_offset = 0;
    std::array<std::uint8_t, 4> m_command {};
    std::size_t m_command_length = 0;
    // FS Z data still to come, and the part of a column read so far.
    std::size_t m_graphics_expected = 0;
    std::size_t m_graphics_left = 0;
    std::array<std::uint8_t, 3> m_column {};
    std::size_t m_column_length = 0;

    // Head and paper.
    std::int64_t m_column_position = 0;  // in dots from the left edge
    std::int64_t m_row = 0;  // the top pin's row on the sheet
    std::int64_t m_spacing = kSixthInch;  // rows a line feed moves the paper
    bool m_page_started = true;  // the first page is there from the start
    std::int64_t m_width = 0;
    std::int64_t m_lowest_dot = -1;
    std::int64_t m_delivered = 0;  // rows of the page handed to the sink
    std::array<HeadRow, kHeadHeight> m_head {};
    std::array<HeadRow*, kPins> m_pin_rows {};  // the row under each pin
};

// A whole page in memory, as decode_print_stream returns it.
struct Page {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    // rows[y] holds row y, 8 dots a byte, the leftmost dot in bit 0x80. A row
    // may be shorter than the width: what is missing is blank paper.
    std::vector<std::vector<std::uint8_t>> rows;

    bool dot(std::uint32_t x, std::uint32_t y) const;
};

struct DecodedStream {
    Page page;  // the first page
    std::uint32_t pages = 0;
    std::optional<StreamError> error;  // set: the page is not to be shown
};

// Decodes a whole stream held in memory, keeping its first page.
DecodedStream decode_print_stream(std::string_view stream);

}  // namespace print_viewer
