#pragma once

// The on-disk layout of FAT12 and FAT16 volumes: boot sector and parameter
// block, MBR partition table, directory entries. Pure parsing and building
// over bytes, every field at one named offset (all little-endian); no I/O
// but through the reader a caller hands in.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "platform/drive/dos_attributes.h"

namespace platform::fat {

inline constexpr uint32_t kSector = 512;

inline uint32_t le16(uint8_t const* p)
{
    return p[0] | p[1] << 8;
}
inline uint32_t le32(uint8_t const* p)
{
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}
inline uint64_t le64(uint8_t const* p)
{
    return le32(p) | static_cast<uint64_t>(le32(p + 4)) << 32;
}
inline void put16(uint8_t* p, uint32_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
inline void put32(uint8_t* p, uint32_t v)
{
    put16(p, v);
    put16(p + 2, v >> 16);
}
inline void put64(uint8_t* p, uint64_t v)
{
    put32(p, static_cast<uint32_t>(v));
    put32(p + 4, static_cast<uint32_t>(v >> 32));
}

// Boot sector fields, from the start of the sector.
inline constexpr size_t kBootJump = 0;  // EBh xx 90h or E9h xx xx
inline constexpr size_t kBytesPerSector = 11;  // 16 bits
inline constexpr size_t kSectorsPerCluster = 13;  // 8 bits
inline constexpr size_t kReservedSectors = 14;  // 16 bits
inline constexpr size_t kFatCount = 16;  // 8 bits
inline constexpr size_t kRootEntries = 17;  // 16 bits
inline constexpr size_t kTotalSectors16 = 19;  // 16 bits, 0 when the 32-bit field holds it
inline constexpr size_t kMedia = 21;  // 8 bits
inline constexpr size_t kFatSectors = 22;  // 16 bits, 0 on FAT32
inline constexpr size_t kTotalSectors32 = 32;  // 32 bits
inline constexpr size_t kExtendedSignature = 38;  // 29h when the fields from 39 on are there
inline constexpr size_t kFileSystemType = 54;  // 8 bytes, "FAT12   ", "FAT16   "
inline constexpr size_t kSignature = 510;  // 55h AAh

// MBR partition table: four 16-byte entries.
inline constexpr size_t kPartitionTable = 446;
inline constexpr size_t kPartitionEntry = 16;
inline constexpr size_t kPartitionStatus = 0;  // 00h or 80h (active)
inline constexpr size_t kPartitionType = 4;
inline constexpr size_t kPartitionStart = 8;  // first sector (LBA), 32 bits
inline constexpr size_t kPartitionSize = 12;  // sectors, 32 bits

// Directory entries: 32 bytes, 16 to a sector.
inline constexpr size_t kEntryBytes = 32;
inline constexpr uint32_t kEntriesPerSector = kSector / kEntryBytes;
inline constexpr size_t kEntryName = 0;  // 11 bytes, blank-padded 8 + 3
inline constexpr size_t kEntryAttributes = 11;
inline constexpr size_t kEntryTime = 22;  // 16 bits
inline constexpr size_t kEntryDate = 24;  // 16 bits
inline constexpr size_t kEntryFirstCluster = 26;  // 16 bits
inline constexpr size_t kEntrySize = 28;  // 32 bits
inline constexpr uint8_t kEntryEnd = 0x00;  // first name byte: no entries from here on
inline constexpr uint8_t kEntryDeleted = 0xE5;  // first name byte of a deleted entry
inline constexpr uint8_t kEntryE5 = 0x05;  // stands for a name that begins with E5h
inline constexpr uint8_t kLongNameAttributes = 0x0F;  // a piece of a long name

inline constexpr uint32_t kMaxFat16Clusters = 65524;  // 65525 and more is FAT32
inline constexpr uint32_t kMaxFat12Clusters = 4084;

using Name11 = std::array<char, 11>;  // directory-entry form, blank-padded

// Where the volume lies and how it is laid out, from its boot sector.
struct Geometry {
    uint64_t offset = 0;  // byte offset of logical sector 0 in the image
    uint32_t sectors_per_cluster = 0;
    uint32_t reserved_sectors = 0;
    uint32_t fat_count = 0;
    uint32_t fat_sectors = 0;
    uint32_t root_entries = 0;
    uint32_t total_sectors = 0;
    uint32_t root_start = 0;
    uint32_t root_sectors = 0;
    uint32_t data_start = 0;
    uint32_t cluster_count = 0;
    int fat_bits = 0;  // 12 or 16

    uint32_t cluster_bytes() const { return sectors_per_cluster * kSector; }
    uint32_t cluster_sector(uint32_t cluster) const { return data_start + (cluster - 2) * sectors_per_cluster; }
    // A number that names a data cluster: 2 up to the last.
    bool is_cluster(uint32_t value) const { return value >= 2 && value < cluster_count + 2; }
    // A FAT value that ends a chain (FF8h-FFFh, FFF8h-FFFFh).
    bool is_chain_end(uint32_t value) const { return value >= (fat_bits == 16 ? 0xFFF8u : 0xFF8u); }
    uint32_t chain_end() const { return fat_bits == 16 ? 0xFFFF : 0xFFF; }
    // Whether the geometry of another parameter block is this one's.
    bool same_layout(Geometry const& other) const;
};

// What is wrong with a volume's layout; `value` and `other` are the numbers
// the fault names, `partition` the partition (1-4, 0 for none) it lies in.
enum class LayoutFault {
    None,
    ShorterThanASector,
    NoSignature,  // no 55AA
    SectorSize,  // value: bytes per sector
    ClusterSize,  // value: sectors per cluster
    Fat32,  // no FAT size and no root directory
    Fat32Clusters,  // value: clusters
    NoReservedSectors,
    FatCount,  // value: FAT copies
    NoFatSectors,
    RootEntries,  // value: entries
    MediaByte,  // value: the byte
    DataBeyondEnd,  // value: total sectors
    NoCluster,
    FatTooSmall,  // value: clusters
    NoFatPartition,  // value: the first partition type
    PartitionEmpty,
    PartitionBeyondFile,  // value: its end in bytes, other: the file's size
    PartitionUnreadable,
    Truncated,  // value: bytes needed, other: bytes there
};

struct LayoutCheck {
    LayoutFault fault = LayoutFault::None;
    uint64_t value = 0;
    uint64_t other = 0;
    int partition = 0;
    bool ok() const { return fault == LayoutFault::None; }
};

// Checks a boot sector's parameter block and fills the geometry (offset 0).
LayoutCheck parse_boot_sector(uint8_t const* sector, Geometry& geometry);

// Reads the 512 bytes at a byte offset of the image; false when it cannot.
using ReadSector = std::function<bool(uint64_t offset, uint8_t* sector)>;

// Finds the volume of an image of `image_size` bytes: a boot sector at byte 0,
// or the first primary FAT partition (type 01h, 04h, 06h or 0Eh) of an MBR.
// A sector with both a parameter block and something like a partition table
// is taken for a volume when it begins with a jump and names its file system
// (extended signature 29h or "FAT" at 54): a floppy's boot code can look
// like a table, and its fault is then the parameter block's.
LayoutCheck find_volume(ReadSector const& read, uint64_t image_size, Geometry& geometry);

// A directory entry with its place: `sector` and `index` (0..15) within it.
struct Entry {
    uint32_t sector = 0;
    uint32_t index = 0;
    std::array<uint8_t, kEntryBytes> raw {};

    uint8_t attributes() const { return raw[kEntryAttributes]; }
    uint32_t first_cluster() const { return le16(&raw[kEntryFirstCluster]); }
    uint32_t size() const { return le32(&raw[kEntrySize]); }
    bool is_directory() const;
    uint16_t time() const { return static_cast<uint16_t>(le16(&raw[kEntryTime])); }
    uint16_t date() const { return static_cast<uint16_t>(le16(&raw[kEntryDate])); }
    void set_first_cluster(uint32_t cluster) { put16(&raw[kEntryFirstCluster], cluster); }
    void set_size(uint32_t size) { put32(&raw[kEntrySize], size); }
    void set_time_and_date(uint16_t time, uint16_t date);
};

// What kind of slot a raw entry is.
enum class Slot { End, Deleted, LongName, Volume, Dot, File };
Slot slot_of(uint8_t const* raw);

// The name as DOS shows it ("CONFIG.SYS", not "CONFIG  SYS").
std::string display_name(Name11 const& name);
// The 11 name bytes of a raw entry, with E5h for the 05h that stands for it.
Name11 entry_name(uint8_t const* raw);
// Writes the name into a raw entry (05h for a leading E5h).
void put_name(uint8_t* raw, Name11 const& name);

// The time and date words of a directory entry (hours << 11, minutes << 5,
// seconds / 2; (year - 1980) << 9, month << 5, day).
uint16_t dos_time_word(int hour, int minute, int second);
uint16_t dos_date_word(int year, int month, int day);

}  // namespace platform::fat
