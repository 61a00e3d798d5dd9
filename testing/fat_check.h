#pragma once

// A small FAT12/FAT16 reader of its own for the tests and the drive fuzz
// target, written apart from the drive layer so that it can judge it: where
// the volume lies in an image, which chain owns each cluster, and whether
// the file system is consistent (every chain in range, ending, in one owner
// only, each file's size its chain's). Test code only; no test framework.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace suite_testing {

struct FatView {
    uint64_t offset = 0;  // of the volume in the image, bytes
    uint64_t bytes = 0;  // of the volume
    uint32_t sectors_per_cluster = 0;
    uint32_t reserved = 0;  // sectors before the first FAT
    uint32_t fat_sectors = 0;
    uint32_t fats = 0;
    uint32_t root_sector = 0;
    uint32_t data_sector = 0;
    uint32_t clusters = 0;
    int bits = 0;

    uint32_t fat(std::string_view image, uint32_t cluster) const;
    // The first cluster of the directory entry at `entry`.
    static uint32_t first_cluster(std::string_view image, uint64_t entry);
    // Sets the entry in every FAT copy.
    void set_fat(std::string& image, uint32_t cluster, uint32_t value) const;
    uint64_t sector_offset(uint32_t sector) const { return offset + uint64_t {sector} * 512; }
    uint64_t cluster_offset(uint32_t cluster) const
    {
        return sector_offset(data_sector + (cluster - 2) * sectors_per_cluster);
    }
};

// The volume of an image: a boot sector at byte 0, or the first FAT
// partition of an MBR; none when neither checks out.
std::optional<FatView> find_fat_volume(std::string_view image);

struct FatContents {
    std::string problem;  // empty: consistent
    // By cluster: the path of the file or directory whose chain holds it
    // ("\OS2\X.COM", empty for none); its size is the cluster count + 2.
    std::vector<std::string> owner;
    // Byte offset in the image of each file's directory entry, by path.
    std::vector<std::pair<std::string, uint64_t>> entries;

    uint64_t entry_of(std::string const& path) const;
};

FatContents read_fat_contents(std::string_view image, FatView const& view);

}  // namespace suite_testing
