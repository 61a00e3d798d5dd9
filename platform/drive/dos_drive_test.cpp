/*
 * Exercises the drive layer's file services on FAT12 floppy and FAT16 hard-disk images made by
 * mkfs.fat, and judges the outcome with mtools, fsck and a separate FAT reader as well as through
 * the layer itself. An environment variable DOS_DRIVE_x names the image behind a drive letter, so
 * a test makes an image, sets the variable, runs its calls and compares DOS error codes, messages
 * and bytes. The layer keeps its open drives between calls, which is why tests call
 * drive_end_of_run before another program or reader looks at the image. Messages pile up in the
 * fixture's console over a whole test. The tests near the end fork a child that is killed after a
 * given number of writes, then check what the journal restores.
 */
#include "platform/drive/dos_drive.h"

#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <optional>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/console/console.h"
#include "testing/bytes.h"
#include "testing/fat_check.h"
#include "testing/file_size_limit.h"
#include "testing/fat_images.h"
#include "testing/run_program.h"
#include "testing/scoped_env.h"

namespace {

using platform::Access;
using platform::DriveHandle;
using suite_testing::bytes_of;
using suite_testing::read_file;
using suite_testing::TempDir;
using suite_testing::write_file;

// Runs one of the reference tools (dosfstools, mtools).
suite_testing::ProgramResult tool(std::string const& executable, std::vector<std::string> args)
{
    suite_testing::ProgramRun run;
    run.executable = executable;
    run.args = std::move(args);
    // Tells mtools to skip most of its plausibility checks of the boot sector, so that an unusual
    // geometry is not refused before the file is reached.
    run.env["MTOOLS_SKIP_CHECK"] = "1";
    return run_program(run);
}

constexpr char kMkfs[] = "/usr/sbin/mkfs.fat";
constexpr char kMcopy[] = "/usr/bin/mcopy";
constexpr char kMmd[] = "/usr/bin/mmd";
constexpr char kMattrib[] = "/usr/bin/mattrib";

using suite_testing::ScopedEnv;

// Stores the value low byte first, as the fields of a partition table are, whatever the byte order
// of the host: 2048 (0x800) becomes 00 08 00 00. It overwrites in place, so the string must
// already reach to at + 4.
void put32(std::string& bytes, size_t at, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = static_cast<char>(value >> (8 * i));
}

// A hard-disk image: an MBR whose first entry (FAT16) starts at
// sector 2048, with a FAT16 file system of `megabytes` made there.
std::string make_hard_disk(TempDir const& dir, int megabytes = 16)
{
    // The file name matters: image_of recognises a hard disk by "hd.img" in its path and only then
    // skips to the partition. Under another name the tools would look for a FAT boot sector in the
    // MBR.
    std::string const path = dir.file("hd.img");
    // One megabyte is 2048 sectors of 512 bytes, so the default of 16 gives 32768 sectors.
    // mkfs.fat counts in blocks of 1 KB, hence the sectors / 2 handed to it below.
    uint32_t const sectors = static_cast<uint32_t>(megabytes) * 2048;
    std::string mbr(512, '\0');
    mbr[446] = static_cast<char>(0x80);
    mbr[446 + 4] = 0x06;  // FAT16
    put32(mbr, 446 + 8, 2048);
    put32(mbr, 446 + 12, sectors);
    mbr[510] = 0x55;
    mbr[511] = static_cast<char>(0xAA);
    write_file(path, mbr);
    // Lengthens the 512-byte MBR file to its full size without writing the gap. By default that is
    // (2048 + 32768) * 512 = 17825792 bytes, the number that turns up again in the message about a
    // partition beyond the file. The cast makes the multiplication 64 bits wide where off_t is.
    EXPECT_EQ(truncate(path.c_str(), (2048 + static_cast<off_t>(sectors)) * 512), 0);
    // FAT16 wants 4085 clusters at least: small disks get clusters of one sector.
    std::vector<std::string> args = {"-F", "16", "--offset=2048", "-n", "OS2", path, std::to_string(sectors / 2)};
    // With 4 MB there are 8192 sectors. Clusters of two sectors would give at most 4096, and the
    // two FATs and the root directory push that below 4085; clusters of one sector leave plenty.
    if (megabytes < 16)
        args.insert(args.begin(), {"-s", "1"});
    EXPECT_EQ(tool(kMkfs, args).status, 0);
    return path;
}

// Makes a FAT12 image with no partition table, its boot sector at byte 0. With -C mkfs.fat creates
// the file itself and needs the size, given in KB.
std::string make_floppy(TempDir const& dir, int kilobytes = 1440)
{
    std::string const path = dir.file("a.img");
    EXPECT_EQ(tool(kMkfs, {"-C", "-F", "12", path, std::to_string(kilobytes)}).status, 0);
    return path;
}

// A drive's image with the offset of its volume: a hard disk's partition
// starts at 1 MB.
suite_testing::Image image_of(std::string const& path)
{
    // Goes by the name alone and never opens the file, so it also works on an image a test has
    // damaged. Every helper here that runs mtools or fsck gets its offset from this line.
    return {path, path.find("hd.img") != std::string::npos ? 2048u * 512 : 0};
}

std::string mtools_image(std::string const& path)
{
    return image_of(path).mtools();
}

// Gives the findings as text, and the tests expect the empty string. A failed comparison therefore
// prints what fsck complained about.
std::string fsck(std::string const& path)
{
    return suite_testing::fsck_findings(image_of(path));
}

std::string mtype(std::string const& image, std::string const& name)
{
    // Copies the file out with mcopy and reads the copy. A failure comes back as text in angle
    // brackets, so the caller's comparison fails and shows the reason mcopy gave. The "::" stands
    // for the image named with -i, and -n keeps mcopy from asking before it overwrites.
    TempDir out;
    auto result = tool(kMcopy, {"-n", "-i", mtools_image(image), "::" + name, out.file("x")});
    return result.status == 0 ? read_file(out.file("x")) : "<mcopy failed: " + result.err + ">";
}

void mput(std::string const& image, std::string const& name, std::string const& bytes)
{
    // Writes the bytes to a host file first, because mcopy copies files. With -o an existing file
    // of that name is replaced without a question. The ASSERT leaves this function only; the
    // calling test goes on.
    TempDir in;
    write_file(in.file("x"), bytes);
    ASSERT_EQ(tool(kMcopy, {"-o", "-i", mtools_image(image), in.file("x"), "::" + name}).status, 0);
}

std::string pattern(size_t size, int seed)
{
    // A linear congruential generator: the same size and seed give the same bytes in any process,
    // which lets the forked children and their parent build the same contents independently. A
    // shorter pattern is the beginning of a longer one with the same seed.
    std::string bytes(size, '\0');
    uint32_t x = static_cast<uint32_t>(seed) * 2654435761u + 1;
    for (auto& c : bytes) {
        x = x * 1103515245u + 12345u;
        // Takes the top byte, since the low bits of such a generator repeat after a few steps.
        c = static_cast<char>(x >> 24);
    }
    return bytes;
}

uint16_t write_all(DriveHandle handle, std::string const& bytes, size_t& total)
{
    // Writes in pieces of 4000 bytes, which is no multiple of 512, so that pieces begin and end
    // inside sectors. After an error total holds what the earlier pieces wrote. The handle stays
    // open for the caller to close.
    total = 0;
    for (size_t at = 0; at < bytes.size();) {
        size_t n = std::min<size_t>(bytes.size() - at, 4000);
        size_t done = 0;
        if (uint16_t error = platform::drive_write(handle, bytes_of(bytes).subspan(at, n), done))
            return error;
        total += done;
        at += done;
        // A short count without an error is how the layer reports a full disk. Without this break
        // a write of 0 bytes would leave at where it is and the loop would never end. The function
        // then returns 0 and the caller learns of the shortage from total alone.
        if (done < n)
            break;
    }
    return 0;
}

std::string read_all(std::string const& path)
{
    DriveHandle handle = -1;
    // An open error becomes text such as "<error 31>", so that one comparison covers both the
    // content and the failure.
    if (uint16_t error = platform::drive_open(path, Access::Read, handle))
        return "<error " + std::to_string(error) + ">";
    std::string bytes;
    uint8_t buffer[1000];
    size_t count = 0;
    // The buffer of 1000 bytes makes reads cross sector boundaries. A read that fails part of the
    // way ends the loop just like the end of the file, and shows up as content that is too short.
    while (platform::drive_read(handle, buffer, count) == 0 && count > 0)
        bytes.append(reinterpret_cast<char*>(buffer), count);
    platform::drive_close(handle);
    return bytes;
}

uint16_t put_file(std::string const& path, std::string const& bytes, uint8_t attributes = 0)
{
    // Creates the file, or empties an existing one, and writes it. Whatever the write returned,
    // the handle is closed, so a failed call does not use up one of the fifteen. The write's error
    // takes precedence over the close's. A full disk gives no error here, because write_all
    // returns 0 for a short write.
    DriveHandle handle = -1;
    if (uint16_t error = platform::drive_create(path, attributes, handle))
        return error;
    size_t total = 0;
    uint16_t error = write_all(handle, bytes, total);
    uint16_t close_error = platform::drive_close(handle);
    return error ? error : close_error;
}

// Each test starts and ends with no drive open, with messages kept.
class DosDrive : public ::testing::Test {
protected:
    // Runs before the members are destroyed, so the console, the messages and the directory with
    // the image still exist while the drives are closed. The ScopedEnv objects of a test body have
    // gone out of scope by then.
    ~DosDrive() override { platform::drive_end_of_run(); }
    // Returns everything reported since the test began. Tests that loop over cases remember the
    // length beforehand and compare only the part behind it.
    std::string messages() const { return m_console.output(platform::Channel::Err); }

