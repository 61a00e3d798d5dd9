/*
 * Tests the installation on disk images of a DOS diskette and an OS/2 hard disk. The images are
 * built once, and each test works on its own copies, named to the program through the drive
 * variables. Most tests call bootsetup::run() in this process with the input as a string; those
 * that need a terminal, signals, a kill or two runs at once start the built program. Expected
 * output is put together from the transcript pieces in the order of the steps, so a test of an
 * early stop lists the pieces up to that point. Files, boot sectors and file system checks are
 * then read from the images.
 */
#include "dual_boot_installer/bootsetup.h"

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <array>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/drive/dos_drive.h"
#include "testing/fat_images.h"
#include "testing/run_program.h"
#include "testing/fat_check.h"
#include "testing/file_size_limit.h"
#include "testing/scoped_env.h"

namespace {

using suite_testing::filler;
using suite_testing::Image;
using suite_testing::replaced;

// What the diskette and the hard disk hold before the installation.
namespace before {
// Each file of the diskette and the hard disk has contents of its own, so a comparison after the
// run shows which disk a file came from.
std::string const dos_ibmbio = filler(1200, "DOS-IBMBIO", {0});
std::string const dos_ibmdos = filler(2300, "DOS-IBMDOS", {0});
std::string const dos_command = filler(3000, "DOS-COMMAND", {0});
std::string const dos_config = "FILES=20\r\nBUFFERS=20\r\n";
std::string const dos_autoexec = "PROMPT $P$G\r\n";
// A 4-byte head, two slots, a 512-byte rest.
std::string const loader = "WIPP" + std::string(1024, '-') + filler(512, "WIPPE", {0});

// 509 + 6 = 515, so the first name lies on both sides of byte 512, where a search working block by
// block could miss it. Two names mean two replacement messages.
std::string const os2_ibmbio = filler(1216, "IBMDOS", {509, 1100});  // the first across a block boundary
// 1990 + 10 = 2000, the size of the file: the last name ends with its last byte.
std::string const os2_ibmdos = filler(2000, "CONFIG.SYS", {100, 1990});  // the last at the very end
std::string const os2_command = filler(1500, "AUTOEXEC.BAT", {700});
std::string const os2_config = "LIBPATH=C:\\OS2\\DLL\r\n";
// The end mark makes a difference for the appended line: it has to take the place of the mark, as
// text after a mark would not count as part of the file.
std::string const os2_autoexec = "PATH C:\\OS2\r\n\x1a";  // ended by an end mark
}  // namespace before

// The name takes 11 bytes, 480 to 490 of the sector.
constexpr size_t kBootName = 0x1E0;  // where the boot code of C: names its first system file

// A DOS diskette and an OS/2 hard disk as the installation finds them, made
// once with the reference tools.
struct Disks {
    // Must stay the first member: the images below are created in this directory by their
    // initialisers, and members are initialised in the order of declaration.
    suite_testing::TempDir dir;
    Image a = suite_testing::make_floppy(dir.file("a.img"));
    Image c = suite_testing::make_hard_disk(dir.file("c.img"));
    std::string c_boot_before;

    Disks()
    {
        // The 8 bytes at offset 3 of a boot sector hold the name of the system that formatted the
        // disk. The two disks get different ones, which the installation prints and the tests use
        // to tell the sectors apart.
        std::string a_boot = suite_testing::boot_sector(a);
        a_boot.replace(3, 8, "IBM  3.3");
        suite_testing::set_boot_sector(a, a_boot);
        for (auto const& [name, bytes, attributes] :
            std::initializer_list<std::tuple<char const*, std::string, char const*>> {
                {"::/IBMBIO.COM", before::dos_ibmbio, "+r +h +s"},
                {"::/IBMDOS.COM", before::dos_ibmdos, "+r +h +s"},
                {"::/COMMAND.COM", before::dos_command, ""},
                {"::/SYS.COM", filler(400), ""},
                {"::/CHKDSK.COM", filler(400), ""},
                {"::/CONFIG.SYS", before::dos_config, ""},
                {"::/AUTOEXEC.BAT", before::dos_autoexec, ""},
            })
            suite_testing::put_file(a, name, bytes, attributes);
        // The loader lies in a directory of its own on the diskette, not beside the DOS files.
        suite_testing::make_directory(a, "::/WIPPE");
        suite_testing::put_file(a, "::/WIPPE/WIPPE.COM", before::loader);

        std::string c_boot = suite_testing::boot_sector(c);
        c_boot.replace(3, 8, "IBM 20.0");
        // Without this name in the boot code the program would print its warning that the sector
        // will not start the loader.
        c_boot.replace(kBootName, 11, "IBMBIO  COM");
        suite_testing::set_boot_sector(c, c_boot);
        // Kept after both changes, so it is the sector exactly as the installation finds it.
        c_boot_before = c_boot;
        for (auto const& [name, bytes, attributes] :
            std::initializer_list<std::tuple<char const*, std::string, char const*>> {
                {"::/IBMBIO.COM", before::os2_ibmbio, "+r +h +s"},
                {"::/IBMDOS.COM", before::os2_ibmdos, "+r +h +s"},
                {"::/COMMAND.COM", before::os2_command, ""},
                {"::/CONFIG.SYS", before::os2_config, ""},
                {"::/AUTOEXEC.BAT", before::os2_autoexec, ""},
            })
            suite_testing::put_file(c, name, bytes, attributes);
        // The patched COMMAND.COM goes into this directory, which the installation does not
        // create.
        suite_testing::make_directory(c, "::/OS2");
    }
};

// Builds the disks at the first call and hands out the same ones afterwards. They are const
// because every test depends on them; a test changes its copies in Installation.
Disks const& made_disks()
{
    static Disks const disks;
    return disks;
}

// Copies of those disks for one test, with the variables that name them.
struct Installation {
    // The order of the members matters: the images need the directory, and the variables need the
    // paths of the images. Destruction runs the other way round, so the variables go before the
    // files they name.
    suite_testing::TempDir dir;
    Image a = suite_testing::copy_image(made_disks().a, dir.file("a.img"));
    Image c = suite_testing::copy_image(made_disks().c, dir.file("c.img"));
    std::string c_boot_before = made_disks().c_boot_before;
    suite_testing::ScopedEnv drive_a {"DOS_DRIVE_A", a.path};
    suite_testing::ScopedEnv drive_c {"DOS_DRIVE_C", c.path};

