#include "platform/drive/sector_journal.h"

#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "testing/run_program.h"

namespace {

using platform::fat::JournalFault;
using platform::fat::SectorJournal;
using suite_testing::file_exists;
using suite_testing::read_file;
using suite_testing::TempDir;
using suite_testing::write_file;

constexpr size_t kSector = 512;
constexpr size_t kRecord = 16 + kSector;  // offset, checksum, old bytes

// Eight sectors, sector i filled with 'a' + i.
std::string old_image()
{
    std::string bytes;
    for (char c = 'a'; c < 'a' + 8; ++c)
        bytes += std::string(kSector, c);
    return bytes;
}

std::string const kNew[3] = {std::string(kSector, 'X'), std::string(kSector, 'Y'), std::string(kSector, 'Z')};
constexpr size_t kChanged[3] = {2, 3, 5};

// The image with the commit's new sectors, the first `count` of them.
std::string written(size_t count)
{
    std::string bytes = old_image();
    for (size_t i = 0; i < count; ++i)
        bytes.replace(kChanged[i] * kSector, kSector, kNew[i]);
    return bytes;
}

class Journal : public ::testing::Test {
protected:
    Journal() { write_file(m_image, old_image()); }

    // A commit's journal for sectors 2, 3 and 5, left as a killed run leaves
    // it; the image then holds the first `applied` new sectors.
    void killed_commit(size_t applied)
    {
        write_file(m_image, old_image());
        int fd = open(m_image.c_str(), O_RDWR);
        {
            SectorJournal journal(m_journal);
            std::vector<SectorJournal::Change> changes;
            for (size_t i = 0; i < 3; ++i)
                changes.push_back(
                    {kChanged[i] * kSector, reinterpret_cast<uint8_t const*>(kNew[i].data())});
            ASSERT_EQ(journal.save(fd, changes), 0);
            EXPECT_TRUE(journal.holds_commit());
        }  // no clear: the run stopped here
        close(fd);
        write_file(m_image, written(applied));
    }

    platform::fat::JournalCheck recover(bool read_only = false)
    {
        int fd = open(m_image.c_str(), read_only ? O_RDONLY : O_RDWR);
        auto check = SectorJournal(m_journal).recover(fd, read_only);
        close(fd);
        return check;
    }

    TempDir m_dir;
    std::string m_image = m_dir.file("hd.img");
    std::string m_journal = m_image + "-journal";
};

// However far the image got, a whole journal puts every sector back; the
// journal is then gone.
TEST_F(Journal, RollsBackAWholeCommitFromAnyPoint)
{
    for (size_t applied = 0; applied <= 3; ++applied) {
        SCOPED_TRACE(applied);
        killed_commit(applied);
        EXPECT_TRUE(recover().ok());
        EXPECT_TRUE(read_file(m_image) == old_image());
        EXPECT_FALSE(file_exists(m_journal));
    }
}

// A journal that is not a whole commit was never acted on: the image is left
// as it is and the journal removed.
TEST_F(Journal, IgnoresAJournalThatIsNoWholeCommit)
{
    struct Case {
        std::string name;
        std::function<void(std::string&)> spoil;
    };
    std::vector<Case> cases = {
        {"torn header", [](std::string& bytes) { bytes.replace(0, 8, 8, '\0'); }},
        {"header cut short", [](std::string& bytes) { bytes.resize(100); }},
        {"bad checksum", [](std::string& bytes) { bytes[kSector + kRecord + 16 + 7] ^= 1; }},
        {"empty", [](std::string& bytes) { bytes.clear(); }},
    };
    for (size_t records = 0; records < 3; ++records)
        cases.push_back({"cut after record " + std::to_string(records),
            [records](std::string& bytes) { bytes.resize(kSector + records * kRecord); }});
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        killed_commit(0);
        std::string bytes = read_file(m_journal);
        ASSERT_EQ(bytes.size(), kSector + 3 * kRecord);
        c.spoil(bytes);
        write_file(m_journal, bytes);
        write_file(m_image, written(0));
        EXPECT_TRUE(recover().ok());
        EXPECT_TRUE(read_file(m_image) == written(0));
        EXPECT_FALSE(file_exists(m_journal));
    }
}

