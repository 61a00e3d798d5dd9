/*
 * Plays short byte streams through the decoder and compares pages, dots and errors with the values
 * listed in tables of cases. decode_print_stream takes a stream in one piece but keeps only its
 * first page, while decode_in_pieces feeds the same bytes in small cuts and collects every
 * completed page in a Sheets. Using both shows that the outcome does not depend on where the
 * stream is cut. Pages are compared through dots_of, which turns the bitmap into a set of
 * positions.
 */
#include "print_viewer/print_stream.h"

#include <gtest/gtest.h>

#include "print_viewer/page_dots_test.h"

#include <algorithm>
#include <initializer_list>
#include <optional>
#include <set>
#include <span>
#include <utility>

namespace {

using print_viewer::decode_print_stream;
using print_viewer::Page;
using print_viewer::PrintStreamDecoder;
using print_viewer::StreamError;
using print_viewer::StreamProblem;

using print_viewer_testing::Dots;
using print_viewer_testing::dots_of;

// Zero bytes belong to these streams, such as the high count byte of FS Z, so the string is built
// value by value; a C string would end at the first zero. Taking int lets 0x80 and 'Z' stand in
// one list without a narrowing error.
std::string bytes(std::initializer_list<int> values)
{
    std::string text;
    for (int v : values)
        text += static_cast<char>(v);
    return text;
}

// Every page of a stream, fed to the decoder in pieces of `piece` bytes.
struct Sheets : print_viewer::PageSink {
    std::vector<Page> pages;
    Page current;
    std::optional<StreamError> error;

