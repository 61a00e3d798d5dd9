#pragma once

// Program loading (interrupt 21h function 4Bh, load and execute, and 4Dh, the
// return code of the child) for programs on the DOS drives of dos_drive.h.
//
// The operating system's own programs cannot run here, so the layer carries
// stand-ins of its own, chosen by the program file's name; they run inside
// the calling process, on the same open drives, and write short German
// messages to the console as the programs do:
//
// - COMMAND.COM understands "/C COPY <source> <destination>": a binary copy
//   of one file; the destination may be a drive ("C:"), a directory ("C:\",
//   "C:\DOS") or a file name. "        1 Datei(en) kopiert" when it worked.
// - CHKDSK.COM (or .EXE) with a file: whether the file's clusters are
//   contiguous.
// - SYS.COM with a drive ("C:"): IBMBIO.COM and IBMDOS.COM from the root of A:
//   to the root of that drive as hidden, system, read-only files, then A:'s
//   boot sector with the target's parameter block to the target's sector 0.
//   "System übertragen" when it worked.

#include <cstdint>
#include <string_view>

#include "platform/files/dos_error.h"

namespace platform {

class Console;

// Starts the program at `program_path` (a drive-letter path) with the command
// tail and waits for its end. Returns 0 when the program started, else the DOS
// error: the errors of a path on a drive (2 the file is not there, 3, 15, 21,
// 32; see dos_drive.h), access denied (5) for a directory, invalid format (11)
// for a program other than the stand-ins. The program's messages go to the
// console's standard output.
uint16_t dos_exec(std::string_view program_path, std::string_view command_tail, Console& console);

// The return code of the last program that ran (0 to 255), 0 before any.
uint8_t dos_child_return_code();

}  // namespace platform