// What must not be rolled back stays, image and journal, with the fault.
TEST_F(Journal, KeepsAJournalThatDoesNotFitTheImage)
{
    struct Case {
        char const* name;
        std::string image;
        bool read_only;
        JournalFault fault;
    };
    std::string changed_since = written(1);
    changed_since.replace(3 * kSector, kSector, std::string(kSector, 'Q'));  // neither old nor new
    Case const cases[] = {
        {"image changed since", changed_since, false, JournalFault::ChangedSince},
        {"image shorter than the journal's sectors", old_image().substr(0, 4 * kSector), false,
            JournalFault::BeyondImage},
        {"image that may only be read", written(2), true, JournalFault::ImageReadOnly},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        killed_commit(0);
        std::string const journal = read_file(m_journal);
        write_file(m_image, c.image);
        EXPECT_EQ(recover(c.read_only).fault, c.fault);
        EXPECT_TRUE(read_file(m_image) == c.image);
        EXPECT_TRUE(read_file(m_journal) == journal);
        unlink(m_journal.c_str());
    }
}

// The journal's name holding anything but a regular file is refused at open
// and left alone, and a commit never writes through it.
TEST_F(Journal, NeverUsesALinkAFifoOrADirectory)
{
    std::string const target = m_dir.file("precious.txt");
    struct Case {
        char const* name;
        std::function<void()> make;
        unsigned mode;
    };
    Case const cases[] = {
        {"symbolic link", [&] { ASSERT_EQ(symlink(target.c_str(), m_journal.c_str()), 0); }, S_IFLNK},
        {"FIFO", [&] { ASSERT_EQ(mkfifo(m_journal.c_str(), 0600), 0); }, S_IFIFO},
        {"directory", [&] { ASSERT_EQ(mkdir(m_journal.c_str(), 0700), 0); }, S_IFDIR},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        write_file(target, "bleibt");
        c.make();
        auto const check = recover();
        EXPECT_EQ(check.fault, JournalFault::NotAFile);
        EXPECT_EQ(check.mode, c.mode);

        int fd = open(m_image.c_str(), O_RDWR);
        SectorJournal journal(m_journal);
        std::vector<SectorJournal::Change> const changes = {{0, reinterpret_cast<uint8_t const*>(kNew[0].data())}};
        EXPECT_NE(journal.save(fd, changes), 0);
        close(fd);
        EXPECT_EQ(read_file(target), "bleibt");
        EXPECT_TRUE(read_file(m_image) == old_image());
        unlink(m_journal.c_str());
        rmdir(m_journal.c_str());
    }
}

// A commit that failed after its journal was saved is rolled back at once
// and the journal removed; one that reached its end leaves an empty journal
// that goes at the end.
TEST_F(Journal, RollsBackAFailedCommitAndRemovesItself)
{
    int fd = open(m_image.c_str(), O_RDWR);
    SectorJournal journal(m_journal);
    std::vector<SectorJournal::Change> const changes = {
        {2 * kSector, reinterpret_cast<uint8_t const*>(kNew[0].data())},
        {3 * kSector, reinterpret_cast<uint8_t const*>(kNew[1].data())}};
    ASSERT_EQ(journal.save(fd, changes), 0);
    ASSERT_EQ(pwrite(fd, kNew[0].data(), kSector, 2 * kSector), static_cast<ssize_t>(kSector));
    journal.remove();
    EXPECT_TRUE(file_exists(m_journal)) << "the image still needs it";
    EXPECT_TRUE(journal.roll_back(fd));
    EXPECT_TRUE(read_file(m_image) == old_image());
    journal.remove();
    EXPECT_FALSE(file_exists(m_journal));

    ASSERT_EQ(journal.save(fd, changes), 0);
    ASSERT_EQ(journal.clear(), 0);
    EXPECT_EQ(read_file(m_journal), "");
    journal.remove();
    EXPECT_FALSE(file_exists(m_journal));
    close(fd);
}

}  // namespace
