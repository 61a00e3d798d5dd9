#include "platform/display/pdf.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cairo-pdf.h>
#include <cairo.h>
#include <cstdio>
#include <vector>

#include "platform/display/picture_file.h"

namespace platform {

namespace {

constexpr double kPointsPerInch = 72.0;
// cairo's largest image surface: a taller page is drawn as images of this many
// rows, one below the other.
constexpr std::uint32_t kMaxImageRows = 32767;

// Where cairo's bytes go. A document given up is still ended by cairo when it
// is destroyed; those last bytes are dropped.
struct Output {
    std::FILE* file = nullptr;
    bool given_up = false;
};

cairo_status_t write_to_file(void* closure, unsigned char const* data, unsigned int length)
{
    auto* output = static_cast<Output*>(closure);
    if (output->given_up)
        return CAIRO_STATUS_WRITE_ERROR;
    return std::fwrite(data, 1, length, output->file) == length ? CAIRO_STATUS_SUCCESS : CAIRO_STATUS_WRITE_ERROR;
}

// cairo's A1 pixels fill 32-bit words in the machine's byte order, the first
// pixel in the word's lowest bit on a little-endian machine: there each byte
// holds its 8 pixels in the reverse of our order.
constexpr std::array<std::uint8_t, 256> kA1Bytes = [] {
    std::array<std::uint8_t, 256> table {};
    for (unsigned byte = 0; byte < 256; ++byte) {
        unsigned reversed = 0;
        for (unsigned bit = 0; bit < 8; ++bit)
            if (byte & (0x80u >> bit))
                reversed |= 1u << bit;
        table[byte] = static_cast<std::uint8_t>(std::endian::native == std::endian::little ? reversed : byte);
    }
    return table;
}();

}  // namespace

struct PdfDocument::State {
    std::string path;
    std::unique_ptr<PictureFile> file;  // null for standard output
    Output output;
    cairo_surface_t* surface = nullptr;
    PdfResult failure = PdfResult::Ok;
    bool has_pages = false;

    ~State()
    {
        output.given_up = true;
        if (surface != nullptr)
            cairo_surface_destroy(surface);
    }

    // Draws rows [first, first + count) of `image` as one image, black where
    // a dot is, into the page (in dots, row `first` at the top).
    bool draw_rows(cairo_t* cr, MonoImage const& image, std::uint32_t first, std::uint32_t count)
    {
        cairo_surface_t* rows
            = cairo_image_surface_create(CAIRO_FORMAT_A1, static_cast<int>(image.width), static_cast<int>(count));
        if (cairo_surface_status(rows) != CAIRO_STATUS_SUCCESS) {
            cairo_surface_destroy(rows);
            return false;
        }
        cairo_surface_flush(rows);
        unsigned char* pixels = cairo_image_surface_get_data(rows);
        std::size_t const stride = static_cast<std::size_t>(cairo_image_surface_get_stride(rows));
        std::vector<std::uint8_t> packed;
        for (std::uint32_t y = 0; y < count; ++y) {
            pack_black_dots(image, first + y, packed);
            unsigned char* row = pixels + y * stride;
            std::transform(packed.begin(), packed.end(), row, [](std::uint8_t byte) { return kA1Bytes[byte]; });
        }
        cairo_surface_mark_dirty(rows);

        cairo_pattern_t* pattern = cairo_pattern_create_for_surface(rows);
        // Dot for dot: a viewer must not smooth the picture.
        cairo_pattern_set_filter(pattern, CAIRO_FILTER_NEAREST);
        cairo_save(cr);
        cairo_translate(cr, 0, first);
        cairo_mask(cr, pattern);
        cairo_restore(cr);
        cairo_pattern_destroy(pattern);
        cairo_surface_destroy(rows);
        return cairo_status(cr) == CAIRO_STATUS_SUCCESS;
    }
};

PdfDocument::PdfDocument(std::string path)
    : m_state(std::make_unique<State>())
{
    m_state->path = std::move(path);
}

PdfDocument::~PdfDocument() = default;

PdfResult PdfDocument::add_page(MonoImage const& image, std::uint32_t dots_per_inch)
{
    State& state = *m_state;
    if (state.failure != PdfResult::Ok)
        return state.failure;
    if (!image_fits(image) || dots_per_inch == 0)
        return state.failure = PdfResult::BadSize;
    double const points_per_dot = kPointsPerInch / dots_per_inch;
    double const width = image.width * points_per_dot;
    double const height = image.height * points_per_dot;
    if (state.surface == nullptr) {
        if (state.path != "-") {
            state.file = std::make_unique<PictureFile>(state.path, "pdf");
            if (state.file->stream() == nullptr)
                return state.failure = PdfResult::CannotCreate;
        }
        state.output.file = state.file ? state.file->stream() : stdout;
        state.surface = cairo_pdf_surface_create_for_stream(write_to_file, &state.output, width, height);
    } else {
        cairo_pdf_surface_set_size(state.surface, width, height);
    }
    if (cairo_surface_status(state.surface) != CAIRO_STATUS_SUCCESS)
        return state.failure = PdfResult::WriteFailed;

    cairo_t* cr = cairo_create(state.surface);
    cairo_scale(cr, points_per_dot, points_per_dot);
    cairo_set_source_rgb(cr, 0, 0, 0);
    bool drawn = true;
    for (std::uint32_t first = 0; drawn && first < image.height; first += kMaxImageRows)
        drawn = state.draw_rows(cr, image, first, std::min(kMaxImageRows, image.height - first));
    cairo_show_page(cr);
    drawn = drawn && cairo_status(cr) == CAIRO_STATUS_SUCCESS;
    cairo_destroy(cr);
    if (!drawn || cairo_surface_status(state.surface) != CAIRO_STATUS_SUCCESS)
        return state.failure = PdfResult::WriteFailed;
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
    cairo_surface_finish(state.surface);
    bool written = cairo_surface_status(state.surface) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(state.surface);
    state.surface = nullptr;
    // A document not written whole is not committed: its temporary file goes.
    if (written)
        written = state.file ? state.file->commit() : std::fflush(stdout) == 0;
    return written ? PdfResult::Ok : (state.failure = PdfResult::WriteFailed);
}

}  // namespace platform
