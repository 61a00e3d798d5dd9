#pragma once

// The building blocks of the installation: boot-sector access, the copies of
// the system files with a name patched, the copies through the command
// interpreter, and the boot loader with its two boot-sector slots.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "dual_boot_installer/dialogue.h"

namespace bootsetup {

inline constexpr size_t kSectorSize = 512;

// The memory image of C:\WIPPE.COM. Offsets of its parts:
inline constexpr size_t kLoaderImageSize = 1540;
inline constexpr size_t kDosSlotOffset = 4;  // 512 bytes: the diskette's boot sector, adapted to C:
inline constexpr size_t kOs2SlotOffset = 516;  // 512 bytes: the boot sector of C: as found
inline constexpr size_t kLoaderMinimumSize = kOs2SlotOffset + kSectorSize;  // 1028: both slots inside the file

// Fields of a boot sector: offset and length.
inline constexpr size_t kOemNameOffset = 3;
inline constexpr size_t kOemNameLength = 8;
inline constexpr size_t kParameterBlockOffset = 11;
inline constexpr size_t kParameterBlockLength = 25;
inline constexpr size_t kBootDriveOffset = 509;
inline constexpr uint8_t kFirstFixedDisk = 0x80;

enum class SectorCall { Read, Write };

// The program's one boot-loader image; the slots are views into it.
struct LoaderImage {
    std::array<uint8_t, kLoaderImageSize> bytes {};
    uint16_t size = 0;  // the length of C:\WIPPE.COM as read

    std::span<uint8_t, kSectorSize> dos_boot_sector()
    {
        return std::span(bytes).subspan<kDosSlotOffset, kSectorSize>();
    }
    std::span<uint8_t, kSectorSize> os2_boot_sector()
    {
        return std::span(bytes).subspan<kOs2SlotOffset, kSectorSize>();
    }
};

// Reads or writes logical sector 0 of the drive; returns only after success.
// Each failure shows "Fehler bei Disk-Zugriff" and "Weiter mit Taste" and
// tries again after a key.
void sector_access(Dialogue& dialogue, SectorCall call, uint8_t drive, std::span<uint8_t, kSectorSize> sector);

// Copies `source` to `destination` block by block with every `old_name`
// replaced by `new_name` (same length). The source is first left with the
// archive attribute alone; the copy is an ordinary file of the same length.
void patch_copy(Dialogue& dialogue, std::string const& source, std::string const& destination,
    std::string_view old_name, std::string_view new_name);

// Runs A:\COMMAND.COM with "/C COPY <source> <destination>"; the outcome is
// not examined.
void shell_copy(Dialogue& dialogue, std::string const& source, std::string const& destination);

// WIPPE.COM longer than the image or too short to hold both slots: refused,
// before any slot or boot sector is written.
struct LoaderRefused {
    uint32_t size;
};

// Copies A:\WIPPE\WIPPE.COM to C:, fills its two slots from the boot sectors
// of A: and C:, and writes it back. Afterwards image.os2_boot_sector() holds
// the boot sector of C: changed to start OS2BIO.COM.
void install_loader(Dialogue& dialogue, LoaderImage& image);

// Before the first change: warns on standard error when the boot code of C:
// does not name IBMBIO.COM, whose name the installation turns into
// WIPPE.COM's; such a boot sector will not start the loader. Says nothing
// when the sector cannot be read (the read the installation needs will).
void check_boot_code(Dialogue& dialogue);

}  // namespace bootsetup
