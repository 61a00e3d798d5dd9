#pragma once

// DOS text-mode files, as LETTRO opened them with "r+t" and "w+t": reading
// drops every CR and stops at a Ctrl-Z byte, every line written ends with
// CR LF. Both sides read and write through a buffer of the caller's size.
// They open and report errors as the file service (platform/files/dos_file.h) does:
// 0 or the DOS error number. Linux details stay in textfile.cpp.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files/dos_file.h"

namespace platform {

// Returned by TextInput::get at the end of the text.
inline constexpr int kEndOfText = -1;

class TextInput {
public:
    // A text over fixed bytes, for tests.
    explicit TextInput(std::string bytes);
    TextInput() = default;
    ~TextInput();
    TextInput(TextInput const&) = delete;
    TextInput& operator=(TextInput const&) = delete;

    // Opens an existing file; it is only read, whatever the access asked for
    // ("rt" is Read; "r+t" is ReadWrite, also refused for a file that may
    // not be written, as is Write). A directory is refused (access denied)
    // either way. Returns 0 or the DOS error.
    uint16_t open(std::string const& path, std::size_t buffer_size, Access access);

    // The next byte (0..255) without the CR bytes; kEndOfText at the end of
    // the file, at a Ctrl-Z byte (26) and from then on, and after a read error.
    int get()
    {
        for (;;) {
            if (m_pos == m_end && !refill())
                return kEndOfText;
            unsigned char byte = m_buffer[m_pos++];
            if (byte == '\r')
                continue;
            if (byte == kCtrlZ) {
                m_ended = true;
                m_pos = m_end;
                return kEndOfText;
            }
            return byte;
        }
    }

    // Appends the bytes up to the next byte below 32 (CR bytes dropped) to
    // `line`, until `line` holds `limit` bytes; the rest of a longer line is
    // read and dropped. Returns the byte that ends the line, consumed, or
    // kEndOfText.
    int read_until_control(std::string& line, std::size_t limit)
    {
        for (;;) {
            if (m_pos == m_end && !refill())
                return kEndOfText;
            unsigned char const* const begin = m_buffer.data() + m_pos;
            unsigned char const* const end = m_buffer.data() + m_end;
            unsigned char const* at = begin;
            while (at != end && *at >= 32)
                ++at;
            std::size_t const run = static_cast<std::size_t>(at - begin);
            std::size_t const room = line.size() < limit ? limit - line.size() : 0;
            line.append(reinterpret_cast<char const*>(begin), run < room ? run : room);
            m_pos = static_cast<std::size_t>(at - m_buffer.data());
            if (at == end)
                continue;
            unsigned char const byte = *at;
            ++m_pos;
            if (byte == '\r')
                continue;  // dropped: the line goes on
            if (byte == kCtrlZ) {
                m_ended = true;
                m_pos = m_end;
                return kEndOfText;
            }
            return byte;
        }
    }

    // True when reading failed (not at the end of the file, nor at Ctrl-Z).
    bool failed() const { return m_failed; }

    void close();

private:
    static constexpr unsigned char kCtrlZ = 26;

    bool refill();

    int m_fd = -1;
    std::vector<unsigned char> m_buffer;
    std::size_t m_pos = 0;
    std::size_t m_end = 0;
    bool m_ended = false;
    bool m_failed = false;
};

enum class Creation {
    Replace,  // create the file, or empty it when it exists ("w+t")
    New,  // create the file; fail with kDosFileExists when the name is taken
};

enum class Sync { No, Yes };

class TextOutput {
public:
    // Keeps everything in memory (see `contents`), for tests.
    explicit TextOutput(std::size_t buffer_size);
    TextOutput() = default;
    ~TextOutput();
    TextOutput(TextOutput const&) = delete;
    TextOutput& operator=(TextOutput const&) = delete;

    // Creates the file for writing (new files get mode 0666 less the umask).
    // Returns 0 or the DOS error.
    uint16_t create(std::string const& path, std::size_t buffer_size, Creation creation);

    // Gives the open file the permission bits of the file at `path`, so that
    // a file that replaces another keeps its permissions. Best effort.
    void take_permissions_of(std::string const& path);

    // Appends the line and CR LF. The line holds no line end of its own.
    // The buffer goes to the file whenever it is full. Returns false when a
    // write to the file has failed, now or before.
    bool write_line(std::string_view line)
    {
        std::size_t const needed = line.size() + 2;
        if (m_used + needed > m_buffer.size())
            return write_line_slowly(line);
        char* at = m_buffer.data() + m_used;
        std::memcpy(at, line.data(), line.size());
        at[line.size()] = '\r';
        at[line.size() + 1] = '\n';
        m_used += needed;
        return !m_failed;
    }

    // Formatting in place: `room` returns where the next bytes go and sets
    // `limit` to the end of the free part of the buffer, which holds at least
    // `min_size` bytes (at most 64); the buffer is written out first when it
    // has less. `advance_to` keeps what was put there up to `end` (at most
    // `limit`) and returns false when a write to the file has failed, now or
    // before. Line ends are the caller's here.
    char* room(std::size_t min_size, char*& limit)
    {
        if (m_buffer.size() - m_used < min_size)
            flush_buffer();
        limit = m_buffer.data() + m_buffer.size();
        return m_buffer.data() + m_used;
    }
    bool advance_to(char* end)
    {
        m_used = static_cast<std::size_t>(end - m_buffer.data());
        return !m_failed;
    }

    // Writes what the buffer holds, with Sync::Yes waits until the data is on
    // the storage device, and closes the file. Returns false when any write
    // (or the sync) failed. Safe to call more than once.
    bool close(Sync sync);

    // Memory output only: everything written out of the buffer so far.
    std::string const& contents() const { return m_memory; }

private:
    static constexpr std::size_t kSmallestBuffer = 64;  // what `room` may be asked for

    bool write_line_slowly(std::string_view line);
    void append(std::string_view bytes);
    void flush_buffer();

    bool m_in_memory = false;
    int m_fd = -1;
    std::vector<char> m_buffer = std::vector<char>(kSmallestBuffer);
    std::size_t m_used = 0;
    bool m_failed = false;
    std::string m_memory;
};

}  // namespace platform
