// Any disk image as drive A: the boot sector, the partition table, the FAT
// and the directories are read and changed through the file services, and
// every call ends with 0 or a DOS error, never a crash. Afterwards a reader
// of its own (testing/fat_check.h) judges the image: a file system that was
// damaged, or no file system, is unchanged; a sound one is still sound, and
// every sector that changed is a FAT or root directory sector, or lies in a
// cluster that was free or that belongs to the same file or directory as
// before. Nothing outside the volume changes.
//
// The input is the front of the image: the image is made as long as its
// boot sector or first partition says (up to 64 MB, as a sparse file), so
// that the size check lets a mutated parameter block through.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/console/console.h"
#include "platform/drive/dos_drive.h"
#include "testing/fat_check.h"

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

std::string read_image()
{
    std::string bytes;
    int const fd = open(g_image.c_str(), O_RDONLY);
    struct stat status { };
    if (fd < 0 || fstat(fd, &status) != 0)
        std::abort();
    bytes.resize(static_cast<std::size_t>(status.st_size));
    if (pread(fd, bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size()))
        std::abort();
    close(fd);
    return bytes;
}

// What the calls may have done to the image, judged apart from the layer.
void check_changes(std::string const& before, std::string const& after)
{
    if (after.size() != before.size())
        std::abort();
    auto const view = suite_testing::find_fat_volume(before);
    suite_testing::FatContents const was
        = view ? suite_testing::read_fat_contents(before, *view) : suite_testing::FatContents {"no volume"};
    if (!was.problem.empty()) {
        if (after != before)
            std::abort();  // a damaged volume, or none, was written
        return;
    }
    suite_testing::FatContents const now = suite_testing::read_fat_contents(after, *view);
    if (!now.problem.empty())
        std::abort();  // the calls left a sound file system inconsistent
    for (std::uint64_t at = 0; at < before.size(); at += 512) {
        std::size_t const n = std::min<std::size_t>(512, before.size() - at);
        if (memcmp(before.data() + at, after.data() + at, n) == 0)
            continue;
        if (at < view->offset || at >= view->offset + view->bytes)
            std::abort();  // outside the volume
        std::uint64_t const sector = (at - view->offset) / 512;
        if (sector < view->reserved)
            std::abort();  // the boot sector (written back as read) or a reserved one
        if (sector < view->data_sector)
            continue;  // a FAT or the root directory
        auto const cluster = static_cast<std::uint32_t>((sector - view->data_sector) / view->sectors_per_cluster + 2);
        if (cluster >= view->clusters + 2)
            std::abort();  // the slack behind the last cluster
        bool const was_free = view->fat(before, cluster) == 0;
        if (!was_free && (was.owner[cluster].empty() || was.owner[cluster] != now.owner[cluster]))
            std::abort();  // another file's cluster, or one in no chain
    }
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
    std::string before(reinterpret_cast<char const*>(data), size);
    before.resize(std::max<std::uint64_t>(size, claimed_size(data, size)), '\0');
    int const fd = open(g_image.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0 || write(fd, data, size) != static_cast<ssize_t>(size)
        || ftruncate(fd, static_cast<off_t>(before.size())) != 0)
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
    check_changes(before, read_image());
    return 0;
}