    TempDir m_dir;
    // Must be declared before m_messages, which is built from it: members are constructed in this
    // order and destroyed in reverse.
    platform::Console m_console {""};
    platform::DriveMessages m_messages {m_console};
};

// Files written by mtools are read here and the other way round, on a
// FAT12 floppy and in a FAT16 partition, and fsck finds nothing to repair.
TEST_F(DosDrive, FilesPassBothWaysWithTheReferenceTools)
{
    for (bool hard_disk : {false, true}) {
        SCOPED_TRACE(hard_disk ? "hard disk" : "floppy");
        TempDir dir;
        std::string const image = hard_disk ? make_hard_disk(dir) : make_floppy(dir);
        // Both images become drive C:. Whether there is a partition table to follow is decided by
        // the image and not by the letter.
        ScopedEnv drive("DOS_DRIVE_C", image);
        std::string const config = "DEVICE=HIMEM.SYS\r\n";
        // More than 65535 bytes, so the size in the directory entry needs its upper 16 bits as
        // well.
        std::string const big = pattern(70000, 1);
        mput(image, "CONFIG.SYS", config);
        mput(image, "autoexec.bat", "@ECHO OFF\r\n");  // mtools marks the lower case in the entry
        // Long names: their entries must go with the short one.
        mput(image, "Lange Datei.txt", "lang");
        mput(image, "Noch eine Datei.txt", "weg");
        ASSERT_EQ(tool(kMmd, {"-i", mtools_image(image), "::OS2"}).status, 0);
        mput(image, "OS2/BIG.BIN", big);

        // Names are found without regard to case, and a path with no backslash after the colon
        // starts at the root directory.
        EXPECT_EQ(read_all("c:\\Config.Sys"), config);
        EXPECT_EQ(read_all("C:AUTOEXEC.BAT"), "@ECHO OFF\r\n");
        EXPECT_EQ(read_all("C:\\os2\\big.bin"), big);

        std::string const written = pattern(100000, 2);
        // With the entries "." and "..", COMMAND.COM and the 70 small files below, this directory
        // comes to 73 entries of 32 bytes, or 2336 bytes. A cluster of the hard disk, 2048 bytes,
        // holds 64 entries, and one of the floppy, a single sector, holds 16.
        ASSERT_EQ(platform::drive_make_directory("C:\\DOS"), 0);
        ASSERT_EQ(put_file("C:\\DOS\\COMMAND.COM", written), 0);
        ASSERT_EQ(put_file("C:\\OS2\\SMALL.TXT", "klein"), 0);
        ASSERT_EQ(platform::drive_rename("C:\\AUTOEXEC.BAT", "C:\\AUTOEXEC.OS2"), 0);
        ASSERT_EQ(platform::drive_delete("C:\\CONFIG.SYS"), 0);
        // LANGED~1 is the short name mcopy made for "Lange Datei.txt". The rename to another
        // directory and the delete that follows must take the long-name entries in front of the
        // short one along; fsck would report any that stayed behind.
        ASSERT_EQ(platform::drive_rename("C:\\LANGED~1.TXT", "C:\\OS2\\KURZ.TXT"), 0);
        ASSERT_EQ(platform::drive_delete("C:\\NOCHEI~1.TXT"), 0);
        // Enough entries to make the subdirectory grow past its first cluster.
        for (int i = 0; i < 70; ++i)
            ASSERT_EQ(put_file("C:\\DOS\\F" + std::to_string(i) + ".TXT", std::to_string(i)), 0);
        // Leaves a deleted entry in the middle of the directory. F69.TXT, which lies behind it,
        // must still be found by mtools.
        ASSERT_EQ(platform::drive_delete("C:\\DOS\\F3.TXT"), 0);
        // The tools open the image file itself. While a drive is in use the layer holds a lock on
        // its image, so the drive has to be given up before they run.
        platform::drive_end_of_run();

        EXPECT_EQ(mtype(image, "DOS/COMMAND.COM"), written);
        EXPECT_EQ(mtype(image, "OS2/SMALL.TXT"), "klein");
        EXPECT_EQ(mtype(image, "OS2/KURZ.TXT"), "lang");
        EXPECT_EQ(mtype(image, "AUTOEXEC.OS2"), "@ECHO OFF\r\n");
        EXPECT_EQ(mtype(image, "DOS/F69.TXT"), "69");
        EXPECT_EQ(mtype(image, "OS2/BIG.BIN"), big);
        EXPECT_EQ(fsck(image), "");
        // A run that ended properly leaves no journal beside the image.
        EXPECT_FALSE(suite_testing::file_exists(image + "-journal"));
    }
}

// The codes are written as plain numbers, so the table also fixes the values of the layer's
// constants: 2 file not found, 3 path not found, 5 access denied, 6 invalid handle, 15 invalid
// drive, 17 not the same device.
TEST_F(DosDrive, ReportsTheDosErrorsOfEachCall)
{
    std::string const image = make_floppy(m_dir);
    ScopedEnv drive("DOS_DRIVE_A", image);
    // Takes the variable out of the environment, so that B: has no image even if the machine
    // running the tests has set one.
    ScopedEnv no_b("DOS_DRIVE_B", std::nullopt);
    mput(image, "RO.TXT", "nur lesen");
    ASSERT_EQ(tool(kMattrib, {"-i", image, "+r", "::RO.TXT"}).status, 0);
    ASSERT_EQ(tool(kMmd, {"-i", image, "::DIR"}).status, 0);
    mput(image, "OTHER.TXT", "x");
    DriveHandle handle = -1;
    struct Case {
        char const* name;
        uint16_t error;
        std::function<uint16_t()> call;
    };
    // Each call is expected to fail and so to change nothing, which makes the order of the cases
    // irrelevant. A name that cannot be an 8.3 name gives 3, not 2. The rename across drives
    // expects 17 although B: has no image either, so the comparison of the drives takes precedence
    // over the error 15 for B:.
    Case const cases[] = {
        {"missing file", 2, [&] { return platform::drive_open("A:\\NONE.TXT", Access::Read, handle); }},
        {"missing directory", 3, [&] { return platform::drive_open("A:\\NODIR\\X.TXT", Access::Read, handle); }},
        {"create in a missing directory", 3, [&] { return platform::drive_create("A:\\NODIR\\X.TXT", 0, handle); }},
        {"a file used as a directory", 3, [&] { return platform::drive_open("A:\\RO.TXT\\X", Access::Read, handle); }},
        {"no variable for the drive", 15, [&] { return platform::drive_open("B:\\X.TXT", Access::Read, handle); }},
        {"not a drive letter", 15, [&] { return platform::drive_open("1:\\X.TXT", Access::Read, handle); }},
        {"name longer than 8.3", 3, [&] { return platform::drive_create("A:\\TOOLONGNAME.TXT", 0, handle); }},
        {"extension longer than 3", 3, [&] { return platform::drive_create("A:\\X.TEXT", 0, handle); }},
        {"character not in DOS names", 3, [&] { return platform::drive_create("A:\\A*B.TXT", 0, handle); }},
        {"no drive letter", 3, [&] { return platform::drive_open("\\RO.TXT", Access::Read, handle); }},
        {"open read-only file for writing", 5,
            [&] { return platform::drive_open("A:\\RO.TXT", Access::Write, handle); }},
        {"append to read-only file", 5, [&] { return platform::drive_open_append("A:\\RO.TXT", handle); }},
        {"create over read-only file", 5, [&] { return platform::drive_create("A:\\RO.TXT", 0, handle); }},
        {"delete read-only file", 5, [] { return platform::drive_delete("A:\\RO.TXT"); }},
        {"create over a directory", 5, [&] { return platform::drive_create("A:\\DIR", 0, handle); }},
        {"open a directory", 5, [&] { return platform::drive_open("A:\\DIR", Access::Read, handle); }},
        {"delete a directory", 5, [] { return platform::drive_delete("A:\\DIR"); }},
        {"make an existing directory", 5, [] { return platform::drive_make_directory("A:\\DIR"); }},
        {"rename onto an existing file", 5, [] { return platform::drive_rename("A:\\OTHER.TXT", "A:\\RO.TXT"); }},
        {"rename across drives", 17, [] { return platform::drive_rename("A:\\OTHER.TXT", "B:\\OTHER.TXT"); }},
        {"rename a missing file", 2, [] { return platform::drive_rename("A:\\NONE.TXT", "A:\\NEW.TXT"); }},
        {"attributes of a missing file", 2,
            [] {
                uint8_t attributes = 0;
                return platform::drive_get_attributes("A:\\NONE.TXT", attributes);
            }},
        {"set the directory bit", 5,
            [] { return platform::drive_set_attributes("A:\\OTHER.TXT", platform::kAttrDirectory); }},
        {"invalid handle", 6, [] { return platform::drive_close(42); }},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.call(), c.error);
    }
    EXPECT_EQ(messages(), "");  // none of these is the image's fault
    platform::drive_end_of_run();
    // The refused create over RO.TXT must not have emptied the file before the read-only attribute
    // was noticed.
    EXPECT_EQ(mtype(image, "RO.TXT"), "nur lesen");
    EXPECT_EQ(fsck(image), "");
}

