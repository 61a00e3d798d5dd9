/*
 * Runs dos_exec against FAT images and checks its result, the console text, the child's return
 * code and what the images hold afterwards. A test builds a Drives object, which makes the two
 * images and names them in the environment, then starts programs through exec. Each exec ends its
 * drive run, because the tests read and change the image files from outside between calls. Files a
 * case needs are therefore put on the images before its exec, and copies are looked at after it.
 */
#include "platform/drive/dos_program.h"

#include <cstdlib>
#include <gtest/gtest.h>

#include "platform/console/console.h"
#include "platform/drive/dos_drive.h"
#include "testing/fat_images.h"
#include "testing/run_program.h"
#include "testing/scoped_env.h"

namespace {

using suite_testing::filler;

// A diskette A: with the programs and a hard disk C:, named by the variables
// for the life of the object.
struct Drives {
    // The members are built in this order and destroyed in reverse: both images need the
    // directory, and the variables need the paths of the images.
    suite_testing::TempDir dir;
    suite_testing::Image a = suite_testing::make_floppy(dir.file("a.img"));
    suite_testing::Image c = suite_testing::make_hard_disk(dir.file("c.img"));
    suite_testing::ScopedEnv drive_a {"DOS_DRIVE_A", a.path};
    suite_testing::ScopedEnv drive_c {"DOS_DRIVE_C", c.path};

