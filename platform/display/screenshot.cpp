#include "platform/display/screenshot.h"

#include "platform/display/png.h"

#include <cerrno>
#include <cstring>

namespace platform {

namespace {

constexpr std::string_view kNotSaved = "Warnung: Bildschirmfoto \"%s\" nicht gespeichert: %s\n";

std::string reason(PngResult result, int error)
{
    switch (error) {
    case ENOENT: return "Verzeichnis nicht vorhanden";
    case ENOTDIR: return "ein Teil des Pfades ist kein Verzeichnis";
    case EACCES:
    case EPERM: return "keine Berechtigung";
    case EROFS: return "Dateisystem schreibgeschützt";
    case ENOSPC:
    case EDQUOT: return "Datenträger voll";
    case EISDIR: return "der Name ist ein Verzeichnis";
    case ENAMETOOLONG: return "Name zu lang";
    case EIO: return "Ein-/Ausgabefehler";
    case ENXIO: return "niemand liest aus der FIFO";
    case EPIPE: return "der Leser der FIFO ist beendet";
    default: break;
    }
    std::string text = result == PngResult::CannotCreate ? "Datei kann nicht angelegt werden" : "Schreibfehler";
    if (error != 0)
        text += std::string(" (") + std::strerror(error) + ")";
    return text;
}

}  // namespace

std::string screenshot_path(std::string_view pattern, int number)
{
    std::string path;
    for (size_t i = 0; i < pattern.size(); ++i) {
        if (pattern.compare(i, 2, "%d") == 0) {
            path += std::to_string(number);
            ++i;
        } else {
            path += pattern[i];
        }
    }
    return path;
}

std::string save_screenshot(std::string const& path, PixelView picture)
{
    MonoImage image {
        .width = static_cast<uint32_t>(picture.width),
        .height = static_cast<uint32_t>(picture.height),
        .layout = RowLayout::BytePerPixel,
        .set_pixel_shows = SetPixelShows::White,
        .row = [picture](uint32_t y) { return picture.row(static_cast<int>(y)); },
    };
    errno = 0;
    PngResult result = path.empty() ? PngResult::CannotCreate : write_png(path, image);
    int error = path.empty() ? ENOENT : errno;
    if (result == PngResult::Ok)
        return {};
    std::string const values[] = {path, reason(result, error)};
    std::string warning;
    int filled = 0;
    for (size_t i = 0; i < kNotSaved.size(); ++i) {
        if (kNotSaved.compare(i, 2, "%s") == 0 && filled < 2) {
            warning += values[filled++];
            ++i;
        } else {
            warning += kNotSaved[i];
        }
    }
    return warning;
}

}  // namespace platform
