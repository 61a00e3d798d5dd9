#include "print_viewer/prn2png.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/console/program_arguments.h"
#include "platform/display/pdf.h"
#include "platform/display/png.h"
#include "platform/files/dos_file.h"
#include "platform/files/failure.h"
#include "platform/process/command_line.h"
#include "print_viewer/print_stream.h"

namespace print_viewer {

namespace {

constexpr std::string_view kUsage = "Aufruf: prn2png [--pdf] <Druckdatei> <Bild.png | Dokument.pdf>\n"
                                    "Zeigt eine Datei mit der Ausgabe für einen 24-Nadel-Drucker (wie STRIKO sie\n"
                                    "schreibt) als die Seite, die der Drucker drucken würde: ein Schwarzweißbild\n"
                                    "im PNG-Format mit 360 × 360 dpi. Mit \"-\" als Druckdatei liest prn2png die\n"
                                    "Standardeingabe, mit \"-\" als Bild schreibt es auf die Standardausgabe. Mit %d\n"
                                    "im Bildnamen wird jede Seite ein eigenes Bild (%d zählt ab 1). Ein Name auf\n"
                                    ".pdf (oder --pdf) gibt ein PDF-Dokument mit jeder Seite in ihrer Papiergröße.\n";

constexpr std::string_view kPrefix = "prn2png: ";
constexpr std::string_view kStandardInput = "Standardeingabe";
constexpr std::string_view kStandardOutput = "Standardausgabe";
constexpr std::string_view kPageNumber = "%d";  // in the picture's name: one picture a page
constexpr std::string_view kNoRowFile = "Kann keine temporäre Datei für die Seite anlegen";
constexpr std::string_view kRowFileFailed = "Fehler beim Schreiben der temporären Datei für die Seite";
constexpr std::string_view kPdfOption = "--pdf";
constexpr std::string_view kIsInput = " ist die Druckdatei selbst und wird nicht überschrieben";
constexpr std::string_view kEmptyStream = " ist leer: kein Bild geschrieben";
constexpr std::string_view kNoDot = " druckt keinen einzigen Punkt: kein Bild geschrieben";
constexpr std::size_t kBlockSize = 65536;

std::string quoted(std::string_view name)
{
    return "»" + std::string(name) + "«";
}

std::string hex_bytes(std::string_view bytes)
{
    std::string text;
    for (unsigned char b : bytes) {
        char digits[4];
        std::snprintf(digits, sizeof digits, "%02X", b);
        if (!text.empty())
            text += ' ';
        text += digits;
    }
    return text;
}

std::string describe(StreamError const& error)
{
    std::string const bytes = hex_bytes(error.bytes);
    switch (error.problem) {
    case StreamProblem::UnknownSequence: return "unbekannte Bytefolge " + bytes;
    case StreamProblem::Truncated:
        if (error.data_expected != 0)
            return "Datei endet mitten in der Grafik " + bytes + ": " + std::to_string(error.data_expected)
                + " Datenbytes angekündigt, " + std::to_string(error.data_available) + " vorhanden";
        return "Datei endet mitten in der Bytefolge " + bytes;
    case StreamProblem::TooWide:
        return "Grafik " + bytes + " reicht über " + std::to_string(kMaxPageWidth) + " Punkte Breite hinaus";
    case StreamProblem::TooLong:
        return bytes + " führt über " + std::to_string(kMaxPageHeight) + " Punktzeilen Seitenlänge hinaus";
    }
    return bytes;
}

// `source` is the stream as the messages name it.
std::string where(std::string const& source, std::size_t offset)
{
    char hex[24];
    std::snprintf(hex, sizeof hex, "%zX", offset);
    return source + ", Byte " + std::to_string(offset) + " (hex " + hex + ")";
}

// The name of page `number`: the first "%d" in `pattern` replaced by it.
std::string page_name(std::string const& pattern, std::uint32_t number)
{
    std::string name = pattern;
    std::size_t const at = name.find(kPageNumber);
    if (at != std::string::npos)
        name.replace(at, kPageNumber.size(), std::to_string(number));
    return name;
}

bool ends_with_pdf(std::string const& name)
{
    constexpr std::string_view kPdf = ".pdf";
    if (name.size() < kPdf.size())
        return false;
    return std::equal(kPdf.begin(), kPdf.end(), name.end() - kPdf.size(),
        [](char a, char b) { return a == std::tolower(static_cast<unsigned char>(b)); });
}

// Saves the pages of a stream as pictures. A PNG names its width first, and a
// page's width is known only at its end, so the rows of the current page wait
// in a temporary file, not in memory: a page may be 8192 × 65536 dots.
class PictureWriter : public PageSink {
public:
    enum class Format { Png, Pdf };
    enum class Pages {
        FirstOnly,  // the first page, written when the stream has ended well
        Each,  // every page as it is complete, the picture's name numbered
        All,  // every page into one document, complete when the stream has ended well
    };

