#pragma once

// Black-and-white PDF documents: the pages of a print, each as large as the
// paper it covers, for print dialogues, `lp` and viewers. qpdf stays in
// pdf.cpp.

#include <cstdint>
#include <memory>
#include <string>

#include "platform/display/png.h"

namespace platform {

enum class PdfResult {
    Ok,
    BadSize,  // width or height 0 or above kPngMaxSide, no row function, or no resolution
    CannotCreate,  // the file (or a temporary file beside it) could not be created
    WriteFailed,  // encoding, writing, closing or renaming failed (disk full, I/O error, a reader gone)
};

// A PDF document made page by page. Each page is exactly the size of its
// picture at its resolution (2776 dots at 360 dpi: 555.2 points, 7.71 inches)
// and holds that picture as one 1-bit image, Flate-compressed (lossless), that
// fills it dot for dot. A page is compressed row by row as it is added and
// never held uncompressed; the compressed pages wait in memory for finish().
//
// A named document is written by finish() under a temporary name in the same
// directory and renamed to its name (a FIFO or a device is written in place,
// as write_png does): the name keeps its old contents unless the whole
// document is written. Nothing is created before finish(), and a document
// destroyed before it leaves nothing. The same pages give the same bytes.
// Prints nothing.
//
//   platform::PdfDocument pdf("job.pdf");
//   pdf.add_page(page, 360);  // as often as there are pages
//   if (pdf.finish() != platform::PdfResult::Ok) ...
class PdfDocument {
public:
    // "-" is standard output (for a pipe: `prn2png --pdf - - | lp`); there
    // CannotCreate does not occur.
    explicit PdfDocument(std::string path);
    PdfDocument(PdfDocument const&) = delete;
    PdfDocument& operator=(PdfDocument const&) = delete;
    ~PdfDocument();

    // Adds `image` as the next page, at `dots_per_inch` (1 or more); the set
    // pixels are ink unless `image.set_pixel_shows` says they are light.
    // After a failure every later call fails the same way.
    PdfResult add_page(MonoImage const& image, std::uint32_t dots_per_inch);
    // Completes the document (a document without pages is a failure:
    // BadSize) and renames it to its name.
    PdfResult finish();

private:
    struct State;
    std::unique_ptr<State> m_state;
};

}  // namespace platform
