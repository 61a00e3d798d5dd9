/*
 * Keeps the old contents of sectors in a checksummed side file so that a stopped or failed commit
 * can be undone. save reads those contents from the image, so it must run before the image is
 * overwritten; after it, either clear empties the file or roll_back restores the sectors and then
 * clears. recover does the same for a file left by an earlier run, after comparing its sectors
 * with the image. Both ways of undoing take their records from whole_commit and write them with
 * put_back.
 */
#include "platform/drive/sector_journal.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/drive/fat_layout.h"
#include "platform/drive/image_io.h"
#include "platform/files/dos_error.h"

namespace platform::fat {

namespace {

constexpr char kMagic[8] = {'D', 'O', 'S', 'J', 'R', 'N', 'L', '1'};
constexpr size_t kCount = 8;
constexpr size_t kChecksum = 12;
constexpr size_t kRecordOffset = 0;
constexpr size_t kRecordNewChecksum = 8;
constexpr size_t kRecordOld = 16;
constexpr size_t kRecordSize = kRecordOld + kSector;
constexpr uint32_t kChecksumSeed = 2166136261u;

// FNV-1a.
uint32_t checksum(uint8_t const* bytes, size_t size, uint32_t hash)
{
    for (size_t i = 0; i < size; ++i)
        hash = (hash ^ bytes[i]) * 16777619u;
    return hash;
}

// The hash of the four count bytes seeds the hash of the records, so a changed count is noticed
// too. The count must be in the header before this is called.
uint32_t records_checksum(uint8_t const* header, std::vector<uint8_t> const& records)
{
    return checksum(records.data(), records.size(), checksum(header + kCount, 4, kChecksumSeed));
}

// The records of a whole commit; none when the header or a record is missing
// or does not match the checksum: the commit then stopped before it touched
// the image.
std::vector<uint8_t> whole_commit(int fd)
{
    std::vector<uint8_t> records;
    struct stat status { };
    if (fstat(fd, &status) != 0)
        return records;
    uint64_t const size = static_cast<uint64_t>(status.st_size);
    uint8_t header[kSector];
    if (size < kSector || !read_at(fd, header, kSector, 0) || memcmp(header, kMagic, sizeof kMagic) != 0)
        return records;
    uint64_t const count = le32(header + kCount);
    // Checked before the resize, so a damaged count cannot ask for more memory than the file has
    // bytes. With 512-byte sectors a record takes 528, so three records need a file of at least
    // 512 + 3 * 528 = 2096 bytes.
    if (count == 0 || kSector + count * kRecordSize > size)
        return records;
    records.resize(count * kRecordSize);
    if (!read_at(fd, records.data(), records.size(), kSector) || records_checksum(header, records) != le32(header + kChecksum))
        records.clear();
    return records;
}

// Writes the old sectors back; one that holds its old contents already is
// left alone (a failed commit may not have reached it, and the host may
// refuse to write it).
bool put_back(int image_fd, std::vector<uint8_t> const& records)
{
    for (size_t at = 0; at < records.size(); at += kRecordSize) {
        uint8_t const* record = &records[at];
        uint64_t const offset = le64(record + kRecordOffset);
        uint8_t now[kSector];
        // Lets a rollback that was cut short start over: sectors already restored compare equal
        // and are skipped. A failed read goes on to the write.
        if (read_at(image_fd, now, kSector, offset) && memcmp(now, record + kRecordOld, kSector) == 0)
            continue;
        if (!write_at(image_fd, record + kRecordOld, kSector, offset))
            return false;
    }
    // The old sectors must be durable before the caller drops the journal, or a power cut could
    // lose both.
    return fdatasync(image_fd) == 0;
}

// Makes a new directory entry durable.
void sync_directory_of(std::string const& path)
{
    // "/a/b" gives "/a", "/b" gives "/", and a bare "b" gives ".".
    size_t const slash = path.rfind('/');
    std::string const directory = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    int fd = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        fsync(fd);
        close(fd);
    }
}

}  // namespace

SectorJournal::SectorJournal(std::string path)
    : m_path(std::move(path))
{
}

SectorJournal::~SectorJournal()
{
    // Closes without unlinking, so a commit still held stays on disk for the next recover.
    if (m_fd >= 0)
        close(m_fd);
}

