// Any disk image as drive A: the boot sector, the partition table, the FAT
// and the directories are read and changed through the file services, and
// every call ends with 0 or a DOS error, never a crash.
//
// The input is the front of the image: the image is made as long as its
// boot sector or first partition says (up to 64 MB, as a sparse file), so
// that the size check lets a mutated parameter block through.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <unistd.h>

#include "platform/console/console.h"
#include "platform/drive/dos_drive.h"

namespace {

std::string g_directory;
std::string g_image;

std::uint64_t le(std::uint8_t const* data, std::size_t size, std::size_t at, int bytes)
{
    std::uint64_t value = 0;
    for (int i = bytes - 1; i >= 0; --i)
        value = value << 8 | (at + i < size ? data[at + i] : 0);
    return value;
}

// The bytes the image claims: its own boot sector's sector count, or the end
// of the furthest partition.
std::uint64_t claimed_size(std::uint8_t const* data, std::size_t size)
{
    std::uint64_t sectors = le(data, size, 19, 2);
    if (sectors == 0)
        sectors = le(data, size, 32, 4);
    for (int i = 0; i < 4; ++i) {
        std::size_t const entry = 446 + 16 * i;
        sectors = std::max(sectors, le(data, size, entry + 8, 4) + le(data, size, entry + 12, 4));
    }
    return std::min<std::uint64_t>(sectors * 512, 64u << 20);
}

void remove_files()
{
    unlink(g_image.c_str());
    rmdir(g_directory.c_str());
}

// Reads the file to its end, when it opens.
void read_whole(std::string_view path)
{
    platform::DriveHandle handle;
    if (platform::drive_open(path, platform::Access::Read, handle) != 0)
        return;
    std::array<std::uint8_t, 4096> buffer;
    size_t count = 0;
    while (platform::drive_read(handle, buffer, count) == 0 && count > 0) { }
    platform::drive_close(handle);
}

void write_file(std::string_view path, std::size_t size)
{
    platform::DriveHandle handle;
    if (platform::drive_create(path, platform::kAttrArchive, handle) != 0)
        return;
    std::array<std::uint8_t, 1500> buffer;
    buffer.fill(0x5A);
    for (std::size_t written = 0; written < size; written += buffer.size()) {
        size_t count = 0;
        if (platform::drive_write(handle, buffer, count) != 0)
            break;
    }
    platform::drive_close(handle);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    char directory[] = "/tmp/dos-drive-fuzz-XXXXXX";
    if (mkdtemp(directory) == nullptr)
        std::abort();
    g_directory = directory;
    g_image = g_directory + "/drive.img";
    setenv("DOS_DRIVE_A", g_image.c_str(), 1);
    static platform::Console quiet("");
    static platform::DriveMessages const messages(quiet);
    std::atexit(remove_files);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    int const fd = open(g_image.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0 || write(fd, data, size) != static_cast<ssize_t>(size)
        || ftruncate(fd, static_cast<off_t>(std::max<std::uint64_t>(size, claimed_size(data, size)))) != 0)
        std::abort();
    close(fd);

    std::array<std::uint8_t, platform::kSectorSize> sector;
    platform::absolute_disk_read(platform::kDriveA, 0, sector);
    platform::DriveSpace space;
    platform::drive_space(platform::kDriveA, space);
    for (char const* name : {"A:\\IBMBIO.COM", "A:\\COMMAND.COM", "A:\\SUB\\FILE.TXT", "A:\\OS2LDR"}) {
        read_whole(name);
        platform::FileLayout layout;
        platform::drive_file_layout(name, layout);
        std::uint8_t attributes;
        platform::drive_get_attributes(name, attributes);
    }
    // Changes: a new file that needs clusters, a directory, a rename and a
    // delete, on whatever the FAT and the directories say.
    write_file("A:\\NEW.TXT", 5000);
    platform::drive_make_directory("A:\\NEWDIR");
    write_file("A:\\NEWDIR\\INNER.DAT", 700);
    platform::drive_rename("A:\\NEW.TXT", "A:\\NEWDIR\\MOVED.TXT");
    platform::drive_delete("A:\\SUB\\FILE.TXT");
    platform::drive_set_attributes("A:\\COMMAND.COM", platform::kAttrReadOnly);
    platform::absolute_disk_write(platform::kDriveA, 0, sector);
    platform::drive_end_of_run();
    return 0;
}
