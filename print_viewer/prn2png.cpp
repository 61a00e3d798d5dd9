#include "print_viewer/prn2png.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "platform/png.h"
#include "print_viewer/print_stream.h"

namespace print_viewer {

namespace {

constexpr std::string_view kUsage = "Aufruf: prn2png <Druckdatei> <Bild.png>\n"
                                    "Zeigt eine Datei mit der Ausgabe für einen 24-Nadel-Drucker (wie STRIKO sie\n"
                                    "schreibt) als die Seite, die der Drucker drucken würde: ein Schwarzweißbild\n"
                                    "im PNG-Format mit 360 × 360 dpi. Mit \"-\" als Druckdatei liest prn2png die\n"
                                    "Standardeingabe.\n";

constexpr std::string_view kPrefix = "prn2png: ";
constexpr std::string_view kStandardInput = "Standardeingabe";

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

// Reads the whole stream; "-" is standard input. On failure returns false and
// sets `error` to the errno value.
bool read_stream(std::string const& name, std::string& bytes, int& error)
{
    bool const standard_input = name == "-";
    std::FILE* file = standard_input ? stdin : std::fopen(name.c_str(), "rb");
    if (file == nullptr) {
        error = errno;
        return false;
    }
    char block[65536];
    std::size_t got;
    while ((got = std::fread(block, 1, sizeof block, file)) > 0)
        bytes.append(block, got);
    error = std::ferror(file) ? errno : 0;
    if (!standard_input)
        std::fclose(file);
    return error == 0;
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
    case StreamProblem::PrintAfterFormFeed:
        return "Grafik " + bytes + " nach dem Seitenvorschub: prn2png zeigt nur die erste Seite";
    }
    return bytes;
}

std::string where(std::string const& name, std::size_t offset)
{
    char hex[24];
    std::snprintf(hex, sizeof hex, "%zX", offset);
    std::string const source = name == "-" ? std::string(kStandardInput) : quoted(name);
    return source + ", Byte " + std::to_string(offset) + " (hex " + hex + ")";
}

platform::PngResult write_page(std::string const& path, Page const& page)
{
    // An empty stream still shows a sheet: one blank dot, as PNG has no empty picture.
    std::uint32_t const width = std::max<std::uint32_t>(page.width, 1);
    std::uint32_t const height = std::max<std::uint32_t>(page.height, 1);
    std::vector<std::uint8_t> line((width + 7) / 8);
    platform::MonoImage image {.width = width,
        .height = height,
        .layout = platform::RowLayout::PackedBits,
        .set_pixel_shows = platform::SetPixelShows::Black,
        .pixels_per_metre = platform::pixels_per_metre_of_dpi(360)};
    image.row = [&](std::uint32_t y) {
        std::fill(line.begin(), line.end(), 0);
        if (y < page.rows.size())
            std::copy(page.rows[y].begin(), page.rows[y].end(), line.begin());
        return line.data();
    };
    return platform::write_png(path, image);
}

}  // namespace

int run(std::span<char const* const> args, platform::Console& console)
{
    if (args.size() == 1 && (std::string_view(args[0]) == "-h" || std::string_view(args[0]) == "--help")) {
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

    std::string stream;
    int read_error = 0;
    if (!read_stream(input, stream, read_error)) {
        std::string const source = input == "-" ? std::string(kStandardInput) : quoted(input);
        return fail("Kann " + source + " nicht lesen: " + std::string(read_failure(read_error)));
    }

    DecodedStream const decoded = decode_print_stream(stream);
    if (decoded.error)
        return fail(where(input, decoded.error->offset) + ": " + describe(*decoded.error));

    switch (write_page(output, decoded.page)) {
    case platform::PngResult::Ok: return kStatusOk;
    case platform::PngResult::CannotCreate: return fail("Kann " + quoted(output) + " nicht anlegen");
    case platform::PngResult::BadSize:
    case platform::PngResult::WriteFailed: return fail("Fehler beim Schreiben von " + quoted(output));
    }
    return kStatusFailed;
}

}  // namespace print_viewer
