/*
 * Runs the file service against real files in a temporary directory and compares the DOS error
 * numbers, the byte counts and what is left on disk. The handle calls come first, then the checks
 * and changes that work on paths, then the removal of unfinished files and last the text files
 * built on the service. Where the program has to end, that part runs in a child process and the
 * test looks at the disk afterwards.
 */
#include "platform/files/dos_file.h"

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/files/textfile.h"

#include "testing/bytes.h"
#include "testing/file_size_limit.h"
#include "testing/run_program.h"

namespace {

TEST(DosFile, CreatesWritesClosesAndDeletes)
{
    suite_testing::TempDir dir;
    std::string const name = dir.file("TEST.$$$");
    // Longer than the three bytes written below: dos_create opens without O_TRUNC and cuts with
    // ftruncate afterwards, so without that cut the file would read "abc contents, longer than the
    // new".
    suite_testing::write_file(name, "old contents, longer than the new");
    platform::DosHandle handle = -1;
    ASSERT_EQ(platform::dos_create(name, handle), 0);
    size_t written = 0;
    EXPECT_EQ(platform::dos_write(handle, suite_testing::bytes_of("abc"), written), 0);
    EXPECT_EQ(written, 3u);
    EXPECT_EQ(platform::dos_close(handle), 0);
    EXPECT_EQ(suite_testing::read_file(name), "abc");
    EXPECT_EQ(platform::dos_delete(name), 0);
    EXPECT_FALSE(suite_testing::file_exists(name));
    // The read-only check cannot stat a missing file and lets it pass, so the 2 comes from
    // unlink's ENOENT.
    EXPECT_EQ(platform::dos_delete(name), platform::kDosFileNotFound);
}

// An output opened for writing keeps its contents until it is cut; a missing
// one is created; a pipe has nothing to cut.
TEST(DosFile, OpenForWritingCutsOnlyWhenAsked)
{
    suite_testing::TempDir dir;
    std::string const name = dir.file("out.prn");
    suite_testing::write_file(name, "earlier stream");
    platform::DosHandle handle = -1;
    ASSERT_EQ(platform::dos_open_for_writing(name, handle), 0);
    EXPECT_EQ(platform::dos_close(handle), 0);
    EXPECT_EQ(suite_testing::read_file(name), "earlier stream");
    ASSERT_EQ(platform::dos_open_for_writing(name, handle), 0);
    // dos_cut takes the current file pointer as the new length. Just after the open that is 0, so
    // the file becomes empty; without the cut the write below would leave "newlier stream".
    EXPECT_EQ(platform::dos_cut(handle), 0);
    size_t written = 0;
    EXPECT_EQ(platform::dos_write(handle, suite_testing::bytes_of("new"), written), 0);
    EXPECT_EQ(platform::dos_close(handle), 0);
    EXPECT_EQ(suite_testing::read_file(name), "new");

    ASSERT_EQ(platform::dos_open_for_writing(dir.file("fresh.prn"), handle), 0);
    EXPECT_EQ(platform::dos_close(handle), 0);
    EXPECT_EQ(suite_testing::read_file(dir.file("fresh.prn")), "");
    // With O_CREAT a missing file is no error, so ENOENT can only mean a missing directory on the
    // way. open_error therefore turns it into 3 (path not found) instead of 2.
    EXPECT_EQ(platform::dos_open_for_writing(dir.file("nowhere/out.prn"), handle), platform::kDosPathNotFound);

    int pipe_ends[2];
    ASSERT_EQ(pipe(pipe_ends), 0);
    // dos_cut returns before its lseek when the descriptor is no regular file. On a pipe lseek
    // fails with ESPIPE, which would come out as a general failure (31).
    EXPECT_EQ(platform::dos_cut(pipe_ends[1]), 0);
    close(pipe_ends[0]);
    close(pipe_ends[1]);
}

// Each way a create can fail, including those that must fail for root too.
// What stands under the name is left as it was.
TEST(DosFile, CreateReportsDosErrors)
{
    suite_testing::TempDir dir;
    std::filesystem::create_directory(dir.file("dir.$$$"));
    suite_testing::write_file(dir.file("ro.$$$"), "x");
    // The read-only check goes by the mode bits and not by whether an open would succeed, so the
    // result is the same for root, whom the host would let write.
    chmod(dir.file("ro.$$$").c_str(), 0444);
    suite_testing::write_file(dir.file("target"), "kept");
    std::filesystem::create_symlink(dir.file("target"), dir.file("link.$$$"));
    std::filesystem::create_symlink(dir.file("nowhere"), dir.file("dangling.$$$"));
    // Opening a FIFO for writing waits for a reader. dos_create passes O_NONBLOCK, so the open
    // fails with ENXIO instead and the test does not hang.
    ASSERT_EQ(mkfifo(dir.file("fifo.$$$").c_str(), 0666), 0);
    struct Case {
        char const* name;
        std::string path;
        uint16_t error;
    };
    // The same error 5 is reached in different ways: the mode bits stop the read-only file, open
    // itself refuses the directory, the links and the FIFO, and /dev/null opens but is closed
    // again once fstat shows a device. For a link, lstat has to confirm the ELOOP, which alone
    // would mean path not found (3).
    Case const cases[] = {
        {"a directory of that name", dir.file("dir.$$$"), platform::kDosAccessDenied},
        {"a read-only file", dir.file("ro.$$$"), platform::kDosAccessDenied},
        {"a missing directory", dir.file("nowhere/TEST.$$$"), platform::kDosPathNotFound},
        {"a symbolic link to a file", dir.file("link.$$$"), platform::kDosAccessDenied},
        {"a symbolic link to nothing", dir.file("dangling.$$$"), platform::kDosAccessDenied},
        {"a FIFO without a reader", dir.file("fifo.$$$"), platform::kDosAccessDenied},
        {"a device", "/dev/null", platform::kDosAccessDenied},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts at 0, a valid descriptor, so that the -1 below shows that dos_create sets the
        // handle on a failure too.
        platform::DosHandle handle = 0;
        EXPECT_EQ(platform::dos_create(c.path, handle), c.error);
        EXPECT_EQ(handle, -1);
    }
    // The host's unlink asks for write permission on the directory, not on the file, so this
    // refusal comes from the mode bit check alone.
    EXPECT_EQ(platform::dos_delete(dir.file("ro.$$$")), platform::kDosAccessDenied);
    EXPECT_EQ(suite_testing::read_file(dir.file("ro.$$$")), "x");
    EXPECT_EQ(suite_testing::read_file(dir.file("target")), "kept");
    EXPECT_TRUE(std::filesystem::is_symlink(dir.file("link.$$$")));
    // This is also the target of the dangling link: an open that followed the link would have
    // created it.
    EXPECT_FALSE(suite_testing::file_exists(dir.file("nowhere")));
}

// A full disk, or a file at the size limit, gives a short write, not an
// error; a closed handle is invalid.
TEST(DosFile, FullDiskWritesShortAndBadHandleIsInvalid)
{
    suite_testing::TempDir dir;
    suite_testing::FileSizeLimit limit(2);
    platform::DosHandle handle = -1;
    ASSERT_EQ(platform::dos_create(dir.file("TEST.$$$"), handle), 0);
    size_t written = 99;
    // dos_write goes on after a short write: 2 bytes fit, the attempt for the third fails with
    // EFBIG, and that is treated like a full disk, with result 0 and count 2. The second call sets
    // the count back to 0 before its first attempt, so nothing of the earlier 2 remains.
    EXPECT_EQ(platform::dos_write(handle, suite_testing::bytes_of("abc"), written), 0);
    EXPECT_EQ(written, 2u);
    EXPECT_EQ(platform::dos_write(handle, suite_testing::bytes_of("abc"), written), 0);
    EXPECT_EQ(written, 0u);
    EXPECT_EQ(platform::dos_close(handle), 0);
    // Nothing may open a descriptor between the close and this write: the host would give out the
    // same number again and the write would reach that file.
    EXPECT_EQ(platform::dos_write(handle, suite_testing::bytes_of("abc"), written), platform::kDosInvalidHandle);
    EXPECT_EQ(platform::dos_close(handle), platform::kDosInvalidHandle);
}

TEST(FileService, NamesTheKindOfFileAndTheSameFile)
{
    suite_testing::TempDir dir;
    suite_testing::write_file(dir.file("plain"), "x");
    ASSERT_EQ(mkfifo(dir.file("fifo").c_str(), 0600), 0);
    ASSERT_EQ(symlink("plain", dir.file("link").c_str()), 0);
    struct Case {
        std::string path;
        platform::FileKind kind;
    };
    // file_kind uses stat, so a link counts as what it points to, and a FIFO is looked at without
    // being opened. A path through a plain file fails with ENOTDIR; every failure of stat counts
    // as Missing.
    Case const cases[] = {
        {dir.file("plain"), platform::FileKind::Regular},
        {dir.file("link"), platform::FileKind::Regular},
        {dir.path(), platform::FileKind::Directory},
        {dir.file("fifo"), platform::FileKind::Fifo},
        {"/dev/null", platform::FileKind::Device},
        {dir.file("missing"), platform::FileKind::Missing},
        {dir.file("plain/below"), platform::FileKind::Missing},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(platform::file_kind(c.path), c.kind);
    }
    EXPECT_TRUE(platform::same_existing_file(dir.file("link"), dir.path() + "/./plain"));
    EXPECT_FALSE(platform::same_existing_file(dir.file("plain"), dir.file("fifo")));
    // Equal spelling is not enough: both stats must succeed before device and inode are compared.
    EXPECT_FALSE(platform::same_existing_file(dir.file("missing"), dir.file("missing")));
}

// Relative targets are taken from the link's own directory, as the host
// follows them.
TEST(FileService, LinkTargetFollowsEveryLink)
{
    suite_testing::TempDir dir;
    std::filesystem::create_directories(dir.file("d/e"));
    suite_testing::write_file(dir.file("d/e/plain"), "x");
    ASSERT_EQ(symlink("e/plain", dir.file("d/inner").c_str()), 0);
    // Followed in two steps: "outer" leads to "d/inner", and the target "e/plain" read there is
    // put behind "d/", which gives "d/e/plain".
    ASSERT_EQ(symlink("d/inner", dir.file("outer").c_str()), 0);
    ASSERT_EQ(symlink(dir.file("d/e/plain").c_str(), dir.file("absolute").c_str()), 0);
    // Each step yields the same name again, so only the bound of 40 links ends the walk, and the
    // path comes back as it was given.
    ASSERT_EQ(symlink("loop", dir.file("loop").c_str()), 0);
    struct Case {
        std::string path;
        std::string target;
    };
    Case const cases[] = {
        {dir.file("d/e/plain"), dir.file("d/e/plain")},
        {dir.file("outer"), dir.file("d/e/plain")},
        {dir.file("absolute"), dir.file("d/e/plain")},
        {dir.file("missing"), dir.file("missing")},
        {dir.file("loop"), dir.file("loop")},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(platform::link_target(c.path), c.target);
    }
}

// Rename and remove say why they failed; a remove ignores the permission
// bits, unlike the DOS delete.
TEST(FileService, RenameAndRemoveGiveDosErrors)
{
    suite_testing::TempDir dir;
    suite_testing::write_file(dir.file("a"), "a");
    suite_testing::write_file(dir.file("b"), "b");
    EXPECT_EQ(platform::rename_file(dir.file("a"), dir.file("b")), 0);
    EXPECT_EQ(suite_testing::read_file(dir.file("b")), "a");
    EXPECT_EQ(platform::rename_file(dir.file("a"), dir.file("c")), platform::kDosFileNotFound);
    // Here a missing directory gives 2, not 3: rename_file maps ENOENT directly, without the
    // special case that the opening calls have.
    EXPECT_EQ(platform::rename_file(dir.file("b"), dir.file("no/c")), platform::kDosFileNotFound);
    chmod(dir.file("b").c_str(), 0444);
    EXPECT_EQ(platform::remove_file(dir.file("b")), 0);
    EXPECT_EQ(platform::remove_file(dir.file("b")), platform::kDosFileNotFound);
    // Whether the host refuses to unlink a directory with EISDIR or EPERM, both map to access
    // denied.
    EXPECT_EQ(platform::remove_file(dir.path()), platform::kDosAccessDenied);
}

// An unfinished file goes when the program ends by a signal or by exit
// before the watch is cleared, and stays once it is cleared.
TEST(FileServiceDeathTest, UnfinishedFileGoesAtAnEndBeforeItIsCleared)
{
    suite_testing::TempDir dir;
    std::string const file = dir.file("unfinished");
    suite_testing::write_file(file, "x");
    // The child must still die by SIGTERM after the clean-up has deleted the file, so that whoever
    // started the program sees the signal. The watch is set in the child only; the parent's places
    // stay empty.
    EXPECT_EXIT(
        {
            platform::delete_on_interrupt(file);
            raise(SIGTERM);
        },
        testing::KilledBySignal(SIGTERM), "");
    EXPECT_FALSE(suite_testing::file_exists(file));

    suite_testing::write_file(file, "x");
    EXPECT_EXIT(
        {
            platform::delete_on_interrupt(file);
            std::exit(3);
        },
        testing::ExitedWithCode(3), "");
    EXPECT_FALSE(suite_testing::file_exists(file));

    // An empty path clears the place before it is refused, and the clean-up, which stays
    // registered, skips it. The file is written only after that, so finding it shows that the
    // signal deleted nothing.
    EXPECT_EXIT(
        {
            platform::delete_on_interrupt(dir.file("other"));
            platform::delete_on_interrupt({});
            suite_testing::write_file(dir.file("other"), "kept");
            raise(SIGTERM);
        },
        testing::KilledBySignal(SIGTERM), "");
    EXPECT_EQ(suite_testing::read_file(dir.file("other")), "kept");
}

// Text files open through the file service and report its errors.
TEST(TextFile, OpenAndCreateGiveDosErrors)
{
    suite_testing::TempDir dir;
    // The literal is split because c is a hex digit and would be read as part of \x1a. The byte
    // 0x1A ends the text, so the c behind it is not returned.
    suite_testing::write_file(dir.file("text"),
        "a\r\nb\x1a"
        "c");
    platform::TextInput input;
    EXPECT_EQ(input.open(dir.file("missing"), 16, platform::Access::Read), platform::kDosFileNotFound);
    // The host opens a directory for reading but refuses it for writing, so both access modes are
    // tried.
    EXPECT_EQ(input.open(dir.path(), 16, platform::Access::Read), platform::kDosAccessDenied);
    EXPECT_EQ(input.open(dir.path(), 16, platform::Access::ReadWrite), platform::kDosAccessDenied);
    ASSERT_EQ(input.open(dir.file("text"), 16, platform::Access::Read), 0);
    EXPECT_EQ(input.get(), 'a');
    EXPECT_EQ(input.get(), '\n');
    EXPECT_EQ(input.get(), 'b');
    EXPECT_EQ(input.get(), platform::kEndOfText);

    platform::TextOutput output;
    EXPECT_EQ(output.create(dir.file("text"), 16, platform::Creation::New), platform::kDosFileExists);
    // Unlike dos_create, which gives 3, creating a text file in a missing directory gives 2.
    EXPECT_EQ(output.create(dir.file("no/text"), 16, platform::Creation::Replace), platform::kDosFileNotFound);
    ASSERT_EQ(output.create(dir.file("new"), 16, platform::Creation::New), 0);
    EXPECT_TRUE(output.write_line("x"));
    EXPECT_TRUE(output.close(platform::Sync::No));
    EXPECT_EQ(suite_testing::read_file(dir.file("new")), "x\r\n");
}

}  // namespace
