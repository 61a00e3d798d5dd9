#pragma once

// A FAT12 or FAT16 file system inside an image file, for dos_drive.cpp. Not a
// service of its own: programs use dos_drive.h.
//
// Changes are held in memory and written to the image in commits. A commit
// first puts the old contents of every sector it will overwrite that holds
// data in use into the journal beside the image and syncs it, then writes the
// image and syncs it, then empties the journal; a journal found at the next
// open is rolled back. Sectors of clusters that were free at the last commit
// are written straight to the image: nothing refers to them until the commit.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/drive/fat_layout.h"
#include "platform/drive/sector_journal.h"

namespace platform::fat {

// Now, local time, as a directory entry's time and date words.
void dos_now(uint16_t& time_word, uint16_t& date_word);

// What is wrong with the file system, found when the volume is loaded:
// `path` the file or directory from the root (\OS2\X.COM), `cluster` the
// cluster number the fault names.
enum class DamageKind {
    None,
    StartOutOfRange,  // a first cluster that is no data cluster (1, or beyond the last)
    SizeWithoutCluster,  // a file with bytes and no first cluster
    DirectoryWithoutCluster,
    ChainLeaves,  // a FAT value in the chain that is no cluster (`value`)
    ChainReachesFree,  // a cluster of the chain is marked free
    ChainLoops,
    CrossLinked,  // the cluster belongs to the chain of `other` already
    SizeNotChain,  // `value` bytes, `clusters` in the chain
};

struct Damage {
    DamageKind kind = DamageKind::None;
    std::string path;
    uint32_t cluster = 0;
    uint32_t value = 0;
    uint32_t clusters = 0;
    std::string other;
    bool found() const { return kind != DamageKind::None; }
};

// A file open on one or more handles; shared so that each handle sees the
// others' writes.
struct OpenFile {
    uint32_t entry_sector = 0;
    uint32_t entry_index = 0;
    uint32_t first_cluster = 0;
    uint32_t size = 0;
    bool entry_dirty = false;  // size or first cluster differ from the entry
    bool written = false;  // date and time of the entry are due
    int handles = 0;
    // The last cluster reached, to walk the chain from there: its index in
    // the file and its number (0 when unknown).
    uint32_t cached_index = 0;
    uint32_t cached_cluster = 0;
};

class Volume {
public:
    Volume(int fd, bool read_only, std::string journal_path, Geometry const& geometry);
    Volume(Volume const&) = delete;
    Volume& operator=(Volume const&) = delete;

    // Reads the FAT and checks every chain the directories hold (each
    // cluster in range and in at most one chain, each size as its chain's).
    // A volume with damage is not changed; `damage` tells what was found
    // first. 0 or a DOS error.
    uint16_t load();
    Damage const& damage() const { return m_damage; }

    Geometry const& geometry() const { return m_geometry; }
    void set_writable(int fd);

    // Writes what the calls so far changed; 0 or a DOS error (the volume is
    // then unusable and is to be dropped).
    uint16_t commit();
    // Commits when the held changes have grown large.
    uint16_t commit_if_large();
    // Syncs image and journal (async-signal-safe).
    void sync_files() const;
    // Before the volume is dropped: a commit that failed half-way is rolled
    // back from the journal, and the journal is removed when the image no
    // longer needs it.
    void let_go();

    // Logical sectors, through the changes held in memory. 0 or a DOS error.
    uint16_t read_sector(uint32_t sector, uint8_t* out);
    uint16_t write_boot_sector(uint8_t const* in);

    // Directories: `dir` is the first cluster of a directory, 0 for the root.
    // Finds the directory of a path of names; 0, 3 (path not found) or an I/O
    // error.
    uint16_t resolve_dir(std::vector<Name11> const& names, size_t count, uint32_t& dir);
    // Finds a name in a directory (volume labels and deleted entries aside).
    // 0, 2 (not there) or an I/O error.
    uint16_t find(uint32_t dir, Name11 const& name, Entry& entry);
    // A free entry in the directory, growing a subdirectory by a cluster when
    // it is full; 5 when there is no room.
    uint16_t free_entry(uint32_t dir, Entry& entry);
    uint16_t write_entry(Entry const& entry);
    // Marks the entry deleted, with the long-name entries in front of it.
    uint16_t delete_entry(Entry const& entry, uint32_t dir);