// One file is opened again and again until the table is full. Open and create draw on the same
// fifteen places, so both are refused afterwards.
TEST_F(DosDrive, HandlesRunOutAtFifteen)
{
    std::string const image = make_floppy(m_dir);
    ScopedEnv drive("DOS_DRIVE_A", image);
    mput(image, "X.TXT", "x");
    std::vector<DriveHandle> handles;
    for (int i = 0; i < platform::kMaxDriveHandles; ++i) {
        DriveHandle handle = -1;
        ASSERT_EQ(platform::drive_open("A:\\X.TXT", Access::Read, handle), 0);
        // DOS keeps handles 0 to 4 for the standard devices, so a program's own begin at 5. The
        // fifteenth one here is 19.
        EXPECT_EQ(handle, 5 + i);
        handles.push_back(handle);
    }
    DriveHandle handle = -1;
    EXPECT_EQ(platform::drive_open("A:\\X.TXT", Access::Read, handle), platform::kDosTooManyOpenFiles);
    EXPECT_EQ(platform::drive_create("A:\\Y.TXT", 0, handle), platform::kDosTooManyOpenFiles);
    for (DriveHandle h : handles)
        EXPECT_EQ(platform::drive_close(h), 0);
}

// Seek, truncate, overwrite in place and a write past the end, read back
// through the layer and by mtools.
TEST_F(DosDrive, SeeksOverwritesAndTruncates)
{
    std::string const image = make_floppy(m_dir);
    ScopedEnv drive("DOS_DRIVE_A", image);
    std::string expected = pattern(3000, 3);
    mput(image, "F.BIN", expected);
    DriveHandle handle = -1;
    ASSERT_EQ(platform::drive_open("A:\\F.BIN", Access::ReadWrite, handle), 0);
    uint32_t position = 0;
    ASSERT_EQ(platform::drive_seek(handle, 1000, platform::SeekOrigin::Start, position), 0);
    size_t count = 0;
    uint8_t const patch[] = {'P', 'A', 'T', 'C', 'H'};
    ASSERT_EQ(platform::drive_write(handle, patch, count), 0);
    // The string is changed in step with the file: five bytes at 1000 are replaced and the length
    // stays 3000.
    expected.replace(1000, 5, "PATCH");
    // The handle stands at 1005 after the write, so 6000 back would lie before the start. The seek
    // is refused without moving, and it still reports the place: position held 1000 from the first
    // seek and now reads 1005.
    EXPECT_EQ(platform::drive_seek(handle, -6000, platform::SeekOrigin::Current, position), platform::kDosSeekError);
    EXPECT_EQ(position, 1005u);
    // Seeking past the end is allowed: 3000 + 2000 = 5000. The file itself grows with the write
    // that follows, to 5005 bytes.
    ASSERT_EQ(platform::drive_seek(handle, 2000, platform::SeekOrigin::End, position), 0);
    EXPECT_EQ(position, 5000u);
    ASSERT_EQ(platform::drive_write(handle, patch, count), 0);
    // The gap between the old end and the new bytes must read as zeros, not as whatever the
    // clusters held before.
    expected += std::string(2000, '\0') + "PATCH";
    // 4000 lies inside that gap, so the 16 bytes read back are all zero.
    ASSERT_EQ(platform::drive_seek(handle, 4000, platform::SeekOrigin::Start, position), 0);
    uint8_t buffer[16];
    ASSERT_EQ(platform::drive_read(handle, buffer, count), 0);
    EXPECT_EQ(count, 16u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 16), expected.substr(4000, 16));
    ASSERT_EQ(platform::drive_seek(handle, 1500, platform::SeekOrigin::Start, position), 0);
    // Cuts at the current position, which the seek has just set to 1500. The new size shows
    // through the open handle, before the close.
    ASSERT_EQ(platform::drive_truncate(handle), 0);
    expected.resize(1500);
    uint32_t size = 0;
    EXPECT_EQ(platform::drive_file_size(handle, size), 0);
    EXPECT_EQ(size, 1500u);
    EXPECT_EQ(platform::drive_close(handle), 0);
    EXPECT_EQ(read_all("A:\\F.BIN"), expected);
    platform::drive_end_of_run();
    EXPECT_EQ(mtype(image, "F.BIN"), expected);
    EXPECT_EQ(fsck(image), "");
}

// A disk that runs full is not an error to the writer: the call returns 0 with a smaller count, as
// in DOS.
TEST_F(DosDrive, FullDiskIsAShortWrite)
{
    std::string const image = make_floppy(m_dir, 160);
    ScopedEnv drive("DOS_DRIVE_A", image);
    platform::DriveSpace space {};
    ASSERT_EQ(platform::drive_space(platform::kDriveA, space), 0);
    // The free space in bytes. The new file can take all of it, since its directory entry lies in
    // the root directory, which has its own area in front of the clusters.
    uint32_t const room = space.free_clusters * space.sectors_per_cluster * 512;
    DriveHandle handle = -1;
    ASSERT_EQ(platform::drive_create("A:\\BIG.BIN", 0, handle), 0);
    std::string const bytes = pattern(room + 5000, 4);
    size_t total = 0;
    EXPECT_EQ(write_all(handle, bytes, total), 0);
    // The pattern is 5000 bytes longer than the room, so write_all meets a short piece and stops
    // exactly where the last cluster ends.
    EXPECT_EQ(total, room);
    // Starts at 1 so that the 0 expected below must have come from the call.
    size_t count = 1;
    uint8_t const more[] = {1};
    EXPECT_EQ(platform::drive_write(handle, more, count), 0);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(platform::drive_close(handle), 0);
    // No room for a directory's cluster either.
    EXPECT_EQ(platform::drive_make_directory("A:\\D"), platform::kDosAccessDenied);
    platform::drive_end_of_run();
    EXPECT_EQ(mtype(image, "BIG.BIN"), bytes.substr(0, room));
    EXPECT_EQ(fsck(image), "");
}

// The root directory of a FAT12 volume has a fixed number of entries and cannot grow like a
// subdirectory; here mkfs.fat is told to make 64.
TEST_F(DosDrive, RootDirectoryFullIsAccessDenied)
{
    std::string const image = m_dir.file("a.img");
    ASSERT_EQ(tool(kMkfs, {"-C", "-F", "12", "-r", "64", image, "360"}).status, 0);
    ScopedEnv drive("DOS_DRIVE_A", image);
    uint16_t error = 0;
    int made = 0;
    // Ends with the first create that is refused. The disk still has free clusters then: each file
    // takes one, and 64 of them are far less than 360 KB.
    while ((error = put_file("A:\\F" + std::to_string(made) + ".TXT", "x")) == 0)
        ++made;
    EXPECT_EQ(error, platform::kDosAccessDenied);
    EXPECT_EQ(made, 64);
    platform::drive_end_of_run();
    EXPECT_EQ(fsck(image), "");
}

