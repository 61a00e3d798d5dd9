/*
 * Runs patch_copy on a FAT hard-disk image that the environment presents as drive C:, then
 * inspects the image with tools outside the drive layer. One test compares bytes, messages and
 * attributes for sources of many lengths; the other checks the error codes of calls that must
 * fail. Both end the drive layer's run after each case, so that cases can share one image.
 */
#include "dual_boot_installer/system_files.h"

#include <cstdlib>
#include <gtest/gtest.h>

#include "dual_boot_installer/run_time.h"
#include "platform/drive/dos_drive.h"
#include "testing/fat_images.h"
#include "testing/run_program.h"
#include "testing/scoped_env.h"

namespace {

using suite_testing::filler;
using suite_testing::replaced;

std::string lines(int hits)
{
    std::string out;
    for (int i = 0; i < hits; ++i)
        out += "IBMDOS gegen OS2DOS gewechselt\n";
    return out;
}

struct CopyCase {
    char const* name;
    std::string source;
    int hits;
    std::string source_attributes = "";
};

TEST(PatchCopy, FilesOfEveryShape)
{
    // The offsets aim at the edges of the 512-byte blocks: a name at 509 covers 509 to 514 and
    // crosses 512. With 1024 bytes the last pass reads nothing and searches 0 + 512 - 6 + 1 = 507
    // starts, the last of which, 506, is file offset 1018.
    std::vector<CopyCase> const cases = {
        {"a name across the first block boundary", filler(1216, "IBMDOS", {509}), 1},
        {"a name across a later block boundary", filler(2000, "IBMDOS", {1532}), 1},
        {"several names, in file order", filler(2000, "IBMDOS", {0, 600, 1021, 1994}), 4},
        {"no name: the same bytes", filler(1500), 0},
        {"exactly 1024 bytes, a name ending with the last byte", filler(1024, "IBMDOS", {1018}), 1},
        {"exactly 512 bytes, names at both ends", filler(512, "IBMDOS", {0, 506}), 2},
        {"300 bytes, a name ending with the last byte", filler(300, "IBMDOS", {10, 294}), 2},
        {"as long as the name", "IBMDOS", 1},
        {"shorter than the name", "IBMDO", 0},
        {"empty", "", 0},
        {"a read-only, hidden, system source", filler(800, "IBMDOS", {100}), 1, "+r +h +s"},
    };
    suite_testing::TempDir dir;
    auto const image = suite_testing::make_hard_disk(dir.file("c.img"));
    suite_testing::ScopedEnv const drive_c("DOS_DRIVE_C", image.path);
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        suite_testing::put_file(image, "::/IBMBIO.COM", c.source, c.source_attributes);
        platform::Console console("");
        bootsetup::Dialogue dialogue(console);
        bootsetup::patch_copy(dialogue, "C:\\IBMBIO.COM", "C:\\OS2BIO.COM", "IBMDOS", "OS2DOS");
        platform::drive_end_of_run();

        EXPECT_EQ(suite_testing::get_file(image, "::/OS2BIO.COM"), replaced(c.source, "IBMDOS", "OS2DOS"));
        EXPECT_EQ(suite_testing::get_file(image, "::/IBMBIO.COM"), c.source);
        EXPECT_EQ(console.output(), lines(c.hits));
        // Holds for the read-only source too, because patch_copy resets the attributes before it
        // opens the file for writing.
        EXPECT_EQ(suite_testing::attributes(image, "::/IBMBIO.COM"), "A");
        EXPECT_EQ(suite_testing::attributes(image, "::/OS2BIO.COM"), "A");
        // A failed expectation does not stop the loop, so the attributes are cleared for the next
        // put_file under this name.
        suite_testing::tool("mattrib -i " + image.mtools() + " -r -h -s ::/IBMBIO.COM");
    }
    EXPECT_EQ(suite_testing::fsck_findings(image), "");
}

TEST(PatchCopy, FailuresAreRunTimeErrors)
{
    suite_testing::TempDir dir;
    auto const image = suite_testing::make_hard_disk(dir.file("c.img"));
    suite_testing::put_file(image, "::/IBMBIO.COM", filler(600));
    suite_testing::ScopedEnv const drive_c("DOS_DRIVE_C", image.path);
    platform::Console console("");
    bootsetup::Dialogue dialogue(console);
    struct Failure {
        char const* name;
        char const* source;
        char const* destination;
        int code;
    };
    // The codes are the DOS ones for file not found, path not found and invalid drive. The second
    // case fails in create_file, the others already in open_file, since the result of setting the
    // attributes is ignored.
    for (auto const& f : {
             Failure {"no source", "C:\\IBMDOS.COM", "C:\\OS2DOS.COM", 2},
             Failure {"no directory for the copy", "C:\\IBMBIO.COM", "C:\\OS2\\OS2BIO.COM", 3},
             Failure {"no such drive", "Q:\\IBMBIO.COM", "C:\\OS2BIO.COM", 15},
         }) {
        SCOPED_TRACE(f.name);
        try {
            bootsetup::patch_copy(dialogue, f.source, f.destination, "IBMDOS", "OS2DOS");
            ADD_FAILURE() << "no error";
        } catch (bootsetup::RunTimeError const& error) {
            EXPECT_EQ(error.code, f.code);
        }
        // An error in create_file leaves patch_copy before its close_file calls.
        platform::drive_end_of_run();
    }
}

}  // namespace
