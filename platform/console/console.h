#pragma once

// The console as DOS gave it to the programs: keys without echo, line input,
// character output. Linux details (termios, escape sequences, UTF-8) stay in
// console.cpp.

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/files/codepage.h"

namespace platform {

// Returned by the readers when standard input has ended.
inline constexpr int kEndOfInput = -1;

enum class Channel { Out, Err };

// How the console writes characters above 127.
enum class Codepage {
    Utf8,  // what Linux terminals speak: code page 437 bytes are converted
    Dos437,  // DOS_CODEPAGE=437: code page 437 bytes, as DOS wrote them
};

class Console {
public:
    // The process's own standard input, output and error (file descriptors 0,
    // 1, 2). The code page comes from DOS_CODEPAGE.
    static Console& system();

    // A console over fixed input bytes whose output is kept in memory, for
    // tests: `output(Channel)` returns everything written so far.
    explicit Console(std::string input, Codepage codepage = Codepage::Utf8);

    Console(Console const&) = delete;
    Console& operator=(Console const&) = delete;

    // Reads one key without echo and returns its byte (0..255), or kEndOfInput.
    // On a terminal, cursor and function keys arrive as 0 followed (on the next
    // call) by the PC scan code; a lone Escape is 27; Ctrl-C is 3; a character
    // typed as UTF-8 is one key, its code page 437 byte (ä is 84h), and one
    // that code page 437 lacks is no key (unless DOS_CODEPAGE=437, when the
    // terminal's bytes are the keys); Ctrl-Z suspends the program (see
    // platform::suspend_process) and the read goes on after `fg`. Once the
    // input has ended, every further read ends at once.
    //
    // While a key or line read waits, a suspension and `fg` write the line
    // that is open on the terminal (the prompt) again.
    //
    // Every read and write first looks for a Ctrl-Break that
    // platform::set_break_check asked to be seen at the console.
    int read_key();

    // Reads one line with echo (canonical mode on a terminal), without its line
    // end; a CR before the LF is dropped. At a terminal its characters come
    // as read_key gives them: code page 437 bytes, without the characters
    // that code page 437 lacks. Returns false when the input ended
    // before any byte of the line; a last line without LF is still a line.
    bool read_line(std::string& line);

    // Reads the next byte of line input, as read_line gets it (canonical mode
    // with echo on a terminal), or kEndOfInput: for a reader that must not
    // hold a whole line, however long the line is.
    int read_line_byte();

    // Writes the program's own text (UTF-8, as the sources hold it). With
    // Codepage::Dos437 the text is converted to code page 437 bytes.
    void write(std::string_view utf8_text, Channel channel = Channel::Out);

    // Writes bytes that come from DOS data, in code page 437 (a plot file line,
    // the OEM name of a boot sector): converted to UTF-8 unless Dos437.
    void write_dos(std::string_view cp437_bytes, Channel channel = Channel::Out);

    // Writes bytes exactly as given. When the program ends and the last bytes
    // written to a terminal did not end a line, a line end follows there
    // (never into a file or a pipe).
    void write_raw(std::string_view bytes, Channel channel = Channel::Out);

    // From now on text written to Channel::Out goes to standard error, for a
    // run whose standard output carries data (a printer stream on "-o-").
    void move_output_to_error() { m_output_to_error = true; }

    // Writes everything still held for output. Returns false when a write to
    // the channel failed at any time since the console was made.
    bool flush();

    // True when standard input or output is a terminal (never for a memory
    // console).
    bool input_is_terminal() const;
    bool output_is_terminal() const;

    Codepage codepage() const { return m_codepage; }

    // Memory console only: everything written to the channel so far.
    std::string const& output(Channel channel = Channel::Out) const;

private:
    Console(int in_fd, int out_fd, int err_fd, Codepage codepage);

    int read_byte();
    int read_byte_within(int timeout_ms);
    int read_terminal_key();
    // The key of the character that begins with `lead`, its other bytes read
    // within the time (negative: no limit).
    int character_key(int lead, int timeout_ms);
    int read_line_input_byte();

    bool m_memory;
    int m_in_fd;
    int m_out_fd;
    int m_err_fd;
    Codepage m_codepage;
    bool m_write_failed = false;
    bool m_input_ended = false;
    bool m_in_is_terminal = false;
    bool m_out_is_terminal = false;
    bool m_err_is_terminal = false;
    bool m_output_to_error = false;

    std::string m_input;
    size_t m_input_pos = 0;
    std::string m_out;
    std::string m_err;

    int m_pending_scan_code = -1;
    std::string m_pushed_back;  // bytes of an escape sequence that matched no key
};

enum class Answer { No, Yes };

// The answer to a J/N question: keys read without echo, a to z folded to
// upper case, until J or N; every other key (a function key as a whole) is
// ignored. The end of the input, and Ctrl-C (a key read delivers it as byte
// 3), answer `at_end`.
Answer read_yes_no(Console& console, Answer at_end);

// Writes bytes unconverted to the process's standard output or error at once,
// on the terminal's normal screen (a graphics screen shown there is left
// first). Async-signal-safe, for break handlers; counts as console output for
// the line end at the end of the run.
void write_from_handler(std::string_view bytes, Channel channel);

}  // namespace platform
