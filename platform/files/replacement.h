#pragma once

// An output file that takes its name only when it is complete: written under
// a temporary name beside the file it replaces and renamed over that file in
// one step at the end, so that the name holds either the earlier file, whole,
// or the whole new one, however the program ends (an error, an interrupt, a
// kill). The temporary file is "<name>.<process id>.tmp" beside the file (a
// count after the process id should that name be taken); an interrupt or an
// exit deletes it, only a killed program leaves it behind.

#include "platform/files/dos_file.h"

#include <string>

namespace platform {

struct Replacement {
    DosHandle handle = -1;
    // The file that is replaced: the named one, or where a symbolic link of
    // that name finally points, so that the link stays a link.
    std::string name;
    // Empty when the file is written in place: a FIFO, a device, or a file
    // in a directory where no file can be made beside it.
    std::string temporary;
    int watch = -1;  // the temporary file's place in the interrupt deletion
};

// Opens `name` for writing, as dos_open_for_writing does, with its errors: a
// read-only file or a directory is refused. A regular file, or none yet, is
// written under the temporary name (created now, with the permissions any new
// file gets; the earlier file is not touched). A FIFO or a device is opened
// itself and written as it is; so is a file beside which no file can be made,
// which then keeps its old contents until the caller cuts it (dos_cut).
uint16_t create_replacement(std::string const& name, Replacement& file);

// Closes the file and, when it was written under the temporary name, puts it
// in place of the earlier one (its data on the disk first). On failure the
// temporary file is gone and the earlier file is as it was.
uint16_t complete_replacement(Replacement& file);

// Closes the file and deletes the temporary one: the earlier file stays.
// Nothing for a file that is not open.
void discard_replacement(Replacement& file);

}  // namespace platform