// Opening for appending cuts the file at the first Ctrl-Z of its last 128
// bytes, so the new line replaces the end mark.
TEST_F(DosDrive, AppendCutsAtCtrlZInTheLast128Bytes)
{
    std::string const image = make_floppy(m_dir);
    ScopedEnv drive("DOS_DRIVE_A", image);
    std::string const long_text(300, 'x');
    struct Case {
        char const* name;
        std::string before;
        std::string after;
    };
    // For the case where the early mark stays, the file has 301 bytes, so the last 128 begin at
    // 173 and the mark at 0 is not looked at. In the case after it there are 305 bytes, the window
    // begins at 177 and the mark at 300 is found, so "rest" goes with it. The literal "A\x1A"
    // "B\x1A" is split because B is a hex digit and would otherwise be read as part of the escape.
    Case const cases[] = {
        {"no end mark", "REM\r\n", "REM\r\nNEU\r\n"},
        {"end mark at the end", "REM\r\n\x1A", "REM\r\nNEU\r\n"},
        {"first of several marks",
            "A\x1A"
            "B\x1A",
            "ANEU\r\n"},
        {"only mark in the file", "\x1A", "NEU\r\n"},
        {"empty file", "", "NEU\r\n"},
        {"mark before the last 128 bytes stays", "\x1A" + long_text, "\x1A" + long_text + "NEU\r\n"},
        {"mark in the last 128 of a long file", long_text + "\x1A" + "rest", long_text + "NEU\r\n"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // The same name serves every case, because creating over an existing file empties it
        // first.
        ASSERT_EQ(put_file("A:\\T.BAT", c.before), 0);
        DriveHandle handle = -1;
        ASSERT_EQ(platform::drive_open_append("A:\\T.BAT", handle), 0);
        size_t count = 0;
        uint8_t const line[] = {'N', 'E', 'U', '\r', '\n'};
        ASSERT_EQ(platform::drive_write(handle, line, count), 0);
        ASSERT_EQ(platform::drive_close(handle), 0);
        EXPECT_EQ(read_all("A:\\T.BAT"), c.after);
    }
    // Opening for appending does not create a file that is missing.
    DriveHandle handle = -1;
    EXPECT_EQ(platform::drive_open_append("A:\\NONE.BAT", handle), platform::kDosFileNotFound);
    platform::drive_end_of_run();
    EXPECT_EQ(fsck(image), "");
}

TEST_F(DosDrive, AttributesAndLayout)
{
    std::string const image = make_hard_disk(m_dir);
    ScopedEnv drive("DOS_DRIVE_C", image);
    // The read-only attribute does not hinder the handle that created the file; it counts for
    // later opens. So all 20000 bytes can be written here.
    ASSERT_EQ(put_file("C:\\IBMBIO.COM", pattern(20000, 5),
                  platform::kAttrReadOnly | platform::kAttrHidden | platform::kAttrSystem),
        0);
    uint8_t attributes = 0;
    ASSERT_EQ(platform::drive_get_attributes("C:\\IBMBIO.COM", attributes), 0);
    // The layer adds the archive bit to a newly created file, although the call did not ask for
    // it.
    EXPECT_EQ(
        attributes, platform::kAttrReadOnly | platform::kAttrHidden | platform::kAttrSystem | platform::kAttrArchive);
    // Setting replaces the attributes as a whole: read-only, hidden and system disappear because
    // they are not named.
    ASSERT_EQ(platform::drive_set_attributes("C:\\IBMBIO.COM", platform::kAttrArchive), 0);
    ASSERT_EQ(platform::drive_get_attributes("C:\\IBMBIO.COM", attributes), 0);
    EXPECT_EQ(attributes, platform::kAttrArchive);
    ASSERT_EQ(platform::drive_make_directory("C:\\OS2"), 0);
    ASSERT_EQ(platform::drive_get_attributes("C:\\OS2", attributes), 0);
    EXPECT_EQ(attributes, platform::kAttrDirectory);

    platform::FileLayout layout {};
    ASSERT_EQ(platform::drive_file_layout("C:\\IBMBIO.COM", layout), 0);
    // On the fresh disk the clusters of the file follow one another, so they form a single
    // fragment.
    EXPECT_EQ(layout.size, 20000u);
    EXPECT_EQ(layout.fragments, 1u);
    // Two files growing in turn take clusters in turn: fragmented.
    DriveHandle one = -1;
    DriveHandle two = -1;
    ASSERT_EQ(platform::drive_create("C:\\ONE.BIN", 0, one), 0);
    ASSERT_EQ(platform::drive_create("C:\\TWO.BIN", 0, two), 0);
    // As long as one cluster of this disk, 4 sectors of 512 bytes, and short enough for write_all
    // to pass on in one piece.
    std::string const block = pattern(2048, 6);
    for (int i = 0; i < 4; ++i) {
        size_t total = 0;
        ASSERT_EQ(write_all(one, block, total), 0);
        ASSERT_EQ(write_all(two, block, total), 0);
    }
    ASSERT_EQ(platform::drive_close(one), 0);
    ASSERT_EQ(platform::drive_close(two), 0);
    ASSERT_EQ(platform::drive_file_layout("C:\\ONE.BIN", layout), 0);
    platform::DriveSpace space {};
    ASSERT_EQ(platform::drive_space(platform::kDriveC, space), 0);
    // Four blocks are 8192 bytes, which makes 4 clusters of 2048. The next cluster after each one
    // of ONE.BIN went to TWO.BIN, so no two of them are neighbours and there are as many fragments
    // as clusters.
    EXPECT_EQ(layout.clusters, 8192 / (space.sectors_per_cluster * 512));
    EXPECT_EQ(layout.fragments, layout.clusters);
    platform::drive_end_of_run();
    auto listing = tool("/usr/bin/mattrib", {"-i", mtools_image(image), "::IBMBIO.COM"});
    EXPECT_EQ(listing.out, "  A          ::/IBMBIO.COM\n");
    EXPECT_EQ(fsck(image), "");
}

// Sector 0 of a drive is the first sector of its volume. On a hard disk that is sector 2048 of the
// image, not the MBR.
TEST_F(DosDrive, ReadsAndWritesTheBootSector)
{
    std::string const image = make_hard_disk(m_dir);
    ScopedEnv drive("DOS_DRIVE_C", image);
    std::array<uint8_t, 512> sector {};
    ASSERT_EQ(platform::absolute_disk_read(platform::kDriveC, 0, sector), 0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(sector.data()), 512), read_file(image).substr(2048 * 512, 512));

    std::array<uint8_t, 512> changed = sector;
    // Bytes 3 to 10 hold the OEM name, which has no influence on where anything lies on the disk,
    // so this change is accepted.
    memcpy(changed.data() + 3, "WIPPE   ", 8);
    ASSERT_EQ(platform::absolute_disk_write(platform::kDriveC, 0, changed), 0);
    std::array<uint8_t, 512> broken = sector;
    // Byte 13 is the cluster size. With another value every cluster number on the disk would mean
    // a different place, so the layer refuses the sector. The same error meets a write to sector
    // 1, even though its bytes were accepted for sector 0.
    broken[13] = static_cast<uint8_t>(broken[13] * 2);  // another cluster size
    EXPECT_EQ(platform::absolute_disk_write(platform::kDriveC, 0, broken), platform::kDosWriteFault);
    EXPECT_EQ(platform::absolute_disk_write(platform::kDriveC, 1, changed), platform::kDosWriteFault);
    EXPECT_NE(messages().find("DOS_DRIVE_C=" + image + ": Bootsektor nicht geschrieben"), std::string::npos);
    EXPECT_EQ(platform::absolute_disk_read(platform::kDriveC, 0xFFFFFF, sector), platform::kDosSectorNotFound);
    ScopedEnv no_drive("DOS_DRIVE_D", std::nullopt);
    // Drives are counted from 0 for A:, so 3 is D:, whose variable was just removed.
    EXPECT_EQ(platform::absolute_disk_read(3, 0, sector), platform::kDosInvalidDrive);
    platform::drive_end_of_run();
    // The refused sector still carried the old OEM name, so finding the new one also shows that it
    // was not written after the accepted one.
    EXPECT_EQ(read_file(image).substr(2048 * 512 + 3, 8), "WIPPE   ");
    EXPECT_EQ(fsck(image), "");
}

// What a user can mend: the image turns up later, or another program lets
// go of it; each try looks again.
TEST_F(DosDrive, TriesTheImageAgainAfterAFault)
{
    std::string const path = m_dir.file("later.img");
    ScopedEnv drive("DOS_DRIVE_A", path);
    std::array<uint8_t, 512> sector {};
    EXPECT_EQ(platform::absolute_disk_read(platform::kDriveA, 0, sector), platform::kDosDriveNotReady);
    EXPECT_EQ(platform::absolute_disk_read(platform::kDriveA, 0, sector), platform::kDosDriveNotReady);
    // Compares the whole output: two failed tries for the same reason give one message.
    EXPECT_EQ(messages(), "DOS_DRIVE_A=" + path + ": lässt sich nicht öffnen (Datei nicht gefunden)\n");

    ASSERT_EQ(tool(kMkfs, {"-C", "-F", "12", path, "360"}).status, 0);
    // A lock taken with flock belongs to the opened file and not to the process, so this second
    // descriptor in the same process stands in the layer's way like another program would.
    int other = open(path.c_str(), O_RDWR);
    ASSERT_EQ(flock(other, LOCK_EX | LOCK_NB), 0);
    EXPECT_EQ(platform::absolute_disk_read(platform::kDriveA, 0, sector), platform::kDosSharingViolation);
    EXPECT_NE(messages().find("DOS_DRIVE_A=" + path + ": wird schon von einem anderen Programm benutzt (gesperrt)\n"),
        std::string::npos);
    // Closing the only descriptor releases the lock, and the next call gets through without the
    // drive having been reset.
    close(other);
    EXPECT_EQ(platform::absolute_disk_read(platform::kDriveA, 0, sector), 0);
    EXPECT_EQ(sector[510], 0x55);

    // While this run holds it, another program is refused.
    auto second = tool("/usr/bin/flock", {"-n", path, "true"});
    // With -n flock does not wait for the lock but ends at once with a non-zero status. Had it got
    // the lock, it would have run true and ended with 0.
    EXPECT_NE(second.status, 0);
}

