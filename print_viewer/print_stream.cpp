#include "print_viewer/print_stream.h"

#include <algorithm>

namespace print_viewer {

namespace {

constexpr unsigned char kLineFeed = 0x0A;
constexpr unsigned char kFormFeed = 0x0C;
constexpr unsigned char kCarriageReturn = 0x0D;
constexpr unsigned char kEscape = 0x1B;
constexpr unsigned char kFileSeparator = 0x1C;  // FS, the lead byte of the 24-pin commands
constexpr unsigned char kGraphics = 'Z';  // FS Z nL nH: 360-dpi graphics, nL + 256·nH columns
constexpr unsigned char kLineSpacing = '3';  // FS 3 n: line spacing n/360 inch
constexpr unsigned char kSixthInchSpacing = '2';  // ESC 2: line spacing 1/6 inch
constexpr unsigned char kReset = '@';  // ESC @: the printer's power-on state

constexpr int kPins = 24;
constexpr int kBytesPerColumn = 3;
constexpr std::int64_t kPinPitch = 2;  // rows of 1/360 inch between two pins
constexpr std::int64_t kHeadHeight = (kPins - 1) * kPinPitch + 1;  // rows from the top pin to the bottom pin
constexpr std::int64_t kSixthInch = 60;  // rows

// The printer: head, paper and the sheet printed so far.
struct Printer {
    std::string_view stream;
    std::size_t pos = 0;  // the next byte to read
    std::int64_t column = 0;  // the head's position, in dots from the left edge
    std::int64_t row = 0;  // the top pin's row on the sheet
    std::int64_t spacing = kSixthInch;  // rows a line feed moves the paper
    bool page_ended = false;
    std::int64_t page_height = 0;  // the paper fed when the form feed came
    std::int64_t width = 0;
    std::int64_t lowest_dot = -1;
    std::vector<std::vector<std::uint8_t>> rows;

