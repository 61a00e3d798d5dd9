#include "plot_printer/reader.h"

#include "platform/files/codepage.h"

#include <bit>
#include <climits>
#include <cstring>
#include <string_view>

static_assert(std::endian::native == std::endian::little, "the reader takes eight bytes at a time, lowest first");

namespace striko {

namespace {

bool refill(PlotStream& s)
{
    if (s.read_error || s.file == nullptr)  // no file: the lines in memory only
        return false;
    s.base += s.len;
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

// Lines this short that end within the buffer are found eight bytes at a
// time and copied in one fixed-size move; nearly every line of a plot file is
// one of them. The copy may take bytes past the line: the zero byte put after
// the line hides them.
constexpr size_t kShortLine = 32;
static_assert(kShortLine <= kLineMax);

// The offset of the first byte below 32 in the eight bytes at p, or 8. For
// each byte below 32 (high bit clear, and a borrow out of byte - 32) the word
// below gets its high bit; a borrow can also mark bytes after the first one
// below 32, never one before it, so the lowest mark is exact.
size_t control_in_eight(unsigned char const* p)
{
    uint64_t word;
    std::memcpy(&word, p, sizeof word);
    uint64_t marks = (word - 0x2020'2020'2020'2020u) & ~word & 0x8080'8080'8080'8080u;
    return marks == 0 ? 8 : static_cast<size_t>(std::countr_zero(marks)) / 8;
}

// Length of the line at p when it ends, by a byte below 32, within the first
// kShortLine bytes; kShortLine when it does not. kShortLine bytes must be there.
size_t short_line_length(unsigned char const* p)
{
    // Most lines end in their second eight bytes, some in the first: both
    // are looked at before choosing, which the processor cannot guess.
    size_t head = control_in_eight(p);
    size_t next = 8 + control_in_eight(p + 8);
    size_t early = head < 8 ? head : next;
    if (early < 16)
        return early;
    for (size_t offset = 16; offset < kShortLine; offset += 8) {
        size_t found = control_in_eight(p + offset);
        if (found < 8)
            return offset + found;
    }
    return kShortLine;
}

// The value of eight decimal digits, the first in the lowest byte of the
// word, each already less its '0': pairs, then fours, then the eight.
uint32_t eight_digits(uint64_t digits)
{
    digits = digits * 10 + (digits >> 8);
    constexpr uint64_t kPairs = 0x0000'00FF'0000'00FFu;
    constexpr uint64_t kHigh = 100 + (uint64_t {1000000} << 32);
    constexpr uint64_t kLow = 1 + (uint64_t {10000} << 32);
    return static_cast<uint32_t>((((digits & kPairs) * kHigh) + (((digits >> 16) & kPairs) * kLow)) >> 32);
}

// The optional sign and the digits of the decimal rule, from p on; p is left
// after them. Eight bytes at a time: a byte is a digit when adding 0x46 and
// subtracting '0' both leave its high bit clear; carries and borrows only
// reach the bytes after a non-digit, so the first one found is exact. The
// eight bytes must be readable (the line buffer has room after its end).
[[gnu::always_inline]] inline int16_t take_number(char const*& p)
{
    bool negative = false;
    if (*p == '+' || *p == '-') {
        negative = *p == '-';
        ++p;
    }
    uint64_t word;
    std::memcpy(&word, p, sizeof word);
    uint64_t offset = word - 0x3030'3030'3030'3030u;
    uint64_t non_digits = ((word + 0x4646'4646'4646'4646u) | offset) & 0x8080'8080'8080'8080u;
    uint32_t value = 0;
    if (non_digits != 0) {
        int count = std::countr_zero(non_digits) / 8;
        if (count != 0)
            value = eight_digits(offset << (8 * (8 - count)));
        p += count;
    } else {
        value = eight_digits(offset);
        p += 8;
        // Longer numbers wrap in 32 bits, digit by digit.
        while (static_cast<unsigned>(*p - '0') < 10u) {
            value = value * 10u + static_cast<uint32_t>(*p - '0');
            ++p;
        }
    }
    if (negative)
        value = 0u - value;
    return static_cast<int16_t>(static_cast<uint16_t>(value));
}

// The decimal rule of the plot language: blanks, an optional sign, digits
// accumulated in 32 bits; the low 16 bits as a signed value. No digits: 0.
// Inlined into getcmd: called apart, it took an eighth of the time of
// command-dense drawings.
[[gnu::always_inline]] inline int16_t plot_number(char const* text)
{
    while (*text == ' ')
        ++text;
    return take_number(text);
}

}  // namespace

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
    // Store the line; the control character that ends it is consumed. A
    // short line is read where it lies in the buffer, where it ends at its
    // control character, so that no byte is read back just after its copy.
    char const* line = s.cmdstr;
    size_t stored = 0;
    bool stored_all = false;
    if (s.len - s.pos >= kShortLine + 8) {
        unsigned char const* begin = s.buffer + s.pos;
        size_t length = short_line_length(begin);
        if (length < kShortLine) {
            std::memcpy(s.cmdstr, begin, kShortLine);
            line = reinterpret_cast<char const*>(begin);
            // The LF of a CR LF is taken now rather than by the next call.
            s.pos += length + 1 + (begin[length + 1] < 32 ? 1 : 0);
            stored = length;
            stored_all = true;
        }
    }
    while (!stored_all) {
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
            stored_all = true;
            break;
        }
        if (!refill(s)) {
            cmd = 'Z';
            return nullptr;
        }
    }
    s.cmdstr[stored] = '\0';

    cmd = line[0];
    // The separator is the first character after the letter that is no sign
    // and no digit. Without a blank after the letter, the number is the start
    // of that run, so one walk reads it and finds the separator.
    char const* p = line + 1;
    if (*p == ' ') {
        xval = plot_number(p);
    } else {
        xval = take_number(p);
        while (is_number_char(*p))
            ++p;
    }
    if (static_cast<unsigned char>(*p) < 32) {
        yval = 0;
        return s.cmdstr + (p - line);
    }
    yval = plot_number(p + 1);
    return s.cmdstr + (p + 1 - line);
}

bool plot_rewind(PlotStream& s)
{
    return plot_seek(s, 0);
}

bool plot_seek(PlotStream& s, uint64_t offset)
{
    s.pos = 0;
    s.len = 0;
    s.base = offset;
    s.read_error = false;
    std::clearerr(s.file);
    return offset <= static_cast<uint64_t>(LONG_MAX) && std::fseek(s.file, static_cast<long>(offset), SEEK_SET) == 0;
}

size_t text_character_length(char const* c)
{
    if (static_cast<unsigned char>(*c) < 0x80)
        return 1;
    // A UTF-8 sequence is at most four bytes; the zero byte ends it earlier.
    return platform::next_text_character(std::string_view(c, strnlen(c, 4))).length;
}

}  // namespace striko