// Two drives named onto one image (here through a symbolic link) would spoil
// it; the second is refused with a message that names the first, not as an
// image held by another program.
TEST_F(DosDrive, RefusesASecondDriveOnTheSameImage)
{
    std::string const image = make_floppy(m_dir);
    std::string const link = m_dir.file("same.img");
    ASSERT_EQ(symlink(image.c_str(), link.c_str()), 0);
    ScopedEnv a("DOS_DRIVE_A", image);
    ScopedEnv c("DOS_DRIVE_C", link);
    std::array<uint8_t, 512> sector {};
    // The order decides which letter wins: A: has the image open from here on, so C: is the one
    // refused.
    ASSERT_EQ(platform::absolute_disk_read(platform::kDriveA, 0, sector), 0);
    // The code is the same as for an image locked by another program; only the message tells the
    // two apart. It names the link as the variable of C: gives it, not the file behind it.
    EXPECT_EQ(platform::absolute_disk_read(platform::kDriveC, 0, sector), platform::kDosSharingViolation);
    EXPECT_EQ(messages(), "DOS_DRIVE_C=" + link + ": ist schon Laufwerk A: (DOS_DRIVE_A)\n");
}

// A broken image is refused with one message naming the variable, the file
// and the fault, and is never written.
TEST_F(DosDrive, RefusesBrokenImages)
{
    std::string const floppy = read_file(make_floppy(m_dir));
    std::string const disk = read_file(make_hard_disk(m_dir));
    // Works on a copy, so the good floppy and disk can be used for all cases. Values of several
    // bytes are given low byte first: {0x00, 0x04} is 0x0400, a sector size of 1024.
    auto with = [](std::string bytes, size_t at, std::initializer_list<uint8_t> values) {
        for (uint8_t v : values)
            bytes[at++] = static_cast<char>(v);
        return bytes;
    };
    size_t const boot = 2048 * 512;  // the partition's boot sector
    struct Case {
        char const* name;
        std::string bytes;
        std::string fault;
    };
    // The seed is fixed, so these bytes are the same on each run and the expected fault can be
    // stated exactly.
    std::string const random = pattern(200000, 7);
    // The numbers in the messages follow from the images. The cut disk has 1 MB in front of the
    // partition and 1 MB of it, 2097152 bytes. The partition shortened to 0x4000 sectors has 16384
    // * 512 = 8388608 bytes, half of what its volume needs. {8, 2} is 0x0208 = 520 root entries,
    // which at 32 bytes each fill 32 and a half sectors. Faults inside a partition are reported
    // with its number in front.
    Case const cases[] = {
        {"empty file", "", "kürzer als ein Sektor"},
        {"random bytes", random, "Bootsektor ohne Kennung 55AA"},
        {"truncated floppy", floppy.substr(0, 100000),
            "abgeschnitten: das Laufwerk braucht 1474560 Bytes, die Datei hat 100000"},
        {"sector size 1024", with(floppy, 11, {0x00, 0x04}), "Sektorgröße 1024 statt 512 Bytes"},
        {"cluster size 3", with(floppy, 13, {3}), "ungültige Clustergröße (3 Sektoren)"},
        {"no FAT copies", with(floppy, 16, {0}), "0 FAT-Kopien (erwartet 1 oder 2)"},
        {"no root entries", with(floppy, 17, {0, 0}), "Stammverzeichnis mit 0 Einträgen"},
        {"FAT far too small", with(floppy, 22, {1, 0}), "FAT zu klein für 2863 Cluster"},
        {"bad media byte", with(floppy, 21, {0x12}), "ungültiges Media-Byte 12"},
        {"FAT32 volume", with(floppy, 17, {0, 0, 0, 0, 0xF8, 0, 0}),
            "FAT32-Dateisystem, nur FAT12 und FAT16 werden unterstützt"},
        {"HPFS partition", with(disk, 446 + 4, {0x07}),
            "keine FAT12- oder FAT16-Partition (Partition 1: Typ 07 (HPFS oder NTFS))"},
        {"FAT32 partition", with(disk, 446 + 4, {0x0C}),
            "keine FAT12- oder FAT16-Partition (Partition 1: Typ 0C (FAT32))"},
        {"partition beyond the file", disk.substr(0, boot + 1024 * 1024),
            "Partition 1 reicht über das Ende der Datei hinaus (bis Byte 17825792, die Datei hat 2097152)"},
        {"partition boot sector without mark", with(disk, boot + 510, {0, 0}),
            "Partition 1: Bootsektor ohne Kennung 55AA"},
        {"volume larger than its partition", with(disk, 446 + 12, {0x00, 0x40, 0, 0}),
            "abgeschnitten: das Laufwerk braucht 16777216 Bytes, die Partition hat 8388608"},
        // Boot code where a partition table would be does not hide the field
        // at fault.
        {"FAT12 boot code like a partition table", with(with(with(floppy, 446 + 32 + 4, {0x4D}), 446 + 32 + 12, {9}), 16, {3}),
            "3 FAT-Kopien (erwartet 1 oder 2)"},
        {"FAT16 sector size 1024", with(disk, boot + 11, {0x00, 0x04}), "Partition 1: Sektorgröße 1024 statt 512 Bytes"},
        {"FAT16 cluster size 3", with(disk, boot + 13, {3}), "Partition 1: ungültige Clustergröße (3 Sektoren)"},
        {"FAT16 no reserved sectors", with(disk, boot + 14, {0, 0}),
            "Partition 1: keine reservierten Sektoren vor der FAT"},
        {"FAT16 no FAT copies", with(disk, boot + 16, {0}), "Partition 1: 0 FAT-Kopien (erwartet 1 oder 2)"},
        {"FAT16 root entries not whole sectors", with(disk, boot + 17, {8, 2}),
            "Partition 1: Stammverzeichnis mit 520 Einträgen"},
        {"FAT16 bad media byte", with(disk, boot + 21, {0x12}), "Partition 1: ungültiges Media-Byte 12"},
        {"FAT16 FAT of no sectors", with(disk, boot + 22, {0, 0}), "Partition 1: FAT mit 0 Sektoren"},
        {"FAT16 FAT far too small", with(disk, boot + 22, {1, 0}), "Partition 1: FAT zu klein für 8182 Cluster"},
        {"FAT12 no reserved sectors", with(floppy, 14, {0, 0}), "keine reservierten Sektoren vor der FAT"},
        {"FAT12 FAT of no sectors", with(floppy, 22, {0, 0}), "FAT mit 0 Sektoren"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        std::string const path = dir.file("bad.img");
        write_file(path, c.bytes);
        ScopedEnv drive("DOS_DRIVE_C", path);
        size_t const before = m_console.output(platform::Channel::Err).size();
        DriveHandle handle = -1;
        EXPECT_EQ(platform::drive_create("C:\\X.TXT", 0, handle), platform::kDosInvalidDrive);
        std::array<uint8_t, 512> sector {};
        EXPECT_EQ(platform::absolute_disk_read(platform::kDriveC, 0, sector), platform::kDosInvalidDrive);
        EXPECT_EQ(platform::absolute_disk_write(platform::kDriveC, 0, sector), platform::kDosInvalidDrive);
        // Three calls were refused, but the part added since the case began must be a single
        // message.
        EXPECT_EQ(messages().substr(before),
            "DOS_DRIVE_C=" + path + ": ist kein FAT12- oder FAT16-Laufwerk: " + c.fault + "\n");
        platform::drive_end_of_run();
        // Compared inside EXPECT_TRUE, so a failure does not print megabytes of image.
        EXPECT_TRUE(read_file(path) == c.bytes);
        EXPECT_FALSE(suite_testing::file_exists(path + "-journal"));
    }
}

// A file system that lies about its clusters is never changed: every file
// call is general failure after one message naming the file and the fault,
// the image keeps every byte and no journal is left.
TEST_F(DosDrive, LeavesADamagedFileSystemAsItIs)
{
    using suite_testing::FatContents;
    using suite_testing::FatView;
    // Writes the low 16 bits, low byte first. In a directory entry the first cluster stands at
    // offset 26 and the size at 28. For the size this changes the lower half only, which is enough
    // because the upper half is 0 for these small files.
    auto set16 = [](std::string& bytes, uint64_t at, uint32_t value) {
        bytes[at] = static_cast<char>(value);
        bytes[at + 1] = static_cast<char>(value >> 8);
    };
    struct Case {
        char const* name;
        // Damages the image; returns what the message says of it.
        std::function<std::string(std::string&, FatView const&, FatContents const&)> damage;
    };
    Case const cases[] = {
        {"start cluster 1",
            [&](std::string& bytes, FatView const&, FatContents const& c) {
                set16(bytes, c.entry_of("\\CONFIG.SYS") + 26, 1);
                return "\\CONFIG.SYS: Startcluster 1 liegt außerhalb des Laufwerks";
            }},
        {"start cluster one past the last",
            [&](std::string& bytes, FatView const& v, FatContents const& c) {
                // Clusters are numbered from 2, so the last one is clusters + 1 and this is the
                // first number outside the volume.
                set16(bytes, c.entry_of("\\CONFIG.SYS") + 26, v.clusters + 2);
                return "\\CONFIG.SYS: Startcluster " + std::to_string(v.clusters + 2)
                    + " liegt außerhalb des Laufwerks";
            }},
        {"two files in one cluster",
            [&](std::string& bytes, FatView const&, FatContents const& c) {
                uint32_t const config = FatView::first_cluster(bytes, c.entry_of("\\CONFIG.SYS"));
                set16(bytes, c.entry_of("\\AUTOEXEC.BAT") + 26, config);
                // AUTOEXEC.BAT was copied in after CONFIG.SYS. The message is expected to blame
                // the later entry and to name the earlier one as the other owner.
                return "\\AUTOEXEC.BAT: Cluster " + std::to_string(config) + " gehört auch zu C:\\CONFIG.SYS";
            }},
        {"a chain that loops",
            [&](std::string& bytes, FatView const& v, FatContents const& c) {
                uint32_t const first = FatView::first_cluster(bytes, c.entry_of("\\BIG.BIN"));
                // BIG.BIN was given exactly three clusters, one behind the other on a nearly empty
                // disk. The last of them, first + 2, now points back to the first instead of
                // ending the chain.
                v.set_fat(bytes, first + 2, first);
                return "\\BIG.BIN: die Clusterkette läuft bei Cluster " + std::to_string(first) + " im Kreis";
            }},
        {"a chain that leaves the volume",
            [&](std::string& bytes, FatView const& v, FatContents const& c) {
                uint32_t const first = FatView::first_cluster(bytes, c.entry_of("\\BIG.BIN"));
                v.set_fat(bytes, first, v.clusters + 2);
                return "\\BIG.BIN: die Clusterkette verlässt hinter Cluster " + std::to_string(first)
                    + " das Laufwerk (FAT-Eintrag " + std::to_string(v.clusters + 2) + ")";
            }},
        {"a free cluster in a chain",
            [&](std::string& bytes, FatView const& v, FatContents const& c) {
                uint32_t const first = FatView::first_cluster(bytes, c.entry_of("\\BIG.BIN"));
                // A FAT entry of 0 marks a free cluster, so the chain runs from a used cluster
                // into one that could be given to another file.
                v.set_fat(bytes, first + 1, 0);
                return "\\BIG.BIN: Cluster " + std::to_string(first + 1) + " der Clusterkette ist als frei markiert";
            }},
        {"a size beyond the chain",
            [&](std::string& bytes, FatView const& v, FatContents const& c) {
                // Five clusters' worth of bytes for a file that has one: 2560 on the floppy and
                // 10240 on the hard disk. Both fit into the 16 bits that set16 writes.
                uint32_t const size = 5 * v.sectors_per_cluster * 512;
                set16(bytes, c.entry_of("\\CONFIG.SYS") + 28, size);
                return "\\CONFIG.SYS: " + std::to_string(size) + " Bytes passen nicht zur Clusterkette aus 1 Clustern";
            }},
        {"a size without a cluster",
            [&](std::string& bytes, FatView const&, FatContents const& c) {
                // Start cluster 0 is right for an empty file only, and "DEVICE=X\r\n" has 10
                // bytes.
                set16(bytes, c.entry_of("\\CONFIG.SYS") + 26, 0);
                return std::string("\\CONFIG.SYS: 10 Bytes, aber kein Startcluster");
            }},
    };
    for (bool hard_disk : {false, true}) {
        TempDir dir;
        std::string const path = hard_disk ? make_hard_disk(dir) : make_floppy(dir);
        mput(path, "CONFIG.SYS", "DEVICE=X\r\n");
        mput(path, "AUTOEXEC.BAT", "@ECHO OFF\r\n");
        std::string const sound = read_file(path);
        // The geometry is needed before BIG.BIN can be made three clusters long; the contents are
        // read again afterwards, when the file is there.
        auto const view = suite_testing::find_fat_volume(sound);
        ASSERT_TRUE(view);
        mput(path, "BIG.BIN", pattern(3 * view->sectors_per_cluster * 512, 8));
        std::string const with_big = read_file(path);
        FatContents const contents = suite_testing::read_fat_contents(with_big, *view);
        // The undamaged image must be sound, so that each fault found later comes from the damage
        // done by its case.
        ASSERT_EQ(contents.problem, "");
        ScopedEnv drive("DOS_DRIVE_C", path);
        for (auto const& c : cases) {
            SCOPED_TRACE(std::string(hard_disk ? "hard disk: " : "floppy: ") + c.name);
            std::string damaged = with_big;
            std::string const what = c.damage(damaged, *view, contents);
            // Checks the case itself: the separate reader must also see a fault, otherwise the
            // refusals below would prove nothing.
            EXPECT_NE(suite_testing::read_fat_contents(damaged, *view).problem, "");
            write_file(path, damaged);
            size_t const before = messages().size();
            // 31 is the general failure that the other calls compare by its constant; read_all
            // gives it as text.
            EXPECT_EQ(read_all("C:\\CONFIG.SYS"), "<error 31>");
            EXPECT_EQ(put_file("C:\\NEW.TXT", "neu"), platform::kDosGeneralFailure);
            EXPECT_EQ(platform::drive_delete("C:\\AUTOEXEC.BAT"), platform::kDosGeneralFailure);
            EXPECT_EQ(platform::drive_make_directory("C:\\DOS"), platform::kDosGeneralFailure);
            std::array<uint8_t, 512> sector {};
            // Reading a raw sector does not depend on the FAT or the directories, so it still
            // works. Writing even the same bytes back is refused.
            EXPECT_EQ(platform::absolute_disk_read(platform::kDriveC, 0, sector), 0);
            EXPECT_EQ(platform::absolute_disk_write(platform::kDriveC, 0, sector), platform::kDosGeneralFailure);
            // Closes the drive, so that the next case's image is opened and judged afresh. The
            // comparison after it also shows that closing adds no second message.
            platform::drive_end_of_run();
            EXPECT_EQ(messages().substr(before),
                "DOS_DRIVE_C=" + path + ": Dateisystem beschädigt, es wird nicht verändert: C:" + what
                    + " (mit fsck.fat prüfen)\n");
            EXPECT_TRUE(read_file(path) == damaged) << "the image changed";
            EXPECT_FALSE(suite_testing::file_exists(path + "-journal"));
        }
    }
}

// Behind the first free entry of a directory lies nothing, whatever its
// bytes: a new entry there moves the end mark on, so that no old bytes
// become an entry.
TEST_F(DosDrive, ANewEntryKeepsWhatLiesBehindTheEndHidden)
{
    std::string const image = make_floppy(m_dir);
    mput(image, "A.TXT", "a");
    std::string bytes = read_file(image);
    auto const view = suite_testing::find_fat_volume(bytes);
    uint64_t const root = view->sector_offset(view->root_sector);
    // A.TXT took the first root entry, so the second begins with 0, which ends the directory. The
    // junk goes into the third, at root + 64.
    ASSERT_EQ(bytes[root + 32], '\0');
    // A file entry in all but the place: archive bit, cluster FFF0h.
    bytes.replace(root + 64, 32, "JUNK    TXT\x20" + std::string(14, 'x') + "\xF0\xFFxxxx");
    write_file(image, bytes);
    ScopedEnv drive("DOS_DRIVE_A", image);
    EXPECT_EQ(put_file("A:\\NEW.TXT", "neu"), 0);
    platform::drive_end_of_run();
    std::string const after = read_file(image);
    EXPECT_EQ(suite_testing::read_fat_contents(after, *view).problem, "");
    // NEW.TXT took over the entry that had been the end mark. The next one must now begin with 0,
    // or the junk would become a file with a start cluster outside the volume.
    EXPECT_EQ(after[root + 64], '\0');
    EXPECT_EQ(fsck(image), "");
}

// The journal's name is the layer's own: anything else found there (a link,
// a FIFO, a directory) stops the drive with a message and is left alone,
// on a drive only read as on one written; a stale regular file is removed.
TEST_F(DosDrive, UsesNoJournalThatIsNotItsOwn)
{
    std::string const image = make_floppy(m_dir);
    mput(image, "X.TXT", "lesbar");
    std::string const journal = image + "-journal";
    std::string const target = m_dir.file("precious.txt");
    struct Case {
        char const* name;
        std::function<void()> make;
        char const* what;
    };
    Case const cases[] = {
        {"symbolic link", [&] { ASSERT_EQ(symlink(target.c_str(), journal.c_str()), 0); }, "ein symbolischer Link"},
        {"dangling symbolic link", [&] { ASSERT_EQ(symlink("nowhere", journal.c_str()), 0); },
            "ein symbolischer Link"},
        {"FIFO", [&] { ASSERT_EQ(mkfifo(journal.c_str(), 0600), 0); }, "eine FIFO"},
        {"directory", [&] { ASSERT_EQ(mkdir(journal.c_str(), 0700), 0); }, "ein Verzeichnis"},
    };
    ScopedEnv drive("DOS_DRIVE_A", image);
    std::string const before = read_file(image);
    for (auto const& c : cases) {
        for (bool writing : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (writing ? ", written" : ", read"));
            // Written anew each round, as the file the link points to. If the layer wrote through
            // the link, or emptied its target, the text would be gone.
            write_file(target, "bleibt");
            c.make();
            size_t const at = messages().size();
            DriveHandle handle = -1;
            uint16_t const error
                = writing ? put_file("A:\\Y.TXT", "neu") : platform::drive_open("A:\\X.TXT", Access::Read, handle);
            EXPECT_EQ(error, platform::kDosDriveNotReady);
            platform::drive_end_of_run();
            EXPECT_EQ(messages().substr(at),
                "DOS_DRIVE_A=" + image + ": Journal " + journal + " ist " + c.what
                    + ", kein Journal dieses Programms; bitte entfernen\n");
            EXPECT_EQ(read_file(target), "bleibt");
            EXPECT_TRUE(read_file(image) == before);
            struct stat status { };
            // lstat looks at the link itself, so even the dangling one counts as still present.
            EXPECT_EQ(lstat(journal.c_str(), &status), 0) << "left where it was";
            // unlink removes the links and the FIFO, rmdir the directory. Whichever does not apply
            // fails without effect, and the name is free for the next round.
            unlink(journal.c_str());
            rmdir(journal.c_str());
        }
    }
    // An ordinary file that holds no valid journal does not stop the drive: the write succeeds and
    // the file is gone afterwards.
    write_file(journal, "nichts, was zurückzuspielen wäre");
    EXPECT_EQ(put_file("A:\\Y.TXT", "neu"), 0);
    platform::drive_end_of_run();
    EXPECT_EQ(mtype(image, "Y.TXT"), "neu");
    EXPECT_FALSE(suite_testing::file_exists(journal));
}

