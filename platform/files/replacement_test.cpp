/*
 * Checks on real files that an output appears under its name only once it is complete. The tests
 * follow a Replacement through its life: create_replacement opens it, bytes are written to its
 * handle, and complete_replacement or discard_replacement ends it, or a signal does. Afterwards
 * they compare the contents under the name and also the directory's list of files, since a
 * temporary file left behind would show only there.
 */
#include "platform/files/replacement.h"

#include "testing/bytes.h"
#include "testing/run_program.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

using suite_testing::read_file;
using suite_testing::write_file;

namespace {

std::set<std::string> files_in(std::string const& dir)
{
    std::set<std::string> names;
    for (auto const& entry : std::filesystem::directory_iterator(dir))
        names.insert(entry.path().filename());
    return names;
}

// Writes through the handle as a program would. A failed ASSERT in here leaves only this helper;
// the calling test goes on.
void write(platform::DosHandle handle, std::string const& bytes)
{
    size_t written = 0;
    ASSERT_EQ(platform::dos_write(handle, suite_testing::bytes_of(bytes), written), 0);
    ASSERT_EQ(written, bytes.size());
}

// Until it is complete the name holds the earlier file, whole; a discarded
// replacement leaves it so, and nothing beside it.
TEST(Replacement, TheNameHoldsTheEarlierFileOrTheWholeNewOne)
{
    struct Case {
        char const* name;
        char const* earlier;  // nullptr: no file of that name yet
        bool complete;
    } const cases[] = {
        {"an earlier file, completed", "earlier", true},
        {"an earlier file, discarded", "earlier", false},
        {"no file yet, completed", nullptr, true},
        {"no file yet, discarded", nullptr, false},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        suite_testing::TempDir dir;
        std::string const out = dir.file("out.prn");
        if (c.earlier != nullptr) {
            // Mode 0600 differs from what a new file gets under a usual umask, so the permission
            // check below can tell the new file's mode from the earlier one's.
            write_file(out, c.earlier);
            ::chmod(out.c_str(), 0600);
        }
        platform::Replacement file;
        ASSERT_EQ(platform::create_replacement(out, file), 0);
        // The first attempt carries no count: with process id 4711 the name is "out.prn.4711.tmp".
        // A count such as "-1" would follow the id only if that name were taken.
        EXPECT_EQ(file.temporary, dir.file("out.prn." + std::to_string(::getpid()) + ".tmp"));
        write(file.handle, "the new stream");
        EXPECT_EQ(suite_testing::file_exists(out) ? read_file(out) : "<none>", c.earlier ? c.earlier : "<none>");
        if (c.complete)
            EXPECT_EQ(platform::complete_replacement(file), 0);
        else
            platform::discard_replacement(file);
        std::string const expected = c.complete ? "the new stream" : c.earlier ? c.earlier : "<none>";
        EXPECT_EQ(suite_testing::file_exists(out) ? read_file(out) : "<none>", expected);
        // No file remains only when none existed and the output was discarded; otherwise exactly
        // one does, which also shows that the temporary file is gone.
        EXPECT_EQ(files_in(dir.path()).size(), expected == "<none>" ? 0u : 1u);
        // The umask can be read only by setting it, so it is set to 0 and put back at once. With a
        // umask of 022 the expected mode is 0666 & ~022 = 0644.
        if (c.complete) {
            // The permissions any new file gets.
            mode_t const mask = ::umask(0);
            ::umask(mask);
            struct stat status { };
            ASSERT_EQ(::stat(out.c_str(), &status), 0);
            EXPECT_EQ(status.st_mode & 0777, 0666 & ~mask);
        }
    }
}

// What a name may stand for: a link is followed and stays a link, a FIFO or
// a device is written as it is, what may not be written is refused.
TEST(Replacement, LinksDevicesAndRefusals)
{
    suite_testing::TempDir dir;
    write_file(dir.file("target"), "earlier");
    // The relative link text is resolved from the link's own directory, so it points to the file
    // written just above.
    std::filesystem::create_symlink("target", dir.file("link"));
    platform::Replacement file;
    ASSERT_EQ(platform::create_replacement(dir.file("link"), file), 0);
    write(file.handle, "new");
    EXPECT_EQ(platform::complete_replacement(file), 0);
    EXPECT_TRUE(std::filesystem::is_symlink(dir.file("link")));
    EXPECT_EQ(read_file(dir.file("target")), "new");

    ASSERT_EQ(::mkfifo(dir.file("fifo").c_str(), 0600), 0);
    // Opening a FIFO for writing normally waits for a reader, so one is opened first, without
    // blocking because there is no writer yet.
    int const reader = ::open(dir.file("fifo").c_str(), O_RDONLY | O_NONBLOCK);
    for (std::string const& in_place : {dir.file("fifo"), std::string("/dev/null")}) {
        SCOPED_TRACE(in_place);
        ASSERT_EQ(platform::create_replacement(in_place, file), 0);
        EXPECT_EQ(file.temporary, "");
        write(file.handle, "bytes");
        EXPECT_EQ(platform::complete_replacement(file), 0);
    }
    ::close(reader);

    write_file(dir.file("read-only"), "kept");
    ::chmod(dir.file("read-only").c_str(), 0444);
    // A rename needs write permission only for the directory, so this refusal comes from the probe
    // in create_replacement, which first opens the earlier file itself for writing.
    EXPECT_EQ(platform::create_replacement(dir.file("read-only"), file), platform::kDosAccessDenied);
    EXPECT_EQ(platform::create_replacement(dir.path(), file), platform::kDosAccessDenied);
    EXPECT_EQ(platform::create_replacement(dir.file("nowhere/out"), file), platform::kDosPathNotFound);
    std::filesystem::create_symlink("loop", dir.file("loop"));
    // The link exists though it leads nowhere, so lstat finds it and it does not count as a free
    // name. The call then tries to open it in place, which fails and leaves the link alone.
    EXPECT_EQ(platform::create_replacement(dir.file("loop"), file), platform::kDosPathNotFound);
    EXPECT_TRUE(std::filesystem::is_symlink(dir.file("loop")));
    EXPECT_EQ(read_file(dir.file("read-only")), "kept");
    EXPECT_EQ(files_in(dir.path()), (std::set<std::string> {"fifo", "link", "loop", "read-only", "target"}));
}

// An interrupt deletes the temporary file, also after another unfinished
// file (a picture being saved) was watched and cleared meanwhile.
TEST(ReplacementDeathTest, AnInterruptLeavesTheEarlierFile)
{
    suite_testing::TempDir dir;
    std::string const out = dir.file("out.prn");
    write_file(out, "earlier");
    // The block runs in a child process, whose id is in the temporary name. The child must really
    // die of SIGTERM, so cleaning up and then exiting normally would not pass; the parent then
    // looks at the directory.
    EXPECT_EXIT(
        {
            platform::Replacement file;
            platform::create_replacement(out, file);
            size_t written = 0;
            platform::dos_write(file.handle, suite_testing::bytes_of("half a stream"), written);
            platform::delete_on_interrupt(dir.file("picture"));
            platform::delete_on_interrupt({});
            raise(SIGTERM);
        },
        testing::KilledBySignal(SIGTERM), "");
    EXPECT_EQ(read_file(out), "earlier");
    EXPECT_EQ(files_in(dir.path()), (std::set<std::string> {"out.prn"}));
}

}  // namespace
