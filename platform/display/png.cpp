#include "platform/display/png.h"

#include <csetjmp>
#include <cstdio>
#include <png.h>
#include <string>
#include <vector>

#include "platform/display/picture_file.h"

namespace platform {

namespace {

// libpng would print its errors and warnings; the caller reports the failure.
[[noreturn]] void fail_silently(png_structp png, png_const_charp)
{
    png_longjmp(png, 1);
}

void ignore_warning(png_structp, png_const_charp) { }

// The rows as the PNG wants them: 1-bit greyscale, 0 black, 1 white, packed
// most significant bit first.
png_bytep png_row(MonoImage const& image, std::uint32_t y, std::vector<std::uint8_t>* packed)
{
    pack_black_dots(image, y, *packed);
    for (std::uint8_t& byte : *packed)
        byte = static_cast<std::uint8_t>(~byte);
    return packed->data();
}

// libpng reports its errors by longjmp to the setjmp in encode(), so encode()
// keeps no object with a destructor alive across it; everything of that kind
// lives in the caller.
bool encode(std::FILE* file, MonoImage const& image, std::vector<std::uint8_t>* packed)
{
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, fail_silently, ignore_warning);
    if (png == nullptr)
        return false;
    png_infop info = png_create_info_struct(png);
    if (info == nullptr) {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, image.width, image.height, 1, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE,
        PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (image.pixels_per_metre != 0)
        png_set_pHYs(png, info, image.pixels_per_metre, image.pixels_per_metre, PNG_RESOLUTION_METER);
    else if (image.aspect_x != 0 && image.aspect_y != 0)
        png_set_pHYs(png, info, image.aspect_x, image.aspect_y, PNG_RESOLUTION_UNKNOWN);
    png_write_info(png, info);
    for (std::uint32_t y = 0; y < image.height; ++y)
        png_write_row(png, png_row(image, y, packed));
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

// Writes the whole picture into `file` and flushes it, leaving it open; false
// when any of it failed.
bool write_picture(std::FILE* file, MonoImage const& image)
{
    std::vector<std::uint8_t> packed;
    bool const encoded = encode(file, image, &packed);
    return stream_written(file) && encoded;
}

}  // namespace

PngResult write_png(std::string const& path, MonoImage const& image)
{
    if (!image_fits(image))
        return PngResult::BadSize;
    PictureFile file(path, "png");
    if (file.stream() == nullptr)
        return PngResult::CannotCreate;
    // A picture not written whole is not committed: its temporary file goes.
    if (!write_picture(file.stream(), image))
        return PngResult::WriteFailed;
    return file.commit() ? PngResult::Ok : PngResult::WriteFailed;
}

PngResult write_png_to_standard_output(MonoImage const& image)
{
    if (!image_fits(image))
        return PngResult::BadSize;
    return write_picture(stdout, image) ? PngResult::Ok : PngResult::WriteFailed;
}

}  // namespace platform
