#pragma once

// The commands of the plot file as the size scan read them, kept in memory
// so that the band passes need not read and parse the file again. Its size is
// bounded: what does not fit is read from the file again in every pass, from
// the end of the last command kept.

#include "plot_printer/reader.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace striko {

struct CommandLog {
    // Room for `limit` bytes (none for 0); the pages are touched only as
    // commands come.
    explicit CommandLog(size_t limit);
    ~CommandLog();
    CommandLog(CommandLog const&) = delete;
    CommandLog& operator=(CommandLog const&) = delete;

    uint8_t* bytes = nullptr;
    size_t limit = 0;
    size_t size = 0;
    bool full = false;  // a command did not fit; none after it is kept
    bool complete = false;  // every command up to the end of the file is kept
    uint64_t resume_offset = 0;  // file offset after the last command kept
    int16_t last_x = 0, last_y = 0;  // the last absolute position kept, the base of the short forms
    // Now and then, a size of the log and the file offset after its last
    // command: where the log can be cut short.
    struct Mark {
        size_t size;
        uint64_t resume_offset;
    };
    std::vector<Mark> marks;
};

// Whether an entry of any kind still fits.
bool log_has_room(CommandLog const& log);

// Keeps no more than `limit` bytes of the log, cut after a whole command, and
// gives the rest of its memory back; the commands after the cut are read from
// the file again.
void keep_at_most(CommandLog& log, size_t limit);

// Empties the log for new commands (the memory stays).
void clear_log(CommandLog& log);

// Keeps a command that getcmd read (txt: its text, for a "T") unless the log
// is full; offset_after is the file offset after its line. Commands that the
// passes ignore take no room.
void log_command(CommandLog& log, char cmd, int16_t xval, int16_t yval, char const* txt, uint64_t offset_after);

// Keeps the command when an entry of any kind still fits (true), and leaves
// resume_offset and the marks to the caller.
bool log_entry(CommandLog& log, char cmd, int16_t xval, int16_t yval, char const* txt);

// Keeps a block of entries that a log of their own made from its start
// (`last_x`, `last_y`: the base it ended with) when they fit whole (true),
// and leaves resume_offset and the marks to the caller.
bool log_entries(CommandLog& log, uint8_t const* bytes, size_t size, int16_t last_x, int16_t last_y);

// Where a pass stands in the log.
struct LogCursor {
    size_t pos = 0;
    int16_t last_x = 0, last_y = 0;
    char text[kLineMax + 1] = {};  // the text of the last "T"
};

// The next command kept, as getcmd gave it: cmd, xval and yval (those the
// command uses), and the text of a "T" (an empty text for other commands).
// Returns nullptr after the last one.
char const* next_logged(CommandLog const& log, LogCursor& cursor, char& cmd, int16_t& xval, int16_t& yval);
// The same for the first `size` bytes of a log.
char const* next_logged(
    uint8_t const* bytes, size_t size, LogCursor& cursor, char& cmd, int16_t& xval, int16_t& yval);

// The commands of a log's bytes as a source of commands (cmd 'Z' after the
// last), up to the end or until `stop` is set.
struct LoggedCommands {
    uint8_t const* bytes;
    size_t size;
    bool const& stop;
    LogCursor cursor = {};

    char const* next(char& cmd, int16_t& xval, int16_t& yval)
    {
        char const* txt = stop ? nullptr : next_logged(bytes, size, cursor, cmd, xval, yval);
        if (txt == nullptr)
            cmd = 'Z';
        return txt;
    }
};

}  // namespace striko