// A host disk that fills up under the image is a full disk to the program,
// named in the message; the image stays as the last whole call left it and
// no journal is left behind.
TEST_F(DosDrive, AFullHostDiskIsAFullDisk)
{
    std::string const image = make_floppy(m_dir);
    mput(image, "KEEP.TXT", "bleibt");
    std::string const before = read_file(image);
    ScopedEnv drive("DOS_DRIVE_A", image);
    {
        // Room for the journal and the FAT, not for the data area.
        suite_testing::FileSizeLimit limit(8192);
        EXPECT_EQ(put_file("A:\\BIG.BIN", pattern(20000, 9)), platform::kDosDiskFull);
        // Still inside the block, so undoing the changes has to manage under the limit as well.
        // The limit is lifted at the closing brace, before fsck and mtools run.
        platform::drive_end_of_run();
    }
    EXPECT_EQ(messages(),
        "DOS_DRIVE_A=" + image
            + ": kein Platz mehr auf dem Datenträger des Abbilds, die Änderungen seit dem letzten Schließen sind "
              "verworfen\n");
    EXPECT_FALSE(suite_testing::file_exists(image + "-journal"));
    EXPECT_EQ(fsck(image), "");
    EXPECT_EQ(mtype(image, "KEEP.TXT"), "bleibt");
    // Stricter than fsck alone: FAT sectors written before the space ran out must be back to their
    // old bytes too.
    EXPECT_TRUE(read_file(image) == before);
}

}  // namespace

