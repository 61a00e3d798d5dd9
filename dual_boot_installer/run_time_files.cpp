/*
 * Passes the result of each drive call to check along with the path, so that an error can name the
 * file. A File has no destructor: whoever gets one from open_file or create_file must hand it to
 * close_file.
 */
#include "dual_boot_installer/run_time_files.h"

#include "dual_boot_installer/run_time.h"

namespace bootsetup {

File open_file(std::string const& path)
{
    File file {0, path};
    check(platform::drive_open(path, platform::Access::ReadWrite, file.handle), path);
    return file;
}

File create_file(std::string const& path)
{
    File file {0, path};
    check(platform::drive_create(path, platform::kAttrArchive, file.handle), path);
    return file;
}

size_t read_block(File const& file, std::span<uint8_t> buffer)
{
    size_t count = 0;
    check(platform::drive_read(file.handle, buffer, count), file.path);
    return count;
}

void write_block(File const& file, std::span<uint8_t const> bytes)
{
    // patch_copy ends with an empty block when the source length is a multiple of 512, such as 0
    // or 1024.
    if (bytes.empty())
        return;
    size_t count = 0;
    check(platform::drive_write(file.handle, bytes, count), file.path);
    // A short count can come with a successful status, which check lets through.
    if (count < bytes.size())
        throw run_time_error(kDiskFull, file.path);
}

uint32_t file_length(File const& file)
{
    uint32_t size = 0;
    check(platform::drive_file_size(file.handle, size), file.path);
    return size;
}

void truncate_file(File const& file)
{
    uint32_t position = 0;
    // The cut is made at the current position: install_loader has just read the file, so without
    // the seek its old bytes would stay.
    check(platform::drive_seek(file.handle, 0, platform::SeekOrigin::Start, position), file.path);
    check(platform::drive_truncate(file.handle), file.path);
}

void close_file(File const& file)
{
    check(platform::drive_close(file.handle), file.path);
}

void append_line(std::string const& path, std::string const& line)
{
    constexpr std::string_view kCrLf = "\r\n";
    File file {0, path};
    check(platform::drive_open_append(path, file.handle), path);
    std::string const bytes = line + std::string(kCrLf);
    write_block(file, std::span(reinterpret_cast<uint8_t const*>(bytes.data()), bytes.size()));
    close_file(file);
}

}  // namespace bootsetup