    // Reads the bytes of a file in one of the images; the path is in the form of mtools, such as
    // ::/OS2/COMMAND.COM.
    std::string file(Image const& image, std::string const& path) const { return suite_testing::get_file(image, path); }
};

// What a run left behind, whether it ran in this process or as a program of its own. For a program
// ended by a signal, Session::finish() sets the status to 128 plus the signal's number.
struct Outcome {
    int status;
    std::string out;
    std::string err;
};

// Runs the installation in this process. `input` holds all the keys of the run; where it is used
// up at a wait, the run stops with status 255. The drives are closed before the return, so the
// caller can look at the image files directly.
Outcome install(std::string const& input)
{
    platform::Console console(input);
    int const status = bootsetup::run({}, console);
    platform::drive_end_of_run();  // what the program's exit does
    return {status, console.output(platform::Channel::Out), console.output(platform::Channel::Err)};
}

namespace transcript {
// Begins with a line end because the first instruction line is empty.
std::string const instructions = "\n"
                                 "Auf Platte C: muß OS/2 installiert sein \n"
                                 "Alle OS2-System-Files im Root-Directory \n"
                                 "Nun mit DOS von Diskette A: booten, mit:\n"
                                 "WIPPE.COM, SYS.COM, CHKDSK.EXE, COMMAND.COM:\n"
                                 "sowie CONFIG.SYS und AUTOEXEC.BAT\n"
                                 "weiter mit Taste\n";
// Printed for each file copied by the shell or by the loader's step; the patched copies report
// their replacements instead.
std::string const copied = "        1 Datei(en) kopiert\n";
// After the copy come the system names of both boot sectors, diskette first, and then the change
// of the name in the slot for OS/2.
std::string const loader = copied
    + "  IBM  3.3  IBM 20.0\n"
      " Aus OS/2-IBMBIO.COM wird IBMBIO.OS/2\n"
      "IBMBIO  COM gegen OS2BIO  COM gewechselt\n";
std::string const autoexec = "**** Konfig von OS2-AUTOEXEC.BAT ****\n" + copied;
std::string const config = "**** Konfig von OS2-CONFIG.SYS ****\n" + copied;
std::string const ibmbio_banner = "*** Konfig von OS2-IBMBIO.COM ***\n";
// One round of the contiguity check: the two names in IBMBIO.COM, the line from CHKDSK and the
// question. A test that answers no adds this block once more for each round.
std::string const ibmbio_check = "IBMDOS gegen OS2DOS gewechselt\n"
                                 "IBMDOS gegen OS2DOS gewechselt\n"
                                 "Alle angegebenen Dateien sind zusammenhängend\n"
                                 "Meldet CHKDSK: Datei zusammenhängend (j/n):\n";
// Two replacement lines, for the names at 100 and at 1990.
std::string const ibmdos = "** Konfig von IBMDOS.COM (dauert a bissl) **\n"
                           "CONFIG.SYS gegen CONFIG.OS2 gewechselt\n"
                           "CONFIG.SYS gegen CONFIG.OS2 gewechselt\n";
// Kept apart from the replacement line because a run without C:\OS2 stops between the two.
std::string const command_banner = "**** Konfig von COMMAND.COM ****\n";
std::string const command = command_banner + "AUTOEXEC.BAT gegen AUTOEXEC.OS2 gewechselt\n";
// Three copies: COMMAND.COM, CONFIG.SYS and AUTOEXEC.BAT. Making the directory and appending the
// lines print nothing.
std::string const dos_files = "**** Konfig der DOS-Dateien ***\n" + copied + copied + copied;
// The first line is written by SYS itself, the second by the installation with the result of
// starting it.
std::string const sys_ok = "System übertragen\nSYS: 0\n";
std::string const boot = "**** Konfig des Bootladers auf C: **** \n"
                         "OS2BIO  COM gegen WIPPE   COM gewechselt\n"
                         "OK, Installation fertig\n";
std::string const whole = instructions + loader + autoexec + config + ibmbio_banner + ibmbio_check + ibmdos + command
    + dos_files + sys_ok + boot;
}  // namespace transcript

// The whole installation, checked from its output down to single bytes of the boot sectors.
TEST(Bootsetup, InstallsOnADisketteAndAPartitionedHardDisk)
{
    Installation disks;
    std::string const a_before = suite_testing::read_file(disks.a.path);
    // The carriage return is the key that starts the installation, and the line "j" answers the
    // contiguity question.
    auto const outcome = install("\rj\n");
    EXPECT_EQ(outcome.out, transcript::whole);
    EXPECT_EQ(outcome.err, "");
    EXPECT_EQ(outcome.status, 0);

    Image const& c = disks.c;
    struct Expected {
        char const* path;
        std::string bytes;
        char const* attributes;
    };
    // The list covers three groups: OS/2's files under their new names, the DOS files now under
    // the old names, and COMMAND.COM in the root, which stays OS/2's because the one from DOS goes
    // to C:\DOS. The end mark of AUTOEXEC.BAT is gone from AUTOEXEC.OS2. The patched copies do not
    // take over the hidden, system and read-only attributes of their sources, while the files
    // transferred by SYS have them.
    std::vector<Expected> const files = {
        {"::/AUTOEXEC.OS2", "PATH C:\\OS2\r\nSET COMSPEC=C:\\OS2\\COMMAND.COM /P\r\n", "A"},
        {"::/CONFIG.OS2", before::os2_config + "SHELL = C:\\OS2\\COMMAND.COM /P\r\n", "A"},
        {"::/OS2BIO.COM", replaced(before::os2_ibmbio, "IBMDOS", "OS2DOS"), "A"},
        {"::/OS2DOS.COM", replaced(before::os2_ibmdos, "CONFIG.SYS", "CONFIG.OS2"), "A"},
        {"::/OS2/COMMAND.COM", replaced(before::os2_command, "AUTOEXEC.BAT", "AUTOEXEC.OS2"), "A"},
        {"::/DOS/COMMAND.COM", before::dos_command, "A"},
        {"::/CONFIG.SYS", before::dos_config + "SHELL = C:\\DOS\\COMMAND.COM/P\r\n", "A"},
        {"::/AUTOEXEC.BAT", before::dos_autoexec + "SET COMSPEC=C:\\DOS\\COMMAND.COM\r\n", "A"},
        {"::/COMMAND.COM", before::os2_command, "A"},
        {"::/IBMBIO.COM", before::dos_ibmbio, "ASHR"},
        {"::/IBMDOS.COM", before::dos_ibmdos, "ASHR"},
    };
    for (auto const& f : files) {
        SCOPED_TRACE(f.path);
        EXPECT_EQ(disks.file(c, f.path), f.bytes);
        EXPECT_EQ(suite_testing::attributes(c, f.path), f.attributes);
    }

    // The loader: head and rest as supplied, the diskette's boot sector with
    // the parameter block of C: and boot drive 80h, the boot sector of C:
    // starting OS2BIO.COM.
    std::string const loader = disks.file(c, "::/WIPPE.COM");
    // 4 bytes of head, two slots of 512 and a rest of 512 bytes. The check is an ASSERT because
    // substr() below would throw on a file shorter than its offsets.
    ASSERT_EQ(loader.size(), 1540u);
    EXPECT_EQ(loader.substr(0, 4), "WIPP");
    // The rest begins at 4 + 2 * 512 = 1028.
    EXPECT_EQ(loader.substr(1028), before::loader.substr(1028));
    std::string dos_slot = suite_testing::boot_sector(disks.a);
    // The 25 bytes from offset 11 describe the layout of a disk. The DOS sector is started from
    // the hard disk later on, so it needs those of C: in place of the diskette's.
    dos_slot.replace(11, 25, disks.c_boot_before.substr(11, 25));
    dos_slot[509] = static_cast<char>(0x80);
    EXPECT_EQ(loader.substr(4, 512), dos_slot);
    std::string os2_slot = disks.c_boot_before;
    // The copy inside the loader names OS2BIO, while the sector on the disk, checked next, names
    // the loader. Mixing them up would make the loader start itself.
    os2_slot.replace(kBootName, 11, "OS2BIO  COM");
    EXPECT_EQ(loader.substr(516, 512), os2_slot);

    // Apart from these 11 bytes the sector must be as it was, although SYS ran on the drive before
    // it was written.
    std::string boot_after = disks.c_boot_before;
    boot_after.replace(kBootName, 11, "WIPPE   COM");
    EXPECT_EQ(suite_testing::boot_sector(c), boot_after);

    // Compared with == inside EXPECT_TRUE so that a failure does not print a whole disk image.
    EXPECT_TRUE(suite_testing::read_file(disks.a.path) == a_before) << "the diskette is only read";
    EXPECT_EQ(suite_testing::fsck_findings(c), "");
    EXPECT_EQ(suite_testing::fsck_findings(disks.a), "");
}

// Two rules of the dialogue: the first wait takes whatever key comes, and the question repeats
// until a reply begins with j or J.
TEST(Bootsetup, AnyKeyStartsAndOnlyJEndsTheContiguityQuestion)
{
    struct Case {
        char const* name;
        std::string input;
        // How many rounds of copy, check and question the input leads to.
        int checks;
    };
    // In each input the first character is the starting key and the rest are replies. In the last
    // case the carriage return starts the run, then the empty line, "y" and " jj", which begins
    // with a blank, ask again, and "ja" ends the loop in the fourth round.
    for (auto const& c : {
             Case {"Escape, then j", "\x1bj\n", 1},
             Case {"Ctrl-C is an ordinary key", "\x03J\n", 1},
             Case {"n, then J", "\rn\nJ\n", 2},
             Case {"Ctrl-C in the answer is dropped", "\r\x03j\n", 1},
             Case {"an empty line, y and a line of blanks ask again", "\r\ny\n jj\nja\n", 4},
         }) {
        SCOPED_TRACE(c.name);
        Installation disks;
        auto const outcome = install(c.input);
        std::string checks;
        for (int i = 0; i < c.checks; ++i)
            checks += transcript::ibmbio_check;
        EXPECT_EQ(outcome.out,
            transcript::instructions + transcript::loader + transcript::autoexec + transcript::config
                + transcript::ibmbio_banner + checks + transcript::ibmdos + transcript::command + transcript::dos_files
                + transcript::sys_ok + transcript::boot);
        EXPECT_EQ(outcome.status, 0);
        // The file must be right after repeated rounds as well, since each one writes it again.
        EXPECT_EQ(disks.file(disks.c, "::/OS2BIO.COM"), replaced(before::os2_ibmbio, "IBMDOS", "OS2DOS"));
    }
}

// At a terminal a character typed as UTF-8 is one key: none of its bytes is
// left over to become the answer to the contiguity question.
TEST(Bootsetup, AUtf8KeyIsOneKeyAtATerminal)
{
    // The bytes typed at the terminal, the starting key first and then the reply.
    struct Case {
        char const* name;
        std::string typed;
    };
    // The first letter is two bytes in UTF-8. If the wait took one byte, the other would stand
    // before the j and the question would be asked twice. In the second case the sign is passed
    // over, the blank is the key and j is the reply.
    for (Case const& c : {Case {"ä, then the answer", "äj\n"}, Case {"€ is no key: the blank after it is", "€ j\n"}}) {
        SCOPED_TRACE(c.name);
        Installation disks;
        // Started as a program because the string input of install() is not a terminal.
        auto const result = suite_testing::run_program({.executable = BOOTSETUP_EXE,
            .input = c.typed,
            .env = {{"DOS_DRIVE_A", disks.a.path}, {"DOS_DRIVE_C", disks.c.path}, {"DOS_CODEPAGE", std::nullopt}},
            .stdin_kind = suite_testing::Stdin::Terminal,
            .timeout_seconds = 30});
        EXPECT_EQ(result.status, 0);
        // The question must appear once and not again after that; a second one would mean that the
        // reply began with a leftover byte.
        size_t const question = result.out.find("Meldet CHKDSK");
        EXPECT_NE(question, std::string::npos) << result.out;
        EXPECT_EQ(result.out.find("Meldet CHKDSK", question + 1), std::string::npos) << result.out;
    }
}

// A failed step ends the run with the DOS error as status, and the steps before it stay done.
TEST(Bootsetup, StopsWithTheRunTimeErrorOfAFailedFileCall)
{
    {
        SCOPED_TRACE("C:\\AUTOEXEC.BAT missing: after the loader, before any boot sector");
        Installation disks;
        // Taken away after the images were copied, so the shared disks keep the file.
        suite_testing::tool("mdel -i " + disks.c.mtools() + " ::/AUTOEXEC.BAT");
        auto const outcome = install("\rj\n");
        // The banner comes without the copy message because appending the line fails first.
        EXPECT_EQ(
            outcome.out, transcript::instructions + transcript::loader + "**** Konfig von OS2-AUTOEXEC.BAT ****\n");
        EXPECT_EQ(outcome.err, "Runtime error 002: Datei nicht gefunden (C:\\AUTOEXEC.BAT)\n");
        EXPECT_EQ(outcome.status, 2);
        // The second slot starts at 4 + 512 = 516. The loader is already complete at this point,
        // though nothing starts it yet.
        EXPECT_EQ(disks.file(disks.c, "::/WIPPE.COM").substr(516, 512).substr(kBootName, 11), "OS2BIO  COM");
        // The boot sector is written in the last step, so a run stopped here leaves C: starting as
        // before.
        EXPECT_EQ(suite_testing::boot_sector(disks.c), disks.c_boot_before);
        EXPECT_EQ(suite_testing::fsck_findings(disks.c), "");
    }
    {
        SCOPED_TRACE("no C:\\OS2: after the copy of IBMDOS.COM");
        Installation disks;
        // Without the directory the copy of COMMAND.COM has nowhere to go. That gives error 3,
        // path not found, and not error 2.
        suite_testing::tool("mrd -i " + disks.c.mtools() + " ::/OS2");
        auto const outcome = install("\rj\n");
        EXPECT_EQ(outcome.out,
            transcript::instructions + transcript::loader + transcript::autoexec + transcript::config
                + transcript::ibmbio_banner + transcript::ibmbio_check + transcript::ibmdos
                + transcript::command_banner);
        EXPECT_EQ(outcome.err, "Runtime error 003: Pfad nicht gefunden (C:\\OS2\\COMMAND.COM)\n");
        EXPECT_EQ(outcome.status, 3);
        // Evidence that the step before the failing one was finished and is kept.
        EXPECT_TRUE(suite_testing::has_file(disks.c, "::/OS2DOS.COM"));
        EXPECT_EQ(suite_testing::boot_sector(disks.c), disks.c_boot_before);
    }
}

// Fills C: so far that the run fails at one particular file, OS2BIO.COM.
TEST(Bootsetup, AFullHardDiskIsError101)
{
    Installation disks;
    // Room for the loader and the two saved start-up files, not for OS2BIO.COM.
    suite_testing::put_file(disks.c, "::/IBMBIO.COM", filler(300'000, "IBMDOS", {1000}), "+r +h +s");
    std::string const listing = suite_testing::tool("mdir -i " + disks.c.mtools() + " ::/");
    // Goes from the last "bytes free" back to the start of its line and collects the digits,
    // passing over the separators between them: "1 234 567" gives 1234567.
    size_t const free_at = listing.rfind("bytes free");
    ASSERT_NE(free_at, std::string::npos) << listing;
    std::string digits;
    for (size_t i = listing.rfind('\n', free_at) + 1; i < free_at; ++i)
        if (listing[i] >= '0' && listing[i] <= '9')
            digits += listing[i];
    size_t const free_bytes = std::stoul(digits);
    // Leaves 40,000 bytes: enough for the small files written first, too little for the 300,000
    // bytes of OS2BIO.COM.
    suite_testing::put_file(disks.c, "::/FILL.DAT", std::string(free_bytes - 40'000, 'x'));

    auto const outcome = install("\rj\n");
    // One replacement line, since the enlarged file holds a single name, at 1000. It is printed
    // before the disk runs out, and CHKDSK is not reached.
    EXPECT_EQ(outcome.out,
        transcript::instructions + transcript::loader + transcript::autoexec + transcript::config
            + transcript::ibmbio_banner + "IBMDOS gegen OS2DOS gewechselt\n");
    EXPECT_EQ(outcome.err, "Runtime error 101: Platte voll (C:\\OS2BIO.COM)\n");
    EXPECT_EQ(outcome.status, 101);
    // The aborted copy must not leave lost clusters or other damage behind.
    EXPECT_EQ(suite_testing::fsck_findings(disks.c), "");
}

// The results of the two external programs do not stop the run, even when neither can be started.
TEST(Bootsetup, GoesOnWhateverSysAndChkdskDo)
{
    Installation disks;
    suite_testing::tool("mdel -i " + disks.a.mtools() + " ::/SYS.COM ::/CHKDSK.COM");
    suite_testing::make_directory(disks.c, "::/DOS");  // from an earlier run: no message
    auto const outcome = install("\rj\n");
    std::string check = transcript::ibmbio_check;
    // Takes out the one line that CHKDSK would have printed; the question after it stays.
    check.erase(check.find("Alle"), std::string("Alle angegebenen Dateien sind zusammenhängend\n").size());
    EXPECT_EQ(outcome.out,
        transcript::instructions + transcript::loader + transcript::autoexec + transcript::config
            + transcript::ibmbio_banner + check + transcript::ibmdos + transcript::command + transcript::dos_files
            + "SYS: 2\n" + transcript::boot);
    EXPECT_EQ(outcome.status, 0);
    // The loader is entered in the boot sector although SYS did not run.
    std::string boot_after = disks.c_boot_before;
    boot_after.replace(kBootName, 11, "WIPPE   COM");
    EXPECT_EQ(suite_testing::boot_sector(disks.c), boot_after);
    EXPECT_EQ(disks.file(disks.c, "::/IBMBIO.COM"), before::os2_ibmbio) << "without SYS, OS/2's file stays";
}

// The range of sizes accepted for the loader is checked just outside both ends.
TEST(Bootsetup, RefusesALoaderThatDoesNotHoldBothSlots)
{
    // 1027 is one byte less than the head and both slots need, 1541 one more than the largest size
    // of 1540.
    for (size_t const size : {1027u, 1541u}) {
        SCOPED_TRACE(size);
        Installation disks;
        std::string const loader = filler(size, "WIPPE", {0});
        suite_testing::put_file(disks.a, "::/WIPPE/WIPPE.COM", loader);
        auto const outcome = install("\rj\n");
        // The copy message shows that the size is checked on the file already copied to C:.
        EXPECT_EQ(outcome.out, transcript::instructions + transcript::copied);
        EXPECT_EQ(outcome.err,
            "bootsetup: C:\\WIPPE.COM hat " + std::to_string(size)
                + " Bytes; ein Bootlader mit Platz für beide Bootsektoren hat 1028 bis 1540\n");
        EXPECT_EQ(outcome.status, 1);
        // The refused file stays on C: with its bytes unchanged, and the boot sector is not
        // touched either.
        EXPECT_EQ(disks.file(disks.c, "::/WIPPE.COM"), loader);
        EXPECT_EQ(suite_testing::boot_sector(disks.c), disks.c_boot_before);
    }
}

// Input that ends where the program waits for a key or a reply stops it with the same status as
// Ctrl-Break.
TEST(Bootsetup, TheEndOfTheInputAtAWaitIsStatus255)
{
    {
        SCOPED_TRACE("at the first prompt: nothing changed");
        Installation disks;
        std::string const c_before = suite_testing::read_file(disks.c.path);
        // Without a starting key the run ends before its first change to a drive.
        auto const outcome = install("");
        EXPECT_EQ(outcome.out, transcript::instructions);
        EXPECT_EQ(outcome.status, 255);
        EXPECT_TRUE(suite_testing::read_file(disks.c.path) == c_before) << "the hard disk changed";
    }
    {
        SCOPED_TRACE("at the contiguity question");
        Installation disks;
        // The one character is used up by the first wait, so the input ends at the question, after
        // a whole round of copy and check.
        auto const outcome = install("\r");
        EXPECT_EQ(outcome.out,
            transcript::instructions + transcript::loader + transcript::autoexec + transcript::config
                + transcript::ibmbio_banner + transcript::ibmbio_check);
        EXPECT_EQ(outcome.status, 255);
    }
}

// What a user must mend before the installation can work is said on
// standard error: a boot sector that will not start the loader (the run
// goes on), a drive whose variable is missing, a damaged file system, a
// host disk that fills up.
TEST(Bootsetup, SaysWhatStandsInTheWay)
{
    // One obstacle: `prepare` puts it on the disks, and `status` and `err` say how the run must
    // end. The limit on file size is computed after `prepare`, because it depends on where the
    // free clusters then are. Cases that leave it out run without a limit.
    struct Case {
        char const* name;
        std::function<void(Installation&)> prepare;
        int status;
        std::string err;
        // The host's room, from the disks as prepared.
        std::function<rlim_t(Installation const&)> file_size_limit = [](Installation const&) { return RLIM_INFINITY; };
    };
    std::string const warning
        = "bootsetup: Warnung: der Bootsektor von C: nennt kein \"IBMBIO  COM\"; er wird WIPPE.COM nicht starten\n";
    Case const cases[] = {
        {"boot code without IBMBIO  COM",
            [](Installation& disks) {
                std::string boot = disks.c_boot_before;
                // Padded to 11 characters like the name it replaces, so the sector keeps its
                // length of 512 bytes.
                boot.replace(kBootName, 11, "NTLDR      ");
                suite_testing::set_boot_sector(disks.c, boot);
            },
            0, warning},
        {"no DOS_DRIVE_C", [](Installation&) { unsetenv("DOS_DRIVE_C"); }, 15,
            "Runtime error 015: ungültiges Laufwerk (C:\\WIPPE.COM)\n"
            "bootsetup: DOS_DRIVE_C ist nicht gesetzt; es nennt das Abbild von Laufwerk C:\n"},
        {"AUTOEXEC.BAT starting in the cluster of CONFIG.SYS",
            [](Installation& disks) {
                // Damages the file system directly in the bytes of the image: the two directory
                // entries are found by name, and one is made to point to the first cluster of the
                // other.
                std::string bytes = suite_testing::read_file(disks.c.path);
                auto const view = suite_testing::find_fat_volume(bytes);
                auto const contents = suite_testing::read_fat_contents(bytes, *view);
                uint64_t const config = contents.entry_of("\\CONFIG.SYS");
                uint64_t const autoexec = contents.entry_of("\\AUTOEXEC.BAT");
                // Bytes 26 and 27 of a directory entry hold the number of the first cluster.
                // Copying them makes both files claim the same cluster.
                bytes.replace(autoexec + 26, 2, bytes.substr(config + 26, 2));
                suite_testing::write_file(disks.c.path, bytes);
            },
            162, ""},
        {"the host disk full before OS2BIO.COM", [](Installation&) {}, 101, "",
            [](Installation const& disks) {
                // Finds the place in the image file up to which the host lets the run write, so
                // that the failure comes at OS2BIO.COM.
                std::string const bytes = suite_testing::read_file(disks.c.path);
                auto const view = suite_testing::find_fat_volume(bytes);
                auto const contents = suite_testing::read_fat_contents(bytes, *view);
                // The data clusters of a FAT volume are numbered from 2. The loop stops at the
                // first that no file owns and whose table entry is 0, which marks it as free.
                uint32_t free = 2;
                while (!contents.owner[free].empty() || view->fat(bytes, free) != 0)
                    ++free;
                // WIPPE.COM (twice: cut and written again, its first clusters
                // not reused before the commit), AUTOEXEC.OS2 and CONFIG.OS2
                // fit, OS2BIO.COM does not.
                uint32_t const cluster_bytes = view->sectors_per_cluster * 512;
                // Rounded up to whole clusters: with 512-byte clusters the 1540 bytes need (1540 +
                // 511) / 512 = 4, with 2048-byte clusters 1.
                auto const loader = static_cast<uint32_t>((before::loader.size() + cluster_bytes - 1) / cluster_bytes);
                // The loader counts twice, and the two small start-up files take one cluster each:
                // with 4 clusters for the loader that makes 2 * 4 + 2 = 10.
                uint32_t const taken = 2 * loader + 2;
                // The limit is the position of the first cluster beyond those, so a write to that
                // cluster or a later one fails as on a full disk.
                return static_cast<rlim_t>(view->cluster_offset(free + taken));
            }},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        Installation disks;
        c.prepare(disks);
        // Taken after `prepare`, so the comparison below is with the disk as the run found it.
        std::string const c_before = suite_testing::read_file(disks.c.path);
        // The limit lasts as long as this function runs. It applies to the whole process and would
        // otherwise also affect what the test writes afterwards.
        auto const outcome = [&] {
            suite_testing::FileSizeLimit limit(c.file_size_limit(disks));
            return install("\rj\n");
        }();
        EXPECT_EQ(outcome.status, c.status);
        // The messages for 162 and 101 contain the path of the image, and one of them a cluster
        // number. Both differ from run to run, so these texts are put together here and `err`
        // stays empty in the table.
        if (c.status == 162) {
            EXPECT_EQ(outcome.err,
                "DOS_DRIVE_C=" + disks.c.path
                    + ": Dateisystem beschädigt, es wird nicht verändert: C:\\AUTOEXEC.BAT: Cluster "
                    + std::to_string(suite_testing::FatView::first_cluster(c_before,
                        suite_testing::read_fat_contents(c_before, *suite_testing::find_fat_volume(c_before))
                            .entry_of("\\AUTOEXEC.BAT")))
                    + " gehört auch zu C:\\CONFIG.SYS (mit fsck.fat prüfen)\n"
                      "Runtime error 162: Gerätefehler (C:\\WIPPE.COM)\n");
            // The damage is reported before anything is written, so the image must be the same
            // byte for byte.
            EXPECT_TRUE(suite_testing::read_file(disks.c.path) == c_before) << "the damaged disk changed";
        } else if (c.status == 101) {
            EXPECT_EQ(outcome.err,
                "DOS_DRIVE_C=" + disks.c.path
                    + ": kein Platz mehr auf dem Datenträger des Abbilds, die Änderungen seit dem letzten Schließen "
                      "sind verworfen\n"
                      "Runtime error 101: Platte voll (C:\\OS2BIO.COM)\n");
            // The changes that did not fit are discarded as a whole: the file system is
            // consistent, and the journal file is gone as well.
            EXPECT_EQ(suite_testing::fsck_findings(disks.c), "");
            EXPECT_FALSE(suite_testing::file_exists(disks.c.path + "-journal"));
        } else {
            EXPECT_EQ(outcome.err, c.err);
        }
    }
}

TEST(Bootsetup, ASectorErrorIsShownAndTriedAgainAfterAKey)
{
    // A second run with the diskette gone: the loader on C: is still there,
    // COMMAND.COM cannot start for the copy (no message), and the read of
    // A:'s boot sector fails.
    Installation disks;
    // With the loader already there, the size check passes even though the copy from the diskette
    // did nothing.
    suite_testing::put_file(disks.c, "::/WIPPE.COM", before::loader);
    // Replaces the variable set by `disks`. Declared later, it is destroyed first, so the two
    // settings are undone in the right order.
    suite_testing::ScopedEnv const no_diskette("DOS_DRIVE_A", disks.dir.file("missing.img"));
    // The carriage return starts the run, x and y each answer one failed attempt, and the third
    // attempt finds no more input. Hence three messages and status 255.
    auto const outcome = install("\rxy");
    std::string const retry = "Fehler bei Disk-Zugriff\nWeiter mit Taste\n";
    EXPECT_EQ(outcome.out, transcript::instructions + retry + retry + retry);
    EXPECT_EQ(outcome.status, 255);
    EXPECT_EQ(suite_testing::boot_sector(disks.c), disks.c_boot_before);
}

// The installation succeeds, but its messages are lost; the status has to say so.
TEST(Bootsetup, OutputThatCannotBeWrittenIsNoSuccess)
{
    Installation disks;
    std::string const err = disks.dir.file("err.txt");
    // /dev/full refuses each write with "no space left on device". A shell sets up the
    // redirections, and standard error goes to a file so that the message can be read.
    int const raw = std::system(("printf '\\rj\\n' | DOS_DRIVE_A='" + disks.a.path + "' DOS_DRIVE_C='" + disks.c.path
        + "' " BOOTSETUP_EXE " >/dev/full 2>'" + err + "'")
                                    .c_str());
    ASSERT_TRUE(WIFEXITED(raw));
    EXPECT_EQ(WEXITSTATUS(raw), 101);
    EXPECT_EQ(suite_testing::read_file(err), "Runtime error 101: Platte voll (Standardausgabe)\n");
    // Losing the output does not cut the work short: the disk must be sound in spite of the
    // status.
    EXPECT_EQ(suite_testing::fsck_findings(disks.c), "") << "the installation itself is done";
}

// The built program on the disks, talked to through pipes as a user would:
// wait until its output ends with a text, type keys, do something between.
class Session {
public:
    // Standard error goes to the file `err_path`.
    Session(std::string const& drive_a, std::string const& drive_c, std::string const& err_path)
        : m_err_path(err_path)
    {
        // Index 0 of each pipe is the end to read from, index 1 the end to write to.
        int to_child[2];
        int from_child[2];
        if (pipe(to_child) != 0 || pipe(from_child) != 0)
            throw std::runtime_error("no pipe");
        m_pid = fork();
        if (m_pid == 0) {
            // The child gets the pipes as standard input and output, and the file as standard
            // error.
            dup2(to_child[0], 0);
            dup2(from_child[1], 1);
            close(to_child[1]);
            close(from_child[0]);
            int const err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(err, 2);
            setenv("DOS_DRIVE_A", drive_a.c_str(), 1);
            setenv("DOS_DRIVE_C", drive_c.c_str(), 1);
            execl(BOOTSETUP_EXE, BOOTSETUP_EXE, static_cast<char*>(nullptr));
            // Reached if the program could not be started. _exit() ends the child without running
            // the exit handlers and destructors it shares with the test process.
            _exit(127);
        }
        // The parent must give up the child's ends. If it kept the writing end of the output pipe,
        // reading would never come to an end after the program exits.
        close(to_child[0]);
        close(from_child[1]);
        m_input = to_child[1];
        m_output = from_child[0];
    }
    // Waits for the program when a test ends early, for instance at a failed ASSERT. finish()
    // clears m_pid, so a session already finished is not waited for twice.
    ~Session()
    {
        if (m_pid > 0)
            finish();
    }
    Session(Session const&) = delete;
    Session& operator=(Session const&) = delete;

    // False when the output ended first.
    bool wait_for(std::string const& text)
    {
        // Reads until the whole output so far ends with `text`. The text must therefore be the
        // last thing printed before the program waits: if more follows in the same read, the match
        // is missed and reading goes on. Output that already ends with it is accepted without
        // another read.
        char buffer[4096];
        ssize_t got = 0;
        while (!m_out.ends_with(text) && (got = read(m_output, buffer, sizeof buffer)) > 0)
            m_out.append(buffer, static_cast<size_t>(got));
        return m_out.ends_with(text);
    }
    // A write that takes fewer bytes than given counts as a failure, just as an error does.
    void type(std::string const& keys)
    {
        if (write(m_input, keys.data(), keys.size()) != static_cast<ssize_t>(keys.size()))
            throw std::runtime_error("the program took no input");
    }
    // Sends the signal that stands for Ctrl-Break.
    void interrupt() { kill(m_pid, SIGINT); }

    // Reads what output is there; false once it has ended.
    bool read_some()
    {
        // A single read, which blocks while nothing is there; the test with two sessions calls
        // poll() first for that reason. An error counts as the end of the output, too.
        char buffer[4096];
        ssize_t const got = read(m_output, buffer, sizeof buffer);
        if (got > 0)
            m_out.append(buffer, static_cast<size_t>(got));
        return got > 0;
    }
    int output_fd() const { return m_output; }
    std::string const& out() const { return m_out; }

    // Reads the rest of the output, with the input still open, and waits for
    // the end of the program.
    Outcome finish()
    {
        // The program does not print a zero byte, so this wait is over when the output ends, and
        // m_out then holds everything.
        wait_for(std::string(1, '\0'));
        close(m_output);
        int raw = 0;
        waitpid(m_pid, &raw, 0);
        // Closed after the program has ended. Closing it earlier would let the program see the end
        // of its input at a wait and stop for that reason instead of the one being tested.
        close(m_input);
        m_pid = -1;
        return {WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw), m_out, suite_testing::read_file(m_err_path)};
    }

private:
    std::string m_err_path;
    pid_t m_pid = -1;
    int m_input = -1;
    int m_output = -1;
    // Everything read since the start; it is not emptied between waits, so a text to wait for may
    // span several reads.
    std::string m_out;
};

// Types `keys`, waits until the output ends with `wait` and only then interrupts, so the signal
// arrives while the program waits at a known point.
Outcome break_at(Installation const& disks, std::string const& keys, std::string const& wait)
{
    Session session(disks.a.path, disks.c.path, disks.dir.file("err.txt"));
    session.type(keys);
    session.wait_for(wait);
    session.interrupt();
    return session.finish();
}

// A missing diskette can be put in while the program waits after the disk error, and the run then
// goes through to the end.
TEST(Bootsetup, ADisketteInsertedAtTheDiskErrorIsRead)
{
    Installation disks;
    suite_testing::put_file(disks.c, "::/WIPPE.COM", before::loader);  // from a run before
    // No file has this name at the start, so drive A: cannot be opened until the image is moved
    // there.
    std::string const later = disks.dir.file("inserted.img");
    Session session(later, disks.c.path, disks.dir.file("err.txt"));
    session.type("\r");
    ASSERT_TRUE(session.wait_for(transcript::instructions + "Fehler bei Disk-Zugriff\nWeiter mit Taste\n"));
    // A rename within one directory makes the whole image appear at once; the program cannot find
    // half of it.
    std::filesystem::rename(disks.a.path, later);
    // The blank is the key that repeats the failed read, and "j" answers the later question.
    session.type(" j\n");
    auto const outcome = session.finish();
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.err, "DOS_DRIVE_A=" + later + ": lässt sich nicht öffnen (Datei nicht gefunden)\n");
    EXPECT_TRUE(outcome.out.ends_with(transcript::dos_files + transcript::sys_ok + transcript::boot)) << outcome.out;
    // The slot for DOS begins at 4 and the system name at 3 within it. The diskette's name there
    // shows that the sector came from the image inserted late.
    EXPECT_EQ(disks.file(disks.c, "::/WIPPE.COM").substr(4, 512).substr(3, 8), "IBM  3.3");
}

// Ctrl-Break is SIGINT: the program ends at its next console input or output,
// and a wait is cut short for it.
TEST(Bootsetup, CtrlBreakEndsWith255AtTheNextConsoleCall)
{
    {
        SCOPED_TRACE("at the first prompt: nothing changed");
        Installation disks;
        std::string const c_before = suite_testing::read_file(disks.c.path);
        // No keys are typed, so the signal meets the program at its first wait, before any drive
        // is changed.
        auto const outcome = break_at(disks, "", transcript::instructions);
        EXPECT_EQ(outcome.status, 255);
        EXPECT_EQ(outcome.out, transcript::instructions + "^C\n");
        EXPECT_EQ(outcome.err, "");
        EXPECT_TRUE(suite_testing::read_file(disks.c.path) == c_before) << "the hard disk changed";
    }
    {
        SCOPED_TRACE("at the contiguity question");
        Installation disks;
        std::string const before_question = transcript::instructions + transcript::loader + transcript::autoexec
            + transcript::config + transcript::ibmbio_banner + transcript::ibmbio_check;
        // The carriage return leads to the question, and the signal takes the place of a reply.
        auto const outcome = break_at(disks, "\r", before_question);
        EXPECT_EQ(outcome.status, 255);
        EXPECT_EQ(outcome.out, before_question + "^C\n");
        // Ending at the question keeps the copy just made, and the file system must be in order.
        EXPECT_EQ(disks.file(disks.c, "::/OS2BIO.COM"), replaced(before::os2_ibmbio, "IBMDOS", "OS2DOS"));
        EXPECT_EQ(suite_testing::fsck_findings(disks.c), "");
    }
}

}  // namespace

namespace {

// Runs the built program on the disks; its exit status, or 128 + signal.
int run_killed_after(Installation const& disks, int writes)
{
    // The variable tells the program after how many writes to end itself. With a number beyond its
    // last write it finishes normally and the status is 0.
    suite_testing::ProgramRun run;
    run.executable = BOOTSETUP_EXE;
    run.input = "\rj\n";
    run.env = {{"DOS_DRIVE_A", disks.a.path}, {"DOS_DRIVE_C", disks.c.path},
        {"DOS_TEST_KILL_AFTER_WRITES", std::to_string(writes)}};
    return suite_testing::run_program(run).status;
}

// A run killed after its k-th write to an image or journal, for k from the
// first write to beyond the last: after the next open has rolled back what
// the journal holds, both images are sound and the diskette is unchanged.
TEST(Bootsetup, AKilledRunLeavesSoundImages)
{
    // SIGKILL is 9, so the status of a killed run is 137.
    constexpr int kKilled = 128 + SIGKILL;
    // How many writes a whole run makes.
    int total = 1;
    {
        // Doubles the count until a run is no longer killed, which gives an upper bound and not
        // the exact number: if a run made 100 writes, the loop would stop at 128.
        Installation disks;
        while (run_killed_after(disks, total) == kKilled)
            total *= 2;
    }
    // Spreads about 25 kills over the range; for a bound of 128 the step is 5. std::max keeps the
    // step at 1 or more when the bound is below 24, since a step of 0 would never end the loop.
    int const step = std::max(1, total / 24);
    for (int writes = 1; writes <= total; writes += step) {
        SCOPED_TRACE("killed after write " + std::to_string(writes));
        // Fresh copies for each count, so that every run starts from the same disks and its writes
        // fall in the same order.
        Installation disks;
        std::string const a_before = suite_testing::read_file(disks.a.path);
        int const status = run_killed_after(disks, writes);
        // Success is allowed because the last counts may lie beyond the final write.
        ASSERT_TRUE(status == kKilled || status == 0) << status;
        uint8_t attributes = 0;
        // Asking for the attributes of a file on each drive opens both images, and that is when a
        // journal left by the killed run is rolled back. The answers themselves do not matter. The
        // drives are closed again before the images are examined.
        platform::drive_get_attributes("A:\\COMMAND.COM", attributes);
        platform::drive_get_attributes("C:\\COMMAND.COM", attributes);
        platform::drive_end_of_run();
        EXPECT_EQ(suite_testing::fsck_findings(disks.c), "");
        EXPECT_TRUE(suite_testing::read_file(disks.a.path) == a_before) << "the diskette changed";
        EXPECT_FALSE(suite_testing::file_exists(disks.c.path + "-journal"));
    }
}

// Two runs on the same disks at once: the one that locks the drives first
// installs, the other is refused at once (sharing violation) and changes
// nothing; never do both stop, each holding one drive.
TEST(Bootsetup, OfTwoRunsAtOnceOneInstalls)
{
    std::string const question = "Meldet CHKDSK: Datei zusammenhängend (j/n):\n";
    // Which of the two gets the drives first is a matter of timing, so the race is run many times.
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        Installation disks;
        std::array<std::unique_ptr<Session>, 2> runs;
        for (int i = 0; i < 2; ++i) {
            // Both programs must have reached the first prompt before either gets its key, so that
            // they go for the drives at nearly the same moment.
            runs[i] = std::make_unique<Session>(
                disks.a.path, disks.c.path, disks.dir.file("err" + std::to_string(i) + ".txt"));
            ASSERT_TRUE(runs[i]->wait_for(transcript::instructions));
        }
        runs[0]->type("\r");
        runs[1]->type("\r");
        // The one that got the drives stops at the question, holding them;
        // the other ends by itself.
        int ended = -1;
        std::array<bool, 2> open {true, true};
        // Reads from whichever program has output until one of them ends. The other stays at the
        // question with its input open, so it cannot end by itself. A silence of 10 seconds fails
        // the test instead of blocking it.
        while (ended < 0) {
            pollfd fds[2] = {{runs[0]->output_fd(), POLLIN, 0}, {runs[1]->output_fd(), POLLIN, 0}};
            ASSERT_GT(poll(fds, 2, 10000), 0) << runs[0]->out() << runs[1]->out();
            // read_some() is called only where poll() reported something, so it does not block.
            // Its false marks the end of that program's output.
            for (int i = 0; i < 2; ++i)
                if (fds[i].revents && open[i] && !(open[i] = runs[i]->read_some()))
                    ended = i;
        }
        // With two runs, 1 - ended is the index of the other one.
        Session& installing = *runs[1 - ended];
        ASSERT_TRUE(installing.wait_for(question));
        Outcome const refused = runs[ended]->finish();
        // 32 is the DOS error for a sharing violation, passed on unchanged as the exit status.
        EXPECT_EQ(refused.status, 32);
        EXPECT_EQ(refused.err,
            "DOS_DRIVE_A=" + disks.a.path + ": wird schon von einem anderen Programm benutzt (gesperrt)\n"
            "Runtime error 032: DOS-Fehler (C:\\WIPPE.COM)\n");
        // The reply comes after the other run has ended, so the refusal happened while this one
        // still held the drives.
        installing.type("j\n");
        Outcome const installed = installing.finish();
        EXPECT_EQ(installed.status, 0);
        // The run that got the drives must be complete and without messages, as if it had been
        // alone.
        EXPECT_EQ(installed.out, transcript::whole);
        EXPECT_EQ(installed.err, "");
        EXPECT_EQ(suite_testing::fsck_findings(disks.c), "");
    }
}

}  // namespace
