/*
 * Keeps the cause of the latest noted failure in one variable for the whole process and turns
 * causes and DOS error numbers into German message texts. A failing operation notes either a Cause
 * or an errno value, which is first mapped to one; its caller then reads the cause back and can
 * build a message line from it. The variable changes only when something is noted, so a success
 * leaves an earlier cause standing.
 */
#include "platform/files/failure.h"

#include "platform/files/dos_error.h"

#include <cerrno>
#include <csignal>

namespace platform {

namespace {

// Set in signal handlers too (a message written there).
volatile sig_atomic_t g_last_failure = static_cast<sig_atomic_t>(Cause::None);

}  // namespace

// Keeps apart what DOS numbers merge: EACCES, EROFS, EISDIR and EBUSY are all access denied (5) in
// dos_error_for but four causes here.
Cause cause_of_host_error(int host_error)
{
    switch (host_error) {
    case 0: return Cause::None;
    case ENOENT: return Cause::NotFound;
    case ENOTDIR:
    case ELOOP: return Cause::PathNotFound;
    case EACCES:
    case EPERM: return Cause::NoPermission;
    case EISDIR: return Cause::IsDirectory;
    case EROFS: return Cause::ReadOnlyFileSystem;
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return Cause::DiskFull;
    case EPIPE: return Cause::PipeReaderGone;
    case ESPIPE: return Cause::NotARegularFile;
    case EIO: return Cause::InputOutput;
    case ENXIO:
    case ENODEV: return Cause::NoDevice;
    case EBUSY:
    case ETXTBSY: return Cause::DeviceBusy;
    case EMFILE:
    case ENFILE: return Cause::TooManyOpenFiles;
    case ENAMETOOLONG: return Cause::NameTooLong;
    case EBADF: return Cause::InvalidHandle;
    default: return Cause::Other;
    }
}

// A single store to a sig_atomic_t: write_all may be called in a signal handler and relies on
// this, so no lock or allocation can go in here.
void note_failure(Cause cause)
{
    g_last_failure = static_cast<sig_atomic_t>(cause);
}

// Takes the value as an argument because a later close may change errno; dos_create saves it first
// for that reason.
void note_host_failure(int host_error)
{
    note_failure(cause_of_host_error(host_error));
}

Cause last_failure()
{
    return static_cast<Cause>(g_last_failure);
}

std::string_view cause_text(Cause cause)
{
    switch (cause) {
    case Cause::None: return "kein Fehler";
    case Cause::NotFound: return "Datei nicht gefunden";
    case Cause::PathNotFound: return "Pfad nicht gefunden";
    case Cause::NoPermission: return "keine Zugriffsrechte";
    case Cause::IsDirectory: return "ist ein Verzeichnis";
    case Cause::NotARegularFile: return "ist keine gewöhnliche Datei";
    case Cause::ReadOnlyFileSystem: return "Dateisystem nur lesbar";
    case Cause::DiskFull: return "Speichermedium voll";
    case Cause::PipeReaderGone: return "Leser der Pipe beendet";
    case Cause::InputOutput: return "Ein-/Ausgabefehler";
    case Cause::OutOfPaper: return "kein Papier";
    case Cause::NoDevice: return "Gerät nicht vorhanden";
    case Cause::DeviceBusy: return "Gerät belegt";
    case Cause::TooManyOpenFiles: return "zu viele offene Dateien";
    case Cause::InvalidHandle: return "ungültige Dateinummer";
    case Cause::NameTooLong: return "Name zu lang";
    case Cause::Other: break;
    }
    return "Systemfehler";
}

// With "plot", "a.plt" and DiskFull the line is "plot: a.plt: Speichermedium voll"; an empty file
// name drops out together with its colon.
std::string failure_line(std::string_view program, std::string_view file, Cause cause)
{
    std::string line(program);
    line += ": ";
    if (!file.empty()) {
        line += file;
        line += ": ";
    }
    line += cause_text(cause);
    line += '\n';
    return line;
}

// Numbers without their own text fall back by range: 27 gives "Gerätefehler", 39 gives
// "DOS-Fehler".
std::string_view dos_error_text(uint16_t dos_error)
{
    switch (dos_error) {
    case kDosFileNotFound: return "Datei nicht gefunden";
    case kDosPathNotFound: return "Pfad nicht gefunden";
    case kDosTooManyOpenFiles: return "zu viele offene Dateien";
    case kDosAccessDenied: return "Zugriff verweigert";
    case kDosInvalidHandle: return "ungültige Dateinummer";
    case kDosInvalidDrive: return "ungültiges Laufwerk";
    case kDosWriteProtected: return "Laufwerk schreibgeschützt";
    case kDosDriveNotReady: return "Laufwerk nicht bereit";
    default: break;
    }
    // The other critical device errors (DOS errors 19 to 31).
    return dos_error >= kDosWriteProtected && dos_error <= kDosGeneralFailure ? "Gerätefehler" : "DOS-Fehler";
}

}  // namespace platform
