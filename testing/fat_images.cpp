/*
 * Makes FAT floppy and hard-disk images as host files, and fills, inspects and alters them by
 * running mkfs.fat, fsck.fat and the mtools programs. An Image pairs the file's path with the byte
 * offset of its volume, and each operation uses that offset to reach the volume inside a
 * partitioned disk. Most commands go through run_tool, which turns a non-zero exit status into an
 * exception carrying the output. Contents pass between memory and the tools through scratch files,
 * which the function that asked for one removes. Boot sectors and the partition table are read and
 * written directly, without a tool.
 */
#include "testing/fat_images.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <unistd.h>
#include <vector>

#include "testing/run_program.h"

namespace suite_testing {

namespace {

// In sectors: the partition begins at byte 1048576.
constexpr uint32_t kPartitionStart = 2048;
constexpr size_t kSector = 512;

// The path of a program as a shell finds it on PATH, or in /usr/sbin (where
// dosfstools lives, not on every user's PATH); the name itself when none is
// found (it then fails to start).
std::string on_path(std::string const& name)
{
    // Each name is looked up once per process, misses included, so a later change of PATH has no
    // effect on it.
    static std::map<std::string, std::string> found;
    if (auto const known = found.find(name); known != found.end())
        return known->second;
    char const* const path_variable = getenv("PATH");
    // Being last, /usr/sbin is used only when no directory on PATH has the program.
    std::istringstream directories(std::string(path_variable ? path_variable : "/usr/bin:/bin") + ":/usr/sbin");
    std::string path = name;
    for (std::string directory; std::getline(directories, directory, ':');) {
        std::string const candidate = (directory.empty() ? "." : directory) + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0) {
            path = candidate;
            break;
        }
    }
    return found[name] = path;
}

// Runs a tool with the arguments, started directly rather than through a
// shell (the tests run thousands); throws with its output when it fails.
// Returns its standard output.
std::string run_tool(std::string const& name, std::vector<std::string> args)
{
    ProgramRun run;
    run.executable = on_path(name);
    run.args = std::move(args);
    // Keeps mtools from refusing an image over its own sanity checks of the boot sector.
    run.env["MTOOLS_SKIP_CHECK"] = "1";
    ProgramResult const result = run_program(run);
    if (result.status != 0) {
        // The arguments are joined without quoting: the line is for reading in the message, not
        // for running again.
        std::string command_line = name;
        for (auto const& arg : run.args)
            command_line += " " + arg;
        throw std::runtime_error(command_line + " failed: " + result.out + result.err);
    }
    return result.out;
}

// The process id keeps parallel test processes apart, the counter the calls within one. The caller
// must remove the file.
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
    // Opening for both reading and writing keeps the existing contents; for writing alone it would
    // truncate the image. The file must already exist.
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
    // A read that runs past the end of the file sets the fail bit too, so a short result is never
    // returned.
    if (!file)
        throw std::runtime_error("cannot read " + path);
    return bytes;
}

// The file from `offset` to its end into `target`, by the kernel and only
// where the file holds data: a hard-disk image is mostly holes, and they stay
// holes.
void copy_from(std::string const& path, uint64_t offset, std::string const& target)
{
    int const in = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    int const out = open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    bool copied = in >= 0 && out >= 0;
    off_t const end = copied ? lseek(in, 0, SEEK_END) : 0;
    auto const start = static_cast<off_t>(offset);
    // SEEK_DATA fails (ENXIO) past the last data.
    for (off_t data = start; copied && (data = lseek(in, data, SEEK_DATA)) >= 0;) {
        // The end of the file counts as a hole, so the last stretch of data gets an end as well.
        off_t const hole = lseek(in, data, SEEK_HOLE);
        off_t at = data - start;
        while (copied && data < hole) {
            // The call advances both `data` and `at` by what it copied, which may be less than
            // asked, hence the loop. With `start` at 1048576, data at 1052672 lands at 4096 in the
            // target.
            ssize_t const n = copy_file_range(in, &data, out, &at, static_cast<size_t>(hole - data), 0);
            copied = n > 0;
        }
    }
    // Sets the length when the source ends in a hole, which the loop never writes. A start at or
    // past the end gives an empty file.
    copied = copied && ftruncate(out, end > start ? end - start : 0) == 0;
    if (in >= 0)
        close(in);
    if (out >= 0)
        close(out);
    if (!copied)
        throw std::runtime_error("cannot copy " + path + " to " + target);
}

