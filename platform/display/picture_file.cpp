#include "platform/display/picture_file.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/files/dos_file.h"
#include "platform/files/failure.h"

namespace platform {

namespace {

// Creates a new file beside `path` that no one else is writing, with the
// permissions a newly created `path` would get. Its name is short whatever the
// length of `path`'s own, so that a name at the file system's limit still works.
int create_temporary(std::string const& path, char const* kind, std::string& temporary)
{
    std::string const directory = path.substr(0, path.find_last_of('/') + 1);
    for (int attempt = 0; attempt < 100; ++attempt) {
        temporary = directory + "." + kind + std::to_string(getpid()) + "-" + std::to_string(attempt) + ".tmp";
        int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}

}  // namespace

PictureFile::PictureFile(std::string const& path, char const* kind)
{
    struct stat existing { };
    if (stat(path.c_str(), &existing) == 0) {
        if (S_ISBLK(existing.st_mode))
            return;  // a disk is no place for a picture
        if (S_ISCHR(existing.st_mode) || S_ISFIFO(existing.st_mode)) {
            // Non-blocking, so that a FIFO without a reader fails instead of hanging.
            int fd = open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
            if (fd < 0) {
                note_host_failure(errno);
                return;
            }
            fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
            m_file = fdopen(fd, "wb");
            if (m_file == nullptr)
                close(fd);
            return;
        }
    }
    m_target = link_target(path);
    int fd = create_temporary(m_target, kind, m_temporary);
    if (fd < 0) {
        // A file being created is never missing itself: a directory on its way is.
        if (errno == ENOENT)
            note_failure(Cause::PathNotFound);
        else
            note_host_failure(errno);
        m_temporary.clear();
        return;
    }
    m_file = fdopen(fd, "wb");
    if (m_file == nullptr) {
        close(fd);
        abandon();
        return;
    }
    // An interrupted run must not leave the unfinished picture behind.
    delete_on_interrupt(m_temporary);
}

PictureFile::~PictureFile()
{
    if (m_file != nullptr)
        std::fclose(m_file);
    m_file = nullptr;
    abandon();
}

bool PictureFile::commit()
{
    if (m_file == nullptr)
        return false;
    bool written = stream_written(m_file);
    if (written && !m_temporary.empty() && fsync(fileno(m_file)) != 0) {
        note_host_failure(errno);
        written = false;
    }
    if (std::fclose(m_file) != 0 && written) {
        note_host_failure(errno);
        written = false;
    }
    m_file = nullptr;
    if (m_temporary.empty())
        return written;
    if (written && std::rename(m_temporary.c_str(), m_target.c_str()) != 0) {
        note_host_failure(errno);
        written = false;
    }
    if (!written) {
        abandon();
        return false;
    }
    m_temporary.clear();
    delete_on_interrupt({});
    return true;
}

void PictureFile::abandon()
{
    if (m_temporary.empty())
        return;
    unlink(m_temporary.c_str());
    m_temporary.clear();
    delete_on_interrupt({});
}

bool stream_written(std::FILE* stream)
{
    // The error flag too: a writer that does not check each write leaves it
    // set, and errno still holds why its write failed.
    if (std::fflush(stream) == 0 && std::ferror(stream) == 0)
        return true;
    note_host_failure(errno);
    return false;
}

void pack_black_dots(MonoImage const& image, std::uint32_t y, std::vector<std::uint8_t>& packed)
{
    std::uint8_t const* source = image.row(y);
    std::size_t const bytes = (image.width + 7) / 8;
    packed.resize(bytes);
    // A lit pixel of a screen is light, not ink: it stays white.
    std::uint8_t const flip = image.set_pixel_shows == SetPixelShows::Black ? 0x00 : 0xFF;
    if (image.layout == RowLayout::PackedBits) {
        for (std::size_t i = 0; i < bytes; ++i)
            packed[i] = static_cast<std::uint8_t>(source[i] ^ flip);
    } else {
        for (std::size_t i = 0; i < bytes; ++i) {
            unsigned value = 0;
            for (std::uint32_t bit = 0; bit < 8; ++bit) {
                std::size_t const x = i * 8 + bit;
                if (x < image.width && source[x] != 0)
                    value |= 0x80u >> bit;
            }
            packed[i] = static_cast<std::uint8_t>(value ^ flip);
        }
    }
    if (image.width % 8 != 0)
        packed[bytes - 1] &= static_cast<std::uint8_t>(0xFF00u >> (image.width % 8));
}

bool image_fits(MonoImage const& image)
{
    return image.width != 0 && image.height != 0 && image.width <= kPngMaxSide && image.height <= kPngMaxSide
        && image.row;
}

}  // namespace platform