    // `is_input` says whether a picture's name names the stream being read.
    PictureWriter(std::string output, Format format, Pages pages, std::FILE* rows,
        std::function<bool(std::string const&)> is_input)
        : m_output(std::move(output))
        , m_format(format)
        , m_pages(pages)
        , m_rows(rows)
        , m_is_input(std::move(is_input))
    {
        if (m_pages == Pages::All)
            m_document = std::make_unique<platform::PdfDocument>(m_output);
    }

    void row(std::span<std::uint8_t const> dots) override
    {
        // The decoder hands on a row's bytes up to its last dot: a row with a dot is not empty.
        m_page_has_dots = m_page_has_dots || !dots.empty();
        if (failed() || m_first_kept)
            return;
        // A row is its length in bytes, 2 bytes little-endian, and those bytes.
        std::uint8_t const length[2]
            = {static_cast<std::uint8_t>(dots.size()), static_cast<std::uint8_t>(dots.size() >> 8)};
        if (std::fwrite(length, 1, sizeof length, m_rows) != sizeof length
            || std::fwrite(dots.data(), 1, dots.size(), m_rows) != dots.size())
            m_failure = Failure::Rows;
    }

    void end_page(std::uint32_t width, std::uint32_t height) override
    {
        ++m_page_count;
        bool const has_dots = m_page_has_dots;
        m_page_has_dots = false;
        m_stream_has_dots = m_stream_has_dots || has_dots;
        if (failed() || m_first_kept)
            return;
        switch (m_pages) {
        case Pages::FirstOnly:
            m_first = {m_page_count, width, height};
            m_first_kept = true;
            return;
        case Pages::All: write(m_output, {m_page_count, width, height}, Source::Rows); break;
        case Pages::Each:
            // Blank pages wait for the first dot: a stream that prints nothing leaves no picture.
            if (!m_stream_has_dots) {
                m_blank_pages.push_back({m_page_count, width, height});
                break;
            }
            for (PageSize const& blank : m_blank_pages)
                if (!failed())
                    write(page_name(m_output, blank.number), blank, Source::Blank);
            m_blank_pages.clear();
            if (!failed())
                write(page_name(m_output, m_page_count), {m_page_count, width, height}, Source::Rows);
            break;
        }
        // The next page's rows overwrite these; a page reads back only its own.
        if (!failed() && std::fseek(m_rows, 0, SEEK_SET) != 0)
            m_failure = Failure::Rows;
    }

    // After the stream: writes what waits for its end.
    void finish()
    {
        if (failed())
            return;
        if (!m_stream_has_dots) {
            m_failure = Failure::NothingPrinted;
            return;
        }
        if (m_pages == Pages::FirstOnly)
            write(m_output, m_first, Source::Rows);
        else if (m_pages == Pages::All) {
            platform::note_failure(platform::Cause::None);
            picture_done(m_output, m_document->finish());
        }
    }

    enum class Failure { None, Rows, Picture, IsInput, NothingPrinted };
    Failure failure() const { return m_failure; }
    bool failed() const { return m_failure != Failure::None; }
    std::string const& failed_picture() const { return m_failed_picture; }
    // ": " and why the picture failed, when the host said; else nothing.
    std::string failure_cause() const
    {
        return m_cause == platform::Cause::None ? std::string() : ": " + std::string(platform::cause_text(m_cause));
    }
    bool picture_not_created() const { return m_not_created; }
    std::uint32_t page_count() const { return m_page_count; }

private:
    struct PageSize {
        std::uint32_t number = 0;
        std::uint32_t width = 0;
        std::uint32_t height = 0;
    };
    enum class Source { Rows, Blank };