namespace {

// The calls of a small installation, each checked; ends the process with
// status 0 when all went through.
[[noreturn]] void installation_calls()
{
    // This runs in a forked child, where a failed gtest check would not reach the parent. The
    // error travels in the exit status instead: access denied, 5, ends the child with 15. _exit
    // runs no destructors, so the child does not clear away the temporary directory it shares with
    // its parent.
    auto check = [](uint16_t error) {
        if (error)
            _exit(10 + error);
    };
    DriveHandle handle = -1;
    size_t count = 0;
    check(platform::drive_open_append("A:\\AUTOEXEC.BAT", handle));
    std::string const line = "SET COMSPEC=C:\\OS2\\COMMAND.COM /P\r\n";
    check(platform::drive_write(handle, bytes_of(line), count));
    check(platform::drive_close(handle));
    check(platform::drive_create("A:\\OS2BIO.COM", 0, handle));
    std::string const bio = pattern(30 * 512, 11);
    // Thirty separate writes to one open file. The parent accepts the file as absent, empty or
    // complete, so a kill among them must not leave part of it.
    for (size_t at = 0; at < bio.size(); at += 512)
        check(platform::drive_write(handle, bytes_of(bio).subspan(at, 512), count));
    check(platform::drive_close(handle));
    check(platform::drive_rename("A:\\AUTOEXEC.BAT", "A:\\AUTOEXEC.OS2"));
    check(platform::drive_make_directory("A:\\DOS"));
    check(put_file("A:\\DOS\\COMMAND.COM", pattern(5000, 12)));
    check(platform::drive_delete("A:\\KEEP.TXT"));
    // Also clears read-only, without which the open for writing that follows would be refused.
    check(platform::drive_set_attributes("A:\\IBMBIO.COM", platform::kAttrArchive));
    check(platform::drive_open("A:\\IBMBIO.COM", Access::ReadWrite, handle));
    uint32_t position = 0;
    check(platform::drive_seek(handle, 700, platform::SeekOrigin::Start, position));
    check(platform::drive_write(handle, bytes_of("PATCHED"), count));
    check(platform::drive_close(handle));
    std::array<uint8_t, 512> sector {};
    check(platform::absolute_disk_read(platform::kDriveA, 0, sector));
    memcpy(sector.data() + 3, "WIPPE   ", 8);
    check(platform::absolute_disk_write(platform::kDriveA, 0, sector));
    check(put_file("A:\\IBMBIO.COM", pattern(3000, 13)));
    // Has to be called explicitly, since _exit skips the fixture's destructor.
    platform::drive_end_of_run();
    _exit(0);
}

// A run killed after each of its writes to the image or the journal leaves,
// once the journal is rolled back at the next open, a file system that fsck
// passes and every file as it was before or after each call, the calls done
// in order.
TEST_F(DosDrive, AKilledRunLeavesEachCallDoneOrUndone)
{
    for (bool hard_disk : {false, true}) {
        SCOPED_TRACE(hard_disk ? "hard disk" : "floppy");
        TempDir dir;
        std::string const image = hard_disk ? make_hard_disk(dir, 4) : make_floppy(dir);
        // The Ctrl-Z at the end is cut by the opening for append, which adds a third possible
        // state of this file: without the mark but also without the new line.
        std::string const old_autoexec = "@ECHO OFF\r\n\x1A";
        std::string const ibmbio = pattern(20000, 10);
        mput(image, "AUTOEXEC.BAT", old_autoexec);
        mput(image, "IBMBIO.COM", ibmbio);
        mput(image, "KEEP.TXT", "bleibt");
        ASSERT_EQ(tool(kMattrib, {"-i", mtools_image(image), "+r", "+h", "+s", "::IBMBIO.COM"}).status, 0);
        std::string const fresh = read_file(image);
        std::string const autoexec = "@ECHO OFF\r\nSET COMSPEC=C:\\OS2\\COMMAND.COM /P\r\n";
        std::string patched = ibmbio;
        patched.replace(700, 7, "PATCHED");
        std::string const bio = pattern(30 * 512, 11);
        std::string const command = pattern(5000, 12);
        std::string const replaced = pattern(3000, 13);

        int rolled_back = 0;
        bool finished = false;
        // Each round lets the child live one write longer, until it gets through all calls. The
        // bound of 400 keeps the loop finite; if it were reached, the check of finished behind the
        // loop would fail.
        for (int k = 1; !finished && k < 400; ++k) {
            SCOPED_TRACE("killed after write " + std::to_string(k));
            write_file(image, fresh);
            // Gives up any drive the parent may hold, so that fork does not hand the child an open
            // image or its lock.
            platform::drive_end_of_run();
            pid_t child = fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                setenv("DOS_DRIVE_A", image.c_str(), 1);
                // Set in the child alone, so the parent's own writes are not counted when it rolls
                // the journal back.
                setenv("DOS_TEST_KILL_AFTER_WRITES", std::to_string(k).c_str(), 1);
                installation_calls();
            }
            int status = 0;
            waitpid(child, &status, 0);
            // A child that ended by itself needed fewer than k writes, so this round is the last.
            // Any signal other than SIGKILL would be a crash and fails below.
            finished = WIFEXITED(status);
            if (finished) {
                ASSERT_EQ(WEXITSTATUS(status), 0);
            } else {
                ASSERT_EQ(WTERMSIG(status), SIGKILL);
            }
            // An empty journal holds nothing to undo, so only rounds that left one with content
            // are counted.
            rolled_back += suite_testing::file_exists(image + "-journal") && !read_file(image + "-journal").empty();

            ScopedEnv drive("DOS_DRIVE_A", image);
            std::array<uint8_t, 512> sector {};
            ASSERT_EQ(platform::absolute_disk_read(platform::kDriveA, 0, sector), 0);  // opens, rolls back
            platform::drive_end_of_run();
            ASSERT_EQ(fsck(image), "");

            // Which calls are done, judged file by file; each file in a state
            // some prefix of the calls leaves. Absent files are std::nullopt.
            auto const disk = suite_testing::read_volume(image_of(image));
            auto const file = [&disk](std::string const& name) -> std::optional<std::string> {
                auto const found = disk.files.find("::/" + name);
                return found == disk.files.end() ? std::nullopt : std::optional(found->second);
            };
            auto const bat = file("AUTOEXEC.BAT");
            bool const renamed = file("AUTOEXEC.OS2") == autoexec;
            // After the rename the old name must be gone, and before it the file must exist in one
            // of its three states. Both names at once, or neither, would be a rename half done.
            EXPECT_TRUE(renamed ? !bat : (bat == old_autoexec || bat == "@ECHO OFF\r\n" || bat == autoexec))
                << bat.value_or("<none>");
            auto const os2bio = file("OS2BIO.COM");
            // Apart from the finished content only no file or an empty one is allowed: the create
            // may have been kept and the writes lost, but part of the data must not show.
            bool const bio_done = os2bio == bio;
            EXPECT_TRUE(bio_done || !os2bio || os2bio == "") << os2bio.value_or("").size();
            bool const dos = disk.directories.contains("::/DOS");
            auto const com = file("DOS/COMMAND.COM");
            bool const com_done = com == command;
            EXPECT_TRUE(com_done || !com || com == "");
            auto const keep = file("KEEP.TXT");
            bool const deleted = !keep;
            EXPECT_TRUE(deleted || keep == "bleibt");
            auto const attributes = disk.attributes.find("::/IBMBIO.COM");
            bool const archived = attributes != disk.attributes.end() && attributes->second == "A";
            auto const bios = file("IBMBIO.COM");
            // The last call replaces this file, so its new content, or the empty file between its
            // create and its close, also means that the patch was done earlier.
            bool const patch_done = bios == patched || bios == replaced || bios == "";
            EXPECT_TRUE(patch_done || bios == ibmbio);
            bool const oem = suite_testing::boot_sector(image_of(image)).substr(3, 8) == "WIPPE   ";
            bool const replace_done = bios == replaced;

            // In the order of the calls in installation_calls, and to be kept in step with it. The
            // first entry also accepts the renamed file, because AUTOEXEC.BAT no longer exists
            // then. The attribute entry stays true after the last call, since a newly created file
            // gets the archive bit.
            bool const done[] = {bat == autoexec || renamed, bio_done, renamed, dos, com_done, deleted, archived,
                patch_done, oem, replace_done};
            // Once a call is missing, all later ones must be missing too. If the directory exists
            // (entry 3) but the rename (entry 2) is not done, the later call has overtaken the
            // earlier one.
            for (size_t i = 1; i < std::size(done); ++i)
                EXPECT_TRUE(!done[i] || done[i - 1]) << "call " << i + 1 << " done before call " << i;
            if (finished) {
                for (bool d : done)
                    EXPECT_TRUE(d);
            }
        }
        EXPECT_TRUE(finished);
        EXPECT_GT(rolled_back, 0);  // some runs stopped in the middle of a commit
    }
}

}  // namespace