JournalCheck SectorJournal::recover(int image_fd, bool image_read_only)
{
    // Not blocking on a FIFO, not following a link: neither is ours.
    int fd = open(m_path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT)
            return {};
        // With O_NOFOLLOW a link makes open fail, so there is no descriptor to fstat and the mode
        // is filled in by hand.
        if (errno == ELOOP)
            return {JournalFault::NotAFile, ELOOP, S_IFLNK};
        return {JournalFault::Unreadable, errno};
    }
    struct stat status { };
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        int const error = errno;
        close(fd);
        return {JournalFault::NotAFile, error, static_cast<unsigned>(status.st_mode & S_IFMT)};
    }
    std::vector<uint8_t> const records = whole_commit(fd);
    close(fd);
    if (!records.empty()) {
        if (image_read_only)
            return {JournalFault::ImageReadOnly};
        // Every sector is checked before the first is written, so a mismatch in the last one still
        // leaves the image untouched. A commit stopped after one of three sectors shows new, old,
        // old and passes.
        for (size_t at = 0; at < records.size(); at += kRecordSize) {
            uint8_t const* record = &records[at];
            uint8_t now[kSector];
            if (!read_at(image_fd, now, kSector, le64(record + kRecordOffset)))
                return {JournalFault::BeyondImage};
            if (memcmp(now, record + kRecordOld, kSector) != 0
                && checksum(now, kSector, kChecksumSeed) != le32(record + kRecordNewChecksum))
                return {JournalFault::ChangedSince};
        }
        if (!put_back(image_fd, records))
            return {JournalFault::RollBackFailed, errno};
    }
    // The image is consistent now: the journal has done its work.
    unlink(m_path.c_str());
    return {};
}

uint16_t SectorJournal::save(int image_fd, std::vector<Change> const& changes)
{
    // O_EXCL fails on a leftover file, so recover must have dealt with one before the first save.
    if (m_fd < 0) {
        m_fd = open(m_path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (m_fd < 0)
            return write_error(errno);
        sync_directory_of(m_path);
    }
    std::vector<uint8_t> records(changes.size() * kRecordSize);
    for (size_t i = 0; i < changes.size(); ++i) {
        uint8_t* record = &records[i * kRecordSize];
        put64(record + kRecordOffset, changes[i].offset);
        put32(record + kRecordNewChecksum, checksum(changes[i].new_bytes, kSector, kChecksumSeed));
        // Returns before anything is written to the journal.
        if (!read_at(image_fd, record + kRecordOld, kSector, changes[i].offset))
            return kDosReadFault;
    }
    uint8_t header[kSector] {};
    memcpy(header, kMagic, sizeof kMagic);
    put32(header + kCount, static_cast<uint32_t>(changes.size()));
    // Until the sync the host may store header and records in either order; a header that arrived
    // without its records fails this checksum.
    put32(header + kChecksum, records_checksum(header, records));
    // The header goes last: a journal without it is one whose commit never
    // touched the image.
    if (!write_at(m_fd, records.data(), records.size(), kSector) || !write_at(m_fd, header, kSector, 0)
        || fdatasync(m_fd) != 0)
        return write_error(errno);
    // If save fails with no earlier commit held, the flag stays false and roll_back has nothing to
    // do.
    m_holds_commit = true;
    return 0;
}

uint16_t SectorJournal::clear()
{
    // An empty file has no header, which whole_commit takes as no commit. The descriptor stays
    // open for the next save.
    if (m_fd >= 0 && ftruncate(m_fd, 0) != 0)
        return write_error(errno);
    m_holds_commit = false;
    return 0;
}

bool SectorJournal::roll_back(int image_fd)
{
    if (!m_holds_commit)
        return true;
    std::vector<uint8_t> const records = whole_commit(m_fd);
    // On failure m_holds_commit stays set, so remove keeps the file and a later recover can try
    // again.
    if (records.empty() || !put_back(image_fd, records))
        return false;
    return clear() == 0;
}

void SectorJournal::sync() const
{
    if (m_fd >= 0)
        fsync(m_fd);
}

void SectorJournal::remove()
{
    if (m_holds_commit)
        return;
    if (m_fd >= 0) {
        close(m_fd);
        // Lets a later save create the file anew. A file this object did not open itself is never
        // unlinked here.
        m_fd = -1;
        unlink(m_path.c_str());
    }
}

}  // namespace platform::fat