    void write(std::string const& name, PageSize const& page, Source source)
    {
        if (m_is_input(name)) {
            m_failure = Failure::IsInput;
            m_failed_picture = name;
            return;
        }
        // An empty page still shows a sheet: one blank dot, as a picture cannot be empty.
        std::uint32_t const width = std::max<std::uint32_t>(page.width, 1);
        std::uint32_t const height = std::max<std::uint32_t>(page.height, 1);
        std::vector<std::uint8_t> line((width + 7) / 8);
        if (std::fflush(m_rows) != 0 || std::fseek(m_rows, 0, SEEK_SET) != 0) {
            m_failure = Failure::Rows;
            return;
        }
        bool rows_read = true;
        platform::MonoImage image {.width = width,
            .height = height,
            .layout = platform::RowLayout::PackedBits,
            .set_pixel_shows = platform::SetPixelShows::Black,
            .pixels_per_metre = platform::pixels_per_metre_of_dpi(kDotsPerInch)};
        image.row = [&](std::uint32_t y) {
            std::fill(line.begin(), line.end(), 0);
            if (source == Source::Rows && y < page.height && rows_read)
                rows_read = read_row(line);
            return line.data();
        };
        bool written = false;
        platform::note_failure(platform::Cause::None);  // a cause noted now is this picture's
        if (m_pages == Pages::All) {
            written = picture_done(name, m_document->add_page(image, kDotsPerInch));
        } else if (m_format == Format::Pdf) {
            platform::PdfDocument document(name);
            written = picture_done(name, document.add_page(image, kDotsPerInch));
            // A page whose rows did not come back is not finished, so its name keeps what it held.
            written = written && rows_read && picture_done(name, document.finish());
        } else {
            written = picture_done(
                name, name == "-" ? platform::write_png_to_standard_output(image) : platform::write_png(name, image));
        }
        if (!rows_read) {
            m_failure = Failure::Rows;
            // A PNG is complete, with blank rows, before the rows are known to be lost.
            if (written && m_format == Format::Png && name != "-")
                std::remove(name.c_str());
        }
    }

    // Notes a failed picture; true when it was written.
    template<typename Result> bool picture_done(std::string const& name, Result result)
    {
        if (result == Result::Ok)
            return true;
        if (!failed()) {
            m_failure = Failure::Picture;
            m_failed_picture = name;
            m_not_created = result == Result::CannotCreate;
            m_cause = platform::last_failure();
        }
        return false;
    }

    bool read_row(std::vector<std::uint8_t>& line)
    {
        std::uint8_t length[2];
        if (std::fread(length, 1, sizeof length, m_rows) != sizeof length)
            return false;
        std::size_t const bytes = length[0] + 256u * length[1];
        return bytes <= line.size() && std::fread(line.data(), 1, bytes, m_rows) == bytes;
    }

    static constexpr std::uint32_t kDotsPerInch = 360;

