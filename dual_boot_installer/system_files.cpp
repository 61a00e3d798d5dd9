#include "dual_boot_installer/system_files.h"

#include <algorithm>
#include <cstring>

#include "dual_boot_installer/replace_name.h"
#include "dual_boot_installer/run_time.h"
#include "dual_boot_installer/run_time_files.h"
#include "platform/drive/dos_drive.h"
#include "platform/drive/dos_program.h"

namespace bootsetup {

namespace {

constexpr std::string_view kDiskError = "Fehler bei Disk-Zugriff";
constexpr std::string_view kPressKey = "Weiter mit Taste";
constexpr std::string_view kBootNameChange = " Aus OS/2-IBMBIO.COM wird IBMBIO.OS/2";

constexpr std::string_view kCommandInterpreter = "A:\\COMMAND.COM";
constexpr std::string_view kCopyCommand = "/C COPY ";
constexpr size_t kMaxProgramPath = 79;
constexpr size_t kMaxCommandTail = 126;

constexpr char const* kLoaderSource = "A:\\WIPPE\\WIPPE.COM";
constexpr char const* kLoaderDestination = "C:";
constexpr char const* kLoaderOnC = "C:\\WIPPE.COM";
constexpr std::string_view kOs2SystemFile = "IBMBIO  COM";
constexpr std::string_view kRenamedOs2SystemFile = "OS2BIO  COM";
constexpr size_t kOemFieldWidth = 10;
constexpr std::string_view kBootCodeWarning
    = "bootsetup: Warnung: der Bootsektor von C: nennt kein \"IBMBIO  COM\"; er wird WIPPE.COM nicht starten";

// PatchCopy's work buffer: two consecutive 512-byte blocks of the source, so
// that a name running over a block boundary is found while only the first
// block is written.
constexpr size_t kBlock = 512;
std::array<uint8_t, 2 * kBlock> g_copy_window;

}  // namespace

// The DOS absolute disk services, reached through borrowed interrupt vectors
// and relays on the PC, are the drive layer's sector calls here: nothing is
// borrowed, and its status plays the part of AL.
void sector_access(Dialogue& dialogue, SectorCall call, uint8_t drive, std::span<uint8_t, kSectorSize> sector)
{
    for (;;) {
        uint16_t const status = call == SectorCall::Read ? platform::absolute_disk_read(drive, 0, sector)
                                                         : platform::absolute_disk_write(drive, 0, sector);
        bool const disk_error = status != 0;
        if (!disk_error)
            return;
        dialogue.line(kDiskError);
        dialogue.line(kPressKey);
        dialogue.key();
    }
}

// The search in the last pass of the loop, and in a source shorter than one
// block, examines every start position at which the name still fits, up to
// the one where it ends with the file's last byte: a name at the very end of a
// file is replaced like any other.
void patch_copy(Dialogue& dialogue, std::string const& source, std::string const& destination,
    std::string_view old_name, std::string_view new_name)
{
    size_t const length = std::min(old_name.size(), kMaxNameLength);
    std::span<uint8_t> const window(g_copy_window);
    std::span<uint8_t> const low = window.first(kBlock);
    std::span<uint8_t> const high = window.last(kBlock);

    platform::drive_set_attributes(source, platform::kAttrArchive);  // not examined
    File const from = open_file(source);
    File const to = create_file(destination);

    size_t n = read_block(from, low);
    if (n < kBlock) {
        replace_name(dialogue, low.first(n), old_name, new_name, n);
        write_block(to, low.first(n));
    } else {
        do {
            n = read_block(from, high);
            size_t const positions = n == kBlock ? kBlock : n + kBlock - length + 1;
            replace_name(dialogue, window.first(kBlock + n), old_name, new_name, positions);
            write_block(to, low);
            std::copy(high.begin(), high.end(), low.begin());
        } while (n == kBlock);
        write_block(to, low.first(n));
    }
    close_file(from);
    close_file(to);
}

void shell_copy(Dialogue& dialogue, std::string const& source, std::string const& destination)
{
    std::string const program(kCommandInterpreter.substr(0, kMaxProgramPath));
    std::string const tail = (std::string(kCopyCommand) + source + " " + destination).substr(0, kMaxCommandTail);
    platform::dos_exec(program, tail, dialogue.console());
}

void install_loader(Dialogue& dialogue, LoaderImage& image)
{
    shell_copy(dialogue, kLoaderSource, kLoaderDestination);

    File const loader = open_file(kLoaderOnC);
    uint32_t const size = file_length(loader);
    if (size < kLoaderMinimumSize || size > kLoaderImageSize) {
        close_file(loader);
        throw LoaderRefused {size};
    }
    image.size = static_cast<uint16_t>(size);
    if (read_block(loader, std::span(image.bytes).first(size)) < size)
        throw run_time_error(kReadTooShort, kLoaderOnC);

    sector_access(dialogue, SectorCall::Read, platform::kDriveA, image.dos_boot_sector());
    sector_access(dialogue, SectorCall::Read, platform::kDriveC, image.os2_boot_sector());

    auto const dos = image.dos_boot_sector();
    auto const os2 = image.os2_boot_sector();
    auto const oem_field = [](std::span<uint8_t> sector) {
        std::string name(reinterpret_cast<char const*>(sector.data() + kOemNameOffset), kOemNameLength);
        return std::string(kOemFieldWidth - kOemNameLength, ' ') + name;
    };
    dialogue.dos_text(oem_field(dos) + oem_field(os2));
    dialogue.line("");

    std::copy_n(os2.begin() + kParameterBlockOffset, kParameterBlockLength, dos.begin() + kParameterBlockOffset);
    dos[kBootDriveOffset] = kFirstFixedDisk;

    dialogue.line(kBootNameChange);
    replace_name(dialogue, os2, kOs2SystemFile, kRenamedOs2SystemFile, kSectorSize);

    truncate_file(loader);
    write_block(loader, std::span(image.bytes).first(image.size));
    close_file(loader);
}

void check_boot_code(Dialogue& dialogue)
{
    std::array<uint8_t, kSectorSize> sector {};
    if (platform::absolute_disk_read(platform::kDriveC, 0, sector) != 0)
        return;
    std::string_view const bytes(reinterpret_cast<char const*>(sector.data()), sector.size());
    if (bytes.find(kOs2SystemFile) == std::string_view::npos)
        dialogue.console().write(std::string(kBootCodeWarning) + "\n", platform::Channel::Err);
}

}  // namespace bootsetup
