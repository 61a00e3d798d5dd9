#include "platform/display/png.h"

#include "platform/files/dos_file.h"

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <fcntl.h>
#include <png.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace platform {

namespace {

// The rows as the PNG wants them: 1-bit greyscale, 0 black, 1 white, packed
// most significant bit first.
struct RowConverter {
    MonoImage const& image;
    std::vector<png_byte> packed;

    png_bytep convert(std::uint32_t y)
    {
        std::uint8_t const* source = image.row(y);
        std::size_t const bytes = packed.size();
        // Black ink on white paper means a set pixel becomes the PNG's 0.
        png_byte const flip = image.set_pixel_shows == SetPixelShows::Black ? 0xFF : 0x00;
        if (image.layout == RowLayout::PackedBits) {
            for (std::size_t i = 0; i < bytes; ++i)
                packed[i] = static_cast<png_byte>(source[i] ^ flip);
            return packed.data();
        }
        for (std::size_t i = 0; i < bytes; ++i) {
            unsigned value = 0;
            for (std::uint32_t bit = 0; bit < 8; ++bit) {
                std::size_t const x = i * 8 + bit;
                if (x < image.width && source[x] != 0)
                    value |= 0x80u >> bit;
            }
            packed[i] = static_cast<png_byte>(value ^ flip);
        }
        return packed.data();
    }
};

// libpng would print its errors and warnings; the caller reports the failure.
[[noreturn]] void fail_silently(png_structp png, png_const_charp)
{
    png_longjmp(png, 1);
}

void ignore_warning(png_structp, png_const_charp) { }

// libpng reports its errors by longjmp to the setjmp in encode(), so encode()
// keeps no object with a destructor alive across it; everything of that kind
// lives in the caller.
bool encode(std::FILE* file, MonoImage const& image, RowConverter* rows)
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
        png_write_row(png, rows->convert(y));
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

// Writes the whole picture into `file` and flushes it, leaving it open; false
// when any of it failed.
bool write_picture(std::FILE* file, MonoImage const& image)
{
    RowConverter rows {image, std::vector<png_byte>((image.width + 7) / 8)};
    bool const encoded = encode(file, image, &rows);
    return std::fflush(file) == 0 && encoded;
}

// Creates a new file beside `path` that no one else is writing, with the
// permissions a newly created `path` would get. Its name is short whatever the
// length of `path`'s own, so that a name at the file system's limit still works.
int create_temporary(std::string const& path, std::string& temporary)
{
    std::string const directory = path.substr(0, path.find_last_of('/') + 1);
    for (int attempt = 0; attempt < 100; ++attempt) {
        temporary = directory + ".png" + std::to_string(getpid()) + "-" + std::to_string(attempt) + ".tmp";
        int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}

bool fits(MonoImage const& image)
{
    return image.width != 0 && image.height != 0 && image.width <= kPngMaxSide && image.height <= kPngMaxSide
        && image.row;
}

// A device or FIFO (/dev/stdout, a pipe to a viewer) is written as it is:
// a picture renamed over it would put a plain file in place of the device.
PngResult write_in_place(std::string const& path, MonoImage const& image)
{
    // Non-blocking, so that a FIFO without a reader fails instead of hanging.
    int fd = open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return PngResult::CannotCreate;
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    std::FILE* file = fdopen(fd, "wb");
    if (file == nullptr) {
        close(fd);
        return PngResult::CannotCreate;
    }
    bool written = write_picture(file, image);
    written = std::fclose(file) == 0 && written;
    return written ? PngResult::Ok : PngResult::WriteFailed;
}

}  // namespace

PngResult write_png(std::string const& path, MonoImage const& image)
{
    if (!fits(image))
        return PngResult::BadSize;
    struct stat existing { };
    if (stat(path.c_str(), &existing) == 0) {
        if (S_ISCHR(existing.st_mode) || S_ISFIFO(existing.st_mode))
            return write_in_place(path, image);
        if (S_ISBLK(existing.st_mode))
            return PngResult::CannotCreate;  // a disk is no place for a picture
    }

    // A picture named through a symbolic link replaces the file the link
    // points to, so that the link stays a link.
    std::string const target = link_target(path);
    std::string temporary;
    int fd = create_temporary(target, temporary);
    if (fd < 0)
        return PngResult::CannotCreate;
    std::FILE* file = fdopen(fd, "wb");
    if (file == nullptr) {
        close(fd);
        unlink(temporary.c_str());
        return PngResult::CannotCreate;
    }

    // An interrupted run must not leave the unfinished picture behind.
    delete_on_interrupt(temporary);
    bool written = write_picture(file, image);
    written = fsync(fileno(file)) == 0 && written;
    written = std::fclose(file) == 0 && written;
    bool const done = written && std::rename(temporary.c_str(), target.c_str()) == 0;
    if (!done)
        unlink(temporary.c_str());
    delete_on_interrupt({});
    return done ? PngResult::Ok : PngResult::WriteFailed;
}

PngResult write_png_to_standard_output(MonoImage const& image)
{
    if (!fits(image))
        return PngResult::BadSize;
    return write_picture(stdout, image) ? PngResult::Ok : PngResult::WriteFailed;
}

}  // namespace platform