    std::string m_output;
    Format m_format;
    Pages m_pages;
    std::FILE* m_rows;
    std::function<bool(std::string const&)> m_is_input;
    std::unique_ptr<platform::PdfDocument> m_document;  // Pages::All
    Failure m_failure = Failure::None;
    platform::Cause m_cause = platform::Cause::None;  // why the picture failed, when the host said
    std::string m_failed_picture;
    bool m_not_created = false;
    std::uint32_t m_page_count = 0;
    bool m_page_has_dots = false;
    bool m_stream_has_dots = false;
    bool m_first_kept = false;
    PageSize m_first;
    std::vector<PageSize> m_blank_pages;  // Pages::Each: blank pages before the first dot
};

}  // namespace

int run(std::span<char const* const> args, platform::Console& console)
{
    if (auto const answered = platform::answer_command_line(
            args, console, {"prn2png", kUsage, kStatusFailed}, platform::OwnArguments::Some))
        return *answered;
    if (args.size() == 1 && std::string_view(args[0]) == "-h") {
        console.write(kUsage);
        return console.flush() ? kStatusOk : kStatusFailed;
    }
    // --pdf anywhere; the two names in their order. Any other option is
    // named; "-" alone is a file.
    bool pdf_option = false;
    std::vector<std::string> names;
    std::string_view bad_option;
    for (std::string_view const arg : args) {
        bool const option = arg.size() > 1 && arg.front() == '-';
        if (arg == kPdfOption)
            pdf_option = true;
        else if (!option)
            names.emplace_back(arg);
        else if (bad_option.empty())
            bad_option = arg;
    }
    if (!bad_option.empty() || names.size() != 2) {
        if (!bad_option.empty())
            console.write(platform::refused_argument_line("prn2png", bad_option), platform::Channel::Err);
        console.write(kUsage, platform::Channel::Err);
        console.flush();
        return kStatusUsage;
    }
    std::string const& input = names[0];
    std::string const& output = names[1];

    auto fail = [&](std::string const& text) {
        console.write(std::string(kPrefix) + text + "\n", platform::Channel::Err);
        console.flush();
        return kStatusFailed;
    };

    bool const standard_input = input == "-";
    std::string const source = standard_input ? std::string(kStandardInput) : quoted(input);
    auto cannot_read = [&](int error) {
        std::string_view const cause = platform::cause_text(platform::cause_of_host_error(error));
        return fail("Kann " + source + " nicht lesen: " + std::string(cause));
    };

    std::unique_ptr<std::FILE, int (*)(std::FILE*)> opened(
        standard_input ? nullptr : std::fopen(input.c_str(), "rb"), &std::fclose);
    std::FILE* const file = standard_input ? stdin : opened.get();
    if (file == nullptr)
        return cannot_read(errno);
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> const rows(std::tmpfile(), &std::fclose);
    if (!rows)
        return fail(std::string(kNoRowFile));

    // The input file, however the picture's name reaches it (a link, another
    // path, standard input or output sent to it), is never written over. A
    // terminal (or /dev/null) may be both: nothing of it can be lost.
    auto const is_input = [&](std::string const& picture) {
        bool same = false;
        if (standard_input)
            same = picture != "-" && platform::is_standard_input(picture);
        else
            same = picture == "-" ? platform::is_standard_output(input) : platform::same_existing_file(input, picture);
        std::string const device = standard_input ? picture : input;
        return same && platform::file_kind(device) != platform::FileKind::Device;
    };
    auto const refuse = [&](std::string const& picture) {
        return fail((picture == "-" ? std::string(kStandardOutput) : quoted(picture)) + std::string(kIsInput));
    };

    using Pages = PictureWriter::Pages;
    bool const pdf = pdf_option || ends_with_pdf(output);
    bool const each_page = output != "-" && output.find(kPageNumber) != std::string::npos;
    Pages const pages = each_page ? Pages::Each : pdf ? Pages::All : Pages::FirstOnly;
    // Before reading: the usual case, the first picture's own name.
    std::string const first_picture = each_page ? page_name(output, 1) : output;
    if (is_input(first_picture))
        return refuse(first_picture);
    PictureWriter writer(
        output, pdf ? PictureWriter::Format::Pdf : PictureWriter::Format::Png, pages, rows.get(), is_input);
    PrintStreamDecoder decoder(writer);
    // Decoded as it is read, so a damaged stream stops at once and an endless
    // one never fills the memory.
    std::vector<std::uint8_t> block(kBlockSize);
    std::size_t got;
    std::uint64_t stream_bytes = 0;
    while (!writer.failed() && (got = std::fread(block.data(), 1, block.size(), file)) > 0) {
        stream_bytes += got;
        if (!decoder.feed({block.data(), got}))
            break;
    }
    if (!decoder.error() && !writer.failed()) {
        if (std::ferror(file))
            return cannot_read(errno);
        decoder.finish();
    }
    if (decoder.error())
        return fail(where(source, decoder.error()->offset) + ": " + describe(*decoder.error()));
    writer.finish();

    switch (writer.failure()) {
    case PictureWriter::Failure::None: break;
    case PictureWriter::Failure::Rows: return fail(std::string(kRowFileFailed));
    case PictureWriter::Failure::IsInput: return refuse(writer.failed_picture());
    case PictureWriter::Failure::NothingPrinted:
        // Often the empty file of a print job that was stopped before its first band.
        return fail(source + std::string(stream_bytes == 0 ? kEmptyStream : kNoDot));
    case PictureWriter::Failure::Picture:
        // A reader of the pipe that has gone, or a full disk.
        if (writer.failed_picture() == "-")
            return fail("Fehler beim Schreiben auf die " + std::string(kStandardOutput) + writer.failure_cause());
        if (writer.picture_not_created())
            return fail("Kann " + quoted(writer.failed_picture()) + " nicht anlegen" + writer.failure_cause());
        return fail("Fehler beim Schreiben von " + quoted(writer.failed_picture()) + writer.failure_cause());
    }
    if (pages == Pages::FirstOnly && writer.page_count() > 1) {
        console.write(std::string(kPrefix) + source + " enthält " + std::to_string(writer.page_count())
                + " Seiten; das Bild zeigt die erste (mit %d im Bildnamen wird jede Seite ein eigenes Bild)\n",
            platform::Channel::Err);
        console.flush();
    }
    return kStatusOk;
}

}  // namespace print_viewer
