/*
 * Decodes and checks the on-disk structures of a FAT12 or FAT16 volume and converts directory
 * names, times and dates. find_volume reads sector 0 and hands it to parse_boot_sector; if that
 * fails and the sector holds a plausible partition table, it tries the first FAT partition in the
 * same way. The resulting Geometry is what later code computes sector and cluster numbers from, so
 * its ranges are checked here once. Nothing here keeps state between calls.
 */
#include "platform/drive/fat_layout.h"

#include <algorithm>
#include <cstring>

namespace platform::fat {

namespace {

bool is_fat_partition_type(uint8_t type)
{
    return type == 0x01 || type == 0x04 || type == 0x06 || type == 0x0E;
}

// A boot sector that means to hold a parameter block: it jumps over it and
// names its file system.
bool names_file_system(uint8_t const* s)
{
    bool const jumps = (s[kBootJump] == 0xEB && s[kBootJump + 2] == 0x90) || s[kBootJump] == 0xE9;
    return jumps && (s[kExtendedSignature] == 0x29 || memcmp(s + kFileSystemType, "FAT", 3) == 0);
}

// The index runs from 0 to 3; the last entry starts at 446 + 3 * 16 = 494 and ends right before
// the signature at 510.
uint8_t const* partition_entry(uint8_t const* mbr, int i)
{
    return mbr + kPartitionTable + kPartitionEntry * static_cast<size_t>(i);
}

}  // namespace

// The derived numbers follow from these six and need no comparison. The offset is left out, so
// equal volumes at different places in their images match.
bool Geometry::same_layout(Geometry const& other) const
{
    return sectors_per_cluster == other.sectors_per_cluster && reserved_sectors == other.reserved_sectors
        && fat_count == other.fat_count && fat_sectors == other.fat_sectors && root_entries == other.root_entries
        && total_sectors == other.total_sectors;
}

// On a fault the geometry may be partly filled, so it counts only when the check is ok. The order
// matters: later steps divide by and subtract values that earlier ones have checked.
LayoutCheck parse_boot_sector(uint8_t const* s, Geometry& g)
{
    g = {};
    if (s[kSignature] != 0x55 || s[kSignature + 1] != 0xAA)
        return {LayoutFault::NoSignature};
    if (le16(s + kBytesPerSector) != kSector)
        return {LayoutFault::SectorSize, le16(s + kBytesPerSector)};
    uint32_t spc = s[kSectorsPerCluster];
    // A power of two shares no bit with the number below it: 8 & 7 is 0, but 6 & 5 is 4 and is
    // refused.
    if (spc == 0 || (spc & (spc - 1)) != 0)
        return {LayoutFault::ClusterSize, spc};
    // Comes before the checks of the single fields, which would otherwise report a FAT32 volume as
    // one with no FAT sectors.
    if (le16(s + kFatSectors) == 0 && le16(s + kRootEntries) == 0)
        return {LayoutFault::Fat32};
    g.sectors_per_cluster = spc;
    g.reserved_sectors = le16(s + kReservedSectors);
    g.fat_count = s[kFatCount];
    g.root_entries = le16(s + kRootEntries);
    g.fat_sectors = le16(s + kFatSectors);
    g.total_sectors = le16(s + kTotalSectors16) ? le16(s + kTotalSectors16) : le32(s + kTotalSectors32);
    if (g.reserved_sectors == 0)
        return {LayoutFault::NoReservedSectors};
    if (g.fat_count == 0 || g.fat_count > 2)
        return {LayoutFault::FatCount, g.fat_count};
    if (g.fat_sectors == 0)
        return {LayoutFault::NoFatSectors};
    if (g.root_entries == 0 || g.root_entries % kEntriesPerSector != 0)
        return {LayoutFault::RootEntries, g.root_entries};
    if (s[kMedia] != 0xF0 && s[kMedia] < 0xF8)
        return {LayoutFault::MediaByte, s[kMedia]};
    // A 1.44 MB diskette with 1 reserved sector, 2 FATs of 9 and 224 root entries has its root at
    // 19, 14 root sectors and its data at 33; its 2880 sectors leave 2847 clusters.
    g.root_start = g.reserved_sectors + g.fat_count * g.fat_sectors;
    g.root_sectors = g.root_entries / kEntriesPerSector;
    g.data_start = g.root_start + g.root_sectors;
    // Also keeps the unsigned subtraction below from wrapping.
    if (g.total_sectors <= g.data_start)
        return {LayoutFault::DataBeyondEnd, g.total_sectors};
    g.cluster_count = (g.total_sectors - g.data_start) / spc;
    if (g.cluster_count > kMaxFat16Clusters)
        return {LayoutFault::Fat32Clusters, g.cluster_count};
    if (g.cluster_count == 0)
        return {LayoutFault::NoCluster};
    // The cluster count alone decides the width, not the name in the boot sector.
    g.fat_bits = g.cluster_count <= kMaxFat12Clusters ? 12 : 16;
    // Entries 0 and 1 belong to no cluster, hence the + 2. The 12-bit size also covers the whole
    // 16-bit word that Volume::fat_get reads for the last cluster.
    uint64_t fat_bytes = g.fat_bits == 12 ? (uint64_t {g.cluster_count} + 2) * 3 / 2 + 1
                                          : (uint64_t {g.cluster_count} + 2) * 2;
    if (uint64_t {g.fat_sectors} * kSector < fat_bytes)
        return {LayoutFault::FatTooSmall, g.cluster_count};
    return {};
}

// The caller's geometry is set only on success.
LayoutCheck find_volume(ReadSector const& read, uint64_t image_size, Geometry& g)
{
    uint8_t sector[kSector];
    if (image_size < kSector || !read(0, sector))
        return {LayoutFault::ShorterThanASector};
    Geometry direct;
    LayoutCheck check = parse_boot_sector(sector, direct);
    uint64_t offset = 0;
    uint64_t room = image_size;
    int number = 0;
    if (!check.ok()) {
        // Not a volume at byte 0: a hard disk's partition table, if it is one.
        bool table = sector[kSignature] == 0x55 && sector[kSignature + 1] == 0xAA;
        bool any = false;
        // A table needs a valid status byte in all four entries and at least one entry with both a
        // type and a size.
        for (int i = 0; i < 4 && table; ++i) {
            uint8_t const* p = partition_entry(sector, i);
            if (p[kPartitionStatus] != 0 && p[kPartitionStatus] != 0x80)
                table = false;
            if (p[kPartitionType] != 0)
                any = any || le32(p + kPartitionSize) != 0;
        }
        if (!table || !any || names_file_system(sector))
            return check;
        int found = -1;
        for (int i = 0; i < 4 && found < 0; ++i)
            if (is_fat_partition_type(partition_entry(sector, i)[kPartitionType]))
                found = i;
        if (found < 0) {
            for (int i = 0; i < 4; ++i)
                if (uint8_t type = partition_entry(sector, i)[kPartitionType]; type != 0)
                    return {LayoutFault::NoFatPartition, type, 0, i + 1};
        }
        uint8_t const* p = partition_entry(sector, found);
        uint64_t start = le32(p + kPartitionStart);
        uint64_t size = le32(p + kPartitionSize);
        number = found + 1;
        if (start == 0 || size == 0)
            return {LayoutFault::PartitionEmpty, 0, 0, number};
        // The sum is made in 64 bits, so large 32-bit values cannot wrap past this check.
        if ((start + size) * kSector > image_size)
            return {LayoutFault::PartitionBeyondFile, (start + size) * kSector, image_size, number};
        offset = start * kSector;
        room = size * kSector;
        // This overwrites the buffer that p points into; start and size must have been read
        // before.
        if (!read(offset, sector))
            return {LayoutFault::PartitionUnreadable, 0, 0, number};
        check = parse_boot_sector(sector, direct);
        if (!check.ok()) {
            check.partition = number;
            return check;
        }
    }
    uint64_t needed = uint64_t {direct.total_sectors} * kSector;
    if (needed > room)
        return {LayoutFault::Truncated, needed, room, number};
    g = direct;
    // parse_boot_sector leaves the offset 0, so it is set last.
    g.offset = offset;
    return {};
}

bool Entry::is_directory() const
{
    return (raw[kEntryAttributes] & kAttrDirectory) != 0;
}

void Entry::set_time_and_date(uint16_t time, uint16_t date)
{
    put16(&raw[kEntryTime], time);
    put16(&raw[kEntryDate], date);
}

// The order matters: after an end or deleted mark the other bytes mean nothing, and a long-name
// piece also has the volume bit set.
Slot slot_of(uint8_t const* raw)
{
    if (raw[kEntryName] == kEntryEnd)
        return Slot::End;
    if (raw[kEntryName] == kEntryDeleted)
        return Slot::Deleted;
    if (raw[kEntryAttributes] == kLongNameAttributes)
        return Slot::LongName;
    if (raw[kEntryAttributes] & kAttrVolume)
        return Slot::Volume;
    if (raw[kEntryName] == '.')
        return Slot::Dot;
    return Slot::File;
}

std::string display_name(Name11 const& name)
{
    std::string text(name.data(), 8);
    // For a field of blanks the search gives npos, and npos + 1 is 0, so the whole text is erased.
    text.erase(text.find_last_not_of(' ') + 1);
    std::string extension(name.data() + 8, 3);
    extension.erase(extension.find_last_not_of(' ') + 1);
    return extension.empty() ? text : text + "." + extension;
}

Name11 entry_name(uint8_t const* raw)
{
    Name11 name;
    memcpy(name.data(), raw + kEntryName, name.size());
    if (static_cast<uint8_t>(name[0]) == kEntryE5)
        name[0] = static_cast<char>(kEntryDeleted);
    return name;
}

void put_name(uint8_t* raw, Name11 const& name)
{
    memcpy(raw + kEntryName, name.data(), name.size());
    if (raw[kEntryName] == kEntryDeleted)
        raw[kEntryName] = kEntryE5;
}

uint16_t dos_time_word(int hour, int minute, int second)
{
    // 13:45:31 gives 26624 + 1440 + 15 = 28079; the odd second is lost, and it reads back as 30.
    return static_cast<uint16_t>(hour << 11 | minute << 5 | second / 2);
}

uint16_t dos_date_word(int year, int month, int day)
{
    // A year before 1980 is stored as 1980. March 5, 1990 gives 5120 + 96 + 5 = 5221.
    return static_cast<uint16_t>(std::max(year - 1980, 0) << 9 | month << 5 | day);
}

}  // namespace platform::fat