    Drives()
    {
        for (char const* name : {"::/COMMAND.COM", "::/CHKDSK.COM", "::/SYS.COM", "::/FORMAT.COM"})
            suite_testing::put_file(a, name, filler(100));
    }
    // Runs before the members are destroyed, so the drives are let go while their image files and
    // variables are still there.
    ~Drives() { platform::drive_end_of_run(); }
};

struct Started {
    // Tells only whether the program started; how it ended is in return_code. A failed copy gives
    // 0 here and 1 there.
    uint16_t result;
    std::string out;
    uint8_t return_code;
};

Started exec(std::string const& program, std::string const& tail)
{
    platform::Console console("");
    uint16_t const result = platform::dos_exec(program, tail, console);
    platform::drive_end_of_run();
    return {result, console.output(), platform::dos_child_return_code()};
}

TEST(DosExec, StartsOnlyTheStandInsOfFilesThatExist)
{
    Drives drives;
    struct Case {
        char const* program;
        uint16_t result;
    };
    for (auto const& c : {
             Case {"A:\\NOPE.COM", 2},
             Case {"A:\\BIN\\SYS.COM", 3},
             Case {"Q:\\SYS.COM", 15},
             Case {"A:\\FORMAT.COM", 11},
         }) {
        SCOPED_TRACE(c.program);
        auto const started = exec(c.program, "C:");
        EXPECT_EQ(started.result, c.result);
        EXPECT_EQ(started.out, "");
    }
    suite_testing::tool("mdel -i " + drives.a.mtools() + " ::/SYS.COM");
    EXPECT_EQ(exec("A:\\SYS.COM", "C:").result, 2) << "the stand-in needs its file";
}

TEST(DosExec, CommandInterpreterCopies)
{
    Drives drives;
    // 40,000 bytes are 78 whole sectors of 512 and 64 bytes more, so the copy also ends in a
    // partly filled sector.
    std::string const text = filler(40'000, "TEXT", {0});  // more than one pass of the copy
    suite_testing::put_file(drives.a, "::/TEXT.DAT", text);
    suite_testing::make_directory(drives.c, "::/DOS");
    suite_testing::put_file(drives.c, "::/LOCKED.DAT", "old", "+r");
    std::string const copied = "        1 Datei(en) kopiert\n";
    std::string const none = "        0 Datei(en) kopiert\n";
    struct Case {
        char const* tail;
        std::string out;
        uint8_t return_code;
        char const* result_on_c;  // where the copy lands, if anywhere
    };
    for (auto const& c : {
             Case {"/C COPY A:\\TEXT.DAT C:", copied, 0, "::/TEXT.DAT"},
             Case {"/c copy a:\\text.dat c:\\", copied, 0, "::/TEXT.DAT"},
             Case {"/C COPY A:\\TEXT.DAT C:\\DOS", copied, 0, "::/DOS/TEXT.DAT"},
             Case {"/C COPY A:\\TEXT.DAT C:\\OTHER.TXT", copied, 0, "::/OTHER.TXT"},
             Case {"/C COPY A:\\NONE.DAT C:\\", "Datei nicht gefunden - A:\\NONE.DAT\n" + none, 1, nullptr},
             Case {"/C COPY A:\\TEXT.DAT A:\\", "Datei kann nicht auf sich selbst kopiert werden\n" + none, 1, nullptr},
             Case {"/C COPY A:\\TEXT.DAT C:\\LOCKED.DAT",
                 "Zieldatei kann nicht angelegt werden - C:\\LOCKED.DAT\n" + none, 1, nullptr},
             Case {"/C COPY A:\\TEXT.DAT", "Ungültige Anzahl von Parametern\n", 1, nullptr},
             Case {"/C DIR", "Befehl oder Dateiname nicht gefunden\n", 1, nullptr},
         }) {
        SCOPED_TRACE(c.tail);
        auto const started = exec("A:\\COMMAND.COM", c.tail);
        EXPECT_EQ(started.result, 0);
        EXPECT_EQ(started.out, c.out);
        EXPECT_EQ(started.return_code, c.return_code);
        if (c.result_on_c) {
            EXPECT_EQ(suite_testing::get_file(drives.c, c.result_on_c), text);
            // The first two cases land on the same name; without this the second could pass on the
            // file the first one left.
            suite_testing::tool("mdel -i " + drives.c.mtools() + " " + c.result_on_c);
        }
    }
    EXPECT_EQ(suite_testing::get_file(drives.c, "::/LOCKED.DAT"), "old");
    EXPECT_EQ(suite_testing::fsck_findings(drives.c), "");
}

TEST(DosExec, ChkdskTellsWhetherAFileIsContiguous)
{
    Drives drives;
    // On the diskette a cluster is one sector: a file put into the hole that
    // a deleted one left is in two pieces.
    suite_testing::put_file(drives.a, "::/HOLE.DAT", filler(512));
    suite_testing::put_file(drives.a, "::/KEEP.DAT", filler(512));
    suite_testing::tool("mdel -i " + drives.a.mtools() + " ::/HOLE.DAT");
    // The 2048 bytes need four clusters of 512: one fills the hole before KEEP.DAT and three lie
    // behind it, which makes the 2 blocks expected below.
    suite_testing::put_file(drives.a, "::/SPLIT.DAT", filler(2048));
    struct Case {
        char const* tail;
        std::string out;
    };
    for (auto const& c : {
             Case {"A:\\KEEP.DAT", "Alle angegebenen Dateien sind zusammenhängend\n"},
             Case {"a:\\split.dat", "A:\\SPLIT.DAT enthält 2 nicht zusammenhängende Blöcke\n"},
             Case {"A:\\NONE.DAT", "Datei nicht gefunden - A:\\NONE.DAT\n"},
             Case {"Q:\\NONE.DAT", "Ungültiges Laufwerk angegeben\n"},
         }) {
        SCOPED_TRACE(c.tail);
        auto const started = exec("A:\\CHKDSK.COM", c.tail);
        EXPECT_EQ(started.result, 0);
        EXPECT_EQ(started.out, c.out);
    }
}

TEST(DosExec, SysTransfersTheSystemAndTheBootSector)
{
    Drives drives;
    std::string const ibmbio = filler(3000, "IBMBIO", {0});
    std::string const ibmdos = filler(5000, "IBMDOS", {0});
    EXPECT_EQ(exec("A:\\SYS.COM", "C:").out, "Kein System auf Laufwerk A:\n");
    suite_testing::put_file(drives.a, "::/IBMBIO.COM", ibmbio, "+r +h +s");
    suite_testing::put_file(drives.a, "::/IBMDOS.COM", ibmdos, "+r +h +s");
    // The old file is shorter than the new one and read-only, so the transfer has to replace it in
    // spite of its attributes.
    suite_testing::put_file(drives.c, "::/IBMBIO.COM", "an older system", "+r +h +s");
    // Both sectors are read before the transfer, which overwrites the one on C:.
    std::string const a_boot = suite_testing::boot_sector(drives.a);
    std::string const c_boot = suite_testing::boot_sector(drives.c);

    EXPECT_EQ(exec("A:\\SYS.COM", "A:").out, "Ungültiges Laufwerk angegeben\n");
    auto const started = exec("A:\\SYS.COM", "c:");
    EXPECT_EQ(started.result, 0);
    EXPECT_EQ(started.out, "System übertragen\n");
    EXPECT_EQ(started.return_code, 0);

    EXPECT_EQ(suite_testing::get_file(drives.c, "::/IBMBIO.COM"), ibmbio);
    EXPECT_EQ(suite_testing::get_file(drives.c, "::/IBMDOS.COM"), ibmdos);
    // The A is the archive bit, which Volume::commit sets in the entry of a written file.
    EXPECT_EQ(suite_testing::attributes(drives.c, "::/IBMBIO.COM"), "ASHR");
    EXPECT_EQ(suite_testing::attributes(drives.c, "::/IBMDOS.COM"), "ASHR");
    // The diskette's boot sector with the parameter block of C:, the extended
    // part (drive number, serial, label, file system) included.
    std::string expected = a_boot;
    // Bytes 11 to 61 come from C:; the jump and name before them and the boot code from byte 62 on
    // come from A:.
    expected.replace(11, 51, c_boot.substr(11, 51));
    EXPECT_EQ(suite_testing::boot_sector(drives.c), expected);
    EXPECT_EQ(suite_testing::fsck_findings(drives.c), "");
}

}  // namespace
