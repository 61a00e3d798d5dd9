#pragma once

// Black-and-white PNG files: the picture of a print or of the graphics screen
// saved for the user. libpng stays in png.cpp.

#include <cstdint>
#include <functional>
#include <string>

namespace platform {

// How the rows handed to write_png hold their pixels.
enum class RowLayout {
    PackedBits,  // (width + 7) / 8 bytes, pixel x in byte x / 8 at bit 0x80 >> (x % 8)
    BytePerPixel,  // width bytes, one a pixel
};

// What a set pixel (a 1 bit, or a non-zero byte) looks like.
enum class SetPixelShows {
    Black,  // ink on paper: a printed dot
    White,  // light on a screen: a lit pixel
};

struct MonoImage {
    std::uint32_t width = 0;  // pixels, 1 to kPngMaxSide
    std::uint32_t height = 0;  // pixels, 1 to kPngMaxSide
    RowLayout layout = RowLayout::PackedBits;
    SetPixelShows set_pixel_shows = SetPixelShows::Black;
    // The physical resolution stored in the file (pHYs); 0 stores none. 360 dpi is 14173.
    std::uint32_t pixels_per_metre = 0;
    // Without a resolution: the pixels' shape alone (pHYs with its unit
    // unknown), aspect_x pixels across as long as aspect_y pixels down; 0
    // stores none.
    std::uint32_t aspect_x = 0;
    std::uint32_t aspect_y = 0;
    // Called for each row in order, y = 0 to height - 1, and returns that row in
    // `layout`; the bytes need to stay valid only until the next call.
    std::function<std::uint8_t const*(std::uint32_t y)> row;
};

// The largest width or height write_png accepts.
inline constexpr std::uint32_t kPngMaxSide = 1'000'000;

// Pixels per metre for a resolution in dots per inch, rounded to nearest.
constexpr std::uint32_t pixels_per_metre_of_dpi(std::uint32_t dpi)
{
    return static_cast<std::uint32_t>((static_cast<std::uint64_t>(dpi) * 10'000 * 1000 / 254 + 500) / 1000);
}

enum class PngResult {
    Ok,
    BadSize,  // width or height 0 or above kPngMaxSide, or no row function
    CannotCreate,  // the file (or a temporary file beside it) could not be created
    WriteFailed,  // writing, closing or renaming failed (disk full, I/O error)
};

// Writes `image` to `path` as a 1-bit greyscale PNG. The file is written under a
// temporary name in the same directory and renamed to `path` only when it is
// complete, so `path` either keeps its old contents or gets the whole picture;
// on failure the temporary file is removed. Prints nothing.
//
//   platform::write_png("page.png", {.width = 8, .height = 1, .row = [](std::uint32_t) { return bits; }});
PngResult write_png(std::string const& path, MonoImage const& image);

// Writes `image` as a PNG to standard output (for a pipe: `prn2png - - | ...`).
// CannotCreate does not occur; a failed write (a reader gone, a full disk) is
// WriteFailed. Prints nothing else.
PngResult write_png_to_standard_output(MonoImage const& image);

}  // namespace platform
