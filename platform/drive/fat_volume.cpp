#include "platform/drive/fat_volume.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/drive/dos_drive.h"

namespace platform::fat {

namespace {

constexpr uint32_t kSector = 512;
constexpr uint32_t kRunSectors = 128;  // 64 KB written or read ahead at once
constexpr size_t kHeldLimit = 512;  // changed sectors held before a commit

uint32_t le16(uint8_t const* p)
{
    return p[0] | p[1] << 8;
}
uint32_t le32(uint8_t const* p)
{
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}
void put16(uint8_t* p, uint32_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
void put32(uint8_t* p, uint32_t v)
{
    put16(p, v);
    put16(p + 2, v >> 16);
}
void put64(uint8_t* p, uint64_t v)
{
    put32(p, static_cast<uint32_t>(v));
    put32(p + 4, static_cast<uint32_t>(v >> 32));
}
uint64_t le64(uint8_t const* p)
{
    return le32(p) | static_cast<uint64_t>(le32(p + 4)) << 32;
}

// Boot sector fields (offsets from the start of the sector, little-endian).
constexpr size_t kBytesPerSector = 11;  // 16 bits
constexpr size_t kSectorsPerCluster = 13;  // 8 bits
constexpr size_t kReservedSectors = 14;  // 16 bits
constexpr size_t kFatCount = 16;  // 8 bits
constexpr size_t kRootEntries = 17;  // 16 bits
constexpr size_t kTotalSectors16 = 19;  // 16 bits, 0 when the 32-bit field holds it
constexpr size_t kMedia = 21;  // 8 bits
constexpr size_t kFatSectors = 22;  // 16 bits, 0 on FAT32
constexpr size_t kTotalSectors32 = 32;  // 32 bits
constexpr size_t kSignature = 510;  // 55h AAh

// MBR partition table: four 16-byte entries from offset 446.
constexpr size_t kPartitionTable = 446;
constexpr size_t kPartitionStatus = 0;  // 00h or 80h (active)
constexpr size_t kPartitionType = 4;
constexpr size_t kPartitionStart = 8;  // first sector (LBA), 32 bits
constexpr size_t kPartitionSize = 12;  // sectors, 32 bits

// Journal: a header sector, then records of an image byte offset (64 bits),
// a checksum of the sector's new contents (32 bits, then 32 bits of 0) and
// the 512 bytes found there before the commit. A sector that holds neither
// its old nor its new contents when the journal is found shows that the
// image was changed since (a copy put back, a repair): the journal is then
// not rolled back.
constexpr char kJournalMagic[8] = {'D', 'O', 'S', 'J', 'R', 'N', 'L', '1'};
constexpr size_t kJournalCount = 8;  // 32 bits: number of records
constexpr size_t kJournalChecksum = 12;  // 32 bits: over the count and the records
constexpr size_t kRecordOffset = 0;
constexpr size_t kRecordNewChecksum = 8;
constexpr size_t kRecordOld = 16;
constexpr size_t kRecordSize = kRecordOld + kSector;
constexpr uint32_t kChecksumSeed = 2166136261u;

uint32_t checksum(uint8_t const* bytes, size_t size, uint32_t hash)
{
    for (size_t i = 0; i < size; ++i)
        hash = (hash ^ bytes[i]) * 16777619u;
    return hash;
}

std::string hex2(unsigned value)
{
    char text[8];
    snprintf(text, sizeof text, "%02X", value & 0xFF);
    return text;
}

bool pread_all(int fd, uint8_t* out, size_t size, uint64_t offset)
{
    while (size > 0) {
        ssize_t n = pread(fd, out, size, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        out += n;
        size -= static_cast<size_t>(n);
        offset += static_cast<uint64_t>(n);
    }
    return true;
}

bool pwrite_all(int fd, uint8_t const* in, size_t size, uint64_t offset)
{
    while (size > 0) {
        ssize_t n = pwrite(fd, in, size, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        in += n;
        size -= static_cast<size_t>(n);
        offset += static_cast<uint64_t>(n);
    }
    count_write();
    return true;
}

bool is_fat_partition_type(uint8_t type)
{
    return type == 0x01 || type == 0x04 || type == 0x06 || type == 0x0E;
}

std::string partition_type_text(uint8_t type)
{
    switch (type) {
    case 0x07: return "Typ 07 (HPFS oder NTFS)";
    case 0x0B:
    case 0x0C: return "Typ " + hex2(type) + " (FAT32)";
    default: return "Typ " + hex2(type);
    }
}

}  // namespace

namespace {
long g_kill_after = 0;
long g_writes = 0;
}  // namespace

void arm_kill_switch(char const* value)
{
    long k = value ? atol(value) : 0;
    if (k != g_kill_after) {
        g_kill_after = k;
        g_writes = 0;
    }
}

void count_write()
{
    if (g_kill_after > 0 && ++g_writes == g_kill_after)
        raise(SIGKILL);
}

void dos_now(uint16_t& time_word, uint16_t& date_word)
{
    time_t now = time(nullptr);
    struct tm local { };
    localtime_r(&now, &local);
    time_word = static_cast<uint16_t>(local.tm_hour << 11 | local.tm_min << 5 | local.tm_sec / 2);
    date_word = static_cast<uint16_t>(std::max(local.tm_year - 80, 0) << 9 | (local.tm_mon + 1) << 5 | local.tm_mday);
}

std::string check_boot_sector(uint8_t const* s, Geometry& g)
{
    if (s[kSignature] != 0x55 || s[kSignature + 1] != 0xAA)
        return "Bootsektor ohne Kennung 55AA";
    if (le16(s + kBytesPerSector) != kSector)
        return "Sektorgröße " + std::to_string(le16(s + kBytesPerSector)) + " statt 512 Bytes";
    uint32_t spc = s[kSectorsPerCluster];
    if (spc == 0 || (spc & (spc - 1)) != 0)
        return "ungültige Clustergröße (" + std::to_string(spc) + " Sektoren)";
    if (le16(s + kFatSectors) == 0 && le16(s + kRootEntries) == 0)
        return "FAT32-Dateisystem, nur FAT12 und FAT16 werden unterstützt";
    g.sectors_per_cluster = spc;
    g.reserved_sectors = le16(s + kReservedSectors);
    g.fat_count = s[kFatCount];
    g.root_entries = le16(s + kRootEntries);
    g.fat_sectors = le16(s + kFatSectors);
    g.total_sectors = le16(s + kTotalSectors16) ? le16(s + kTotalSectors16) : le32(s + kTotalSectors32);
    if (g.reserved_sectors == 0)
        return "keine reservierten Sektoren vor der FAT";
    if (g.fat_count == 0 || g.fat_count > 2)
        return std::to_string(g.fat_count) + " FAT-Kopien (erwartet 1 oder 2)";
    if (g.fat_sectors == 0)
        return "FAT mit 0 Sektoren";
    if (g.root_entries == 0 || g.root_entries % 16 != 0)
        return "Stammverzeichnis mit " + std::to_string(g.root_entries) + " Einträgen";
    if (s[kMedia] != 0xF0 && s[kMedia] < 0xF8)
        return "ungültiges Media-Byte " + hex2(s[kMedia]);
    g.root_start = g.reserved_sectors + g.fat_count * g.fat_sectors;
    g.root_sectors = g.root_entries / 16;
    g.data_start = g.root_start + g.root_sectors;
    if (g.total_sectors <= g.data_start)
        return "der Datenbereich beginnt hinter dem Ende des Laufwerks (" + std::to_string(g.total_sectors)
            + " Sektoren)";
    g.cluster_count = (g.total_sectors - g.data_start) / spc;
    if (g.cluster_count >= 65525)
        return "FAT32-Dateisystem (" + std::to_string(g.cluster_count)
            + " Cluster), nur FAT12 und FAT16 werden unterstützt";
    if (g.cluster_count == 0)
        return "kein Cluster im Datenbereich";
    g.fat_bits = g.cluster_count < 4085 ? 12 : 16;
    uint64_t fat_bytes = g.fat_bits == 12 ? (static_cast<uint64_t>(g.cluster_count) + 2) * 3 / 2 + 1
                                          : (static_cast<uint64_t>(g.cluster_count) + 2) * 2;
    if (static_cast<uint64_t>(g.fat_sectors) * kSector < fat_bytes)
        return "FAT zu klein für " + std::to_string(g.cluster_count) + " Cluster";
    return "";
}

std::string find_volume(int fd, uint64_t image_size, Geometry& g)
{
    uint8_t sector[kSector];
    if (image_size < kSector || !pread_all(fd, sector, kSector, 0))
        return "kürzer als ein Sektor";
    Geometry direct;
    std::string why = check_boot_sector(sector, direct);
    uint64_t offset = 0;
    uint64_t room = image_size;
    if (!why.empty()) {
        // Not a volume at byte 0: a hard disk's partition table, if it is one.
        bool table = sector[kSignature] == 0x55 && sector[kSignature + 1] == 0xAA;
        bool any = false;
        for (int i = 0; i < 4 && table; ++i) {
            uint8_t const* p = sector + kPartitionTable + 16 * i;
            if (p[kPartitionStatus] != 0 && p[kPartitionStatus] != 0x80)
                table = false;
            if (p[kPartitionType] != 0)
                any = any || le32(p + kPartitionSize) != 0;
        }
        if (!table || !any)
            return why;
        int found = -1;
        for (int i = 0; i < 4 && found < 0; ++i)
            if (is_fat_partition_type(sector[kPartitionTable + 16 * i + kPartitionType]))
                found = i;
        if (found < 0) {
            for (int i = 0; i < 4; ++i) {
                uint8_t type = sector[kPartitionTable + 16 * i + kPartitionType];
                if (type != 0)
                    return "keine FAT12- oder FAT16-Partition (Partition " + std::to_string(i + 1) + ": "
                        + partition_type_text(type) + ")";
            }
        }
        uint8_t const* p = sector + kPartitionTable + 16 * found;
        uint64_t start = le32(p + kPartitionStart);
        uint64_t size = le32(p + kPartitionSize);
        std::string number = "Partition " + std::to_string(found + 1);
        if (start == 0 || size == 0)
            return number + " beginnt bei Sektor 0 oder ist leer";
        if ((start + size) * kSector > image_size)
            return number + " reicht über das Ende der Datei hinaus (bis Byte "
                + std::to_string((start + size) * kSector) + ", die Datei hat " + std::to_string(image_size) + ")";
        offset = start * kSector;
        room = size * kSector;
        if (!pread_all(fd, sector, kSector, offset))
            return number + ": Bootsektor nicht lesbar";
        why = check_boot_sector(sector, direct);
        if (!why.empty())
            return number + ": " + why;
    }
    uint64_t needed = static_cast<uint64_t>(direct.total_sectors) * kSector;
    if (needed > room)
        return "abgeschnitten: das Laufwerk braucht " + std::to_string(needed) + " Bytes, "
            + (offset ? "die Partition hat " : "die Datei hat ") + std::to_string(room);
    g = direct;
    g.offset = offset;
    return "";
}

std::string roll_back_journal(int image_fd, std::string const& journal_path, bool image_read_only)
{
    int fd = open(journal_path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT ? "" : "Journal " + journal_path + " nicht lesbar: " + strerror(errno);
    struct stat status { };
    fstat(fd, &status);
    uint64_t const size = static_cast<uint64_t>(status.st_size);
    std::vector<uint8_t> records;
    uint8_t header[kSector];
    // Without a whole header and records that match its checksum, the commit
    // stopped before it touched the image: nothing to roll back.
    if (size >= kSector && pread_all(fd, header, kSector, 0) && memcmp(header, kJournalMagic, 8) == 0) {
        uint64_t const count = le32(header + kJournalCount);
        if (kSector + count * kRecordSize <= size) {
            records.resize(count * kRecordSize);
            if (!pread_all(fd, records.data(), records.size(), kSector)
                || checksum(records.data(), records.size(), checksum(header + kJournalCount, 4, kChecksumSeed))
                    != le32(header + kJournalChecksum))
                records.clear();
        }
    }
    auto fail = [&](std::string const& text) {
        close(fd);
        return text;
    };
    if (!records.empty()) {
        if (image_read_only)
            return fail(
                "Journal " + journal_path + " muss zurückgespielt werden, aber das Abbild ist schreibgeschützt");
        for (size_t at = 0; at < records.size(); at += kRecordSize) {
            uint8_t const* record = &records[at];
            uint8_t now[kSector];
            if (!pread_all(image_fd, now, kSector, le64(record + kRecordOffset)))
                return fail("Journal " + journal_path + " passt nicht zum Abbild (Sektor hinter dem Ende)");
            if (memcmp(now, record + kRecordOld, kSector) != 0
                && checksum(now, kSector, kChecksumSeed) != le32(record + kRecordNewChecksum))
                return fail("Journal " + journal_path
                    + " passt nicht zum Abbild, das seither verändert wurde; es wird nicht zurückgespielt");
        }
        for (size_t at = 0; at < records.size(); at += kRecordSize) {
            uint8_t const* record = &records[at];
            if (!pwrite_all(image_fd, record + kRecordOld, kSector, le64(record + kRecordOffset)))
                return fail("Zurückspielen des Journals " + journal_path + " gescheitert: " + strerror(errno));
        }
        if (fdatasync(image_fd) != 0)
            return fail("Zurückspielen des Journals " + journal_path + " gescheitert: " + strerror(errno));
    }
    if (ftruncate(fd, 0) != 0)
        return fail("Journal " + journal_path + " lässt sich nicht leeren: " + strerror(errno));
    close(fd);
    return "";
}

Volume::Volume(int fd, bool read_only, std::string journal_path, Geometry const& geometry)
    : m_fd(fd)
    , m_read_only(read_only)
    , m_journal_path(std::move(journal_path))
    , m_geometry(geometry)
{
}

Volume::~Volume()
{
    if (m_journal_fd >= 0)
        close(m_journal_fd);
}

uint16_t Volume::load()
{
    m_fat.resize(static_cast<size_t>(m_geometry.fat_sectors) * kSector);
    if (!pread_all(
            m_fd, m_fat.data(), m_fat.size(), m_geometry.offset + uint64_t {m_geometry.reserved_sectors} * kSector))
        return kDosReadFault;
    m_fat_dirty.assign(m_geometry.fat_sectors, false);
    m_state.assign(m_geometry.cluster_count + 2, 0);
    m_run.resize(kRunSectors * kSector);
    m_ahead.resize(kRunSectors * kSector);
    return 0;
}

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
        word = cluster & 1 ? (word & 0x000F) | (value << 4) : (word & 0xF000) | (value & 0xFFF);
        put16(&m_fat[at], word);
    }
    m_fat_dirty[at / kSector] = true;
    m_fat_dirty[(at + 1) / kSector] = true;
    m_any_fat_dirty = true;
}

bool Volume::is_end(uint32_t value) const
{
    return value >= (m_geometry.fat_bits == 16 ? 0xFFF8u : 0xFF8u);
}

uint16_t Volume::next_cluster(uint32_t cluster, uint32_t& next) const
{
    next = fat_get(cluster);
    if (is_end(next)) {
        next = 0;
        return 0;
    }
    return valid_cluster(next) ? 0 : kDosGeneralFailure;
}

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
    uint32_t start = valid_cluster(near) ? near : m_next_free;
    if (!valid_cluster(start))
        start = 2;
    for (int pass = 0; pass < 2; ++pass) {
        uint32_t c = start;
        for (uint32_t n = 0; n < m_geometry.cluster_count; ++n) {
            if (fat_get(c) == 0 && (pass == 1 || m_state[c] != 2)) {
                if (m_state[c] == 0)
                    m_state[c] = 1;
                else
                    m_state[c] = 0;
                m_state_touched.push_back(c);
                fat_set(c, m_geometry.fat_bits == 16 ? 0xFFFF : 0xFFF);
                m_next_free = c + 1 < end ? c + 1 : 2;
                return c;
            }
            c = c + 1 < end ? c + 1 : 2;
        }
    }
    return 0;
}

uint16_t Volume::free_chain(uint32_t first)
{
    uint32_t cluster = first;
    for (uint32_t n = 0; cluster != 0; ++n) {
        if (!valid_cluster(cluster) || n > m_geometry.cluster_count)
            return kDosGeneralFailure;
        uint32_t next = 0;
        uint16_t error = next_cluster(cluster, next);
        if (error)
            return error;
        fat_set(cluster, 0);
        if (m_state[cluster] == 1) {
            m_state[cluster] = 0;  // never on the image: free again at once
        } else {
            m_state[cluster] = 2;
            m_state_touched.push_back(cluster);
        }
        cluster = next;
    }
    return 0;
}

uint16_t Volume::chain_layout(uint32_t first, uint32_t& clusters, uint32_t& fragments)
{
    clusters = 0;
    fragments = 0;
    uint32_t previous = 0;
    for (uint32_t cluster = first; cluster != 0;) {
        if (!valid_cluster(cluster) || clusters > m_geometry.cluster_count)
            return kDosGeneralFailure;
        ++clusters;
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
    uint32_t cluster = (sector - m_geometry.data_start) / m_geometry.sectors_per_cluster + 2;
    return cluster < m_state.size() && m_state[cluster] == 1;
}

uint16_t Volume::pwrite_at(uint64_t offset, uint8_t const* in, size_t size, int fd)
{
    return pwrite_all(fd, in, size, offset) ? 0 : kDosWriteFault;
}

uint16_t Volume::pread_sectors(uint32_t sector, uint32_t count, uint8_t* out)
{
    return pread_all(m_fd, out, size_t {count} * kSector, m_geometry.offset + uint64_t {sector} * kSector)
        ? 0
        : kDosReadFault;
}

uint16_t Volume::flush_run()
{
    if (m_run_place.count == 0)
        return 0;
    uint64_t const offset = m_geometry.offset + uint64_t {m_run_place.start} * kSector;
    size_t const size = size_t {m_run_place.count} * kSector;
    uint16_t error = pwrite_at(offset, m_run.data(), size, m_fd);
    // The commit will have to wait for this data to reach the disk: start
    // it on its way now, while the copy goes on.
    if (!error)
        sync_file_range(m_fd, static_cast<off_t>(offset), static_cast<off_t>(size), SYNC_FILE_RANGE_WRITE);
    m_run_place.count = 0;
    m_ahead_place.count = 0;  // it may hold what the image had before
    m_unsynced_data = true;
    return error;
}

uint16_t Volume::read_sector(uint32_t sector, uint8_t* out)
{
    if (sector >= m_geometry.total_sectors)
        return kDosSectorNotFound;
    if (!m_held.empty()) {
        auto held = m_held.find(sector);
        if (held != m_held.end()) {
            memcpy(out, held->second.data(), kSector);
            return 0;
        }
    }
    uint32_t const fat_start = m_geometry.reserved_sectors;
    if (sector >= fat_start && sector < m_geometry.root_start) {
        memcpy(out, &m_fat[size_t {(sector - fat_start) % m_geometry.fat_sectors} * kSector], kSector);
        return 0;
    }
    if (sector - m_run_place.start < m_run_place.count) {
        memcpy(out, &m_run[size_t {sector - m_run_place.start} * kSector], kSector);
        return 0;
    }
    if (sector - m_ahead_place.start >= m_ahead_place.count) {
        uint32_t count = std::min(kRunSectors, m_geometry.total_sectors - sector);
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
    if (!in_fresh_cluster(sector) || m_held.count(sector) || sector - m_run_place.start < m_run_place.count) {
        hold_sector(sector, in);
        return 0;
    }
    if (sector - m_ahead_place.start < m_ahead_place.count)
        m_ahead_place.count = 0;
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

uint16_t Volume::write_boot_sector(uint8_t const* in)
{
    hold_sector(0, in);
    return commit();
}

uint16_t Volume::write_journal(std::vector<uint32_t> const& sectors)
{
    if (m_journal_fd < 0) {
        m_journal_fd = open(m_journal_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (m_journal_fd < 0)
            return kDosWriteFault;
    }
    std::vector<uint8_t> records(sectors.size() * kRecordSize);
    for (size_t i = 0; i < sectors.size(); ++i) {
        uint8_t* record = &records[i * kRecordSize];
        uint64_t offset = m_geometry.offset + uint64_t {sectors[i]} * kSector;
        put64(record + kRecordOffset, offset);
        put32(record + kRecordNewChecksum, checksum(m_held[sectors[i]].data(), kSector, kChecksumSeed));
        if (!pread_all(m_fd, record + kRecordOld, kSector, offset))
            return kDosReadFault;
    }
    uint8_t header[kSector] {};
    memcpy(header, kJournalMagic, 8);
    put32(header + kJournalCount, static_cast<uint32_t>(sectors.size()));
    put32(header + kJournalChecksum,
        checksum(records.data(), records.size(), checksum(header + kJournalCount, 4, kChecksumSeed)));
    // The header goes last: a journal without it is one whose commit never
    // touched the image.
    if (pwrite_at(kSector, records.data(), records.size(), m_journal_fd) || pwrite_at(0, header, kSector, m_journal_fd))
        return kDosWriteFault;
    if (fdatasync(m_journal_fd) != 0)
        return kDosWriteFault;
    return 0;
}

void Volume::forget_group()
{
    for (uint32_t cluster : m_state_touched)
        m_state[cluster] = 0;
    m_state_touched.clear();
    m_held.clear();
    m_ahead_place.count = 0;
}

uint16_t Volume::commit()
{
    if (m_read_only)
        return 0;
    // Directory entries of open files that grew, shrank or were written.
    for (auto& file : m_files) {
        if (!file->entry_dirty && !file->written)
            continue;
        uint8_t sector[kSector];
        uint16_t error = read_sector(file->entry_sector, sector);
        if (error)
            return error;
        uint8_t* entry = sector + file->entry_index * 32;
        put16(entry + 26, file->first_cluster);
        put32(entry + 28, file->size);
        if (file->written) {
            uint16_t time_word = 0;
            uint16_t date_word = 0;
            dos_now(time_word, date_word);
            put16(entry + 22, time_word);
            put16(entry + 24, date_word);
            entry[11] |= kAttrArchive;
        }
        hold_sector(file->entry_sector, sector);
        file->entry_dirty = false;
        file->written = false;
    }
    std::erase_if(m_files, [](auto const& f) { return f->handles == 0; });
    if (m_any_fat_dirty) {
        for (uint32_t i = 0; i < m_geometry.fat_sectors; ++i) {
            if (!m_fat_dirty[i])
                continue;
            for (uint32_t copy = 0; copy < m_geometry.fat_count; ++copy)
                memcpy(m_held[m_geometry.reserved_sectors + copy * m_geometry.fat_sectors + i].data(),
                    &m_fat[size_t {i} * kSector], kSector);
            m_fat_dirty[i] = false;
        }
        m_any_fat_dirty = false;
    }
    uint16_t error = flush_run();
    if (error)
        return error;
    if (m_held.empty()) {
        forget_group();
        return 0;
    }
    if (m_unsynced_data && fdatasync(m_fd) != 0)
        return kDosWriteFault;
    m_unsynced_data = false;

    std::vector<uint32_t> sectors;
    std::vector<uint32_t> old_sectors;
    sectors.reserve(m_held.size());
    for (auto const& [sector, bytes] : m_held) {
        sectors.push_back(sector);
        if (!in_fresh_cluster(sector))
            old_sectors.push_back(sector);
    }
    std::sort(sectors.begin(), sectors.end());
    std::sort(old_sectors.begin(), old_sectors.end());
    if (!old_sectors.empty() && (error = write_journal(old_sectors)))
        return error;
    for (size_t i = 0; i < sectors.size();) {
        // Consecutive sectors in one write.
        size_t j = i + 1;
        while (j < sectors.size() && sectors[j] == sectors[j - 1] + 1 && j - i < kRunSectors)
            ++j;
        for (size_t k = i; k < j; ++k)
            memcpy(&m_run[(k - i) * kSector], m_held[sectors[k]].data(), kSector);
        error = pwrite_at(m_geometry.offset + uint64_t {sectors[i]} * kSector, m_run.data(), (j - i) * kSector, m_fd);
        if (error)
            return error;
        i = j;
    }
    if (fdatasync(m_fd) != 0)
        return kDosWriteFault;
    if (!old_sectors.empty() && ftruncate(m_journal_fd, 0) != 0)
        return kDosWriteFault;
    forget_group();
    return 0;
}

uint16_t Volume::commit_if_large()
{
    return m_held.size() > kHeldLimit ? commit() : 0;
}

void Volume::sync_files() const
{
    fsync(m_fd);
    if (m_journal_fd >= 0)
        fsync(m_journal_fd);
}

void Volume::remove_journal()
{
    if (m_journal_fd >= 0) {
        close(m_journal_fd);
        m_journal_fd = -1;
    }
    unlink(m_journal_path.c_str());
}

// The n-th sector of a directory; `end` when it has no more.
uint16_t Volume::dir_sector(uint32_t dir, uint32_t n, uint32_t& sector, bool& end)
{
    end = false;
    if (dir == 0) {
        end = n >= m_geometry.root_sectors;
        sector = m_geometry.root_start + n;
        return 0;
    }
    uint32_t cluster = dir;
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
    if (!valid_cluster(cluster))
        return kDosGeneralFailure;
    sector = m_geometry.cluster_sector(cluster) + n % m_geometry.sectors_per_cluster;
    return 0;
}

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
        for (uint32_t i = 0; i < 16; ++i) {
            if (visit(sector, i, sector_bytes + i * 32)) {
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
            if (raw[0] == 0)
                return true;  // the end of the entries in use
            if (raw[0] == 0xE5 || raw[11] == 0x0F || (raw[11] & kAttrVolume))
                return false;
            char first = static_cast<char>(raw[0] == 0x05 ? 0xE5 : raw[0]);
            if (first != name[0] || memcmp(raw + 1, name.data() + 1, 10) != 0)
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

uint16_t Volume::resolve_dir(std::vector<Name11> const& names, size_t count, uint32_t& dir)
{
    dir = 0;
    for (size_t i = 0; i < count; ++i) {
        Entry entry;
        uint16_t error = find(dir, names[i], entry);
        if (error == kDosFileNotFound || (error == 0 && !entry.is_directory()))
            return kDosPathNotFound;
        if (error)
            return error;
        dir = entry.first_cluster();  // 0 in a ".." that leads to the root
        if (dir != 0 && !valid_cluster(dir))
            return kDosGeneralFailure;
    }
    return 0;
}

uint16_t Volume::free_entry(uint32_t dir, Entry& entry)
{
    bool stopped = false;
    uint16_t error = walk_dir(
        dir,
        [&entry](uint32_t sector, uint32_t index, uint8_t const* raw) {
            if (raw[0] != 0 && raw[0] != 0xE5)
                return false;
            entry.sector = sector;
            entry.index = index;
            entry.raw = {};
            return true;
        },
        stopped);
    if (error || stopped)
        return error;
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
    fat_set(last, cluster);
    uint8_t zero[kSector] {};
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
    uint16_t error = read_sector(entry.sector, sector);
    if (error)
        return error;
    memcpy(sector + entry.index * 32, entry.raw.data(), 32);
    hold_sector(entry.sector, sector);
    return 0;
}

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
            if (raw[0] != 0 && raw[0] != 0xE5 && raw[11] == 0x0F)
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
        bytes[index * 32] = 0xE5;
        hold_sector(sector, bytes);
    }
    return 0;
}

uint16_t Volume::new_directory_cluster(uint32_t parent, uint16_t time, uint16_t date, uint32_t& cluster)
{
    cluster = allocate(0);
    if (cluster == 0)
        return kDosAccessDenied;
    uint8_t sector[kSector] {};
    for (uint32_t i = 1; i < m_geometry.sectors_per_cluster; ++i)
        hold_sector(m_geometry.cluster_sector(cluster) + i, sector);
    // "." and "..": this directory and its parent (0 for the root).
    uint32_t const targets[2] = {cluster, parent};
    for (int i = 0; i < 2; ++i) {
        uint8_t* raw = sector + i * 32;
        memset(raw, ' ', 11);
        raw[0] = '.';
        if (i == 1)
            raw[1] = '.';
        raw[11] = kAttrDirectory;
        put16(raw + 22, time);
        put16(raw + 24, date);
        put16(raw + 26, targets[i]);
    }
    hold_sector(m_geometry.cluster_sector(cluster), sector);
    return 0;
}

OpenFile* Volume::find_open(Entry const& entry) const
{
    for (auto const& file : m_files)
        if (file->entry_sector == entry.sector && file->entry_index == entry.index)
            return file.get();
    return nullptr;
}

OpenFile* Volume::open_file(Entry const& entry)
{
    OpenFile* file = find_open(entry);
    if (!file) {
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
    if (file.cached_cluster != 0 && file.cached_index <= index) {
        i = file.cached_index;
        c = file.cached_cluster;
    }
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
    if (position > file.size) {
        uint16_t error = set_size(file, position);
        if (error)
            return error;
        if (file.size < position)
            return 0;  // the disk filled up before the gap did
    }
    uint64_t end = uint64_t {position} + count;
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
            if ((error = read_sector(s, sector)))
                return error;
            memcpy(sector + offset, in + done, n);
            error = write_data_sector(s, sector);
        }
        if (error)
            return error;
        done += n;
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
            size_t n = std::min<size_t>(size - at, kSector - at % kSector);
            size_t done = 0;
            uint16_t error = write(file, at, zeros, n, done);
            if (error)
                return error;
            if (done < n)
                return 0;
        }
        return 0;
    }
    if (size == file.size)
        return 0;
    uint32_t const cluster_bytes = m_geometry.cluster_bytes();
    uint32_t keep = (size + cluster_bytes - 1) / cluster_bytes;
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
        if ((error = next_cluster(last, rest)))
            return error;
        fat_set(last, m_geometry.fat_bits == 16 ? 0xFFFF : 0xFFF);
        error = rest ? free_chain(rest) : 0;
    }
    file.size = size;
    file.entry_dirty = true;
    file.written = true;
    return error;
}

}  // namespace platform::fat
