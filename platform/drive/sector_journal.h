#pragma once

// The journal beside an image that makes each commit all or nothing: before
// a commit overwrites sectors in use, their old contents go into the journal,
// synced; then the image is written and synced; then the journal is emptied.
// A journal found holding a whole commit when the image is next opened is
// rolled back. The file is the layer's own: created new (never through a
// link), and a leftover one is used only when it is a regular file.
//
// File: a header sector (magic "DOSJRNL1", the record count at 8 and a
// checksum at 12, both 32 bits, over the count and the records), then per
// sector a record: its byte offset in the image (64 bits), a checksum of its
// new contents (32 bits, then 32 bits of 0) and the 512 bytes it held before.
// A sector that holds neither its old nor its new contents when the journal
// is found shows that the image was changed since (a copy put back, a
// repair): the journal is then not rolled back.

#include <cstdint>
#include <string>
#include <vector>

namespace platform::fat {

enum class JournalFault {
    None,
    NotAFile,  // a link, a FIFO, a directory, a device: `mode` tells which
    Unreadable,  // `host_error`
    ImageReadOnly,  // it must be rolled back, and the image may only be read
    BeyondImage,  // a sector it names lies beyond the image's end
    ChangedSince,  // the image was changed since the journal was written
    RollBackFailed,  // `host_error`
};

struct JournalCheck {
    JournalFault fault = JournalFault::None;
    int host_error = 0;
    unsigned mode = 0;  // the file type bits of what the name holds
    bool ok() const { return fault == JournalFault::None; }
};

class SectorJournal {
public:
    explicit SectorJournal(std::string path);
    ~SectorJournal();
    SectorJournal(SectorJournal const&) = delete;
    SectorJournal& operator=(SectorJournal const&) = delete;

    // A journal left by a run that stopped: rolled back onto the image when
    // it holds a whole commit, then removed. Nothing when there is none; a
    // fault leaves image and journal as they are.
    JournalCheck recover(int image_fd, bool image_read_only);

    // A sector a commit is about to overwrite: its byte offset in the image
    // and its new contents.
    struct Change {
        uint64_t offset;
        uint8_t const* new_bytes;
    };
    // Saves the old contents of the sectors from the image, synced, creating
    // the file on first use. 0 or the DOS error (39 for a full host disk).
    uint16_t save(int image_fd, std::vector<Change> const& changes);
    // The commit is on the image and synced: empties the journal.
    uint16_t clear();
    // The commit failed after save: puts the saved sectors back onto the
    // image and syncs it; true when the image is as before the commit (the
    // journal is then empty).
    bool roll_back(int image_fd);
    // Whether the image needs what the journal holds to be consistent.
    bool holds_commit() const { return m_holds_commit; }

    // Syncs the file (async-signal-safe).
    void sync() const;
    // Closes and removes the file, unless it holds a commit.
    void remove();

private:
    std::string m_path;
    int m_fd = -1;
    bool m_holds_commit = false;
};

}  // namespace platform::fat
