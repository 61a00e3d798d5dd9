#include "print_viewer/prn2png.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/display/png.h"
#include "platform/process/command_line.h"
#include "print_viewer/print_stream.h"

namespace print_viewer {

namespace {

constexpr std::string_view kUsage = "Aufruf: prn2png <Druckdatei> <Bild.png>\n"
                                    "Zeigt eine Datei mit der Ausgabe für einen 24-Nadel-Drucker (wie STRIKO sie\n"
                                    "schreibt) als die Seite, die der Drucker drucken würde: ein Schwarzweißbild\n"
                                    "im PNG-Format mit 360 × 360 dpi. Mit \"-\" als Druckdatei liest prn2png die\n"
                                    "Standardeingabe, mit \"-\" als Bild schreibt es auf die Standardausgabe. Mit %d\n"
                                    "im Bildnamen wird jede Seite ein eigenes Bild (%d zählt ab 1).\n";

constexpr std::string_view kPrefix = "prn2png: ";
constexpr std::string_view kStandardInput = "Standardeingabe";
constexpr std::string_view kStandardOutput = "Standardausgabe";
constexpr std::string_view kPageNumber = "%d";  // in the picture's name: one picture a page
constexpr std::string_view kNoRowFile = "Kann keine temporäre Datei für die Seite anlegen";
constexpr std::string_view kRowFileFailed = "Fehler beim Schreiben der temporären Datei für die Seite";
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

// Why a file could not be read, in the words of the messages.
std::string_view read_failure(int error)
{
    switch (error) {
    case ENOENT: return "Datei nicht gefunden";
    case EACCES: return "keine Zugriffsrechte";
    case EISDIR: return "ist ein Verzeichnis";
    default: return "Lesefehler";
    }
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

// Saves the pages of a stream as pictures. A PNG names its width first, and a
// page's width is known only at its end, so the rows of the current page wait
// in a temporary file, not in memory: a page may be 8192 × 65536 dots.
class PictureWriter : public PageSink {
public:
    enum class Pages {
        FirstOnly,  // the first page, written when the stream has ended well
        Each,  // every page as it is complete, the picture's name numbered
    };

    PictureWriter(std::string output, Pages pages, std::FILE* rows)
        : m_output(std::move(output))
        , m_pages(pages)
        , m_rows(rows)
    {
    }

    void row(std::span<std::uint8_t const> dots) override
    {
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
        if (failed() || m_first_kept)
            return;
        if (m_pages == Pages::FirstOnly) {
            m_first_width = width;
            m_first_height = height;
            m_first_kept = true;
            return;
        }
        write(page_name(m_output, m_page_count), width, height);
        // The next page's rows overwrite these; a page reads back only its own.
        if (!failed() && std::fseek(m_rows, 0, SEEK_SET) != 0)
            m_failure = Failure::Rows;
    }

    // After the stream: writes the first page unless every page is written.
    void write_first_page()
    {
        if (m_pages == Pages::FirstOnly && !failed())
            write(m_output, m_first_width, m_first_height);
    }

    enum class Failure { None, Rows, Picture };
    Failure failure() const { return m_failure; }
    bool failed() const { return m_failure != Failure::None; }
    std::string const& failed_picture() const { return m_failed_picture; }
    platform::PngResult picture_result() const { return m_picture_result; }
    std::uint32_t page_count() const { return m_page_count; }

private:
    void write(std::string const& name, std::uint32_t page_width, std::uint32_t page_height)
    {
        // An empty page still shows a sheet: one blank dot, as PNG has no empty picture.
        std::uint32_t const width = std::max<std::uint32_t>(page_width, 1);
        std::uint32_t const height = std::max<std::uint32_t>(page_height, 1);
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
            .pixels_per_metre = platform::pixels_per_metre_of_dpi(360)};
        image.row = [&](std::uint32_t y) {
            std::fill(line.begin(), line.end(), 0);
            if (y < page_height && rows_read)
                rows_read = read_row(line);
            return line.data();
        };
        platform::PngResult const result
            = name == "-" ? platform::write_png_to_standard_output(image) : platform::write_png(name, image);
        if (!rows_read) {
            m_failure = Failure::Rows;
            if (result == platform::PngResult::Ok && name != "-")
                std::remove(name.c_str());
        } else if (result != platform::PngResult::Ok) {
            m_failure = Failure::Picture;
            m_failed_picture = name;
            m_picture_result = result;
        }
    }

    bool read_row(std::vector<std::uint8_t>& line)
    {
        std::uint8_t length[2];
        if (std::fread(length, 1, sizeof length, m_rows) != sizeof length)
            return false;
        std::size_t const bytes = length[0] + 256u * length[1];
        return bytes <= line.size() && std::fread(line.data(), 1, bytes, m_rows) == bytes;
    }

    std::string m_output;
    Pages m_pages;
    std::FILE* m_rows;
    Failure m_failure = Failure::None;
    std::string m_failed_picture;
    platform::PngResult m_picture_result = platform::PngResult::Ok;
    std::uint32_t m_page_count = 0;
    bool m_first_kept = false;
    std::uint32_t m_first_width = 0;
    std::uint32_t m_first_height = 0;
};

}  // namespace

int run(std::span<char const* const> args, platform::Console& console)
{
    platform::StandardOption const option = platform::standard_option(args);
    if (option == platform::StandardOption::Version) {
        console.write(platform::version_text("prn2png"));
        return console.flush() ? kStatusOk : kStatusFailed;
    }
    if (option == platform::StandardOption::Help || (args.size() == 1 && std::string_view(args[0]) == "-h")) {
        console.write(kUsage);
        return console.flush() ? kStatusOk : kStatusFailed;
    }
    if (args.size() != 2) {
        console.write(kUsage, platform::Channel::Err);
        console.flush();
        return kStatusUsage;
    }
    std::string const input = args[0];
    std::string const output = args[1];

    auto fail = [&](std::string const& text) {
        console.write(std::string(kPrefix) + text + "\n", platform::Channel::Err);
        console.flush();
        return kStatusFailed;
    };

    bool const standard_input = input == "-";
    std::string const source = standard_input ? std::string(kStandardInput) : quoted(input);
    auto cannot_read
        = [&](int error) { return fail("Kann " + source + " nicht lesen: " + std::string(read_failure(error))); };

    std::unique_ptr<std::FILE, int (*)(std::FILE*)> opened(
        standard_input ? nullptr : std::fopen(input.c_str(), "rb"), &std::fclose);
    std::FILE* const file = standard_input ? stdin : opened.get();
    if (file == nullptr)
        return cannot_read(errno);
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> const rows(std::tmpfile(), &std::fclose);
    if (!rows)
        return fail(std::string(kNoRowFile));

    bool const each_page = output != "-" && output.find(kPageNumber) != std::string::npos;
    PictureWriter writer(output, each_page ? PictureWriter::Pages::Each : PictureWriter::Pages::FirstOnly, rows.get());
    PrintStreamDecoder decoder(writer);
    // Decoded as it is read, so a damaged stream stops at once and an endless
    // one never fills the memory.
    std::vector<std::uint8_t> block(kBlockSize);
    std::size_t got;
    while (!writer.failed() && (got = std::fread(block.data(), 1, block.size(), file)) > 0) {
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
    writer.write_first_page();

    switch (writer.failure()) {
    case PictureWriter::Failure::None: break;
    case PictureWriter::Failure::Rows: return fail(std::string(kRowFileFailed));
    case PictureWriter::Failure::Picture:
        // A reader of the pipe that has gone, or a full disk.
        if (writer.failed_picture() == "-")
            return fail("Fehler beim Schreiben auf die " + std::string(kStandardOutput));
        if (writer.picture_result() == platform::PngResult::CannotCreate)
            return fail("Kann " + quoted(writer.failed_picture()) + " nicht anlegen");
        return fail("Fehler beim Schreiben von " + quoted(writer.failed_picture()));
    }
    if (!each_page && writer.page_count() > 1) {
        console.write(std::string(kPrefix) + source + " enthält " + std::to_string(writer.page_count())
                + " Seiten; das Bild zeigt die erste (mit %d im Bildnamen wird jede Seite ein eigenes Bild)\n",
            platform::Channel::Err);
        console.flush();
    }
    return kStatusOk;
}

}  // namespace print_viewer
