#include "platform/display/pdf.h"

// qpdf's old PointerHolder is not wanted here: std::shared_ptr only.
#define POINTERHOLDER_TRANSITION 4

#include <cstdio>
#include <exception>
#include <qpdf/Pl_Buffer.hh>
#include <qpdf/Pl_Flate.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>
#include <vector>

#include "platform/display/picture_file.h"

namespace platform {

namespace {

constexpr double kPointsPerInch = 72.0;

// A length in points as the PDF writes it: as many decimals as it takes and
// no more (2776 dots at 360 dpi are 555.2 points, never 555.19999).
std::string points(std::uint32_t dots, std::uint32_t dots_per_inch)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.6f", dots * kPointsPerInch / dots_per_inch);
    std::string number = text;
    number.erase(number.find_last_not_of('0') + 1);
    if (number.back() == '.')
        number.pop_back();
    return number;
}

// The picture as a 1-bit image, its rows compressed as they come
// (Flate, lossless), so that the page is never held uncompressed.
QPDFObjectHandle image_of(QPDF& pdf, MonoImage const& image)
{
    Pl_Buffer compressed("page image");
    Pl_Flate deflate("page image", &compressed, Pl_Flate::a_deflate);
    std::vector<std::uint8_t> packed;
    for (std::uint32_t y = 0; y < image.height; ++y) {
        pack_black_dots(image, y, packed);
        deflate.write(packed.data(), packed.size());
    }
    deflate.finish();
    QPDFObjectHandle stream = pdf.newStream();
    // An image mask: where a bit is 1 (/Decode [1 0]), the page's fill colour,
    // black, is painted; elsewhere the paper shows. Renderers draw a mask dot
    // for dot where they resample a grey image.
    stream.replaceDict(QPDFObjectHandle::parse("<< /Type /XObject /Subtype /Image /Width " + std::to_string(image.width)
        + " /Height " + std::to_string(image.height)
        + " /ImageMask true /BitsPerComponent 1 /Decode [1 0] /Interpolate false >>"));
    stream.replaceStreamData(
        compressed.getBufferSharedPointer(), QPDFObjectHandle::newName("/FlateDecode"), QPDFObjectHandle::newNull());
    return stream;
}

}  // namespace

struct PdfDocument::State {
    std::string path;
    QPDF pdf;
    PdfResult failure = PdfResult::Ok;
    bool has_pages = false;
};

PdfDocument::PdfDocument(std::string path)
    : m_state(std::make_unique<State>())
{
    m_state->path = std::move(path);
    m_state->pdf.setSuppressWarnings(true);
    m_state->pdf.emptyPDF();
}

PdfDocument::~PdfDocument() = default;

PdfResult PdfDocument::add_page(MonoImage const& image, std::uint32_t dots_per_inch)
{
    State& state = *m_state;
    if (state.failure != PdfResult::Ok)
        return state.failure;
    if (!image_fits(image) || dots_per_inch == 0)
        return state.failure = PdfResult::BadSize;
    try {
        std::string const width = points(image.width, dots_per_inch);
        std::string const height = points(image.height, dots_per_inch);
        // The image fills the page: the unit square scaled to the page's size.
        QPDFObjectHandle const content
            = state.pdf.newStream("q 0 g " + width + " 0 0 " + height + " 0 0 cm /Page Do Q\n");
        QPDFObjectHandle page = QPDFObjectHandle::newDictionary();
        page.replaceKey("/Type", QPDFObjectHandle::newName("/Page"));
        page.replaceKey("/MediaBox",
            QPDFObjectHandle::newArray({QPDFObjectHandle::newInteger(0), QPDFObjectHandle::newInteger(0),
                QPDFObjectHandle::newReal(width), QPDFObjectHandle::newReal(height)}));
        QPDFObjectHandle images = QPDFObjectHandle::newDictionary();
        images.replaceKey("/Page", image_of(state.pdf, image));
        QPDFObjectHandle resources = QPDFObjectHandle::newDictionary();
        resources.replaceKey("/XObject", images);
        page.replaceKey("/Resources", resources);
        page.replaceKey("/Contents", content);
        QPDFPageDocumentHelper(state.pdf).addPage(QPDFPageObjectHelper(state.pdf.makeIndirectObject(page)), false);
    } catch (std::exception const&) {
        return state.failure = PdfResult::WriteFailed;
    }
    state.has_pages = true;
    return PdfResult::Ok;
}

PdfResult PdfDocument::finish()
{
    State& state = *m_state;
    if (state.failure != PdfResult::Ok)
        return state.failure;
    if (!state.has_pages)
        return state.failure = PdfResult::BadSize;
    std::unique_ptr<PictureFile> file;
    if (state.path != "-") {
        file = std::make_unique<PictureFile>(state.path, "pdf");
        if (file->stream() == nullptr)
            return state.failure = PdfResult::CannotCreate;
    }
    std::FILE* const stream = file ? file->stream() : stdout;
    bool written = false;
    try {
        QPDFWriter writer(state.pdf);
        writer.setOutputFile(state.path.c_str(), stream, false);
        // The same pages give the same bytes: no time or random number in the file.
        writer.setDeterministicID(true);
        writer.write();
        written = true;
    } catch (std::exception const&) {
        stream_written(stream);  // notes why a write failed, if one did
    }
    // A document not written whole is not committed: its temporary file goes.
    if (written)
        written = file ? file->commit() : stream_written(stdout);
    return written ? PdfResult::Ok : (state.failure = PdfResult::WriteFailed);
}

}  // namespace platform
