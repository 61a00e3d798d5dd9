/*
 * Names the numbered picture files and writes the screen to one as a 1-bit PNG, with the pixel
 * shape of a 4:3 monitor in it. save_screenshot takes that shape from monitor_aspect, and on
 * failure turns the writer's result and errno into one warning line through reason.
 */
#include "platform/display/screenshot.h"

#include "platform/display/png.h"
#include "platform/files/failure.h"

#include <cerrno>
#include <numeric>

namespace platform {

namespace {

constexpr std::string_view kNotSaved = "Warnung: Bildschirmfoto \"%s\" nicht gespeichert: %s\n";

// The host's cause; a missing file is a missing directory on the way, as the
// picture is being created.
std::string reason(PngResult result, int error)
{
    if (error == ENOENT)
        return std::string(cause_text(Cause::PathNotFound));
    if (error != 0)
        return std::string(cause_text(cause_of_host_error(error)));
    return result == PngResult::CannotCreate ? "Datei kann nicht angelegt werden" : "Schreibfehler";
}

}  // namespace

std::string screenshot_path(std::string_view pattern, int number)
{
    std::string path;
    for (size_t i = 0; i < pattern.size(); ++i) {
        // At the last character the comparison sees just one, so a trailing "%" is copied as it
        // is.
        if (pattern.compare(i, 2, "%d") == 0) {
            path += std::to_string(number);
            ++i;
        } else {
            path += pattern[i];
        }
    }
    return path;
}

PixelAspect monitor_aspect(int width, int height)
{
    // Two zero sizes would make the common divisor 0 and the division below fail.
    if (width <= 0 || height <= 0)
        return {0, 0};
    // A pixel is 4 / width wide and 3 / height high: width / 4 pixels
    // across are as long as height / 3 pixels down.
    uint32_t x = 3 * static_cast<uint32_t>(width);
    uint32_t y = 4 * static_cast<uint32_t>(height);
    // For 640 x 200, x is 1920 and y is 800; their divisor 160 leaves 12:5.
    uint32_t common = std::gcd(x, y);
    return {x / common, y / common};
}

std::string save_screenshot(std::string const& path, PixelView picture)
{
    PixelAspect const aspect = monitor_aspect(picture.width, picture.height);
    MonoImage image {
        .width = static_cast<uint32_t>(picture.width),
        .height = static_cast<uint32_t>(picture.height),
        .layout = RowLayout::BytePerPixel,
        .set_pixel_shows = SetPixelShows::White,
        .aspect_x = aspect.x,
        .aspect_y = aspect.y,
        .row = [picture](uint32_t y) { return picture.row(static_cast<int>(y)); },
    };
    // Cleared so that an error left by an earlier call is not given as the cause.
    errno = 0;
    PngResult result = path.empty() ? PngResult::CannotCreate : write_png(path, image);
    int error = path.empty() ? ENOENT : errno;
    if (result == PngResult::Ok)
        return {};
    std::string const values[] = {path, reason(result, error)};
    std::string warning;
    int filled = 0;
    for (size_t i = 0; i < kNotSaved.size(); ++i) {
        // Inserted values are not scanned again, so a "%s" within the path stays as it is.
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
