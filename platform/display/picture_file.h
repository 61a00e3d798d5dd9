#pragma once

// What the picture files (PNG, PDF) share: the file a picture goes into, so
// that a named picture is either complete or keeps its old contents, and the
// rows of a MonoImage as printed dots. For png.cpp and pdf.cpp only.

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/display/png.h"

namespace platform {

// The file a picture named `path` is written into. A regular file (or none)
// gets a new file under a short temporary name beside the file `path` finally
// names (links followed, so that a link stays a link), renamed over it by
// commit(). A FIFO or character device is written in place: a file renamed
// over it would put a plain file in place of /dev/stdout or a viewer's pipe.
// A block device is refused. Destroying an uncommitted PictureFile removes
// its temporary file.
class PictureFile {
public:
    // `kind` names the temporary file (".png1234-0.tmp"). stream() is null
    // when nothing could be created.
    PictureFile(std::string const& path, char const* kind);
    PictureFile(PictureFile const&) = delete;
    PictureFile& operator=(PictureFile const&) = delete;
    ~PictureFile();

    std::FILE* stream() const { return m_file; }
    // Flushes, syncs and closes the file, and renames a temporary one over
    // the picture's name. False when any of it failed; the temporary file is
    // then gone and the old picture kept.
    bool commit();

private:
    void abandon();

    std::FILE* m_file = nullptr;
    std::string m_temporary;  // empty when written in place
    std::string m_target;
};

// Flushes the stream: false when that or any earlier write to it failed, the
// host's reason then noted as the last failure (the broken pipe of a reader
// that went away, a full disk), for the message that names it.
bool stream_written(std::FILE* stream);

// Row y of `image` into `packed`, (width + 7) / 8 bytes, 1 for a black dot,
// the leftmost pixel in bit 0x80, the bits after the last pixel clear.
void pack_black_dots(MonoImage const& image, std::uint32_t y, std::vector<std::uint8_t>& packed);

// The sizes and the row function a picture file needs.
bool image_fits(MonoImage const& image);

}  // namespace platform
