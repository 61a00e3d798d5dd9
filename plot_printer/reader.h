#pragma once

// The plot file reader: one command line at a time, as the plot language
// defines its lines and numbers.

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace striko {

// The command line last read: at most 210 characters and a zero byte. Longer
// lines are cut at 210 characters; the rest of such a line is skipped.
inline constexpr size_t kLineMax = 210;

// The plot file, read through a large buffer of its own; rewound for every
// band pass. Without a file, the bytes buffer[0 .. len - 1] are all there is.
struct PlotStream {
    std::FILE* file = nullptr;
    unsigned char* buffer = nullptr;
    size_t capacity = 0;
    size_t pos = 0;
    size_t len = 0;
    uint64_t base = 0;  // file offset of buffer[0]
    bool read_error = false;  // a read failed; the file then ends there
    // The command line last read, and room after it for the reader's
    // eight-byte steps.
    char cmdstr[kLineMax + 1 + 8] = {};
};

// Reads the next command line. Control characters (below 32) end lines and
// are skipped between them. Returns a pointer into stream.cmdstr just after the
// separator (the text of a "T" command), with cmd, xval and yval set; at the
// end of the file, also in an unterminated last line, sets cmd to 'Z', leaves
// xval and yval alone and returns nullptr.
char const* getcmd(PlotStream& stream, char& cmd, int16_t& xval, int16_t& yval);

// Back to the first byte of the file, or on to the byte at `offset`. Return
// false when the seek fails.
bool plot_rewind(PlotStream& stream);
bool plot_seek(PlotStream& stream, uint64_t offset);

// The file offset of the next byte getcmd reads.
inline uint64_t plot_tell(PlotStream const& stream)
{
    return stream.base + stream.pos;
}

// The bytes of the text character that starts at `c` (not the zero byte):
// a valid UTF-8 sequence, as a Linux editor writes it, is one character,
// every other byte is one code page 437 character.
size_t text_character_length(char const* c);

}  // namespace striko