namespace {

// Makes a file unwritable for this process, root included (an immutable
// file), or back; false when the file system cannot.
bool set_unwritable(std::string const& path, bool unwritable)
{
    // Permission bits do not stop root, so root needs the immutable flag, which not every file
    // system supports. An immutable file cannot be deleted either and has to be set back by the
    // same function.
    if (geteuid() != 0)
        return chmod(path.c_str(), unwritable ? 0444 : 0644) == 0;
    return tool("/usr/bin/chattr", {unwritable ? "+i" : "-i", path}).status == 0;
}

// Without write access the image still serves reading, and every kind of change gives the
// write-protect error, even opening for writing. Those refusals produce one message between them.
TEST_F(DosDrive, AnImageThatMayOnlyBeReadIsWriteProtectedUntilMended)
{
    std::string const image = make_floppy(m_dir);
    mput(image, "X.TXT", "lesbar");
    if (!set_unwritable(image, true))
        GTEST_SKIP() << "cannot make a file unwritable here";
    ScopedEnv drive("DOS_DRIVE_A", image);
    EXPECT_EQ(read_all("A:\\X.TXT"), "lesbar");
    DriveHandle handle = -1;
    EXPECT_EQ(platform::drive_create("A:\\Y.TXT", 0, handle), platform::kDosWriteProtected);
    EXPECT_EQ(platform::drive_open("A:\\X.TXT", Access::Write, handle), platform::kDosWriteProtected);
    std::array<uint8_t, 512> sector {};
    ASSERT_EQ(platform::absolute_disk_read(platform::kDriveA, 0, sector), 0);
    EXPECT_EQ(platform::absolute_disk_write(platform::kDriveA, 0, sector), platform::kDosWriteProtected);
    EXPECT_EQ(messages(), "DOS_DRIVE_A=" + image + ": darf nur gelesen werden (schreibgeschützt)\n");
    ASSERT_TRUE(set_unwritable(image, false));
    // No drive_end_of_run comes in between: the next write tries again by itself and succeeds once
    // the file may be written.
    EXPECT_EQ(platform::absolute_disk_write(platform::kDriveA, 0, sector), 0);
    EXPECT_EQ(put_file("A:\\Y.TXT", "neu"), 0);
    platform::drive_end_of_run();
    EXPECT_EQ(mtype(image, "Y.TXT"), "neu");
    EXPECT_EQ(fsck(image), "");
}

}  // namespace

namespace {

// The drive is the first primary partition of a FAT type, whatever stands
// before it in the table.
TEST_F(DosDrive, TakesTheFirstFatPartition)
{
    std::string const image = make_hard_disk(m_dir);
    mput(image, "OS2.INI", "ini");
    std::string bytes = read_file(image);
    // The entries of the table are 16 bytes long, so this copies the one at 446 to 462. The FAT
    // partition keeps its start at sector 2048, and image_of still finds it.
    bytes.replace(446 + 16, 16, bytes.substr(446, 16));  // the FAT partition second
    std::string hpfs(16, '\0');
    hpfs[4] = 0x07;
    // The foreign partition covers sectors 1 to 2047 and ends right before the FAT partition, so
    // the two do not overlap.
    put32(hpfs, 8, 1);
    put32(hpfs, 12, 2047);
    bytes.replace(446, 16, hpfs);
    write_file(image, bytes);
    ScopedEnv drive("DOS_DRIVE_C", image);
    EXPECT_EQ(read_all("C:\\OS2.INI"), "ini");
    // A partition of another type in front is no fault and is passed over silently.
    EXPECT_EQ(messages(), "");
}

}  // namespace

namespace {

// A journal left by a killed run must not be rolled back onto an image that
// was changed since, such as the copy the user kept, put back: its old
// sectors would mix two states of the disk.
TEST_F(DosDrive, AJournalIsNotRolledBackOntoAnImageChangedSince)
{
    std::string const image = make_floppy(m_dir);
    std::string const backup = read_file(image);
    int refused = 0;
    for (int k = 1; k < 60; ++k) {
        SCOPED_TRACE("killed after write " + std::to_string(k));
        write_file(image, backup);
        // A journal from the round before must not meet the next child, which starts from the
        // fresh copy.
        unlink((image + "-journal").c_str());
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            setenv("DOS_DRIVE_A", image.c_str(), 1);
            setenv("DOS_TEST_KILL_AFTER_WRITES", std::to_string(k).c_str(), 1);
            for (char const* name : {"A:\\ONE.TXT", "A:\\TWO.TXT", "A:\\THREE.TXT"})
                if (put_file(name, pattern(3000, 1)) != 0)
                    _exit(1);
            platform::drive_end_of_run();
            _exit(0);
        }
        int status = 0;
        waitpid(child, &status, 0);
        if (WIFEXITED(status))
            break;
        // No journal, or an empty one, means that the child was killed where nothing has to be
        // undone, so the round has nothing to test.
        if (!suite_testing::file_exists(image + "-journal") || read_file(image + "-journal").empty())
            continue;
        write_file(image, backup);  // the kept copy put back, the journal left beside it
        ScopedEnv drive("DOS_DRIVE_A", image);
        std::array<uint8_t, 512> sector {};
        uint16_t const result = platform::absolute_disk_read(platform::kDriveA, 0, sector);
        platform::drive_end_of_run();
        // Success is possible as well, for instance when the child had written its journal but not
        // yet touched the image. The kept copy is then the very state the journal belongs to, and
        // rolling back changes nothing. In either case the image must equal the copy.
        if (result != 0) {
            ++refused;
            EXPECT_EQ(result, platform::kDosDriveNotReady);
            EXPECT_NE(messages().find("passt nicht zum Abbild, das seither verändert wurde"), std::string::npos);
        }
        EXPECT_TRUE(read_file(image) == backup);
        EXPECT_EQ(fsck(image), "");
    }
    // At least one round must have ended in a refusal, otherwise the check of the message above
    // never ran.
    EXPECT_GT(refused, 0);
}

}  // namespace
