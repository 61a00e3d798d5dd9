/*
 * Makes small documents through PdfDocument in a temporary directory and reads them back with the
 * pdf_pages helpers, comparing page sizes, image properties and the set of inked dots. The
 * expected dots lie on a 360 dpi grid, so a page added at a lower resolution comes back with its
 * pixels enlarged to squares. The failure cases run as a table against one directory that already
 * holds a document; after each case that document must be unchanged and still be alone there.
 */
#include "platform/display/pdf.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <vector>

#include "testing/file_size_limit.h"
#include "testing/noise_rows.h"
#include "testing/pdf_pages.h"
#include "testing/run_program.h"

namespace {

using platform::MonoImage;
using platform::PdfDocument;
using platform::PdfResult;
using Dots = std::set<std::pair<std::uint32_t, std::uint32_t>>;

// Sorted, because directory_iterator gives the entries in no particular order and the callers
// compare whole lists. A temporary file left behind shows up as an extra name.
std::vector<std::string> names_in(std::string const& directory)
{
    std::vector<std::string> names;
    for (auto const& entry : std::filesystem::directory_iterator(directory))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(Pdf, EachPageComesBackDotForDotAtItsSize)
{
    // 10 dots a row, so the second byte has 6 unused bits, set here to show
    // that they do not leak onto the paper.
    std::vector<std::vector<std::uint8_t>> const print = {
        {0b1000'0000, 0b0111'1111},  // dots at x 0 and 9
        {0b0101'0101, 0b0011'1111},  // dots at x 1, 3, 5, 7
        {0b0000'0000, 0b1000'0000},  // a dot at x 8
    };
    MonoImage page1 {.width = 10, .height = 3};
    // Captures the array by reference and returns pointers into it, so the array must outlive the
    // add_page() call that reads the rows. at() throws if a row past the height is ever asked for.
    page1.row = [&](std::uint32_t y) { return print.at(y).data(); };
    // A screen's lit pixels are light: the dark ones are the ink.
    std::vector<std::vector<std::uint8_t>> const screen = {{1, 0, 1}, {1, 1, 0}};
    MonoImage page2 {.width = 3,
        .height = 2,
        .layout = platform::RowLayout::BytePerPixel,
        .set_pixel_shows = platform::SetPixelShows::White};
    page2.row = [&](std::uint32_t y) { return screen.at(y).data(); };

    suite_testing::TempDir dir;
    std::string const path = dir.file("job.pdf");
    suite_testing::write_file(path, "old document");
    {
        PdfDocument pdf(path);
        ASSERT_EQ(pdf.add_page(page1, 360), PdfResult::Ok);
        ASSERT_EQ(pdf.add_page(page2, 72), PdfResult::Ok);
        // Both pages are already added here, so this shows that add_page() does not touch the
        // named file; only finish() replaces it.
        ASSERT_EQ(suite_testing::read_file(path), "old document");  // until it is complete
        ASSERT_EQ(pdf.finish(), PdfResult::Ok);
    }
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string> {"job.pdf"});

    auto const pages = suite_testing::read_pdf_pages(path);
    ASSERT_EQ(pages.size(), 2u);
    // 10 dots at 360 dpi are 10 × 72 / 360 = 2 points and 3 rows are 0.6. The second page is at 72
    // dpi, where a pixel is exactly one point.
    EXPECT_EQ(pages[0].size, "2 x 0.6 pts");
    EXPECT_EQ(pages[1].size, "3 x 2 pts");
    for (auto const& page : pages) {
        // One 1-bit image, Flate-compressed, drawn as it is.
        ASSERT_EQ(page.images.size(), 1u);
        EXPECT_EQ(page.images[0].bits_per_component, 1);
        EXPECT_EQ(page.images[0].encoding, "image");
        EXPECT_FALSE(page.images[0].interpolated);
    }
    EXPECT_EQ(
        suite_testing::dots_within(pages[0], 10, 3), (Dots {{0, 0}, {9, 0}, {1, 1}, {3, 1}, {5, 1}, {7, 1}, {8, 2}}));
    // 72 dpi: each pixel is 5 × 5 dots at 360 dpi.
    Dots expected;
    // The unlit pixels of the screen: x 1 in row {1, 0, 1} and x 2 in row {1, 1, 0}. The second
    // one covers dots 10 to 14 across and 5 to 9 down.
    for (auto [px, py] : {std::pair {1u, 0u}, {2u, 1u}})
        for (std::uint32_t y = 0; y < 5; ++y)
            for (std::uint32_t x = 0; x < 5; ++x)
                expected.insert({px * 5 + x, py * 5 + y});
    EXPECT_EQ(suite_testing::dots_within(pages[1], 15, 10), expected);
}

// A page as long as the viewer makes them (65536 rows, 182 inches) is still
// one image: nothing is lost or doubled on the way.
TEST(Pdf, ALongPageIsOneImage)
{
    std::uint32_t const height = 65536;
    std::uint8_t const dot[1] = {0x80};
    std::uint8_t const blank[1] = {0};
    // The first and last rows and the two on either side of the middle, so that a picture cut
    // short, or split in halves that overlap or leave a gap, gives different dots.
    std::set<std::uint32_t> const inked = {0, 32767, 32768, 65535};
    MonoImage const strip {
        .width = 1, .height = height, .row = [&](std::uint32_t y) { return inked.count(y) ? dot : blank; }};
    suite_testing::TempDir dir;
    PdfDocument pdf(dir.file("long.pdf"));
    ASSERT_EQ(pdf.add_page(strip, 360), PdfResult::Ok);
    ASSERT_EQ(pdf.finish(), PdfResult::Ok);

    auto const pages = suite_testing::read_pdf_pages(dir.file("long.pdf"));
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(pages[0].size, "0.2 x 13107.2 pts");
    EXPECT_EQ(pages[0].images.size(), 1u);
    Dots expected;
    for (std::uint32_t y : inked)
        expected.insert({0, y});
    EXPECT_EQ(suite_testing::dots_within(pages[0], 1, height), expected);
}

TEST(Pdf, AFailureLeavesTheOldFileAndNothingElse)
{
    std::uint8_t const blank[1] = {0};
    MonoImage const dot {.width = 1, .height = 1, .row = [&](std::uint32_t) { return blank; }};
    // 512 × 512 dots of noise need far more than 4 KB.
    MonoImage const noisy {.width = 512, .height = 512, .row = suite_testing::NoiseRows(512)};
    // One way of using a document: `file` is relative to the test's directory, and `write` returns
    // the result to compare with `expected`.
    struct Case {
        char const* name;
        std::string file;
        std::function<PdfResult(PdfDocument&)> write;  // what is done with the document
        PdfResult expected;
    };
    Case const cases[] = {
        {"no page", "kept.pdf", [](PdfDocument& pdf) { return pdf.finish(); }, PdfResult::BadSize},
        {"an empty picture", "kept.pdf",
            [&](PdfDocument& pdf) {
                MonoImage empty = dot;
                empty.height = 0;
                return pdf.add_page(empty, 360);
            },
            PdfResult::BadSize},
        {"no resolution", "kept.pdf", [&](PdfDocument& pdf) { return pdf.add_page(dot, 0); }, PdfResult::BadSize},
        {"a failure sticks", "kept.pdf",
            [&](PdfDocument& pdf) {
                // The result of this call is dropped on purpose: the valid page after it must not
                // clear the failure, so finish() still reports BadSize.
                pdf.add_page(dot, 0);
                pdf.add_page(dot, 360);
                return pdf.finish();
            },
            PdfResult::BadSize},
        {"given up before its end", "kept.pdf",
            [&](PdfDocument& pdf) {
                pdf.add_page(dot, 360);
                // Ok is only a placeholder, as finish() is never called. What counts is the check
                // of the directory after the document is destroyed.
                return PdfResult::Ok;
            },
            PdfResult::Ok},
        {"in a missing directory", "none/job.pdf",
            [&](PdfDocument& pdf) {
                pdf.add_page(dot, 360);
                // Adding the page creates no file, so the missing directory is noticed only here.
                return pdf.finish();
            },
            PdfResult::CannotCreate},
        {"a full disk", "kept.pdf",
            [&](PdfDocument& pdf) {
                // Stays in force until the lambda returns, so it covers finish() as well. The
                // noise is 512 / 8 × 512 = 32768 bytes before compression, eight times the limit.
                suite_testing::FileSizeLimit const limit(4096);
                PdfResult const added = pdf.add_page(noisy, 360);
                return added == PdfResult::Ok ? pdf.finish() : added;
            },
            PdfResult::WriteFailed},
    };
    suite_testing::TempDir dir;
    suite_testing::write_file(dir.file("kept.pdf"), "old document");
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        {
            // Destroyed at the end of this block, before the checks below, so that whatever the
            // destructor should remove is gone by then.
            PdfDocument pdf(dir.file(c.file));
            EXPECT_EQ(c.write(pdf), c.expected);
        }
        EXPECT_EQ(suite_testing::read_file(dir.file("kept.pdf")), "old document");
        EXPECT_EQ(names_in(dir.path()), std::vector<std::string> {"kept.pdf"});
    }
}

}  // namespace
