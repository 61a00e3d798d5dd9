#pragma once

// Why a file or device call failed, in the German words of the line that
// follows a program's failure message ("STRIKO: bild.plt: Datei nicht
// gefunden"). A DOS error number says too little for that (access denied
// stands for a directory, a read-only disk and a missing permission alike),
// so the services also keep what the host said about their last failed
// call, as DOS keeps its extended error (function 59h). Every cause text of
// the suite is here.

#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

enum class Cause {
    None,  // no call has failed
    NotFound,  // "Datei nicht gefunden"
    PathNotFound,  // a directory on the way is missing or no directory
    NoPermission,  // the file's or a directory's permissions
    IsDirectory,
    NotARegularFile,  // a FIFO, a device or a link where a file must be
    ReadOnlyFileSystem,
    DiskFull,  // also a file-size limit or a quota
    PipeReaderGone,  // the reading end of a pipe was closed
    InputOutput,  // the device reported an error
    OutOfPaper,  // a printer's status
    NoDevice,  // a device name with no device behind it
    DeviceBusy,
    TooManyOpenFiles,
    InvalidHandle,  // a file that is not open
    NameTooLong,
    Other,
};

// The cause for a host error number (errno).
Cause cause_of_host_error(int host_error);

// What the services call when one of their calls fails (the programs read
// it with last_failure). note_host_failure(e) is
// note_failure(cause_of_host_error(e)). Both are async-signal-safe.
void note_failure(Cause cause);
void note_host_failure(int host_error);

// The cause of the last call of a service that failed; Cause::None when none
// has failed yet.
Cause last_failure();

// The German text of a cause, for example "Datei nicht gefunden".
std::string_view cause_text(Cause cause);

// The line that names the program, the file and the cause, with its line
// end: "STRIKO: bild.plt: Datei nicht gefunden\n". `file` is shown as given;
// an empty one is left out ("benchmark: ungültige Dateinummer\n").
std::string failure_line(std::string_view program, std::string_view file, Cause cause);

// The German text of a DOS error number (2: "Datei nicht gefunden", 19:
// "Laufwerk schreibgeschützt"); "DOS-Fehler" for a number without one.
std::string_view dos_error_text(uint16_t dos_error);

}  // namespace platform
