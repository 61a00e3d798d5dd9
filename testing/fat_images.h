#pragma once

// Disk images for the tests, made and read with dosfstools and mtools, which
// know FAT independently of the platform's drive layer. Test code only.

#include <cstdint>
#include <map>
#include <set>
#include <string>

namespace suite_testing {

struct Image {
    std::string path;
    uint64_t volume_offset = 0;  // where the FAT volume starts, in bytes

    // The image as mtools names it ("file@@offset").
    std::string mtools() const;
};

// A 1.44 MB FAT12 diskette image.
Image make_floppy(std::string const& path);
// A hard-disk image of `megabytes` with an MBR and one FAT16 partition from
// sector 2048.
Image make_hard_disk(std::string const& path, uint32_t megabytes = 32);

// A copy of the image at `path`, much faster than making it again.
Image copy_image(Image const& image, std::string const& path);

// Runs a tool with the arguments; throws with its output when it fails.
std::string tool(std::string const& command_line);

// Puts a file on the image ("::/OS2/X.COM"), with attributes for mattrib
// ("+h +s +r") when given. The directories on the way must exist.
void put_file(
    Image const& image, std::string const& dos_path, std::string const& bytes, std::string const& attributes = "");
void make_directory(Image const& image, std::string const& dos_path);
// The bytes of a file; throws when it is missing.
std::string get_file(Image const& image, std::string const& dos_path);
bool has_file(Image const& image, std::string const& dos_path);
// The attribute letters of a file as mattrib shows them, without blanks
// ("A", "ASHR", "" for none).
std::string attributes(Image const& image, std::string const& dos_path);

// Everything on the volume, read back with one recursive mcopy and one
// recursive mattrib however many files it holds. Keys are paths as the calls
// above take them ("::/DOS/COMMAND.COM").
struct VolumeContents {
    std::map<std::string, std::string> files;  // the bytes of each file
    std::set<std::string> directories;  // the root ("::/") and every directory in it
    std::map<std::string, std::string> attributes;  // of files and directories, as attributes() gives them
};
VolumeContents read_volume(Image const& image);

// The 512 bytes of the volume's boot sector; writes it back.
std::string boot_sector(Image const& image);
void set_boot_sector(Image const& image, std::string const& sector);

// fsck.fat -n over the volume: its output when it finds something, "" when
// the file system is clean.
std::string fsck_findings(Image const& image);

// `size` bytes of filler text with `name` written at each of the offsets.
std::string filler(size_t size, std::string const& name = "", std::initializer_list<size_t> offsets = {});
// `bytes` with each `old_name` overwritten by `new_name` (same length), as
// the installer's patched copies leave a file.
std::string replaced(std::string bytes, std::string const& old_name, std::string const& new_name);

}  // namespace suite_testing
