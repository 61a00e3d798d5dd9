#include "print_viewer/print_stream.h"

#include <algorithm>
#include <bit>

namespace print_viewer {

namespace {

constexpr std::uint8_t kLineFeed = 0x0A;
constexpr std::uint8_t kFormFeed = 0x0C;
constexpr std::uint8_t kCarriageReturn = 0x0D;
constexpr std::uint8_t kEscape = 0x1B;
constexpr std::uint8_t kFileSeparator = 0x1C;  // FS, the lead byte of the 24-pin commands
constexpr std::uint8_t kGraphics = 'Z';  // FS Z nL nH: 360-dpi graphics, nL + 256·nH columns
constexpr std::uint8_t kLineSpacing = '3';  // FS 3 n: line spacing n/360 inch
constexpr std::uint8_t kSixthInchSpacing = '2';  // ESC 2: line spacing 1/6 inch
constexpr std::uint8_t kReset = '@';  // ESC @: the printer's power-on state

constexpr std::size_t kBytesPerColumn = 3;
constexpr std::size_t kGraphicsHeader = 4;  // FS Z nL nH

}  // namespace

PrintStreamDecoder::PrintStreamDecoder(PageSink& sink)
    : m_sink(sink)
{
    aim_pins();
}

bool PrintStreamDecoder::feed(std::span<std::uint8_t const> bytes)
{
    std::size_t i = 0;
    while (i < bytes.size() && !m_error) {
        if (m_graphics_left == 0) {
            play(bytes[i++]);
            continue;
        }
        if (m_column_length == 0) {
            // Whole columns straight from the input, the common case.
            std::size_t const whole = std::min(m_graphics_left, bytes.size() - i) / kBytesPerColumn;
            for (std::size_t c = 0; c < whole; ++c)
                print_column(bytes.data() + i + c * kBytesPerColumn);
            i += whole * kBytesPerColumn;
            m_offset += whole * kBytesPerColumn;
            m_graphics_left -= whole * kBytesPerColumn;
            if (m_graphics_left == 0 || i == bytes.size())
                continue;
        }
        // A column split between two pieces of the stream.
        m_column[m_column_length++] = bytes[i++];
        ++m_offset;
        --m_graphics_left;
        if (m_column_length == kBytesPerColumn) {
            print_column(m_column.data());
            m_column_length = 0;
        }
    }
    return !m_error;
}

bool PrintStreamDecoder::finish()
{
    if (m_error)
        return false;
    if (m_graphics_left > 0) {
        m_command_length = kGraphicsHeader;  // the header is still held: no command came after it
        fail(StreamProblem::Truncated);
        m_error->data_expected = m_graphics_expected;
        m_error->data_available = m_graphics_expected - m_graphics_left;
        return false;
    }
    if (m_command_length > 0) {
        fail(StreamProblem::Truncated);
        return false;
    }
    if (m_page_started)
        end_page();
    return true;
}

void PrintStreamDecoder::play(std::uint8_t byte)
{
    if (m_command_length == 0)
        m_command_offset = m_offset;
    m_command[m_command_length++] = byte;
    ++m_offset;
    if (interpret_command())
        m_command_length = 0;
}

// Acts on the command read so far once it is complete; returns false while
// it still needs bytes.
bool PrintStreamDecoder::interpret_command()
{
    switch (m_command[0]) {
    case kCarriageReturn: m_column_position = 0; return true;
    case kLineFeed: feed_line(); return true;
    case kFormFeed: form_feed(); return true;
    case kEscape:
        if (m_command_length < 2)
            return false;
        switch (m_command[1]) {
        case kSixthInchSpacing: m_spacing = kSixthInch; return true;
        case kReset:
            m_spacing = kSixthInch;
            m_column_position = 0;
            return true;
        default: fail(StreamProblem::UnknownSequence); return true;
        }
    case kFileSeparator:
        if (m_command_length < 2)
            return false;
        switch (m_command[1]) {
        case kGraphics:
            if (m_command_length < kGraphicsHeader)
                return false;
            begin_graphics();
            return true;
        case kLineSpacing:
            if (m_command_length < 3)
                return false;
            m_spacing = m_command[2];
            return true;
        default: fail(StreamProblem::UnknownSequence); return true;
        }
    default: fail(StreamProblem::UnknownSequence); return true;
    }
}

// The header FS Z nL nH is complete; 3 bytes a column follow, the top 8 pins
// in the first byte, most significant bit highest.
void PrintStreamDecoder::begin_graphics()
{
    std::size_t const columns = m_command[2] + 256u * m_command[3];
    m_graphics_expected = kBytesPerColumn * columns;
    if (columns == 0)
        return;
    std::int64_t const right = m_column_position + static_cast<std::int64_t>(columns);
    if (right > kMaxPageWidth)
        return fail(StreamProblem::TooWide);
    if (m_row + kHeadHeight > kMaxPageHeight)
        return fail(StreamProblem::TooLong);
    if (!m_page_started) {
        // The rows fed on this sheet before its first graphics are blank.
        m_page_started = true;
        deliver_rows_above(m_row);
    }
    m_width = std::max(m_width, right);
    m_graphics_left = m_graphics_expected;
}

void PrintStreamDecoder::print_column(std::uint8_t const* column)
{
    // Pin 0, the top pin, in bit 23.
    std::uint32_t pins = std::uint32_t {column[0]} << 16 | std::uint32_t {column[1]} << 8 | column[2];
    if (pins != 0) {
        std::size_t const byte = static_cast<std::size_t>(m_column_position / 8);
        std::uint8_t const mask = static_cast<std::uint8_t>(0x80u >> (m_column_position % 8));
        int const lowest_pin = kPins - 1 - std::countr_zero(pins);
        m_lowest_dot = std::max(m_lowest_dot, m_row + lowest_pin * kPinPitch);
        for (; pins != 0; pins &= pins - 1) {
            HeadRow& row = *m_pin_rows[static_cast<std::size_t>(kPins - 1 - std::countr_zero(pins))];
            row.dots[byte] |= mask;
            row.used = std::max(row.used, byte + 1);
        }
    }
    ++m_column_position;
}

void PrintStreamDecoder::feed_line()
{
    if (m_row + m_spacing > kMaxPageHeight)
        return fail(StreamProblem::TooLong);
    m_row += m_spacing;
    m_column_position = 0;
    aim_pins();
    if (m_page_started)
        deliver_rows_above(m_row);
}

void PrintStreamDecoder::form_feed()
{
    if (m_page_started)
        end_page();
    m_page_started = false;
    m_row = 0;
    m_column_position = 0;
    aim_pins();
}

// Rows above `row` are out of the head's reach for good. Row y is kept in
// slot y % kHeadHeight: the head reaches kHeadHeight rows from its top pin, so
// a slot is drawn into again only after its row has been handed on.
void PrintStreamDecoder::deliver_rows_above(std::int64_t row)
{
    for (; m_delivered < row; ++m_delivered) {
        HeadRow& slot = head_row(m_delivered);
        m_sink.row(std::span<std::uint8_t const>(slot.dots.data(), slot.used));
        std::fill_n(slot.dots.begin(), slot.used, std::uint8_t {0});
        slot.used = 0;
    }
}

void PrintStreamDecoder::end_page()
{
    std::int64_t const height = std::max(m_row, m_lowest_dot + 1);
    deliver_rows_above(height);
    m_sink.end_page(static_cast<std::uint32_t>(m_width), static_cast<std::uint32_t>(height));
    ++m_pages;
    m_row = 0;
    m_delivered = 0;
    m_column_position = 0;
    m_width = 0;
    m_lowest_dot = -1;
    aim_pins();
}

// After every move of the paper: which row each pin prints on.
void PrintStreamDecoder::aim_pins()
{
    for (int pin = 0; pin < kPins; ++pin)
        m_pin_rows[static_cast<std::size_t>(pin)] = &head_row(m_row + pin * kPinPitch);
}

void PrintStreamDecoder::fail(StreamProblem problem)
{
    m_error = StreamError {problem, static_cast<std::size_t>(m_command_offset),
        std::string(reinterpret_cast<char const*>(m_command.data()), m_command_length)};
}

bool Page::dot(std::uint32_t x, std::uint32_t y) const
{
    if (y >= rows.size() || x / 8 >= rows[y].size())
        return false;
    return (rows[y][x / 8] & (0x80u >> (x % 8))) != 0;
}

namespace {

// Keeps the first page whole and counts the others.
class FirstPageInMemory : public PageSink {
public:
    explicit FirstPageInMemory(Page& page)
        : m_page(page)
    {
    }

    void row(std::span<std::uint8_t const> dots) override
    {
        if (!m_first_done)
            m_page.rows.emplace_back(dots.begin(), dots.end());
    }

    void end_page(std::uint32_t width, std::uint32_t height) override
    {
        if (m_first_done)
            return;
        m_page.width = width;
        m_page.height = height;
        m_first_done = true;
    }

private:
    Page& m_page;
    bool m_first_done = false;
};

}  // namespace

DecodedStream decode_print_stream(std::string_view stream)
{
    DecodedStream result;
    FirstPageInMemory sink(result.page);
    PrintStreamDecoder decoder(sink);
    decoder.feed({reinterpret_cast<std::uint8_t const*>(stream.data()), stream.size()});
    decoder.finish();
    result.pages = decoder.pages();
    result.error = decoder.error();
    return result;
}

}  // namespace print_viewer
