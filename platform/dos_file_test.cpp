/*
 * Runs the DOS file calls against real host files in a temporary directory and against /dev/full.
 * The tests compare the DOS error numbers, the output arguments and what is left on disk.
 */
#include "platform/dos_file.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "testing/run_program.h"

namespace {

TEST(DosFile, CreatesWritesClosesAndDeletes)
{
    suite_testing::TempDir dir;
    std::string const name = dir.file("TEST.$$$");
    // The old text is longer than "abc", so a create that failed to truncate would leave a tail
    // behind and the comparison below would fail.
    suite_testing::write_file(name, "old contents, longer than the new");
    platform::DosHandle handle = -1;
    ASSERT_EQ(platform::dos_create(name, handle), 0);
    size_t written = 0;
    EXPECT_EQ(platform::dos_write(handle, "abc", written), 0);
    EXPECT_EQ(written, 3u);
    EXPECT_EQ(platform::dos_close(handle), 0);
    EXPECT_EQ(suite_testing::read_file(name), "abc");
    EXPECT_EQ(platform::dos_delete(name), 0);
    EXPECT_FALSE(suite_testing::file_exists(name));
    EXPECT_EQ(platform::dos_delete(name), platform::kDosFileNotFound);
}

// Each way a create can fail, including those that must fail for root too.
TEST(DosFile, CreateReportsDosErrors)
{
    suite_testing::TempDir dir;
    std::filesystem::create_directory(dir.file("dir.$$$"));
    suite_testing::write_file(dir.file("ro.$$$"), "x");
    chmod(dir.file("ro.$$$").c_str(), 0444);
    struct Case {
        char const* name;
        std::string path;
        uint16_t error;
    };
    Case const cases[] = {
        {"a directory of that name", dir.file("dir.$$$"), platform::kDosAccessDenied},
        {"a read-only file", dir.file("ro.$$$"), platform::kDosAccessDenied},
        {"a missing directory", dir.file("nowhere/TEST.$$$"), platform::kDosPathNotFound},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts at 0 so that the check for -1 proves dos_create resets the handle on failure.
        platform::DosHandle handle = 0;
        EXPECT_EQ(platform::dos_create(c.path, handle), c.error);
        EXPECT_EQ(handle, -1);
    }
    EXPECT_EQ(platform::dos_delete(dir.file("ro.$$$")), platform::kDosAccessDenied);
    // Neither the refused create nor the refused delete may have touched the contents.
    EXPECT_EQ(suite_testing::read_file(dir.file("ro.$$$")), "x");
}

// A full disk gives a short write, not an error; a closed handle is invalid.
TEST(DosFile, FullDiskWritesShortAndBadHandleIsInvalid)
{
    platform::DosHandle handle = -1;
    // /dev/full accepts the open but fails writes with ENOSPC. It is no regular file, so the
    // read-only check does not apply to it.
    ASSERT_EQ(platform::dos_create("/dev/full", handle), 0);
    // The 99 must be replaced by 0 even though nothing is written.
    size_t written = 99;
    EXPECT_EQ(platform::dos_write(handle, "abc", written), 0);
    EXPECT_EQ(written, 0u);
    EXPECT_EQ(platform::dos_close(handle), 0);
    // The number is used again after the close, so the host answers EBADF, which becomes
    // kDosInvalidHandle. Nothing may open a descriptor in between, or the number could be valid
    // again.
    EXPECT_EQ(platform::dos_write(handle, "abc", written), platform::kDosInvalidHandle);
    EXPECT_EQ(platform::dos_close(handle), platform::kDosInvalidHandle);
}

}  // namespace
