/*
 * Runs the installation from the command line to the exit status. run() answers options first,
 * then calls install() and turns what it throws into a status and, for two of the three exception
 * types, a report on standard error. install() is a fixed sequence of copies, name patches and
 * appended lines. Its order matters: the OS/2 files are patched or extended and saved under new
 * names before the DOS files take over the old names, and the boot sector naming the loader is
 * written last. The small functions between them translate DOS error numbers into run-time codes
 * and back into texts.
 */
#include "dual_boot_installer/bootsetup.h"

#include <cstdlib>
#include <string>

#include "dual_boot_installer/dialogue.h"
#include "dual_boot_installer/replace_name.h"
#include "dual_boot_installer/run_time.h"
#include "dual_boot_installer/run_time_files.h"
#include "dual_boot_installer/system_files.h"
#include "platform/drive/dos_drive.h"
#include "platform/drive/dos_program.h"
#include "platform/console/program_arguments.h"
#include "platform/files/failure.h"

namespace bootsetup {

namespace {

// The empty first entry prints as a blank line above the instructions.
constexpr std::string_view kInstructions[] = {
    "",
    "Auf Platte C: muß OS/2 installiert sein ",
    "Alle OS2-System-Files im Root-Directory ",
    "Nun mit DOS von Diskette A: booten, mit:",
    "WIPPE.COM, SYS.COM, CHKDSK.EXE, COMMAND.COM:",
    "sowie CONFIG.SYS und AUTOEXEC.BAT",
    "weiter mit Taste",
};

constexpr std::string_view kAutoexecBanner = "**** Konfig von OS2-AUTOEXEC.BAT ****";
constexpr std::string_view kConfigBanner = "**** Konfig von OS2-CONFIG.SYS ****";
constexpr std::string_view kIbmbioBanner = "*** Konfig von OS2-IBMBIO.COM ***";
constexpr std::string_view kIbmdosBanner = "** Konfig von IBMDOS.COM (dauert a bissl) **";
constexpr std::string_view kCommandBanner = "**** Konfig von COMMAND.COM ****";
constexpr std::string_view kDosFilesBanner = "**** Konfig der DOS-Dateien ***";
constexpr std::string_view kBootLoaderBanner = "**** Konfig des Bootladers auf C: **** ";
constexpr std::string_view kChkdskQuestion = "Meldet CHKDSK: Datei zusammenhängend (j/n):";
constexpr std::string_view kSysResult = "SYS: ";
constexpr std::string_view kFinished = "OK, Installation fertig";

constexpr std::string_view kUsage = "Aufruf: bootsetup\n"
                                    "Richtet die Festplatte C:, auf der OS/2 steht, so ein, daß sie DOS oder OS/2\n"
                                    "startet: installiert DOS von der Diskette in A: und den Bootlader WIPPE.COM.\n"
                                    "Die Laufwerke sind Abbilder: DOS_DRIVE_A und DOS_DRIVE_C nennen ihre Dateien.\n"
                                    "bootsetup ändert das Abbild von C: an Ort und Stelle; vorher eine Kopie\n"
                                    "anlegen!\n";

// The size found goes between the two halves. The limits are a 4-byte head plus two 512-byte
// slots, 4 + 1024 = 1028, and at most 512 bytes after them, 1540.
constexpr std::string_view kLoaderRefused = "bootsetup: C:\\WIPPE.COM hat ";
constexpr std::string_view kLoaderRefusedEnd
    = " Bytes; ein Bootlader mit Platz für beide Bootsektoren hat 1028 bis 1540";

constexpr std::string_view kUnsetDrive = "bootsetup: ";
constexpr std::string_view kUnsetDriveEnd = " ist nicht gesetzt; es nennt das Abbild von Laufwerk ";

constexpr char const* kStandardOutput = "Standardausgabe";

constexpr char const* kChkdsk = "A:\\CHKDSK.COM";
constexpr char const* kSys = "A:\\SYS.COM";

// DOS errors from this number to kLastCriticalError become kCriticalErrorBase + 0 to + 12;
// run_time_code() and error_reason() must use the same bounds to stay inverse to each other.
constexpr uint16_t kFirstCriticalError = 19;  // write-protected
constexpr uint16_t kLastCriticalError = 31;  // general failure

// Takes a run-time code, not a DOS error number. The program's own two codes are answered first,
// since the lookup below would treat them as DOS numbers.
std::string_view error_reason(int code)
{
    switch (code) {
    case kReadTooShort: return "Datei zu kurz";
    case kDiskFull: return "Platte voll";
    default: break;
    }
    // Undoes the shift made by run_time_code(): kCriticalErrorBase + 12 becomes 12 + 19 = 31
    // again.
    if (code >= kCriticalErrorBase)
        return platform::dos_error_text(static_cast<uint16_t>(code - kCriticalErrorBase + kFirstCriticalError));
    return platform::dos_error_text(static_cast<uint16_t>(code));
}

// For an invalid drive whose variable is not set: a line that names it, with
// its line end.
std::string unset_drive_note(RunTimeError const& error)
{
    // The path must begin with a drive letter and a colon, as in C:\WIPPE.COM, from which the
    // variable DOS_DRIVE_C and the drive text "C:" are built. The size test keeps path[1] within
    // the string.
    if (error.code != platform::kDosInvalidDrive || error.path.size() < 2 || error.path[1] != ':')
        return "";
    std::string const variable = std::string("DOS_DRIVE_") + error.path[0];
    char const* value = getenv(variable.c_str());
    // A variable set to an empty value counts as not set.
    if (value != nullptr && *value != '\0')
        return "";
    return std::string(kUnsetDrive) + variable + std::string(kUnsetDriveEnd) + error.path.substr(0, 2) + "\n";
}

void banner(Dialogue& dialogue, std::string_view text)
{
    dialogue.line(text);
}

// The contiguity check of OS2BIO.COM, repeated until the user says CHKDSK
// found the copy in one piece.
void copy_ibmbio(Dialogue& dialogue)
{
    // Each round makes the copy anew, so a reply other than J leads to a fresh OS2BIO.COM and a
    // fresh check, not just to the same question.
    for (;;) {
        patch_copy(dialogue, "C:\\IBMBIO.COM", "C:\\OS2BIO.COM", "IBMDOS", "OS2DOS");
        // The result is not looked at: if CHKDSK cannot start, the question still comes and the
        // user decides.
        platform::dos_exec(kChkdsk, "C:\\OS2BIO.COM", dialogue.console());
        dialogue.line(kChkdskQuestion);
        std::string const reply = dialogue.answer();
        // The first character alone decides: "ja" ends the loop, while " jj" with its leading
        // blank and an empty line ask again.
        char answer = reply.empty() ? '\0' : reply.front();
        if (answer >= 'a' && answer <= 'z')
            answer = static_cast<char>(answer - 'a' + 'A');
        if (answer == 'J')
            return;
    }
}

// Carries out the steps in order; a step that throws ends the sequence, and what earlier steps
// wrote is not undone here.
void install(Dialogue& dialogue)
{
    LoaderImage image;

    for (auto const text : kInstructions)
        dialogue.line(text);
    dialogue.key();

    check_boot_code(dialogue);
    // Besides putting the loader on C:, this fills `image`, whose OS/2 boot sector is needed again
    // in the last step.
    install_loader(dialogue, image);

    banner(dialogue, kAutoexecBanner);
    // The line is added to OS/2's own file first, so that the saved copy contains it. The file
    // left under the old name is replaced by the diskette's further down.
    append_line("C:\\AUTOEXEC.BAT", "SET COMSPEC=C:\\OS2\\COMMAND.COM /P");
    shell_copy(dialogue, "C:\\AUTOEXEC.BAT", "C:\\AUTOEXEC.OS2");

    banner(dialogue, kConfigBanner);
    append_line("C:\\CONFIG.SYS", "SHELL = C:\\OS2\\COMMAND.COM /P");
    shell_copy(dialogue, "C:\\CONFIG.SYS", "C:\\CONFIG.OS2");

    banner(dialogue, kIbmbioBanner);
    copy_ibmbio(dialogue);

    banner(dialogue, kIbmdosBanner);
    // Old and new name have the same length, here 10 characters, so the patched copy keeps its
    // size and the position of everything else in it.
    patch_copy(dialogue, "C:\\IBMDOS.COM", "C:\\OS2DOS.COM", "CONFIG.SYS", "CONFIG.OS2");

    banner(dialogue, kCommandBanner);
    patch_copy(dialogue, "C:\\COMMAND.COM", "C:\\OS2\\COMMAND.COM", "AUTOEXEC.BAT", "AUTOEXEC.OS2");

    banner(dialogue, kDosFilesBanner);
    uint16_t const made_dos = platform::drive_make_directory("C:\\DOS");
    (void)made_dos;  // an existing C:\DOS is as good as a new one
    // From here on DOS files take the old names on C:, so the OS/2 versions must have been saved
    // by now. The two appended lines must follow the copies, which would otherwise overwrite them.
    shell_copy(dialogue, "A:\\COMMAND.COM", "C:\\DOS");
    shell_copy(dialogue, "A:\\CONFIG.SYS", "C:\\");
    shell_copy(dialogue, "A:\\AUTOEXEC.BAT", "C:\\");
    append_line("C:\\CONFIG.SYS", "SHELL = C:\\DOS\\COMMAND.COM/P");
    append_line("C:\\AUTOEXEC.BAT", "SET COMSPEC=C:\\DOS\\COMMAND.COM");
    // SYS replaces IBMBIO.COM and IBMDOS.COM on C:, so it has to run after both were copied to
    // their OS/2 names. Its result is shown but does not stop the installation.
    uint16_t const sys_started = platform::dos_exec(kSys, "C:", dialogue.console());
    dialogue.line(std::string(kSysResult) + std::to_string(sys_started));

    banner(dialogue, kBootLoaderBanner);
    // The sector comes from `image` and is not read again after SYS. There it names OS2BIO, as the
    // loader's slot needs it; the sector on disk must name the loader instead. Both names are in
    // the 11-byte directory form, padded with blanks and without a dot.
    replace_name(dialogue, image.os2_boot_sector(), "OS2BIO  COM", "WIPPE   COM", kSectorSize);
    sector_access(dialogue, SectorCall::Write, platform::kDriveC, image.os2_boot_sector());

    dialogue.line(kFinished);
}

}  // namespace

// Maps, for example, 19 to kCriticalErrorBase and 31 to kCriticalErrorBase + 12. Numbers outside
// the two special cases pass unchanged, so "file not found" ends the program with status 2.
int run_time_code(uint16_t dos_error)
{
    if (dos_error == platform::kDosDiskFull)
        return kDiskFull;  // the host's disk under the image
    if (dos_error >= kFirstCriticalError && dos_error <= kLastCriticalError)
        return kCriticalErrorBase + (dos_error - kFirstCriticalError);
    return dos_error;
}

// Expects a code already translated by run_time_code(), or one of the program's own such as
// kDiskFull.
RunTimeError run_time_error(int code, std::string const& path)
{
    return RunTimeError {code, error_reason(code), path};
}

// Returns silently for 0; otherwise the exception ends install() and its code becomes the exit
// status in run().
void check(uint16_t dos_error, std::string const& path)
{
    if (dos_error != 0)
        throw run_time_error(run_time_code(dos_error), path);
}

int run(std::span<char const* const> args, platform::Console& console)
{
    if (auto const answered = platform::answer_command_line(
            args, console, {"bootsetup", kUsage, kDiskFull}, platform::OwnArguments::None))
        return *answered;
    platform::DriveMessages const drive_messages(console);
    // Stays at success unless one of the handlers below replaces it.
    int status = kExitSuccess;
    std::string report;  // written after the break check ends, so that it cannot be cut short
    {
        BreakCheck const break_check(console);
        Dialogue dialogue(console);
        try {
            install(dialogue);
        } catch (RunTimeError const& error) {
            report = platform::run_time_error_line(error);
            report += unset_drive_note(error);
            status = error.code;
        } catch (LoaderRefused const& refused) {
            report = std::string(kLoaderRefused) + std::to_string(refused.size) + std::string(kLoaderRefusedEnd) + "\n";
            status = kExitLoaderRefused;
        } catch (Stop const& stop) {
            // Carries its own status and leaves the report empty.
            status = stop.status;
        }
    }
    if (!report.empty())
        console.write(report, platform::Channel::Err);
    // A run whose messages were lost is no success, though its work is done.
    if (!console.flush() && status == kExitSuccess) {
        // Reached only if the run had succeeded so far; an earlier failure keeps its own status
        // even when the flush fails too.
        console.write(platform::run_time_error_line(run_time_error(kDiskFull, kStandardOutput)), platform::Channel::Err);
        status = kDiskFull;
    }
    return status;
}

}  // namespace bootsetup
