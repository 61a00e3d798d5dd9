#include "plot_printer/command_log.h"

#include <cstdlib>
#include <cstring>

namespace striko {

namespace {

// An entry is a tag byte and its values. The tag is the command letter; with
// 0x80 added, the two values of a move or draw are single signed bytes: for
// "M" and "D" the steps from the last absolute position, for "m" and "d" the
// values themselves. Otherwise values are 16 bits, low byte first. A "T" has
// its height, the length of its text and the text.
constexpr uint8_t kShort = 0x80;
// Before entries made by a log of their own: the short forms count from 0
// again. A tag no command has.
constexpr uint8_t kFromZero = 0x01;
constexpr size_t kLargestEntry = 1 + 2 + 1 + kLineMax;
// A log is cut short no more than this far before its limit.
constexpr size_t kMarkDistance = 16 * 1024;

bool fits_in_byte(int value)
{
    return value >= -128 && value <= 127;
}

void put16(uint8_t* p, int16_t value)
{
    p[0] = static_cast<uint8_t>(value & 0xFF);
    p[1] = static_cast<uint8_t>((static_cast<uint16_t>(value) >> 8) & 0xFF);
}

int16_t get16(uint8_t const* p)
{
    return static_cast<int16_t>(static_cast<uint16_t>(p[0] | (p[1] << 8)));
}

// A move or draw: two bytes when both values fit, else two 16-bit values.
uint8_t* put_pair(uint8_t* p, uint8_t tag, int dx, int dy, int16_t xval, int16_t yval)
{
    if (fits_in_byte(dx) && fits_in_byte(dy)) {
        p[0] = tag | kShort;
        p[1] = static_cast<uint8_t>(dx);
        p[2] = static_cast<uint8_t>(dy);
        return p + 3;
    }
    p[0] = tag;
    put16(p + 1, xval);
    put16(p + 3, yval);
    return p + 5;
}

}  // namespace

// Taken with malloc, so that a log cut short gives its tail back (realloc).
CommandLog::CommandLog(size_t the_limit)
    : bytes(the_limit > 0 ? static_cast<uint8_t*>(std::malloc(the_limit)) : nullptr)
    , limit(bytes != nullptr ? the_limit : 0)
{
}

CommandLog::~CommandLog()
{
    std::free(bytes);
}

bool log_has_room(CommandLog const& log)
{
    return log.limit - log.size >= kLargestEntry;
}

void keep_at_most(CommandLog& log, size_t limit)
{
    if (log.size > limit) {
        CommandLog::Mark kept {0, 0};
        for (CommandLog::Mark const& mark : log.marks) {
            if (mark.size <= limit)
                kept = mark;
        }
        log.size = kept.size;
        log.resume_offset = kept.resume_offset;
        log.full = true;
        log.complete = false;
    }
    if (limit < log.limit) {
        size_t room = log.size > 0 ? log.size : 1;
        if (void* smaller = std::realloc(log.bytes, room))
            log.bytes = static_cast<uint8_t*>(smaller);
        log.limit = log.size;
    }
}

void clear_log(CommandLog& log)
{
    log.size = 0;
    log.full = false;
    log.complete = false;
    log.last_x = log.last_y = 0;
    log.marks.clear();
}

void log_command(CommandLog& log, char cmd, int16_t xval, int16_t yval, char const* txt, uint64_t offset_after)
{
    if (log.full)
        return;
    if (!log_has_room(log)) {
        log.full = true;
        return;
    }
    if (log.marks.empty() || log.size - log.marks.back().size >= kMarkDistance)
        log.marks.push_back({log.size, log.resume_offset});
    log_entry(log, cmd, xval, yval, txt);
    log.resume_offset = offset_after;
}

bool log_entry(CommandLog& log, char cmd, int16_t xval, int16_t yval, char const* txt)
{
    if (!log_has_room(log))
        return false;
    uint8_t* p = log.bytes + log.size;
    uint8_t const tag = static_cast<uint8_t>(cmd);
    switch (cmd) {
    case 'M':
    case 'D':
        p = put_pair(p, tag, static_cast<int16_t>(xval - log.last_x), static_cast<int16_t>(yval - log.last_y), xval,
            yval);
        log.last_x = xval;
        log.last_y = yval;
        break;
    case 'm':
    case 'd': p = put_pair(p, tag, xval, yval, xval, yval); break;
    case 'C':
        p[0] = tag;
        put16(p + 1, xval);
        p += 3;
        break;
    case 'T': {
        size_t length = std::strlen(txt);
        p[0] = tag;
        put16(p + 1, xval);
        p[3] = static_cast<uint8_t>(length);
        std::memcpy(p + 4, txt, length);
        p += 4 + length;
        break;
    }
    case 'H':
    case '>':
    case '<':
        p[0] = tag;
        p += 1;
        break;
    default: break;  // no effect on a pass
    }
    log.size = static_cast<size_t>(p - log.bytes);
    return true;
}

bool log_entries(CommandLog& log, uint8_t const* bytes, size_t size, int16_t last_x, int16_t last_y)
{
    if (log.limit - log.size < 1 + size + kLargestEntry)
        return false;
    log.bytes[log.size] = kFromZero;
    if (size > 0)
        std::memcpy(log.bytes + log.size + 1, bytes, size);
    log.size += 1 + size;
    log.last_x = last_x;
    log.last_y = last_y;
    return true;
}

char const* next_logged(CommandLog const& log, LogCursor& cursor, char& cmd, int16_t& xval, int16_t& yval)
{
    return next_logged(log.bytes, log.size, cursor, cmd, xval, yval);
}

char const* next_logged(
    uint8_t const* bytes, size_t size, LogCursor& cursor, char& cmd, int16_t& xval, int16_t& yval)
{
    while (cursor.pos < size && bytes[cursor.pos] == kFromZero) {
        cursor.last_x = cursor.last_y = 0;
        ++cursor.pos;
    }
    if (cursor.pos >= size)
        return nullptr;
    uint8_t const* p = bytes + cursor.pos;
    uint8_t const tag = p[0];
    cmd = static_cast<char>(tag & ~kShort);
    switch (tag) {
    case 'M' | kShort:
    case 'D' | kShort:
        xval = cursor.last_x = static_cast<int16_t>(cursor.last_x + static_cast<int8_t>(p[1]));
        yval = cursor.last_y = static_cast<int16_t>(cursor.last_y + static_cast<int8_t>(p[2]));
        cursor.pos += 3;
        return "";
    case 'M':
    case 'D':
        xval = cursor.last_x = get16(p + 1);
        yval = cursor.last_y = get16(p + 3);
        cursor.pos += 5;
        return "";
    case 'm' | kShort:
    case 'd' | kShort:
        xval = static_cast<int8_t>(p[1]);
        yval = static_cast<int8_t>(p[2]);
        cursor.pos += 3;
        return "";
    case 'm':
    case 'd':
        xval = get16(p + 1);
        yval = get16(p + 3);
        cursor.pos += 5;
        return "";
    case 'C':
        xval = get16(p + 1);
        cursor.pos += 3;
        return "";
    case 'T': {
        xval = get16(p + 1);
        size_t length = p[3];
        std::memcpy(cursor.text, p + 4, length);
        cursor.text[length] = '\0';
        cursor.pos += 4 + length;
        return cursor.text;
    }
    default:  // "H", ">", "<"
        cursor.pos += 1;
        return "";
    }
}

}  // namespace striko