    // The span is valid only during the call, as the decoder clears the slot for a later row, so
    // the bytes are copied.
    void row(std::span<std::uint8_t const> dots) override { current.rows.emplace_back(dots.begin(), dots.end()); }
    void end_page(std::uint32_t width, std::uint32_t height) override
    {
        // All rows, blank ones included, must have arrived before the page is ended.
        EXPECT_EQ(current.rows.size(), height);
        current.width = width;
        current.height = height;
        pages.push_back(std::move(current));
        // The move merely copies width and height, so a fresh Page is needed for the next sheet to
        // start from zero.
        current = {};
    }
};

// `piece` must be above zero, or the loop would not advance. The results of feed and finish are
// not needed: after an error further feeds do nothing, and the error is copied out at the end.
Sheets decode_in_pieces(std::string const& stream, std::size_t piece)
{
    Sheets sheets;
    PrintStreamDecoder decoder(sheets);
    auto const* bytes = reinterpret_cast<std::uint8_t const*>(stream.data());
    for (std::size_t at = 0; at < stream.size(); at += piece)
        decoder.feed({bytes + at, std::min(piece, stream.size() - at)});
    decoder.finish();
    // Holds for failing streams too: a page is counted only when it is completed, right after the
    // sink has received it.
    EXPECT_EQ(decoder.pages(), sheets.pages.size());
    sheets.error = decoder.error();
    return sheets;
}

// Pieces of one byte and of a size that splits columns and headers.
constexpr std::size_t kPieces[] = {1, 5};

TEST(PrintStream, PlaysCommandsOntoThePage)
{
    struct Case {
        char const* name;
        std::string stream;
        std::uint32_t width;
        std::uint32_t height;
        Dots dots;
    };
    // Height is the larger of the paper fed and the lowest dot's row plus 1. In the half-band case
    // the second pass starts at row 1, so pin 23 prints on row 1 + 23 * 2 = 47; feeding 47 more
    // reaches row 48, and both rules give 48. In the ESC 2 case the last dot lies on row 125,
    // where the paper stands, so the height is 126.
    Case const cases[] = {
        {"one band of graphics, pins 1/180 inch apart",
            bytes({
                0x1C, 'Z', 2, 0,  // FS Z, 2 columns
                0x80, 0x00, 0x01,  // column 0: pin 0 (row 0) and pin 23 (row 46)
                0x00, 0xFF, 0x00,  // column 1: pins 8 to 15 (rows 16 to 30)
            }),
            2, 47,  // no paper fed: the sheet ends below the lowest dot
            {{0, 0}, {0, 46}, {1, 16}, {1, 18}, {1, 20}, {1, 22}, {1, 24}, {1, 26}, {1, 28}, {1, 30}}},
        {"a band as two half-bands, the second 1/360 inch lower",
            bytes({
                0x1C, 'Z', 1, 0, 0x80, 0x00, 0x00,  // even rows: row 0
                0x0D, 0x1C, '3', 1, 0x0D, 0x0A,  // CR, FS 3 1, CR, LF: 1/360 inch
                0x1C, 'Z', 1, 0, 0x80, 0x00, 0x01,  // odd rows: rows 1 and 47
                0x0D, 0x1C, '3', 47, 0x0D, 0x0A,  // CR, FS 3 47, CR, LF: to the next band
            }),
            1, 48, {{0, 0}, {0, 1}, {0, 47}}},
        {"the head moves on after graphics; CR brings it back",
            bytes({
                0x1C, 'Z', 1, 0, 0x80, 0x00, 0x00,  // column 0
                0x1C, 'Z', 1, 0, 0x80, 0x00, 0x00,  // column 1
                0x0D,  // CR
                0x1C, 'Z', 1, 0, 0x00, 0x00, 0x01,  // column 0 again, pin 23
            }),
            2, 47, {{0, 0}, {1, 0}, {0, 46}}},
        {"LF returns the head; ESC 2 and ESC @ set 1/6 inch",
            bytes({
                0x1C, '3', 5,  // FS 3 5
                0x1C, 'Z', 1, 0, 0x80, 0x00, 0x00,  // (0, 0)
                0x0A,  // LF: row 5, head to the left
                0x1C, 'Z', 1, 0, 0x80, 0x00, 0x00,  // (0, 5)
                0x1B, '2', 0x0A,  // ESC 2, LF: row 65
                0x1C, 'Z', 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // three blank columns still widen the sheet
                0x1C, '3', 7, 0x1B, '@', 0x0A,  // FS 3 7, ESC @ (head home, 1/6 inch), LF: row 125
                0x1C, 'Z', 1, 0, 0x80, 0x00, 0x00,  // (0, 125)
            }),
            3, 126, {{0, 0}, {0, 5}, {0, 125}}},
        {"a form feed ends the page where the paper stood",
            bytes({
                0x1C, 'Z', 1, 0, 0x80, 0x00, 0x00,  // (0, 0)
                0x1C, '3', 48, 0x0D, 0x0A,  // to row 48
                0x0C, 0x1B, '@',  // FF, ESC @: what the plot printer's "-p" sends
                0x0A, 0x1C, 'Z', 0, 0,  // feeding and empty graphics on the next sheet show nothing
            }),
            1, 48, {{0, 0}}},
        {"an empty stream", "", 0, 0, {}},
        {"the closing sequence alone", bytes({0x1B, '2'}), 0, 0, {}},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        auto const decoded = decode_print_stream(c.stream);
        // Stops the test here, since a page decoded up to an error says nothing about the expected
        // one.
        ASSERT_FALSE(decoded.error.has_value());
        EXPECT_EQ(decoded.pages, 1u);
        EXPECT_EQ(decoded.page.width, c.width);
        EXPECT_EQ(decoded.page.height, c.height);
        // The set cannot show blank columns or rows, so the size is checked on its own: the case
        // with three blank columns has width 3 but dots in column 0 only.
        EXPECT_EQ(dots_of(decoded.page), c.dots);
        for (std::size_t piece : kPieces) {
            SCOPED_TRACE(piece);
            Sheets const sheets = decode_in_pieces(c.stream, piece);
            // Must be an ASSERT, because pages[0] is read below.
            ASSERT_EQ(sheets.pages.size(), 1u);
            EXPECT_EQ(sheets.pages[0].width, c.width);
            EXPECT_EQ(dots_of(sheets.pages[0]), c.dots);
        }
    }
}

TEST(PrintStream, ShowsEachPage)
{
    // The feed puts the paper on row 48, just below the lowest possible dot, row 46, plus one
    // blank row. Two jobs without a form feed therefore share a sheet: the second prints at rows
    // 48 and 48 + 46 = 94, and the sheet is 96 rows high.
    std::string const job = bytes({
        0x1C, 'Z', 2, 0, 0x80, 0, 0, 0x00, 0x00, 0x01,  // (0, 0) and (1, 46)
        0x0D, 0x1C, '3', 48, 0x0D, 0x0A,  // a band's feed
    });
    struct Sheet {
        std::uint32_t width;
        std::uint32_t height;
        Dots dots;
    };
    struct Case {
        char const* name;
        std::string stream;
        std::vector<Sheet> pages;
    };
    // Only the first page exists without graphics, hence the 0 by 0 sheet when a form feed comes
    // first. The line feed after it moves 60 rows, so the dot falls on row 60 and the height is
    // 61.
    Case const cases[] = {
        {"two jobs, each ended by form feed and reset", job + bytes({0x0C, 0x1B, '@'}) + job + bytes({0x0C, 0x1B, '@'}),
            {{2, 48, {{0, 0}, {1, 46}}}, {2, 48, {{0, 0}, {1, 46}}}}},
        {"the last page ends with the stream", job + bytes({0x0C}) + job + job,
            {{2, 48, {{0, 0}, {1, 46}}}, {2, 96, {{0, 0}, {1, 46}, {0, 48}, {1, 94}}}}},
        {"a page begun by its graphics keeps the paper fed before them",
            bytes({0x0C, 0x0A, 0x1C, 'Z', 1, 0, 0x80, 0, 0}),  // FF first: a blank sheet; LF at 1/6 inch
            {{0, 0, {}}, {1, 61, {{0, 60}}}}},
        {"feeds and a reset after the last form feed make no page",
            job + bytes({0x0C, 0x0A, 0x0C, 0x1B, '@', 0x1C, 'Z', 0, 0}), {{2, 48, {{0, 0}, {1, 46}}}}},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        for (std::size_t piece : kPieces) {
            SCOPED_TRACE(piece);
            Sheets const sheets = decode_in_pieces(c.stream, piece);
            EXPECT_FALSE(sheets.error.has_value());
            ASSERT_EQ(sheets.pages.size(), c.pages.size());
            for (std::size_t p = 0; p < c.pages.size(); ++p) {
                EXPECT_EQ(sheets.pages[p].width, c.pages[p].width);
                EXPECT_EQ(sheets.pages[p].height, c.pages[p].height);
                EXPECT_EQ(dots_of(sheets.pages[p]), c.pages[p].dots);
            }
        }
    }
}

TEST(PrintStream, StopsAtWhatItDoesNotUnderstand)
{
    std::string const blank_columns(3 * 8192, '\0');
    // The count is low byte first: 0x00 + 256 * 0x20 = 8192, exactly the widest page allowed. The
    // head then stays at column 8192, so one more column without a CR is too wide.
    std::string const full_width = bytes({0x1C, 'Z', 0x00, 0x20}) + blank_columns;  // 8192 blank columns
    // 257 feeds of 255 rows make 65535, one short of the limit. From there another feed of 255
    // fails, and so does a band, which needs 47 rows even when its columns are blank.
    std::string const deep_feed = bytes({0x1C, '3', 255}) + std::string(257, '\x0A');  // to row 65535
    struct Case {
        char const* name;
        std::string stream;
        StreamProblem problem;
        std::size_t offset;
        std::string bytes;
        // Both stay zero unless the stream ends inside the data of FS Z.
        std::size_t data_expected = 0;
        std::size_t data_available = 0;
    };
    // The offset is that of the failing command's first byte, not of the byte that revealed the
    // problem. An unknown command is refused at its second byte, so the zero after FS '!' is not
    // among the reported bytes.
    Case const cases[] = {
        {"a letter", bytes({0x1B, '2', 'A'}), StreamProblem::UnknownSequence, 2, "A"},
        {"a zero byte", bytes({0x00}), StreamProblem::UnknownSequence, 0, bytes({0x00})},
        {"an unknown ESC command", bytes({0x0D, 0x1B, 'A'}), StreamProblem::UnknownSequence, 1, bytes({0x1B, 'A'})},
        {"an unknown FS command", bytes({0x1C, '!', 0}), StreamProblem::UnknownSequence, 0, bytes({0x1C, '!'})},
        {"a lone ESC at the end", bytes({0x0A, 0x1B}), StreamProblem::Truncated, 1, bytes({0x1B})},
        {"FS 3 without its count", bytes({0x1C, '3'}), StreamProblem::Truncated, 0, bytes({0x1C, '3'})},
        {"FS Z without its high count byte", bytes({0x1C, 'Z', 2}), StreamProblem::Truncated, 0, bytes({0x1C, 'Z', 2})},
        {"FS Z with 2 of its 6 data bytes", bytes({0x0D, 0x1C, 'Z', 2, 0, 0x80, 0x00}), StreamProblem::Truncated, 1,
            bytes({0x1C, 'Z', 2, 0}), 6, 2},
        {"graphics past 8192 columns", full_width + bytes({0x1C, 'Z', 1, 0, 0x80, 0, 0}), StreamProblem::TooWide,
            full_width.size(), bytes({0x1C, 'Z', 1, 0})},
        {"a line feed past 65536 rows", deep_feed + bytes({0x0A}), StreamProblem::TooLong, deep_feed.size(),
            bytes({0x0A})},
        {"graphics whose pins reach past 65536 rows", deep_feed + bytes({0x1C, 'Z', 1, 0, 0, 0, 0}),
            StreamProblem::TooLong, deep_feed.size(), bytes({0x1C, 'Z', 1, 0})},
        {"a letter on the second page", bytes({0x0C, 0x1C, 'Z', 1, 0, 0x80, 0, 0, 0x0C, 'x'}),
            StreamProblem::UnknownSequence, 9, "x"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        auto const decoded = decode_print_stream(c.stream);
        ASSERT_TRUE(decoded.error.has_value());
        EXPECT_EQ(decoded.error->problem, c.problem);
        EXPECT_EQ(decoded.error->offset, c.offset);
        EXPECT_EQ(decoded.error->bytes, c.bytes);
        EXPECT_EQ(decoded.error->data_expected, c.data_expected);
        EXPECT_EQ(decoded.error->data_available, c.data_available);
        // One byte at a time splits every longer command, so its offset and bytes must survive
        // from one feed to the next.
        Sheets const sheets = decode_in_pieces(c.stream, 1);
        ASSERT_TRUE(sheets.error.has_value());
        EXPECT_EQ(sheets.error->offset, c.offset);
        EXPECT_EQ(sheets.error->bytes, c.bytes);
        // Bytes of an unfinished column count as available: with 2 of 6 read, 4 are left and 6 - 4
        // = 2.
        EXPECT_EQ(sheets.error->data_available, c.data_available);
    }
    // The widest and the longest sheet are still shown.
    EXPECT_FALSE(decode_print_stream(full_width).error.has_value());
    EXPECT_EQ(decode_print_stream(full_width).page.width, 8192u);
    // No dot is printed here, so the height comes from the paper fed alone.
    EXPECT_EQ(decode_print_stream(deep_feed).page.height, 65535u);
}

}  // namespace
