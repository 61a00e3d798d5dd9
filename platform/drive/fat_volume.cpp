/*
 * Reads and changes a FAT volume inside an image file, gathering changes in memory until commit
 * writes them as one group. load reads the FAT, and chains are then followed and changed in that
 * copy. Data for fresh clusters, which the image does not yet use, goes out early through m_run;
 * other changed sectors wait in m_held. read_sector looks through these places before the image,
 * so callers see uncommitted changes. commit brings entries and FAT into m_held, syncs the data,
 * saves the journal, writes the held sectors and clears the journal.
 */
#include "platform/drive/fat_volume.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <functional>
#include <unistd.h>

#include "platform/drive/image_io.h"
#include "platform/files/dos_error.h"

namespace platform::fat {

namespace {

constexpr uint32_t kRunSectors = 128;  // 64 KB written or read ahead at once
constexpr size_t kHeldLimit = 512;  // changed sectors held before a commit

}  // namespace

// Both words come from one reading of the clock, so they cannot fall on two sides of midnight. The
// time is local time.
void dos_now(uint16_t& time_word, uint16_t& date_word)
{
    time_t now = time(nullptr);
    struct tm local { };
    localtime_r(&now, &local);
    time_word = dos_time_word(local.tm_hour, local.tm_min, local.tm_sec);
    date_word = dos_date_word(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
}

// Only stores its arguments. The FAT copy and the cluster states are empty until load has run, and
// everything that follows a chain needs them.
Volume::Volume(int fd, bool read_only, std::string journal_path, Geometry const& geometry)
    : m_fd(fd)
    , m_read_only(read_only)
    , m_journal(std::move(journal_path))
    , m_geometry(geometry)
{
}

uint16_t Volume::load()
{
    // Only the first FAT is read. commit later writes a changed FAT sector to every copy.
    m_fat.resize(size_t {m_geometry.fat_sectors} * kSector);
    if (!read_at(m_fd, m_fat.data(), m_fat.size(), m_geometry.offset + uint64_t {m_geometry.reserved_sectors} * kSector))
        return kDosReadFault;
    m_fat_dirty.assign(m_geometry.fat_sectors, false);
    // Indexed by cluster number, so slots 0 and 1 go unused. 0 means nothing special since the
    // last commit, 1 a fresh cluster (free on the image, taken since), 2 one freed since that the
    // image still uses.
    m_state.assign(m_geometry.cluster_count + 2, 0);
    m_run.resize(kRunSectors * kSector);
    m_ahead.resize(kRunSectors * kSector);
    // Damage is recorded in m_damage and is no error here: the volume can still be read, but
    // commit refuses to change it.
    check_chains();
    return 0;
}

// Until this is called on a volume opened read-only, commit returns 0 without writing anything.
void Volume::set_writable(int fd)
{
    m_fd = fd;
    m_read_only = false;
}

// FAT entries: 12 bits packed two in three bytes (an even cluster in the low
// 12 bits of its little-endian 16-bit word, an odd one in the high 12), or
// 16 bits each.
uint32_t Volume::fat_get(uint32_t cluster) const
{
    if (m_geometry.fat_bits == 16)
        return le16(&m_fat[cluster * 2]);
    // Cluster 4 starts at byte 6 and cluster 5 at byte 7: they share byte 7, and each takes its
    // own 12 bits of the word.
    uint32_t word = le16(&m_fat[cluster * 3 / 2]);
    return cluster & 1 ? word >> 4 : word & 0xFFF;
}

void Volume::fat_set(uint32_t cluster, uint32_t value)
{
    size_t at;
    if (m_geometry.fat_bits == 16) {
        at = cluster * 2;
        put16(&m_fat[at], value);
    } else {
        at = cluster * 3 / 2;
        uint32_t word = le16(&m_fat[at]);
        // Keeps the four bits that belong to the neighbouring cluster; put16 cuts off what the
        // shift moves past bit 15.
        word = cluster & 1 ? (word & 0x000F) | (value << 4) : (word & 0xF000) | (value & 0xFFF);
        put16(&m_fat[at], word);
    }
    m_fat_dirty[at / kSector] = true;
    // A 12-bit entry can lie across two sectors: cluster 341 is at byte 511 and reaches into byte
    // 512, so sectors 0 and 1 are both marked.
    m_fat_dirty[(at + 1) / kSector] = true;
    m_any_fat_dirty = true;
}

// Gives 0 in `next` at the end of the chain, so a loop can stop on 0. An entry that is free or
// names no data cluster is an error. The cluster is passed by value, so a caller may use one
// variable for both.
uint16_t Volume::next_cluster(uint32_t cluster, uint32_t& next) const
{
    next = fat_get(cluster);
    if (m_geometry.is_chain_end(next)) {
        next = 0;
        return 0;
    }
    return m_geometry.is_cluster(next) ? 0 : kDosGeneralFailure;
}

// Goes through the whole FAT on each call. Clusters freed since the last commit count as free, as
// allocate can take them.
uint32_t Volume::free_clusters() const
{
    uint32_t count = 0;
    for (uint32_t c = 2; c < m_geometry.cluster_count + 2; ++c)
        count += fat_get(c) == 0;
    return count;
}

// Next fit from `near`, so that a growing file stays contiguous where it can.
// A cluster freed since the last commit still holds a file on the image and
// is taken only when no other is free; it is then not fresh.
uint32_t Volume::allocate(uint32_t near)
{
    uint32_t const end = m_geometry.cluster_count + 2;
    // The wished cluster itself is tried first. Callers pass the last cluster + 1, which is no
    // cluster behind the volume's last one, or 0 for no wish; both fall back to the place after
    // the latest allocation.
    uint32_t start = m_geometry.is_cluster(near) ? near : m_next_free;
    if (!m_geometry.is_cluster(start))
        start = 2;
    // The first pass leaves out clusters in state 2, the second takes any free one. Each goes once
    // round the volume, from the last cluster back to 2.
    for (int pass = 0; pass < 2; ++pass) {
        uint32_t c = start;
        for (uint32_t n = 0; n < m_geometry.cluster_count; ++n) {
            if (fat_get(c) == 0 && (pass == 1 || m_state[c] != 2)) {
                // A cluster in state 2 goes back to 0, not 1: the image still has a file's data
                // there, so new data for it must wait in m_held for the journal instead of going
                // out early.
                if (m_state[c] == 0)
                    m_state[c] = 1;
                else
                    m_state[c] = 0;
                m_state_touched.push_back(c);
                // The cluster is a chain of one from here on, so the next allocation cannot take
                // it again. Linking it to a file is the caller's task.
                fat_set(c, m_geometry.chain_end());
                m_next_free = c + 1 < end ? c + 1 : 2;
                return c;
            }
            c = c + 1 < end ? c + 1 : 2;
        }
    }
    // 0 is never a data cluster, so it stands for a full disk.
    return 0;
}

// A first cluster of 0, as an empty file has, frees nothing.
uint16_t Volume::free_chain(uint32_t first)
{
    uint32_t cluster = first;
    for (uint32_t n = 0; cluster != 0; ++n) {
        if (!m_geometry.is_cluster(cluster) || n > m_geometry.cluster_count)
            return kDosGeneralFailure;
        // The link has to be read before the entry is cleared below, or the rest of the chain
        // would be lost.
        uint32_t next = 0;
        uint16_t error = next_cluster(cluster, next);
        if (error)
            return error;
        fat_set(cluster, 0);
        if (m_state[cluster] == 1) {
            m_state[cluster] = 0;  // never on the image: free again at once
        } else {
            // Until the next commit the image still counts this cluster to its file; the mark
            // makes allocate pass it over while others are free.
            m_state[cluster] = 2;
            m_state_touched.push_back(cluster);
        }
        cluster = next;
    }
    return 0;
}

// Counts the clusters of a chain and its contiguous pieces: 5, 6, 9 gives 3 clusters in 2
// fragments. A chain that starts at 0 gives 0 and 0.
uint16_t Volume::chain_layout(uint32_t first, uint32_t& clusters, uint32_t& fragments)
{
    clusters = 0;
    fragments = 0;
    uint32_t previous = 0;
    for (uint32_t cluster = first; cluster != 0;) {
        if (!m_geometry.is_cluster(cluster) || clusters > m_geometry.cluster_count)
            return kDosGeneralFailure;
        ++clusters;
        // The first cluster always counts as a new piece, since `previous` is 0 and no data
        // cluster has the number 1.
        if (cluster != previous + 1)
            ++fragments;
        previous = cluster;
        uint16_t error = next_cluster(cluster, cluster);
        if (error)
            return error;
    }
    return 0;
}

bool Volume::in_fresh_cluster(uint32_t sector) const
{
    if (sector < m_geometry.data_start)
        return false;
    // Sectors left over behind the last whole cluster give a number past the end of m_state, which
    // the next line refuses.
    uint32_t cluster = (sector - m_geometry.data_start) / m_geometry.sectors_per_cluster + 2;
    return cluster < m_state.size() && m_state[cluster] == 1;
}

uint16_t Volume::write_image(uint64_t offset, uint8_t const* in, size_t size)
{
    return write_at(m_fd, in, size, offset) ? 0 : write_error(errno);
}

uint16_t Volume::sync_image()
{
    return fdatasync(m_fd) == 0 ? 0 : write_error(errno);
}

uint16_t Volume::pread_sectors(uint32_t sector, uint32_t count, uint8_t* out)
{
    return read_at(m_fd, out, size_t {count} * kSector, m_geometry.offset + uint64_t {sector} * kSector)
        ? 0
        : kDosReadFault;
}

uint16_t Volume::flush_run()
{
    if (m_run_place.count == 0)
        return 0;
    uint64_t const offset = m_geometry.offset + uint64_t {m_run_place.start} * kSector;
    size_t const size = size_t {m_run_place.count} * kSector;
    // This goes straight to the image without the journal, which is possible because the run holds
    // only sectors of clusters that were free at the last commit.
    uint16_t error = write_image(offset, m_run.data(), size);
    // The commit will have to wait for this data to reach the disk: start
    // it on its way now, while the copy goes on.
    if (!error)
        sync_file_range(m_fd, static_cast<off_t>(offset), static_cast<off_t>(size), SYNC_FILE_RANGE_WRITE);
    m_run_place.count = 0;
    m_ahead_place.count = 0;  // it may hold what the image had before
    // Makes the next commit sync before it writes held sectors. Otherwise the FAT and directory
    // could reach the disk ahead of the data they point to.
    m_unsynced_data = true;
    return error;
}

uint16_t Volume::read_sector(uint32_t sector, uint8_t* out)
{
    if (sector >= m_geometry.total_sectors)
        return kDosSectorNotFound;
    if (!m_held.empty()) {
        // The held copy comes first, as it is newer than the image and than the read-ahead.
        auto held = m_held.find(sector);
        if (held != m_held.end()) {
            memcpy(out, held->second.data(), kSector);
            return 0;
        }
    }
    uint32_t const fat_start = m_geometry.reserved_sectors;
    if (sector >= fat_start && sector < m_geometry.root_start) {
        // All FAT copies are answered from the one in memory: with FATs of 9 sectors from sector 1
        // on, sector 12 is (12 - 1) % 9 = 2, the third sector of the FAT.
        memcpy(out, &m_fat[size_t {(sector - fat_start) % m_geometry.fat_sectors} * kSector], kSector);
        return 0;
    }
    // One comparison tests both bounds: for a sector before the start the unsigned difference
    // wraps to a large number. An empty run, with count 0, matches nothing.
    if (sector - m_run_place.start < m_run_place.count) {
        memcpy(out, &m_run[size_t {sector - m_run_place.start} * kSector], kSector);
        return 0;
    }
    if (sector - m_ahead_place.start >= m_ahead_place.count) {
        // Reads up to 128 sectors from the wanted one on, but not past the volume's end. Old bytes
        // of held or waiting sectors may come along; the lookups above hide them.
        uint32_t count = std::min(kRunSectors, m_geometry.total_sectors - sector);
        // Emptied before the read, so that a failed read does not leave a half-filled buffer that
        // counts as valid.
        m_ahead_place.count = 0;
        uint16_t error = pread_sectors(sector, count, m_ahead.data());
        if (error)
            return error;
        m_ahead_place = {sector, count};
    }
    memcpy(out, &m_ahead[size_t {sector - m_ahead_place.start} * kSector], kSector);
    return 0;
}

void Volume::hold_sector(uint32_t sector, uint8_t const* in)
{
    if (sector - m_ahead_place.start < m_ahead_place.count)
        m_ahead_place.count = 0;
    // A sector waiting in the run is changed in place. As write_data_sector in turn adds no held
    // sector to the run, a sector is never in both, and there is only one newest copy.
    if (sector - m_run_place.start < m_run_place.count) {
        memcpy(&m_run[size_t {sector - m_run_place.start} * kSector], in, kSector);
        return;
    }
    memcpy(m_held[sector].data(), in, kSector);
}

// A sector of a fresh cluster that is not yet held or in the run is added to
// the run; any other goes where hold_sector puts it.
uint16_t Volume::write_data_sector(uint32_t sector, uint8_t const* in)
{
    // A sector of an old cluster must be held, because the image's last committed state still uses
    // it and the journal has to cover the change.
    if (!in_fresh_cluster(sector) || m_held.count(sector) || sector - m_run_place.start < m_run_place.count) {
        hold_sector(sector, in);
        return 0;
    }
    if (sector - m_ahead_place.start < m_ahead_place.count)
        m_ahead_place.count = 0;
    // The run is one contiguous stretch. With 100 to 102 in it, sector 103 is appended, while 110
    // first sends the three sectors out and starts a new run.
    if (m_run_place.count == kRunSectors
        || (m_run_place.count > 0 && sector != m_run_place.start + m_run_place.count)) {
        uint16_t error = flush_run();
        if (error)
            return error;
    }
    if (m_run_place.count == 0)
        m_run_place.start = sector;
    memcpy(&m_run[size_t {m_run_place.count} * kSector], in, kSector);
    ++m_run_place.count;
    return 0;
}

// Goes through the journal like any other held sector. m_geometry is not read again, so the new
// sector has to keep the volume's layout. Changes already waiting are committed with it.
uint16_t Volume::write_boot_sector(uint8_t const* in)
{
    hold_sector(0, in);
    return commit();
}

// Starts a new group once the image matches memory: no cluster is fresh or freed any more. Only
// the clusters noted in m_state_touched are reset, which spares a pass over the whole volume.
void Volume::forget_group()
{
    for (uint32_t cluster : m_state_touched)
        m_state[cluster] = 0;
    m_state_touched.clear();
    m_held.clear();
    m_ahead_place.count = 0;
}

// The steps depend on their order: entries and FAT into m_held, fresh data to the image, sync,
// journal, held sectors, sync, journal cleared. Broken off before the journal step, it leaves the
// old directory and FAT on the image, which do not refer to the fresh data.
uint16_t Volume::commit()
{
    if (m_read_only)
        return 0;
    // Directory entries of open files that grew, shrank or were written.
    for (auto& file : m_files) {
        if (!file->entry_dirty && !file->written)
            continue;
        Entry entry {file->entry_sector, file->entry_index};
        uint8_t sector[kSector];
        // Read anew, because other entries in the same sector may have changed since the file was
        // opened.
        uint16_t error = read_sector(file->entry_sector, sector);
        if (error)
            return error;
        uint8_t* raw = sector + file->entry_index * kEntryBytes;
        memcpy(entry.raw.data(), raw, kEntryBytes);
        entry.set_first_cluster(file->first_cluster);
        entry.set_size(file->size);
        // The time and the archive bit change only when the contents were written or cut, not when
        // only the entry fields are dirty.
        if (file->written) {
            uint16_t time_word = 0;
            uint16_t date_word = 0;
            dos_now(time_word, date_word);
            entry.set_time_and_date(time_word, date_word);
            entry.raw[kEntryAttributes] |= kAttrArchive;
        }
        memcpy(raw, entry.raw.data(), kEntryBytes);
        hold_sector(file->entry_sector, sector);
        file->entry_dirty = false;
        file->written = false;
    }
    // Files closed with changes pending were kept by release_file until their entry was stored,
    // which has now happened.
    std::erase_if(m_files, [](auto const& f) { return f->handles == 0; });
    if (m_any_fat_dirty) {
        for (uint32_t i = 0; i < m_geometry.fat_sectors; ++i) {
            if (!m_fat_dirty[i])
                continue;
            // With 1 reserved sector and two FATs of 9, FAT sector 2 is held as sectors 3 and 12.
            for (uint32_t copy = 0; copy < m_geometry.fat_count; ++copy)
                memcpy(m_held[m_geometry.reserved_sectors + copy * m_geometry.fat_sectors + i].data(),
                    &m_fat[size_t {i} * kSector], kSector);
            m_fat_dirty[i] = false;
        }
        m_any_fat_dirty = false;
    }
    // Besides sending out the last fresh data this empties m_run, which serves as the write buffer
    // for the held sectors below.
    uint16_t error = flush_run();
    if (error)
        return error;
    if (m_held.empty()) {
        forget_group();
        return 0;
    }
    if (m_damage.found())
        return kDosGeneralFailure;  // a damaged file system is not changed
    // The data must be on the disk before any sector that refers to it is written.
    if (m_unsynced_data && (error = sync_image()))
        return error;
    m_unsynced_data = false;

    std::vector<uint32_t> sectors;
    std::vector<SectorJournal::Change> old_sectors;
    sectors.reserve(m_held.size());
    for (auto const& [sector, bytes] : m_held)
        sectors.push_back(sector);
    std::sort(sectors.begin(), sectors.end());
    // Held sectors of fresh clusters, such as those of a new directory, need no journal: the
    // image's last state does not use them.
    for (uint32_t sector : sectors)
        if (!in_fresh_cluster(sector))
            old_sectors.push_back({m_geometry.offset + uint64_t {sector} * kSector, m_held[sector].data()});
    // Saved before the first old sector is overwritten and cleared only after the sync below, so
    // the journal covers the whole time in which the image is half changed.
    if (!old_sectors.empty() && (error = m_journal.save(m_fd, old_sectors)))
        return error;
    // The sectors are sorted, so neighbours go out together: 1, 2, 3, 10, 11 take two writes.
    for (size_t i = 0; i < sectors.size();) {
        // Consecutive sectors in one write.
        size_t j = i + 1;
        while (j < sectors.size() && sectors[j] == sectors[j - 1] + 1 && j - i < kRunSectors)
            ++j;
        for (size_t k = i; k < j; ++k)
            memcpy(&m_run[(k - i) * kSector], m_held[sectors[k]].data(), kSector);
        error = write_image(m_geometry.offset + uint64_t {sectors[i]} * kSector, m_run.data(), (j - i) * kSector);
        if (error)
            return error;
        i = j;
    }
    if ((error = sync_image()))
        return error;
    if (!old_sectors.empty() && (error = m_journal.clear()))
        return error;
    forget_group();
    return 0;
}

// Lets a long job split its changes into several groups. With exactly 512 held sectors nothing is
// written yet.
uint16_t Volume::commit_if_large()
{
    return m_held.size() > kHeldLimit ? commit() : 0;
}

// Pushes out only what was already written to the files; held sectors and the run stay in memory
// until a commit.
void Volume::sync_files() const
{
    fsync(m_fd);
    m_journal.sync();
}

// A journal that still holds a commit means the commit did not finish, so the image is rolled back
// before the journal is removed. Changes still in memory are not written.
void Volume::let_go()
{
    if (m_journal.holds_commit() && !m_read_only)
        m_journal.roll_back(m_fd);
    m_journal.remove();
}

// Visits each file and directory with its path, using a list of directories instead of recursion;
// the one added last is walked first. The visitor stops the walk by returning true and sets its
// last argument to have a directory walked too.
void Volume::walk_tree(std::function<bool(Entry const&, std::string const&, bool&)> const& visit)
{
    struct Directory {
        uint32_t cluster;
        std::string path;
    };
    std::vector<Directory> directories {{0, ""}};
    bool stop = false;
    while (!directories.empty() && !stop) {
        // A copy, because the entry is removed next and new directories are pushed while its path
        // is still in use.
        Directory const directory = directories.back();
        directories.pop_back();
        bool stopped = false;
        walk_dir(
            directory.cluster,
            [&](uint32_t, uint32_t, uint8_t const* raw) {
                Slot const slot = slot_of(raw);
                if (slot == Slot::End)
                    return true;
                // Skipping "." and ".." keeps the walk from going back to the directory itself or
                // its parent.
                if (slot != Slot::File)
                    return false;
                Entry entry;
                memcpy(entry.raw.data(), raw, kEntryBytes);
                std::string const path = directory.path + "\\" + display_name(entry_name(raw));
                bool descend = false;
                stop = visit(entry, path, descend);
                if (descend)
                    directories.push_back({entry.first_cluster(), path});
                return stop;
            },
            stopped);
    }
}

// Every chain the directories hold, followed once: each cluster a data
// cluster and in one chain only, each file's size that of its chain. Each
// directory is walked once, from the root down: one that led back to
// itself would have a cluster in two chains.
void Volume::check_chains()
{
    m_damage = {};
    std::vector<bool> owned(m_geometry.cluster_count + 2, false);
    uint32_t const cluster_bytes = m_geometry.cluster_bytes();
    // Follows a chain, marking its clusters; its length in `clusters`.
    auto follow = [&](uint32_t first, std::string const& path, uint32_t& clusters) {
        clusters = 0;
        if (first == 0)
            return;
        if (!m_geometry.is_cluster(first)) {
            m_damage = {DamageKind::StartOutOfRange, path, first};
            return;
        }
        for (uint32_t c = first;;) {
            if (owned[c]) {
                // Tells a loop from a cross-link by walking this chain again over the clusters
                // counted so far. In 5, 6, 7, 6 the second 6 is found there, so the chain loops;
                // otherwise another chain owns the cluster.
                bool in_this_chain = false;
                for (uint32_t k = first, n = 0; n < clusters && !in_this_chain; ++n, k = fat_get(k))
                    in_this_chain = k == c;
                m_damage = {in_this_chain ? DamageKind::ChainLoops : DamageKind::CrossLinked, path, c};
                return;
            }
            owned[c] = true;
            ++clusters;
            uint32_t const next = fat_get(c);
            if (m_geometry.is_chain_end(next))
                return;
            if (next == 0) {
                m_damage = {DamageKind::ChainReachesFree, path, c};
                return;
            }
            if (!m_geometry.is_cluster(next)) {
                m_damage = {DamageKind::ChainLeaves, path, c, next};
                return;
            }
            c = next;
        }
    };
    walk_tree([&](Entry const& entry, std::string const& path, bool& descend) {
        uint32_t clusters = 0;
        follow(entry.first_cluster(), path, clusters);
        if (m_damage.found())
            return true;
        // A directory's size field is not compared. For a file the size is rounded up: 1000 bytes
        // in clusters of 512 need (1000 + 511) / 512 = 2. An empty file without a cluster gives 0
        // on both sides.
        if (entry.is_directory()) {
            if (entry.first_cluster() == 0)
                m_damage = {DamageKind::DirectoryWithoutCluster, path};
            descend = !m_damage.found();
        } else if (entry.first_cluster() == 0 && entry.size() > 0) {
            m_damage = {DamageKind::SizeWithoutCluster, path, 0, entry.size()};
        } else if (clusters != (uint64_t {entry.size()} + cluster_bytes - 1) / cluster_bytes) {
            m_damage = {DamageKind::SizeNotChain, path, entry.first_cluster(), entry.size(), clusters};
        }
        return m_damage.found();
    });
    // `owned` tells only that a cluster is taken, not by whom, so the other owner is looked up in
    // a second walk.
    if (m_damage.kind == DamageKind::CrossLinked)
        m_damage.other = owner_of(m_damage.cluster, m_damage.path);
}

// The file or directory before `path` whose chain holds the cluster: the
// walk goes as check_chains went, so the chains it follows up to there are
// sound.
std::string Volume::owner_of(uint32_t cluster, std::string const& path)
{
    std::string owner;
    walk_tree([&](Entry const& entry, std::string const& at, bool& descend) {
        if (at == path)
            return true;
        uint32_t c = entry.first_cluster();
        for (uint32_t n = 0; m_geometry.is_cluster(c) && n <= m_geometry.cluster_count && owner.empty(); ++n) {
            if (c == cluster)
                owner = at;
            uint32_t const next = fat_get(c);
            c = m_geometry.is_chain_end(next) ? 0 : next;
        }
        // Must choose the same directories as check_chains did, or the walk would not meet the
        // entries in the same order before `path`.
        descend = entry.is_directory() && entry.first_cluster() != 0;
        return !owner.empty();
    });
    return owner;
}

// The n-th sector of a directory; `end` when it has no more.
uint16_t Volume::dir_sector(uint32_t dir, uint32_t n, uint32_t& sector, bool& end)
{
    end = false;
    // The root is a fixed stretch of sectors and no chain. When `end` is set, `sector` must not be
    // used.
    if (dir == 0) {
        end = n >= m_geometry.root_sectors;
        sector = m_geometry.root_start + n;
        return 0;
    }
    uint32_t cluster = dir;
    // With 4 sectors a cluster, n = 9 means two links along the chain and then sector 1 of that
    // cluster. The walk starts anew at the first cluster on each call.
    for (uint32_t i = 0; i < n / m_geometry.sectors_per_cluster; ++i) {
        if (i > m_geometry.cluster_count)
            return kDosGeneralFailure;
        uint16_t error = next_cluster(cluster, cluster);
        if (error)
            return error;
        if (cluster == 0) {
            end = true;
            return 0;
        }
    }
    if (!m_geometry.is_cluster(cluster))
        return kDosGeneralFailure;
    sector = m_geometry.cluster_sector(cluster) + n % m_geometry.sectors_per_cluster;
    return 0;
}

// Hands each 32-byte slot to the visitor until it returns true or the directory has no more
// sectors. The end mark does not stop it; a visitor that cares must check for it. The bytes are a
// copy that lasts only for the visit.
uint16_t Volume::walk_dir(
    uint32_t dir, std::function<bool(uint32_t, uint32_t, uint8_t const*)> const& visit, bool& stopped)
{
    stopped = false;
    uint8_t sector_bytes[kSector];
    for (uint32_t n = 0;; ++n) {
        uint32_t sector = 0;
        bool end = false;
        uint16_t error = dir_sector(dir, n, sector, end);
        if (error || end)
            return error;
        if ((error = read_sector(sector, sector_bytes)))
            return error;
        for (uint32_t i = 0; i < kEntriesPerSector; ++i) {
            if (visit(sector, i, sector_bytes + i * kEntryBytes)) {
                stopped = true;
                return 0;
            }
        }
    }
}

uint16_t Volume::find(uint32_t dir, Name11 const& name, Entry& entry)
{
    bool found = false;
    bool stopped = false;
    uint16_t error = walk_dir(
        dir,
        [&](uint32_t sector, uint32_t index, uint8_t const* raw) {
            Slot const slot = slot_of(raw);
            if (slot == Slot::End)
                return true;  // the end of the entries in use
            // Dot entries match too, which is how a path with ".." finds its parent.
            if ((slot != Slot::File && slot != Slot::Dot) || entry_name(raw) != name)
                return false;
            entry.sector = sector;
            entry.index = index;
            memcpy(entry.raw.data(), raw, 32);
            found = true;
            return true;
        },
        stopped);
    if (error)
        return error;
    return found ? 0 : kDosFileNotFound;
}

// Follows the first `count` names from the root, so a caller can leave off the last one; with
// count 0 the result is the root.
uint16_t Volume::resolve_dir(std::vector<Name11> const& names, size_t count, uint32_t& dir)
{
    dir = 0;
    for (size_t i = 0; i < count; ++i) {
        Entry entry;
        uint16_t error = find(dir, names[i], entry);
        // A name that is missing or is a file on the way counts as a path error, not as a missing
        // file.
        if (error == kDosFileNotFound || (error == 0 && !entry.is_directory()))
            return kDosPathNotFound;
        if (error)
            return error;
        dir = entry.first_cluster();  // 0 in a ".." that leads to the root
        if (dir != 0 && !m_geometry.is_cluster(dir))
            return kDosGeneralFailure;
    }
    return 0;
}

// Finds a slot for a new entry and gives its place with cleared bytes. The slot is not written
// here; the caller fills it in and passes it to write_entry.
uint16_t Volume::free_entry(uint32_t dir, Entry& entry)
{
    // The end mark taken for the entry moves to the slot after it: what
    // lies behind the mark is no entry and must not become one.
    bool found = false;
    bool took_end = false;
    Entry after;
    bool stopped = false;
    uint16_t error = walk_dir(
        dir,
        [&](uint32_t sector, uint32_t index, uint8_t const* raw) {
            if (found) {
                after.sector = sector;
                after.index = index;
                memcpy(after.raw.data(), raw, kEntryBytes);
                return true;
            }
            Slot const slot = slot_of(raw);
            if (slot != Slot::End && slot != Slot::Deleted)
                return false;
            entry.sector = sector;
            entry.index = index;
            entry.raw = {};
            found = true;
            took_end = slot == Slot::End;
            // After a deleted slot the search is over, as the end mark stays where it is. After
            // the end mark it goes one slot further, to fetch the one that may have to take the
            // mark.
            return !took_end;
        },
        stopped);
    if (error)
        return error;
    if (found) {
        // `stopped` is false when the end mark stood in the directory's last slot; then no slot
        // follows and none needs the mark.
        if (took_end && stopped && after.raw[kEntryName] != kEntryEnd) {
            after.raw[kEntryName] = kEntryEnd;
            error = write_entry(after);
        }
        return error;
    }
    // The root has a fixed size and cannot grow.
    if (dir == 0)
        return kDosAccessDenied;
    // A full subdirectory grows by a cleared cluster at the end of its chain.
    uint32_t last = dir;
    for (uint32_t next = 0;; last = next) {
        error = next_cluster(last, next);
        if (error)
            return error;
        if (next == 0)
            break;
    }
    uint32_t cluster = allocate(last + 1);
    if (cluster == 0)
        return kDosAccessDenied;
    // allocate has already marked the new cluster as the end of a chain, so this link completes
    // the longer one.
    fat_set(last, cluster);
    uint8_t zero[kSector] {};
    // A zero first byte is the end mark, so the cleared cluster reads as a directory part without
    // entries.
    for (uint32_t i = 0; i < m_geometry.sectors_per_cluster; ++i)
        hold_sector(m_geometry.cluster_sector(cluster) + i, zero);
    entry.sector = m_geometry.cluster_sector(cluster);
    entry.index = 0;
    entry.raw = {};
    return 0;
}

uint16_t Volume::write_entry(Entry const& entry)
{
    uint8_t sector[kSector];
    // Starts from the newest copy of the sector, so changes already held for its 15 other entries
    // are kept.
    uint16_t error = read_sector(entry.sector, sector);
    if (error)
        return error;
    memcpy(sector + entry.index * kEntryBytes, entry.raw.data(), kEntryBytes);
    hold_sector(entry.sector, sector);
    return 0;
}

// `dir` must be the directory that holds the entry. The entry's clusters are not freed here.
uint16_t Volume::delete_entry(Entry const& entry, uint32_t dir)
{
    // Long-name entries stand right in front of the short one they belong to;
    // left behind they would be orphans.
    std::vector<std::pair<uint32_t, uint32_t>> places;
    bool stopped = false;
    uint16_t error = walk_dir(
        dir,
        [&](uint32_t sector, uint32_t index, uint8_t const* raw) {
            if (sector == entry.sector && index == entry.index) {
                places.emplace_back(sector, index);
                return true;
            }
            // Any other slot empties the list, so only the unbroken row of pieces directly before
            // the entry is left when it is reached.
            if (slot_of(raw) == Slot::LongName)
                places.emplace_back(sector, index);
            else
                places.clear();
            return false;
        },
        stopped);
    if (error || !stopped)
        return error ? error : kDosFileNotFound;
    for (auto const& [sector, index] : places) {
        uint8_t bytes[kSector];
        if ((error = read_sector(sector, bytes)))
            return error;
        bytes[index * kEntryBytes + kEntryName] = kEntryDeleted;
        hold_sector(sector, bytes);
    }
    return 0;
}

// Takes one cluster and fills it as an empty directory. The entry in the parent that leads to it
// is the caller's to write.
uint16_t Volume::new_directory_cluster(uint32_t parent, uint16_t time, uint16_t date, uint32_t& cluster)
{
    cluster = allocate(0);
    if (cluster == 0)
        return kDosAccessDenied;
    uint8_t sector[kSector] {};
    // Starts at 1, because the first sector is held last, once it has its two dot entries.
    for (uint32_t i = 1; i < m_geometry.sectors_per_cluster; ++i)
        hold_sector(m_geometry.cluster_sector(cluster) + i, sector);
    // "." and "..": this directory and its parent (0 for the root).
    uint32_t const targets[2] = {cluster, parent};
    for (int i = 0; i < 2; ++i) {
        Entry dot;
        Name11 name;
        name.fill(' ');
        name[0] = '.';
        if (i == 1)
            name[1] = '.';
        put_name(dot.raw.data(), name);
        dot.raw[kEntryAttributes] = kAttrDirectory;
        dot.set_time_and_date(time, date);
        dot.set_first_cluster(targets[i]);
        memcpy(sector + i * kEntryBytes, dot.raw.data(), kEntryBytes);
    }
    hold_sector(m_geometry.cluster_sector(cluster), sector);
    return 0;
}

// A file is known by the place of its entry, not by its name.
OpenFile* Volume::find_open(Entry const& entry) const
{
    for (auto const& file : m_files)
        if (file->entry_sector == entry.sector && file->entry_index == entry.index)
            return file.get();
    return nullptr;
}

// All handles of one file share one object and so see the same size and chain. Size and cluster
// come from the entry only at the first open, since the entry lags behind an open file until a
// commit.
OpenFile* Volume::open_file(Entry const& entry)
{
    OpenFile* file = find_open(entry);
    if (!file) {
        // Each object is allocated on its own, so pointers handed out stay valid when m_files
        // grows.
        m_files.push_back(std::make_unique<OpenFile>());
        file = m_files.back().get();
        file->entry_sector = entry.sector;
        file->entry_index = entry.index;
        file->first_cluster = entry.first_cluster();
        file->size = entry.size();
    }
    ++file->handles;
    return file;
}

void Volume::release_file(OpenFile* file)
{
    // With changes pending the object outlives its last handle; commit stores the entry and then
    // drops it.
    if (--file->handles > 0 || file->entry_dirty || file->written)
        return;
    std::erase_if(m_files, [file](auto const& f) { return f.get() == file; });
}

// The cluster of the file at `index` (0 for the first), walking the chain
// from the last one reached when it lies ahead. With `extend` a missing
// cluster is added (0 when the disk is full).
uint16_t Volume::cluster_at(OpenFile& file, uint32_t index, bool extend, uint32_t& cluster)
{
    uint32_t i = 0;
    uint32_t c = file.first_cluster;
    // Links lead only forward. With the cache at index 10, index 12 takes two steps, but index 9
    // starts again from the first cluster.
    if (file.cached_cluster != 0 && file.cached_index <= index) {
        i = file.cached_index;
        c = file.cached_cluster;
    }
    if (c != 0 && !m_geometry.is_cluster(c))
        return kDosGeneralFailure;
    if (c == 0) {
        if (!extend) {
            cluster = 0;
            return 0;
        }
        c = allocate(0);
        if (c == 0) {
            cluster = 0;
            return 0;
        }
        // The first cluster is kept in the directory entry, so the entry has to be stored at the
        // next commit.
        file.first_cluster = c;
        file.entry_dirty = true;
    }
    while (i < index) {
        if (i > m_geometry.cluster_count)
            return kDosGeneralFailure;
        uint32_t next = 0;
        uint16_t error = next_cluster(c, next);
        if (error)
            return error;
        if (next == 0) {
            if (!extend) {
                cluster = 0;
                return 0;
            }
            next = allocate(c + 1);
            if (next == 0) {
                cluster = 0;
                // The chain's last cluster is remembered although the disk is full, so that a
                // later try need not walk there again.
                file.cached_index = i;
                file.cached_cluster = c;
                return 0;
            }
            fat_set(c, next);
        }
        c = next;
        ++i;
    }
    file.cached_index = i;
    file.cached_cluster = c;
    cluster = c;
    return 0;
}

// Reading at or past the end gives no bytes and no error; a read across the end is cut to what is
// there.
uint16_t Volume::read(OpenFile& file, uint32_t position, uint8_t* out, size_t count, size_t& done)
{
    done = 0;
    if (position >= file.size)
        return 0;
    count = std::min<size_t>(count, file.size - position);
    uint32_t const cluster_bytes = m_geometry.cluster_bytes();
    uint8_t sector[kSector];
    while (done < count) {
        uint32_t at = position + static_cast<uint32_t>(done);
        uint32_t cluster = 0;
        uint16_t error = cluster_at(file, at / cluster_bytes, false, cluster);
        if (error)
            return error;
        if (cluster == 0)
            return kDosGeneralFailure;  // the chain ends before the file does
        // With clusters of 2048 bytes, position 5000 is in cluster 2 of the file, 904 bytes in:
        // its sector 1, byte 392. At most 120 bytes are then taken from that sector.
        uint32_t within = at % cluster_bytes;
        uint32_t s = m_geometry.cluster_sector(cluster) + within / kSector;
        size_t offset = within % kSector;
        size_t n = std::min(count - done, kSector - offset);
        if (offset == 0 && n == kSector) {
            error = read_sector(s, out + done);
        } else {
            error = read_sector(s, sector);
            memcpy(out + done, sector + offset, n);
        }
        if (error)
            return error;
        done += n;
    }
    return 0;
}

uint16_t Volume::write(OpenFile& file, uint32_t position, uint8_t const* in, size_t count, size_t& done)
{
    done = 0;
    if (count == 0)
        return 0;
    // Writing behind the end fills the gap with zeros first. set_size calls write again, but at
    // the file's end, so this branch is not entered a second time.
    if (position > file.size) {
        uint16_t error = set_size(file, position);
        if (error)
            return error;
        if (file.size < position)
            return 0;  // the disk filled up before the gap did
    }
    uint64_t end = uint64_t {position} + count;
    // The size field has 32 bits, so a file ends at 4 GB less one byte and a longer write is cut
    // short.
    if (end > 0xFFFFFFFFu)
        count = 0xFFFFFFFFu - position;
    uint32_t const cluster_bytes = m_geometry.cluster_bytes();
    uint8_t sector[kSector];
    while (done < count) {
        uint32_t at = position + static_cast<uint32_t>(done);
        uint32_t cluster = 0;
        uint16_t error = cluster_at(file, at / cluster_bytes, true, cluster);
        if (error)
            return error;
        if (cluster == 0)
            break;  // disk full: a short write
        uint32_t within = at % cluster_bytes;
        uint32_t s = m_geometry.cluster_sector(cluster) + within / kSector;
        size_t offset = within % kSector;
        size_t n = std::min(count - done, kSector - offset);
        if (offset == 0 && n == kSector) {
            error = write_data_sector(s, in + done);
        } else {
            // A partial sector is read first, to keep the bytes around the new ones.
            if ((error = read_sector(s, sector)))
                return error;
            memcpy(sector + offset, in + done, n);
            error = write_data_sector(s, sector);
        }
        if (error)
            return error;
        done += n;
        // The size follows each sector written, so it is right even when the disk fills up or an
        // error ends the loop.
        if (at + n > file.size) {
            file.size = at + static_cast<uint32_t>(n);
            file.entry_dirty = true;
        }
    }
    file.written = true;
    return 0;
}

uint16_t Volume::set_size(OpenFile& file, uint32_t size)
{
    if (size > file.size) {
        // Grow with zero bytes, a sector at a time.
        static uint8_t const zeros[kSector] {};
        while (file.size < size) {
            uint32_t at = file.size;
            // The first piece only fills up the current sector: growing from 700 to 2000 writes
            // 324, 512 and 464 bytes.
            size_t n = std::min<size_t>(size - at, kSector - at % kSector);
            size_t done = 0;
            uint16_t error = write(file, at, zeros, n, done);
            if (error)
                return error;
            // On a full disk this returns 0 with the file shorter than asked, so a caller has to
            // compare file.size, as write does.
            if (done < n)
                return 0;
        }
        return 0;
    }
    if (size == file.size)
        return 0;
    uint32_t const cluster_bytes = m_geometry.cluster_bytes();
    // Rounds up to whole clusters: with clusters of 512 bytes a size of 1000 keeps 2, and 0 keeps
    // none.
    uint32_t keep = (size + cluster_bytes - 1) / cluster_bytes;
    // The remembered cluster may be among those freed below, so the cache is dropped first.
    file.cached_cluster = 0;
    file.cached_index = 0;
    uint16_t error;
    if (keep == 0) {
        error = free_chain(file.first_cluster);
        file.first_cluster = 0;
    } else {
        uint32_t last = 0;
        if ((error = cluster_at(file, keep - 1, false, last)))
            return error;
        if (last == 0)
            return kDosGeneralFailure;
        uint32_t rest = 0;
        // The link to the rest has to be read before the end mark overwrites it. It is 0 when the
        // cut falls within the last cluster, and then nothing is freed.
        if ((error = next_cluster(last, rest)))
            return error;
        fat_set(last, m_geometry.chain_end());
        error = rest ? free_chain(rest) : 0;
    }
    file.size = size;
    file.entry_dirty = true;
    file.written = true;
    return error;
}

}  // namespace platform::fat
