#pragma once

// A PDF read back as a printer or a viewer reads it, through poppler-utils:
// each page's size as pdfinfo gives it, its images as pdfimages lists them,
// and its dots as `pdftoppm -mono -r 360` renders them. Test code only.

#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace suite_testing {

struct PdfImage {
    std::string type;  // "image", or "stencil" for an image mask painted in black
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    int bits_per_component = 0;
    std::string encoding;  // "image" is Flate or none, "jpeg", "ccitt", ...
    bool interpolated = false;
};

struct PdfPage {
    std::string size;  // pdfinfo's "576 x 7.2 pts"
    std::vector<PdfImage> images;
    // The page rendered at 360 dpi in black and white.
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::set<std::pair<std::uint32_t, std::uint32_t>> black;  // (x, y)
};

// Every page of the PDF at `path`; empty when poppler-utils cannot read it.
std::vector<PdfPage> read_pdf_pages(std::string const& path);

}  // namespace suite_testing
