/*
 * Runs the poppler command-line tools on a PDF and turns what they print or render into PdfPage
 * records. The page list comes first, from pdfinfo; the pdfimages rows and the pdftoppm renderings
 * are then attached to it by page number, so the page at index i must be page i + 1. dots_within
 * works on such a finished page and runs no tool.
 */
#include "testing/pdf_pages.h"

#include <gtest/gtest.h>

#include <sstream>

#include "testing/run_program.h"

namespace suite_testing {

namespace {

// The first element names the tool, the rest are its arguments. A non-zero exit status gives an
// empty string, which the line-by-line parsers below read as no lines at all.
std::string poppler(std::vector<std::string> args)
{
    std::string const tool = args.front();
    args.erase(args.begin());
    ProgramResult const result = run_program({.executable = "/usr/bin/" + tool, .args = args});
    return result.status == 0 ? result.out : std::string();
}

// A binary PBM ("P4"): the header, then rows of (width + 7) / 8 bytes, a set
// bit black, the leftmost pixel in bit 0x80.
bool read_pbm(std::string const& bytes, PdfPage& page)
{
    std::istringstream in(bytes);
    std::string magic;
    in >> magic >> page.width >> page.height;
    // Takes exactly one byte after the height: the raster starts right there, and skipping blanks
    // would swallow pixel bytes that look like them.
    if (magic != "P4" || !in || in.get() != '\n')
        return false;
    // Rows are padded to whole bytes: 2777 dots take 348.
    std::size_t const stride = (page.width + 7) / 8;
    std::size_t const start = static_cast<std::size_t>(in.tellg());
    if (bytes.size() < start + stride * page.height)
        return false;
    for (std::uint32_t y = 0; y < page.height; ++y)
        for (std::uint32_t x = 0; x < page.width; ++x)
            if (static_cast<unsigned char>(bytes[start + y * stride + x / 8]) & (0x80u >> (x % 8)))
                page.black.insert({x, y});
    return true;
}

}  // namespace

std::vector<PdfPage> read_pdf_pages(std::string const& path)
{
    std::vector<PdfPage> pages;
    // "Page    2 size: 576 x 7.2 pts"
    std::istringstream info(poppler({"pdfinfo", "-f", "1", "-l", "100000", path}));
    for (std::string line; std::getline(info, line);) {
        std::size_t const size = line.find(" size:");
        // The blank in "Page " keeps out the "Pages:" count line. The size starts at the first
        // non-blank after the six characters of " size:".
        if (line.rfind("Page ", 0) == 0 && size != std::string::npos)
            pages.push_back({.size = line.substr(line.find_first_not_of(' ', size + 6))});
    }
    // Two header lines, then "page num type width height color comp bpc enc interp ...".
    std::istringstream list(poppler({"pdfimages", "-list", path}));
    std::string line;
    std::getline(list, line);
    std::getline(list, line);
    while (std::getline(list, line)) {
        std::istringstream fields(line);
        std::size_t page = 0;
        int number = 0;
        int components = 0;
        std::string colour;
        std::string interpolate;
        PdfImage image;
        fields >> page >> number >> image.type >> image.width >> image.height >> colour >> components
            >> image.bits_per_component >> image.encoding >> interpolate;
        image.interpolated = interpolate == "yes";
        // A row whose columns do not parse is dropped, as is a page number outside the list.
        if (fields && page >= 1 && page <= pages.size())
            pages[page - 1].images.push_back(image);
    }
    TempDir dir;
    for (std::size_t i = 0; i < pages.size(); ++i) {
        std::string const number = std::to_string(i + 1);
        // With -singlefile the name gets no page number, so each page is written to the same
        // page.pbm and must be read before the next.
        poppler({"pdftoppm", "-mono", "-r", "360", "-f", number, "-l", number, "-singlefile", path, dir.file("page")});
        if (!read_pbm(read_file(dir.file("page.pbm")), pages[i]))
            return {};
    }
    return pages;
}

std::set<std::pair<std::uint32_t, std::uint32_t>> dots_within(
    PdfPage const& page, std::uint32_t width, std::uint32_t height)
{
    // These expectations don't stop the function: on a mismatch the test fails but the dots are
    // still returned.
    EXPECT_GE(page.width, width);
    EXPECT_LE(page.width, width + 1);
    EXPECT_GE(page.height, height);
    EXPECT_LE(page.height, height + 1);
    std::set<std::pair<std::uint32_t, std::uint32_t>> dots;
    for (auto const& [x, y] : page.black)
        if (x < width && y < height)
            dots.insert({x, y});
    return dots;
}

}  // namespace suite_testing