    // Files.
    OpenFile* open_file(Entry const& entry);
    void release_file(OpenFile* file);
    OpenFile* find_open(Entry const& entry) const;
    uint16_t read(OpenFile& file, uint32_t position, uint8_t* out, size_t count, size_t& done);
    uint16_t write(OpenFile& file, uint32_t position, uint8_t const* in, size_t count, size_t& done);
    uint16_t set_size(OpenFile& file, uint32_t size);
    // Frees a cluster chain (from `first` on).
    uint16_t free_chain(uint32_t first);
    // Counts the clusters of a chain and its runs of consecutive numbers; 31
    // for a broken chain.
    uint16_t chain_layout(uint32_t first, uint32_t& clusters, uint32_t& fragments);
    // Makes a directory cluster for a new directory whose parent is `parent`.
    uint16_t new_directory_cluster(uint32_t parent, uint16_t time, uint16_t date, uint32_t& cluster);
    uint32_t free_clusters() const;

private:
    struct Run {
        uint32_t start = 0;
        uint32_t count = 0;
    };

    uint32_t fat_get(uint32_t cluster) const;
    void fat_set(uint32_t cluster, uint32_t value);
    uint32_t allocate(uint32_t near);
    uint16_t next_cluster(uint32_t cluster, uint32_t& next) const;
    uint16_t cluster_at(OpenFile& file, uint32_t index, bool extend, uint32_t& cluster);
    uint16_t write_data_sector(uint32_t sector, uint8_t const* in);
    void hold_sector(uint32_t sector, uint8_t const* in);
    bool in_fresh_cluster(uint32_t sector) const;
    uint16_t flush_run();
    uint16_t pread_sectors(uint32_t sector, uint32_t count, uint8_t* out);
    uint16_t write_image(uint64_t offset, uint8_t const* in, size_t size);
    uint16_t sync_image();
    void forget_group();
    void check_chains();
    std::string owner_of(uint32_t cluster, std::string const& path);
    // Calls `visit` with each file and directory entry the directories hold
    // and its path, from the root down, until it returns true; it sets
    // `descend` to have a directory's entries visited too.
    void walk_tree(std::function<bool(Entry const&, std::string const&, bool& descend)> const& visit);
    uint16_t dir_sector(uint32_t dir, uint32_t n, uint32_t& sector, bool& end);
    // Calls `visit` with each entry of the directory (its sector, its index
    // there, its 32 bytes) until it returns true; `stopped` tells whether it did.
    uint16_t walk_dir(
        uint32_t dir, std::function<bool(uint32_t, uint32_t, uint8_t const*)> const& visit, bool& stopped);

    int m_fd;
    bool m_read_only;
    SectorJournal m_journal;
    Geometry m_geometry;
    Damage m_damage;

    std::vector<uint8_t> m_fat;  // the first FAT as it stands after the calls so far
    std::vector<bool> m_fat_dirty;  // by FAT sector
    bool m_any_fat_dirty = false;
    // By cluster: 1 allocated since the last commit from a cluster free at it
    // (fresh: written straight to the image), 2 freed since the last commit
    // (still in use on the image: not reused while another is free).
    std::vector<uint8_t> m_state;
    std::vector<uint32_t> m_state_touched;
    uint32_t m_next_free = 2;

    std::unordered_map<uint32_t, std::array<uint8_t, kSector>> m_held;  // changed sectors
    std::vector<uint8_t> m_run;  // consecutive fresh sectors not yet written
    Run m_run_place;
    std::vector<uint8_t> m_ahead;  // sectors read ahead from the image
    Run m_ahead_place;
    bool m_unsynced_data = false;

    std::vector<std::unique_ptr<OpenFile>> m_files;
};

}  // namespace platform::fat
