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
// band pass.
struct PlotStream {
    std::FILE* file = nullptr;
    unsigned char* buffer = nullptr;
    size_t capacity = 0;
    size_t pos = 0;
    size_t len = 0;
    bool read_error = false;  // a read failed; the file then ends there
    char cmdstr[kLineMax + 1] = {};  // the command line last read
};

// Reads the next command line. Control characters (below 32) end lines and
// are skipped between them. Returns a pointer into stream.cmdstr just after the
// separator (the text of a "T" command), with cmd, xval and yval set; at the
// end of the file, also in an unterminated last line, sets cmd to 'Z', leaves
// xval and yval alone and returns nullptr.
char const* getcmd(PlotStream& stream, char& cmd, int16_t& xval, int16_t& yval);

// Back to the first byte of the file. Returns false when the seek fails.
bool plot_rewind(PlotStream& stream);

// The decimal rule of the plot language: blanks, an optional sign, digits
// accumulated in 32 bits; the low 16 bits as a signed value. No digits: 0.
int16_t plot_number(char const* text);

// The bytes of the text character that starts at `c` (not the zero byte):
// a valid UTF-8 sequence, as a Linux editor writes it, is one character,
// every other byte is one code page 437 character.
size_t text_character_length(char const* c);

}  // namespace striko
