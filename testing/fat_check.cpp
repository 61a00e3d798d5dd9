/*
 * Parses a FAT12 or FAT16 volume straight from the bytes of an image and cross-checks its
 * directories against its allocation table. find_fat_volume comes first: it works out the geometry
 * that the later offset calculations rest on. read_fat_contents then walks the tree from the root,
 * follows the cluster chain of each entry it keeps and stops at the first inconsistency. The table
 * accessors work on the same image, so a test can change an entry with set_fat and read the
 * contents again.
 */
#include "testing/fat_check.h"

#include <cstring>

namespace suite_testing {

namespace {

uint32_t u16(std::string_view bytes, uint64_t at)
{
    // The casts keep a byte of 0x80 or more from being sign-extended into the upper bits; 55 AA
    // reads as 0xAA55.
    return static_cast<uint8_t>(bytes[at]) | static_cast<uint8_t>(bytes[at + 1]) << 8;
}

uint32_t u32(std::string_view bytes, uint64_t at)
{
    return u16(bytes, at) | u16(bytes, at + 2) << 16;
}

// The parameter block at `at`, checked as DOS would need it.
std::optional<FatView> volume_at(std::string_view image, uint64_t at, uint64_t room)
{
    // The length test must come first: the reads after it rely on 512 bytes being there.
    if (at + 512 > image.size() || u16(image, at + 510) != 0xAA55 || u16(image, at + 11) != 512)
        return std::nullopt;
    FatView v;
    v.offset = at;
    v.sectors_per_cluster = static_cast<uint8_t>(image[at + 13]);
    v.reserved = u16(image, at + 14);
    v.fats = static_cast<uint8_t>(image[at + 16]);
    uint32_t const root_entries = u16(image, at + 17);
    // The 16-bit sector count is zero when the volume is too large for it; the 32-bit field then
    // holds the count.
    uint32_t const total = u16(image, at + 19) ? u16(image, at + 19) : u32(image, at + 32);
    uint8_t const media = static_cast<uint8_t>(image[at + 21]);
    v.fat_sectors = u16(image, at + 22);
    uint32_t const spc = v.sectors_per_cluster;
    // A root entry takes 32 bytes, so 16 fill a sector and a multiple of 16 leaves no partly used
    // root sector.
    if (spc == 0 || (spc & (spc - 1)) || v.reserved == 0 || v.fats == 0 || v.fats > 2 || v.fat_sectors == 0
        || root_entries == 0 || root_entries % 16 || (media != 0xF0 && media < 0xF8))
        return std::nullopt;
    v.root_sector = v.reserved + v.fats * v.fat_sectors;
    v.data_sector = v.root_sector + root_entries / 16;
    // Without this test the unsigned subtraction below would wrap to a huge cluster count.
    if (total <= v.data_sector)
        return std::nullopt;
    v.clusters = (total - v.data_sector) / spc;
    if (v.clusters == 0 || v.clusters > 65524)
        return std::nullopt;
    // The cluster count alone decides the entry width. A floppy of 2880 sectors with its data at
    // sector 33 and one sector per cluster has 2847 clusters, so 12 bits.
    v.bits = v.clusters < 4085 ? 12 : 16;
    // Entries 0 and 1 belong to no cluster, hence the + 2. For 2847 clusters of 12 bits this asks
    // for 4274 bytes, which 9 sectors hold.
    uint64_t const fat_bytes = v.bits == 12 ? (uint64_t {v.clusters} + 2) * 3 / 2 + 1 : (uint64_t {v.clusters} + 2) * 2;
    v.bytes = uint64_t {total} * 512;
    if (uint64_t {v.fat_sectors} * 512 < fat_bytes || v.bytes > room)
        return std::nullopt;
    return v;
}

}  // namespace

uint32_t FatView::fat(std::string_view image, uint32_t cluster) const
{
    uint64_t const fat = sector_offset(reserved);
    if (bits == 16)
        return u16(image, fat + cluster * 2);
    // Two 12-bit entries share three bytes: cluster 2 is the low 12 bits of the word at byte 3,
    // cluster 3 the high 12 bits of the word at byte 4.
    uint32_t const word = u16(image, fat + cluster * 3 / 2);
    return cluster & 1 ? word >> 4 : word & 0xFFF;
}

uint32_t FatView::first_cluster(std::string_view image, uint64_t entry)
{
    return u16(image, entry + 26);
}

void FatView::set_fat(std::string& image, uint32_t cluster, uint32_t value) const
{
    for (uint32_t copy = 0; copy < fats; ++copy) {
        uint64_t const fat = sector_offset(reserved + copy * fat_sectors);
        uint64_t at = fat + (bits == 16 ? cluster * 2 : cluster * 3 / 2);
        uint32_t word = u16(image, at);
        // A 12-bit entry shares a byte with its neighbour, so the four bits of the word that
        // belong to the other cluster are kept.
        if (bits == 16)
            word = value;
        else
            word = cluster & 1 ? (word & 0x000F) | (value << 4) : (word & 0xF000) | (value & 0xFFF);
        image[at] = static_cast<char>(word);
        image[at + 1] = static_cast<char>(word >> 8);
    }
}

std::optional<FatView> find_fat_volume(std::string_view image)
{
    if (auto direct = volume_at(image, 0, image.size()))
        return direct;
    if (image.size() < 512 || u16(image, 510) != 0xAA55)
        return std::nullopt;
    for (int i = 0; i < 4; ++i) {
        uint64_t const entry = 446 + 16 * i;
        uint8_t const type = static_cast<uint8_t>(image[entry + 4]);
        // The first partition of a FAT12 or FAT16 type decides: if its boot sector fails the
        // checks, later entries are not tried.
        if (type == 0x01 || type == 0x04 || type == 0x06 || type == 0x0E)
            return volume_at(image, uint64_t {u32(image, entry + 8)} * 512, uint64_t {u32(image, entry + 12)} * 512);
    }
    return std::nullopt;
}

// Returns 0 for an unknown path, which no real entry can have, since the boot sector or partition
// table lies there. The path must match exactly, with its leading backslash.
uint64_t FatContents::entry_of(std::string const& path) const
{
    for (auto const& [name, at] : entries)
        if (name == path)
            return at;
    return 0;
}

FatContents read_fat_contents(std::string_view image, FatView const& v)
{
    FatContents contents;
    contents.owner.assign(v.clusters + 2, "");
    // Values from here up end a chain. The bad-cluster mark just below lies beyond the highest
    // cluster number, so a chain that meets it is reported as out of range.
    uint32_t const end = v.bits == 16 ? 0xFFF8 : 0xFF8;
    auto in_range = [&](uint32_t c) { return c >= 2 && c < v.clusters + 2; };
    // Marks the chain from `first`; its length, or a problem.
    auto follow = [&](uint32_t first, std::string const& path, uint32_t& length) {
        length = 0;
        for (uint32_t c = first; c != 0;) {
            if (!in_range(c))
                return path + ": cluster " + std::to_string(c) + " out of range";
            // This also catches a chain that loops back on itself, as its own path is already
            // there, so the walk always ends.
            if (!contents.owner[c].empty())
                return path + ": cluster " + std::to_string(c) + " already in " + contents.owner[c];
            contents.owner[c] = path;
            ++length;
            uint32_t const next = v.fat(image, c);
            if (next == 0)
                return path + ": cluster " + std::to_string(c) + " is free";
            c = next >= end ? 0 : next;
        }
        return std::string();
    };
    // Directories to read: the root's sectors, or a subdirectory's chain.
    struct Directory {
        std::string path;
        std::vector<uint64_t> sectors;
    };
    Directory root {"", {}};
    for (uint32_t s = v.root_sector; s < v.data_sector; ++s)
        root.sectors.push_back(v.sector_offset(s));
    std::vector<Directory> pending {root};
    while (!pending.empty()) {
        Directory const directory = pending.back();
        pending.pop_back();
        bool ended = false;
        for (size_t i = 0; i < directory.sectors.size() && !ended; ++i) {
            uint64_t const sector = directory.sectors[i];
            for (uint64_t at = sector; at < sector + 512 && !ended; at += 32) {
                uint8_t const first = static_cast<uint8_t>(image[at]);
                uint8_t const attributes = static_cast<uint8_t>(image[at + 11]);
                ended = first == 0;
                if (ended)
                    continue;
                // Deleted entries, long-name parts and volume labels own no chain to check. The
                // dot entries point at directories already walked and would look like clusters
                // with two owners.
                if (first == 0xE5 || attributes == 0x0F || (attributes & 0x08) || first == '.')
                    continue;
                std::string name(image.substr(at, 8));
                name.erase(name.find_last_not_of(' ') + 1);
                std::string extension(image.substr(at + 8, 3));
                extension.erase(extension.find_last_not_of(' ') + 1);
                // A stored 0x05 stands for a first character of 0xE5, which would otherwise mark
                // the entry as deleted.
                if (static_cast<uint8_t>(name[0]) == 0x05)
                    name[0] = static_cast<char>(0xE5);
                std::string const path = directory.path + "\\" + name + (extension.empty() ? "" : "." + extension);
                contents.entries.emplace_back(path, at);
                uint32_t const cluster = u16(image, at + 26);
                uint32_t const size = u32(image, at + 28);
                uint32_t length = 0;
                contents.problem = follow(cluster, path, length);
                if (!contents.problem.empty())
                    return contents;
                if (attributes & 0x10) {
                    if (cluster == 0) {
                        contents.problem = path + ": directory without a cluster";
                        return contents;
                    }
                    Directory sub {path, {}};
                    // follow has already walked this chain to its end mark, so the loop needs no
                    // range check of its own.
                    for (uint32_t c = cluster; c != 0; c = v.fat(image, c) >= end ? 0 : v.fat(image, c))
                        for (uint32_t s = 0; s < v.sectors_per_cluster; ++s)
                            sub.sectors.push_back(v.cluster_offset(c) + s * 512);
                    pending.push_back(sub);
                } else if (length != (uint64_t {size} + v.sectors_per_cluster * 512 - 1) / (v.sectors_per_cluster * 512)) {
                    contents.problem = path + ": " + std::to_string(size) + " bytes in " + std::to_string(length)
                        + " clusters";
                    return contents;
                }
            }
        }
    }
    return contents;
}

}  // namespace suite_testing
