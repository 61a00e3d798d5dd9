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

// The rendered dots of `page` inside a picture of width × height dots, the
// page's own area; expects the rendering to be that size. A renderer makes a
// page of 555.2 points 2777 dots wide at 360 dpi when its arithmetic lands a
// hair above 2776: that last fraction of a dot is the renderer's, not the
// page's, so one more row or column is allowed and not looked at.
std::set<std::pair<std::uint32_t, std::uint32_t>> dots_within(
    PdfPage const& page, std::uint32_t width, std::uint32_t height);

}  // namespace suite_testing