void put_le32(std::string& bytes, size_t offset, uint32_t value)
{
    // Lowest byte first: 2048 becomes 00 08 00 00.
    for (int i = 0; i < 4; ++i)
        bytes[offset + i] = static_cast<char>(value >> (8 * i));
}

}  // namespace

std::string Image::mtools() const
{
    // The @@ suffix is how mtools takes a byte offset into an image; the hard disks made here get
    // path@@1048576.
    return volume_offset == 0 ? path : path + "@@" + std::to_string(volume_offset);
}

// Unlike run_tool this goes through a shell, so quoting is up to the caller. The result holds
// standard error as well as standard output.
std::string tool(std::string const& command_line)
{
    std::string output;
    FILE* pipe = popen(("MTOOLS_SKIP_CHECK=1 " + command_line + " 2>&1").c_str(), "r");
    if (!pipe)
        throw std::runtime_error("cannot run " + command_line);
    std::array<char, 4096> buffer;
    size_t got = 0;
    // Reads to the end of the output before pclose, so that the command is not stuck on a full
    // pipe or cut off by a closed one.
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
    // -C creates the file and will not take an existing one, hence the removal above. --invariant
    // makes repeated runs give the same bytes; the size is in units of 1024 bytes.
    run_tool("mkfs.fat", {"-C", "--invariant", path, "1440"});
    return Image {path, 0};
}

Image make_hard_disk(std::string const& path, uint32_t megabytes)
{
    // A megabyte is 2048 sectors, and the partition's start takes the first one, so `megabytes`
    // must be greater than 1.
    uint32_t const sectors = megabytes * 2048;
    std::filesystem::remove(path);
    {
        // The temporary creates the empty file and closes it at once, since resize_file needs a
        // file that exists.
        std::ofstream(path, std::ios::binary);
    }
    std::filesystem::resize_file(path, uint64_t {sectors} * kSector);
    // The hidden-sector count and the offset are in sectors, but the size is in 1024-byte blocks,
    // hence the division. For 32 megabytes the partition has 63488 sectors, passed as 31744.
    run_tool("mkfs.fat",
        {"--invariant", "-F", "16", "-h", std::to_string(kPartitionStart),
            "--offset=" + std::to_string(kPartitionStart), path, std::to_string((sectors - kPartitionStart) / 2)});
    // The partition table: one active entry of type 6 (FAT16), then 55AA.
    std::string entry(16, '\0');
    entry[0] = static_cast<char>(0x80);
    entry[4] = 0x06;
    // The start and the length in sectors are what find_fat_volume reads back; the cylinder, head
    // and sector fields stay zero.
    put_le32(entry, 8, kPartitionStart);
    put_le32(entry, 12, sectors - kPartitionStart);
    poke(path, 446, entry);
    poke(path, 510, "\x55\xAA");
    return Image {path, uint64_t {kPartitionStart} * kSector};
}

Image copy_image(Image const& image, std::string const& path)
{
    copy_from(image.path, 0, path);
    return Image {path, image.volume_offset};
}

void put_file(Image const& image, std::string const& dos_path, std::string const& bytes, std::string const& attributes)
{
    std::string const source = scratch_file(bytes);
    try {
        run_tool("mcopy", {"-o", "-i", image.mtools(), source, dos_path});
        // The changes are separated by blanks, as in "+r +h", and mattrib gets each as an argument
        // of its own.
        if (!attributes.empty()) {
            std::vector<std::string> args {"-i", image.mtools()};
            std::istringstream changes(attributes);
            for (std::string change; changes >> change;)
                args.push_back(change);
            args.push_back(dos_path);
            run_tool("mattrib", std::move(args));
        }
    } catch (...) {
        // The scratch file has to go on failure too, before the exception travels on.
        std::filesystem::remove(source);
        throw;
    }
    std::filesystem::remove(source);
}