    unsigned char byte(std::size_t at) const { return static_cast<unsigned char>(stream[at]); }
    std::size_t left() const { return stream.size() - pos; }
};

StreamError error_at(Printer const& printer, StreamProblem problem, std::size_t start, std::size_t length)
{
    return {problem, start, std::string(printer.stream.substr(start, length))};
}

// nL nH, then 3 bytes a column: the top 8 pins in the first byte, most
// significant bit highest.
std::optional<StreamError> print_graphics(Printer& printer, std::size_t start)
{
    constexpr std::size_t kHeader = 4;  // FS Z nL nH
    if (printer.stream.size() - start < kHeader)
        return error_at(printer, StreamProblem::Truncated, start, kHeader);
    std::size_t const columns = printer.byte(start + 2) + 256u * printer.byte(start + 3);
    std::size_t const data = kBytesPerColumn * columns;
    printer.pos = start + kHeader;
    if (printer.left() < data) {
        StreamError error = error_at(printer, StreamProblem::Truncated, start, kHeader);
        error.data_expected = data;
        error.data_available = printer.left();
        return error;
    }
    if (columns == 0)
        return std::nullopt;
    if (printer.page_ended)
        return error_at(printer, StreamProblem::PrintAfterFormFeed, start, kHeader);
    std::int64_t const right = printer.column + static_cast<std::int64_t>(columns);
    if (right > kMaxPageWidth)
        return error_at(printer, StreamProblem::TooWide, start, kHeader);
    if (printer.row + kHeadHeight > kMaxPageHeight)
        return error_at(printer, StreamProblem::TooLong, start, kHeader);

    std::size_t const row_bytes = static_cast<std::size_t>((right + 7) / 8);
    std::size_t const top = static_cast<std::size_t>(printer.row);
    if (printer.rows.size() < top + kHeadHeight)
        printer.rows.resize(top + kHeadHeight);
    for (int pin = 0; pin < kPins; ++pin) {
        auto& line = printer.rows[top + static_cast<std::size_t>(pin * kPinPitch)];
        if (line.size() < row_bytes)
            line.resize(row_bytes);
    }
    std::uint8_t const* column_bytes = reinterpret_cast<std::uint8_t const*>(printer.stream.data() + printer.pos);
    for (std::size_t c = 0; c < columns; ++c, column_bytes += kBytesPerColumn) {
        std::size_t const x = static_cast<std::size_t>(printer.column) + c;
        std::uint8_t const mask = static_cast<std::uint8_t>(0x80u >> (x % 8));
        for (int pin = 0; pin < kPins; ++pin) {
            if ((column_bytes[pin / 8] & (0x80u >> (pin % 8))) == 0)
                continue;
            std::int64_t const y = printer.row + pin * kPinPitch;
            printer.rows[static_cast<std::size_t>(y)][x / 8] |= mask;
            printer.lowest_dot = std::max(printer.lowest_dot, y);
        }
    }
    printer.pos += data;
    printer.column = right;
    printer.width = std::max(printer.width, right);
    return std::nullopt;
}

std::optional<StreamError> feed_line(Printer& printer, std::size_t start)
{
    if (printer.row + printer.spacing > kMaxPageHeight)
        return error_at(printer, StreamProblem::TooLong, start, 1);
    printer.row += printer.spacing;
    printer.column = 0;
    return std::nullopt;
}

void feed_form(Printer& printer)
{
    if (!printer.page_ended)
        printer.page_height = printer.row;
    printer.page_ended = true;
    printer.row = 0;
    printer.column = 0;
}

std::optional<StreamError> file_separator_command(Printer& printer, std::size_t start)
{
    if (printer.stream.size() - start < 2)
        return error_at(printer, StreamProblem::Truncated, start, 2);
    switch (printer.byte(start + 1)) {
    case kGraphics: return print_graphics(printer, start);
    case kLineSpacing:
        if (printer.stream.size() - start < 3)
            return error_at(printer, StreamProblem::Truncated, start, 3);
        printer.spacing = printer.byte(start + 2);
        printer.pos = start + 3;
        return std::nullopt;
    default: return error_at(printer, StreamProblem::UnknownSequence, start, 2);
    }
}

std::optional<StreamError> escape_command(Printer& printer, std::size_t start)
{
    if (printer.stream.size() - start < 2)
        return error_at(printer, StreamProblem::Truncated, start, 2);
    switch (printer.byte(start + 1)) {
    case kSixthInchSpacing: printer.spacing = kSixthInch; break;
    case kReset:
        printer.spacing = kSixthInch;
        printer.column = 0;
        break;
    default: return error_at(printer, StreamProblem::UnknownSequence, start, 2);
    }
    printer.pos = start + 2;
    return std::nullopt;
}

std::optional<StreamError> next_command(Printer& printer)
{
    std::size_t const start = printer.pos;
    switch (printer.byte(start)) {
    case kCarriageReturn: printer.column = 0; break;
    case kLineFeed:
        if (auto error = feed_line(printer, start))
            return error;
        break;
    case kFormFeed: feed_form(printer); break;
    case kEscape: return escape_command(printer, start);
    case kFileSeparator: return file_separator_command(printer, start);
    default: return error_at(printer, StreamProblem::UnknownSequence, start, 1);
    }
    printer.pos = start + 1;
    return std::nullopt;
}

}  // namespace

bool Page::dot(std::uint32_t x, std::uint32_t y) const
{
    if (y >= rows.size() || x / 8 >= rows[y].size())
        return false;
    return (rows[y][x / 8] & (0x80u >> (x % 8))) != 0;
}

DecodedStream decode_print_stream(std::string_view stream)
{
    Printer printer {stream};
    DecodedStream result;
    while (printer.pos < stream.size()) {
        if (auto error = next_command(printer)) {
            result.error = std::move(error);
            return result;
        }
    }
    std::int64_t const fed = printer.page_ended ? printer.page_height : printer.row;
    result.page.width = static_cast<std::uint32_t>(printer.width);
    result.page.height = static_cast<std::uint32_t>(std::max(fed, printer.lowest_dot + 1));
    printer.rows.resize(std::min(printer.rows.size(), static_cast<std::size_t>(result.page.height)));
    result.page.rows = std::move(printer.rows);
    return result;
}

}  // namespace print_viewer
