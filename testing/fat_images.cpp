#include "testing/fat_images.h"

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <unistd.h>

#include "testing/run_program.h"

namespace suite_testing {

namespace {

constexpr uint32_t kPartitionStart = 2048;
constexpr size_t kSector = 512;

std::string shell_quoted(std::string const& text)
{
    std::string out = "'";
    for (char ch : text) {
        if (ch == '\'')
            out += "'\\''";
        else
            out += ch;
    }
    return out + "'";
}

std::string scratch_file(std::string const& bytes)
{
    static int count = 0;
    std::string const path = std::filesystem::temp_directory_path()
        / ("bootsetup-test-" + std::to_string(getpid()) + "-" + std::to_string(++count));
    suite_testing::write_file(path, bytes);
    return path;
}

void poke(std::string const& path, uint64_t offset, std::string const& bytes)
{
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(static_cast<std::streamoff>(offset));
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!file)
        throw std::runtime_error("cannot write " + path);
}

std::string peek(std::string const& path, uint64_t offset, size_t length)
{
    std::ifstream file(path, std::ios::binary);
    file.seekg(static_cast<std::streamoff>(offset));
    std::string bytes(length, '\0');
    file.read(bytes.data(), static_cast<std::streamsize>(length));
    if (!file)
        throw std::runtime_error("cannot read " + path);
    return bytes;
}

void put_le32(std::string& bytes, size_t offset, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[offset + i] = static_cast<char>(value >> (8 * i));
}

}  // namespace

std::string Image::mtools() const
{
    return volume_offset == 0 ? path : path + "@@" + std::to_string(volume_offset);
}

std::string tool(std::string const& command_line)
{
    std::string output;
    FILE* pipe = popen(("MTOOLS_SKIP_CHECK=1 " + command_line + " 2>&1").c_str(), "r");
    if (!pipe)
        throw std::runtime_error("cannot run " + command_line);
    std::array<char, 4096> buffer;
    size_t got = 0;
    while ((got = fread(buffer.data(), 1, buffer.size(), pipe)) > 0)
        output.append(buffer.data(), got);
    int const status = pclose(pipe);
    if (status != 0)
        throw std::runtime_error(command_line + " failed: " + output);
    return output;
}

Image make_floppy(std::string const& path)
{
    std::filesystem::remove(path);
    tool("mkfs.fat -C --invariant " + shell_quoted(path) + " 1440");
    return Image {path, 0};
}

Image make_hard_disk(std::string const& path, uint32_t megabytes)
{
    uint32_t const sectors = megabytes * 2048;
    std::filesystem::remove(path);
    {
        std::ofstream(path, std::ios::binary);
    }
    std::filesystem::resize_file(path, uint64_t {sectors} * kSector);
    tool("mkfs.fat --invariant -F 16 -h " + std::to_string(kPartitionStart)
        + " --offset=" + std::to_string(kPartitionStart) + " " + shell_quoted(path) + " "
        + std::to_string((sectors - kPartitionStart) / 2));
    // The partition table: one active entry of type 6 (FAT16), then 55AA.
    std::string entry(16, '\0');
    entry[0] = static_cast<char>(0x80);
    entry[4] = 0x06;
    put_le32(entry, 8, kPartitionStart);
    put_le32(entry, 12, sectors - kPartitionStart);
    poke(path, 446, entry);
    poke(path, 510, "\x55\xAA");
    return Image {path, uint64_t {kPartitionStart} * kSector};
}

void put_file(Image const& image, std::string const& dos_path, std::string const& bytes, std::string const& attributes)
{
    std::string const source = scratch_file(bytes);
    try {
        tool("mcopy -o -i " + shell_quoted(image.mtools()) + " " + shell_quoted(source) + " " + shell_quoted(dos_path));
        if (!attributes.empty())
            tool("mattrib -i " + shell_quoted(image.mtools()) + " " + attributes + " " + shell_quoted(dos_path));
    } catch (...) {
        std::filesystem::remove(source);
        throw;
    }
    std::filesystem::remove(source);
}

void make_directory(Image const& image, std::string const& dos_path)
{
    tool("mmd -i " + shell_quoted(image.mtools()) + " " + shell_quoted(dos_path));
}

std::string get_file(Image const& image, std::string const& dos_path)
{
    std::string const target = scratch_file("");
    std::filesystem::remove(target);
    tool("mcopy -n -i " + shell_quoted(image.mtools()) + " " + shell_quoted(dos_path) + " " + shell_quoted(target));
    std::string bytes = suite_testing::read_file(target);
    std::filesystem::remove(target);
    return bytes;
}

bool has_file(Image const& image, std::string const& dos_path)
{
    try {
        tool("mdir -b -i " + shell_quoted(image.mtools()) + " " + shell_quoted(dos_path));
        return true;
    } catch (std::runtime_error const&) {
        return false;
    }
}

std::string attributes(Image const& image, std::string const& dos_path)
{
    std::string const shown = tool("mattrib -i " + shell_quoted(image.mtools()) + " " + shell_quoted(dos_path));
    // "  A  S  ::/IBMBIO.COM": the letters before the name.
    std::string letters;
    for (char ch : shown.substr(0, shown.find("::")))
        if (ch != ' ')
            letters += ch;
    return letters;
}

std::string boot_sector(Image const& image)
{
    return peek(image.path, image.volume_offset, kSector);
}

void set_boot_sector(Image const& image, std::string const& sector)
{
    poke(image.path, image.volume_offset, sector);
}

std::string fsck_findings(Image const& image)
{
    std::string volume = image.path;
    if (image.volume_offset != 0) {
        // fsck.fat reads no partition table: it gets the partition alone.
        volume = scratch_file("");
        tool("dd if=" + shell_quoted(image.path) + " of=" + shell_quoted(volume)
            + " bs=1M iflag=skip_bytes skip=" + std::to_string(image.volume_offset) + " status=none");
    }
    std::string findings;
    try {
        tool("fsck.fat -n " + shell_quoted(volume));
    } catch (std::runtime_error const& error) {
        findings = error.what();
    }
    if (volume != image.path)
        std::filesystem::remove(volume);
    return findings;
}

std::string filler(size_t size, std::string const& name, std::initializer_list<size_t> offsets)
{
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i)
        bytes[i] = "abcdefghijklmnopqrstuvwxyz0123456789"[i % 36];
    for (size_t offset : offsets)
        bytes.replace(offset, name.size(), name);
    return bytes;
}

std::string replaced(std::string bytes, std::string const& old_name, std::string const& new_name)
{
    for (size_t at = bytes.find(old_name); at != std::string::npos; at = bytes.find(old_name, at + 1))
        bytes.replace(at, old_name.size(), new_name);
    return bytes;
}

}  // namespace suite_testing
