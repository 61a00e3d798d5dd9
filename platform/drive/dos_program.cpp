/*
 * Runs a few DOS programs without executing their code: the program file must exist, but its base
 * name alone picks a built-in routine that stands for it. dos_exec checks the path, dispatches to
 * the COPY, CHKDSK or SYS routine, and stores that routine's exit code for dos_child_return_code
 * to hand out later. Each routine splits the command tail into words, works through the drive
 * functions and writes its messages to the given console. COPY and SYS share one buffered copy
 * loop, and both delete a target they could not finish.
 */
#include "platform/drive/dos_program.h"

#include <array>
#include <string>
#include <vector>

#include "platform/console/console.h"
#include "platform/drive/dos_drive.h"
#include "platform/drive/fat_layout.h"

namespace platform {

namespace {

// COMMAND.COM
constexpr std::string_view kCopied = "        1 Datei(en) kopiert";
constexpr std::string_view kNoneCopied = "        0 Datei(en) kopiert";
constexpr std::string_view kFileNotFound = "Datei nicht gefunden - ";
constexpr std::string_view kOntoItself = "Datei kann nicht auf sich selbst kopiert werden";
constexpr std::string_view kCannotCreate = "Zieldatei kann nicht angelegt werden - ";
constexpr std::string_view kDiskFull = "Nicht genug Speicherplatz auf dem Datenträger";
constexpr std::string_view kReadError = "Lesefehler - ";
constexpr std::string_view kBadCommand = "Befehl oder Dateiname nicht gefunden";
constexpr std::string_view kBadParameters = "Ungültige Anzahl von Parametern";
// CHKDSK.COM
constexpr std::string_view kContiguous = "Alle angegebenen Dateien sind zusammenhängend";
constexpr std::string_view kFragments = " enthält ";
constexpr std::string_view kFragmentsEnd = " nicht zusammenhängende Blöcke";
constexpr std::string_view kInvalidDrive = "Ungültiges Laufwerk angegeben";
constexpr std::string_view kCheckFailed = "Fehler beim Prüfen von ";
// SYS.COM
constexpr std::string_view kTransferred = "System übertragen";
constexpr std::string_view kNoSystem = "Kein System auf Laufwerk A:";
constexpr std::string_view kNoRoom = "Kein Platz für System auf Ziellaufwerk";
constexpr std::string_view kBootSectorError = "Bootsektor kann nicht geschrieben werden";

constexpr std::string_view kLineEnd = "\n";

constexpr uint8_t kExitOk = 0;
constexpr uint8_t kExitFailed = 1;

// Copies go through this much memory at a time, whatever the file's size.
constexpr size_t kCopyBuffer = 16384;

// Boot-sector fields that SYS takes from the target: the parameter block, and
// the extended part after it (drive number, signature 29h, serial number,
// label, file system name) when both sectors have one.
constexpr size_t kParameterBlockStart = fat::kBytesPerSector;
// End offsets are exclusive: the last field of the block is four bytes wide, so the copy stops
// just behind it.
constexpr size_t kParameterBlockEnd = fat::kTotalSectors32 + 4;
constexpr size_t kExtendedSignatureOffset = fat::kExtendedSignature;
constexpr uint8_t kExtendedSignature = 0x29;
constexpr size_t kExtendedBlockEnd = fat::kFileSystemType + 8;

// Exit code of the last program that was dispatched, 0 before the first. A dos_exec call that
// returns an error leaves it as it was.
uint8_t g_return_code = 0;

// Folds only a to z, so bytes of non-ASCII letters pass through unchanged and the result does not
// depend on the locale.
std::string upper(std::string_view text)
{
    std::string folded(text);
    for (char& ch : folded)
        if (ch >= 'a' && ch <= 'z')
            ch = static_cast<char>(ch - 'a' + 'A');
    return folded;
}

// Splits at runs of spaces and tabs, so leading, trailing and repeated blanks yield no empty
// words: " /C  COPY" gives "/C" and "COPY". Quotes have no special meaning.
std::vector<std::string> words(std::string_view tail)
{
    std::vector<std::string> found;
    size_t pos = 0;
    while (pos < tail.size()) {
        while (pos < tail.size() && (tail[pos] == ' ' || tail[pos] == '\t'))
            ++pos;
        size_t const start = pos;
        while (pos < tail.size() && tail[pos] != ' ' && tail[pos] != '\t')
            ++pos;
        if (pos > start)
            found.emplace_back(tail.substr(start, pos - start));
    }
    return found;
}

// The file name after the last "\" or the drive's ":".
std::string_view base_name(std::string_view path)
{
    // "A:\DOS\SYS.COM" and "A:SYS.COM" both give "SYS.COM"; a path ending in "\" gives an empty
    // name. The result is a view into the caller's text and must not outlive it.
    size_t const cut = path.find_last_of("\\:");
    return cut == std::string_view::npos ? path : path.substr(cut + 1);
}

void say(Console& console, std::string_view text)
{
    console.write(text);
    console.write(kLineEnd);
}

// A drive letter and colon alone ("C:"): the drive number, else -1.
int drive_of(std::string_view text)
{
    // The size test comes first, so text[1] is only read when it exists. "c:" gives 2, while "C:\"
    // is a path and gives -1.
    if (text.size() != 2 || text[1] != ':')
        return -1;
    char const letter = upper(text.substr(0, 1))[0];
    return letter >= 'A' && letter <= 'Z' ? letter - 'A' : -1;
}

// Copies the open `from` to the open `to`; false when the disk was full.
// A read error is reported in `read_error`.
bool copy_contents(DriveHandle from, DriveHandle to, uint16_t& read_error)
{
    std::array<uint8_t, kCopyBuffer> buffer;
    read_error = 0;
    for (;;) {
        size_t got = 0;
        read_error = drive_read(from, buffer, got);
        // A read error also ends in true, because the result only speaks for the writing side.
        // Callers must test read_error as well before they take the copy as complete. Zero bytes
        // without an error is the end of the file.
        if (read_error != 0 || got == 0)
            return true;
        size_t written = 0;
        // A short write counts as a full disk even when no error code comes back. Only the bytes
        // just read are written: with full reads, a file of 40000 bytes goes out as 16384, 16384
        // and 7232.
        if (drive_write(to, std::span(buffer).first(got), written) != 0 || written < got)
            return false;
    }
}

// Where "COPY source destination" puts the file.
std::string copy_target(std::string const& source, std::string const& destination)
{
    // With source "A:\X.TXT", "C:" becomes "C:X.TXT" and "C:\" becomes "C:\X.TXT". These two forms
    // are settled by their spelling, without asking the drive.
    if (destination.ends_with('\\') || drive_of(destination) >= 0)
        return destination + std::string(base_name(source));
    uint8_t attributes = 0;
    // An existing directory named without a trailing "\" also receives the file under its own
    // name. If the lookup fails, the destination is taken as the new file's name.
    if (drive_get_attributes(destination, attributes) == 0 && (attributes & kAttrDirectory))
        return destination + "\\" + std::string(base_name(source));
    return destination;
}

uint8_t copy_file(Console& console, std::string const& source, std::string const& destination)
{
    std::string const target = copy_target(source, destination);
    // Must come before the target is created, since source and target would then be the same file.
    // The full target name is compared, so "COPY A:\X.TXT A:\" is caught too.
    if (upper(target) == upper(source)) {
        say(console, kOntoItself);
        say(console, kNoneCopied);
        return kExitFailed;
    }
    DriveHandle from = 0;
    if (drive_open(source, Access::Read, from) != 0) {
        say(console, std::string(kFileNotFound) + source);
        say(console, kNoneCopied);
        return kExitFailed;
    }
    DriveHandle to = 0;
    if (uint16_t const error = drive_create(target, kAttrArchive, to)) {
        drive_close(from);
        say(console, error == kDosDiskFull ? std::string(kDiskFull) : std::string(kCannotCreate) + target);
        say(console, kNoneCopied);
        return kExitFailed;
    }
    uint16_t read_error = 0;
    bool const fitted = copy_contents(from, to, read_error);
    drive_close(from);
    // The result of closing the target counts as part of the copy: a failure here discards the
    // file just like a failed write.
    uint16_t const closed = drive_close(to);
    if (!fitted || read_error != 0 || closed != 0) {
        // A part of a file is worse than none.
        drive_delete(target);
        // When a write failed, the read before it had succeeded, so the two causes never mix. A
        // failed close without a read error is reported as a full disk.
        say(console, fitted && read_error != 0 ? std::string(kReadError) + source : std::string(kDiskFull));
        say(console, kNoneCopied);
        return kExitFailed;
    }
    say(console, kCopied);
    return kExitOk;
}

uint8_t command_interpreter(Console& console, std::string_view tail)
{
    std::vector<std::string> const args = words(tail);
    // Only "/C COPY" is understood, in either case. The size test guards the two element accesses
    // after it.
    if (args.size() < 2 || upper(args[0]) != "/C" || upper(args[1]) != "COPY") {
        say(console, kBadCommand);
        return kExitFailed;
    }
    // The four words are "/C", "COPY", the source and the destination; the destination can't be
    // left out.
    if (args.size() != 4) {
        say(console, kBadParameters);
        return kExitFailed;
    }
    return copy_file(console, args[2], args[3]);
}

uint8_t check_disk(Console& console, std::string_view tail)
{
    std::vector<std::string> const args = words(tail);
    std::string const path = args.empty() ? std::string() : upper(args[0]);
    FileLayout layout {};
    uint16_t const error = drive_file_layout(path, layout);
    if (error == kDosInvalidDrive || error == kDosDriveNotReady) {
        say(console, kInvalidDrive);
        return kExitFailed;
    }
    if (error == kDosFileNotFound || error == kDosPathNotFound) {
        say(console, std::string(kFileNotFound) + path);
        return kExitFailed;
    }
    if (error != 0) {
        say(console, std::string(kCheckFailed) + path);
        return kExitFailed;
    }
    // Only a count above one is reported as fragmented; 0 and 1 both give the contiguous message.
    if (layout.fragments > 1)
        say(console, path + std::string(kFragments) + std::to_string(layout.fragments) + std::string(kFragmentsEnd));
    else
        say(console, kContiguous);
    return kExitOk;
}

constexpr std::array<std::string_view, 2> kSystemFiles = {"IBMBIO.COM", "IBMDOS.COM"};
constexpr uint8_t kSystemFileAttributes = kAttrReadOnly | kAttrHidden | kAttrSystem;

// One system file from the root of A: to the root of the target; false when
// it did not fit.
bool transfer(std::string_view name, std::string const& target_root)
{
    std::string const source = "A:\\" + std::string(name);
    std::string const target = target_root + std::string(name);
    DriveHandle from = 0;
    if (drive_open(source, Access::Read, from) != 0)
        return false;
    // An earlier system file in the way may be read-only.
    drive_set_attributes(target, kAttrArchive);
    DriveHandle to = 0;
    if (drive_create(target, kSystemFileAttributes, to) != 0) {
        drive_close(from);
        return false;
    }
    uint16_t read_error = 0;
    bool const fitted = copy_contents(from, to, read_error);
    drive_close(from);
    uint16_t const closed = drive_close(to);
    bool const ok = fitted && read_error == 0 && closed == 0;
    // The target was created read-only, hidden and system, so those attributes are cleared before
    // the delete, which read-only could otherwise block.
    if (!ok) {
        drive_set_attributes(target, kAttrArchive);
        drive_delete(target);
    }
    return ok;
}

uint8_t system_transfer(Console& console, std::string_view tail)
{
    std::vector<std::string> const args = words(tail);
    // A wrong number of arguments becomes -1 too, so one test below covers every bad drive
    // argument.
    int const drive = args.size() == 1 ? drive_of(args[0]) : -1;
    DriveSpace space {};
    // A: is refused because it is the source of the transfer. The negative test must precede the
    // cast to uint8_t. The space call only probes whether the drive answers; its figures are not
    // used.
    if (drive < 0 || drive == kDriveA || drive_space(static_cast<uint8_t>(drive), space) != 0) {
        say(console, kInvalidDrive);
        return kExitFailed;
    }
    // Both files are looked up before anything is written, so a missing one leaves the target
    // drive untouched.
    for (std::string_view name : kSystemFiles) {
        uint8_t attributes = 0;
        if (drive_get_attributes("A:\\" + std::string(name), attributes) != 0) {
            say(console, kNoSystem);
            return kExitFailed;
        }
    }
    std::string const root = upper(args[0]) + "\\";
    for (std::string_view name : kSystemFiles) {
        if (!transfer(name, root)) {
            say(console, kNoRoom);
            return kExitFailed;
        }
    }

    // The boot sector comes last, once both system files are in place; a failed transfer returns
    // earlier and leaves the old sector alone.
    std::array<uint8_t, kSectorSize> boot {};
    std::array<uint8_t, kSectorSize> target {};
    auto const target_drive = static_cast<uint8_t>(drive);
    if (absolute_disk_read(kDriveA, 0, boot) != 0 || absolute_disk_read(target_drive, 0, target) != 0) {
        say(console, kBootSectorError);
        return kExitFailed;
    }
    size_t end = kParameterBlockEnd;
    // The signature must be present in both sectors. If either lacks it, the bytes behind the
    // parameter block stay those of A:, since they may be boot code rather than fields.
    if (boot[kExtendedSignatureOffset] == kExtendedSignature && target[kExtendedSignatureOffset] == kExtendedSignature)
        end = kExtendedBlockEnd;
    // The result is A:'s boot code around the target's own parameter block. That block describes
    // the target's format; with A:'s values there, the target's file system would be misread.
    std::copy(target.begin() + kParameterBlockStart, target.begin() + end, boot.begin() + kParameterBlockStart);
    if (absolute_disk_write(target_drive, 0, boot) != 0) {
        say(console, kBootSectorError);
        return kExitFailed;
    }
    say(console, kTransferred);
    return kExitOk;
}

}  // namespace

// The return value is a DOS error code about starting the program; 0 means that it ran, not that
// it succeeded. Whether it succeeded is told by dos_child_return_code. The program has finished by
// the time this returns.
uint16_t dos_exec(std::string_view program_path, std::string_view command_tail, Console& console)
{
    uint8_t attributes = 0;
    if (uint16_t const error = drive_get_attributes(program_path, attributes); error != 0)
        return error;
    // Directories and volume labels have attributes too, so the successful lookup above does not
    // yet prove that the path is a file.
    if (attributes & (kAttrDirectory | kAttrVolume))
        return kDosAccessDenied;
    std::string const name = upper(base_name(program_path));
    if (name == "COMMAND.COM")
        g_return_code = command_interpreter(console, command_tail);
    else if (name == "CHKDSK.COM" || name == "CHKDSK.EXE")
        g_return_code = check_disk(console, command_tail);
    else if (name == "SYS.COM")
        g_return_code = system_transfer(console, command_tail);
    else
        return kDosInvalidFormat;
    return 0;
}

// Reading does not reset the code, so repeated calls give the same value until another program is
// dispatched.
uint8_t dos_child_return_code()
{
    return g_return_code;
}

}  // namespace platform