void make_directory(Image const& image, std::string const& dos_path)
{
    run_tool("mmd", {"-i", image.mtools(), dos_path});
}

std::string get_file(Image const& image, std::string const& dos_path)
{
    std::string const target = scratch_file("");
    // Only the unused name is wanted: mcopy creates the file itself.
    std::filesystem::remove(target);
    run_tool("mcopy", {"-n", "-i", image.mtools(), dos_path, target});
    std::string bytes = suite_testing::read_file(target);
    std::filesystem::remove(target);
    return bytes;
}

bool has_file(Image const& image, std::string const& dos_path)
{
    try {
        run_tool("mdir", {"-b", "-i", image.mtools(), dos_path});
        return true;
    } catch (std::runtime_error const&) {
        // Any failure of mdir counts as absence, so an image it cannot read gives false as well.
        return false;
    }
}

namespace {

// A line of mattrib ("  A  S  ::/IBMBIO.COM"): the letters before the name.
std::string attribute_letters(std::string const& line)
{
    std::string letters;
    // The blanks are dropped, so the line above gives "AS". Without a "::" the whole line is
    // taken.
    for (char ch : line.substr(0, line.find("::")))
        if (ch != ' ')
            letters += ch;
    return letters;
}

}  // namespace

std::string attributes(Image const& image, std::string const& dos_path)
{
    return attribute_letters(run_tool("mattrib", {"-i", image.mtools(), dos_path}));
}

VolumeContents read_volume(Image const& image)
{
    VolumeContents contents;
    TempDir copy;
    // One recursive copy brings out the whole tree, instead of a tool run for each file.
    run_tool("mcopy", {"-s", "-n", "-i", image.mtools(), "::", copy.path()});
    // The iterator does not report the directory it starts from, so the root is added by hand.
    contents.directories.insert("::/");
    for (auto const& entry : std::filesystem::recursive_directory_iterator(copy.path())) {
        std::string const path = "::/" + std::filesystem::relative(entry.path(), copy.path()).string();
        if (entry.is_directory())
            contents.directories.insert(path);
        else
            contents.files[path] = suite_testing::read_file(entry.path());
    }
    // The attributes come from a second listing, as the copied host files do not carry them. Its
    // names start with "::" like the keys above, and lines without one are skipped.
    std::istringstream listing(run_tool("mattrib", {"-/", "-i", image.mtools(), "::"}));
    for (std::string line; std::getline(listing, line);) {
        size_t const name = line.find("::");
        if (name != std::string::npos)
            contents.attributes[line.substr(name)] = attribute_letters(line);
    }
    return contents;
}

std::string boot_sector(Image const& image)
{
    // On a hard disk this is the first sector of the partition, not the partition table's sector.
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
        copy_from(image.path, image.volume_offset, volume);
    }
    std::string findings;
    try {
        // With -n fsck.fat only reports and leaves the volume as it is. A zero exit status leaves
        // the findings empty.
        run_tool("fsck.fat", {"-n", volume});
    } catch (std::runtime_error const& error) {
        findings = error.what();
    }
    // Only the extracted partition is removed; for a floppy `volume` is the image itself.
    if (volume != image.path)
        std::filesystem::remove(volume);
    return findings;
}

std::string filler(size_t size, std::string const& name, std::initializer_list<size_t> offsets)
{
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i)
        bytes[i] = "abcdefghijklmnopqrstuvwxyz0123456789"[i % 36];
    // The name overwrites the pattern, so the size holds as long as it fits before the end: size
    // 10 with "AB" at 3 gives "abcABfghij".
    for (size_t offset : offsets)
        bytes.replace(offset, name.size(), name);
    return bytes;
}

std::string replaced(std::string bytes, std::string const& old_name, std::string const& new_name)
{
    // The search resumes one byte after the start of the last replacement, so it also looks into
    // the text just put in. Names of equal length leave all other bytes at their offsets.
    for (size_t at = bytes.find(old_name); at != std::string::npos; at = bytes.find(old_name, at + 1))
        bytes.replace(at, old_name.size(), new_name);
    return bytes;
}

}  // namespace suite_testing
