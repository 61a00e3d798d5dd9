#include "plot_printer/reader.h"

#include "platform/codepage.h"

#include <cstring>
#include <string_view>

namespace striko {

namespace {

bool refill(PlotStream& s)
{
    if (s.read_error)
        return false;
    s.pos = 0;
    s.len = std::fread(s.buffer, 1, s.capacity, s.file);
    if (s.len == 0 && std::ferror(s.file))
        s.read_error = true;
    return s.len > 0;
}

bool is_number_char(char c)
{
    return c == '+' || c == '-' || (c >= '0' && c <= '9');
}

}  // namespace

int16_t plot_number(char const* text)
{
    while (*text == ' ')
        ++text;
    bool negative = false;
    if (*text == '+' || *text == '-') {
        negative = *text == '-';
        ++text;
    }
    uint32_t value = 0;
    while (*text >= '0' && *text <= '9') {
        value = value * 10u + static_cast<uint32_t>(*text - '0');
        ++text;
    }
    if (negative)
        value = 0u - value;
    return static_cast<int16_t>(static_cast<uint16_t>(value));
}

char const* getcmd(PlotStream& s, char& cmd, int16_t& xval, int16_t& yval)
{
    // Skip the control characters before the line.
    for (;;) {
        if (s.pos == s.len && !refill(s)) {
            cmd = 'Z';
            return nullptr;
        }
        if (s.buffer[s.pos] >= 32)
            break;
        ++s.pos;
    }
    // Store the line; the control character that ends it is consumed.
    size_t stored = 0;
    for (;;) {
        unsigned char const* begin = s.buffer + s.pos;
        unsigned char const* end = s.buffer + s.len;
        unsigned char const* p = begin;
        while (p != end && *p >= 32)
            ++p;
        size_t run = static_cast<size_t>(p - begin);
        size_t room = kLineMax - stored;
        size_t copied = run < room ? run : room;
        std::memcpy(s.cmdstr + stored, begin, copied);
        stored += copied;
        s.pos += run;
        if (p != end) {
            ++s.pos;
            break;
        }
        if (!refill(s)) {
            cmd = 'Z';
            return nullptr;
        }
    }
    char* const cmdstr = s.cmdstr;
    cmdstr[stored] = '\0';

    cmd = cmdstr[0];
    xval = plot_number(cmdstr + 1);
    char const* p = cmdstr + 1;
    while (is_number_char(*p))
        ++p;
    if (*p == '\0') {
        yval = 0;
        return p;
    }
    yval = plot_number(p + 1);
    return p + 1;
}

bool plot_rewind(PlotStream& s)
{
    s.pos = 0;
    s.len = 0;
    s.read_error = false;
    std::clearerr(s.file);
    return std::fseek(s.file, 0, SEEK_SET) == 0;
}

size_t text_character_length(char const* c)
{
    if (static_cast<unsigned char>(*c) < 0x80)
        return 1;
    // A UTF-8 sequence is at most four bytes; the zero byte ends it earlier.
    return platform::next_text_character(std::string_view(c, strnlen(c, 4))).length;
}

}  // namespace striko
