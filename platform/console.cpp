#include "platform/console.h"

#include "platform/process.h"
#include "platform/screen.h"

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <termios.h>
#include <unistd.h>

namespace platform {

namespace {

// Code page 437, bytes 128..255, as Unicode code points.
constexpr std::array<char32_t, 128> kCp437High = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 80
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  // 88
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 90
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,  // 98
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // A0
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  // A8
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // B0
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  // B8
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // C0
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  // C8
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // D0
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  // D8
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // E0
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,  // E8
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // F0
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,  // F8
};

void append_utf8(std::string& out, char32_t c)
{
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// The terminal state before the key read, restored after every read, when
// the program is suspended, and on every way out. Read in signal handlers.
struct termios g_saved_termios;
struct termios g_raw_termios;
volatile sig_atomic_t g_raw_wanted = 0;  // a key read is under way
volatile sig_atomic_t g_raw_applied = 0;  // and the terminal is in key mode

void restore_terminal(void*)
{
    if (g_raw_applied) {
        tcsetattr(STDIN_FILENO, TCSANOW, &g_saved_termios);
        g_raw_applied = 0;
    }
}

// After `fg`: the key read goes on in key mode.
void reapply_raw_mode(void*)
{
    if (g_raw_wanted && !g_raw_applied && tcsetattr(STDIN_FILENO, TCSANOW, &g_raw_termios) == 0)
        g_raw_applied = 1;
}

// Puts the terminal on standard input into non-canonical, no-echo mode with
// signals off, so that Ctrl-C arrives as byte 3, as in a DOS key read.
bool enter_raw_mode()
{
    static bool cleanup_registered = false;
    if (tcgetattr(STDIN_FILENO, &g_saved_termios) != 0)
        return false;
    g_raw_termios = g_saved_termios;
    g_raw_termios.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ISIG | IEXTEN);
    g_raw_termios.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR | IGNCR | IXON);
    g_raw_termios.c_cc[VMIN] = 1;
    g_raw_termios.c_cc[VTIME] = 0;
    if (!cleanup_registered) {
        add_cleanup({CleanupStage::Terminal, OnSuspend::Run, restore_terminal, reapply_raw_mode, nullptr});
        cleanup_registered = true;
    }
    g_raw_wanted = 1;
    g_raw_applied = 1;
    if (tcsetattr(STDIN_FILENO, TCSANOW, &g_raw_termios) != 0) {
        g_raw_wanted = 0;
        g_raw_applied = 0;
        return false;
    }
    return true;
}

void leave_raw_mode()
{
    g_raw_wanted = 0;
    restore_terminal(nullptr);
}

// The key that suspends the program at the terminal (Ctrl-Z), or -1.
int suspend_key()
{
#ifdef _POSIX_VDISABLE
    if (g_saved_termios.c_cc[VSUSP] == _POSIX_VDISABLE)
        return -1;
#endif
    return static_cast<unsigned char>(g_saved_termios.c_cc[VSUSP]);
}

// Whether the last bytes written to a terminal ended their line, and on which
// descriptor: a program that ends in the middle of a line gets a line end
// there, so that the shell's prompt starts on a line of its own.
volatile sig_atomic_t g_terminal_line_open = 0;
volatile sig_atomic_t g_terminal_line_fd = -1;

void end_open_line(void*)
{
    if (g_terminal_line_open) {
        g_terminal_line_open = 0;
        (void)!::write(g_terminal_line_fd, "\n", 1);
    }
}

void note_terminal_output(int fd, std::string_view bytes)
{
    static bool cleanup_registered = false;
    if (bytes.empty())
        return;
    if (!cleanup_registered) {
        add_cleanup({CleanupStage::Terminal, OnSuspend::Skip, end_open_line, nullptr, nullptr});
        cleanup_registered = true;
    }
    g_terminal_line_fd = fd;
    g_terminal_line_open = bytes.back() != '\n';
}

bool write_all(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        bytes.remove_prefix(static_cast<size_t>(written));
    }
    return true;
}

// PC scan codes of the keys whose escape sequences end in a letter
// (ESC [ A, ESC O P, ...).
int scan_code_for_final(char final)
{
    switch (final) {
    case 'A': return 0x48;  // up
    case 'B': return 0x50;  // down
    case 'C': return 0x4D;  // right
    case 'D': return 0x4B;  // left
    case 'H': return 0x47;  // Home
    case 'F': return 0x4F;  // End
    case 'P': return 0x3B;  // F1
    case 'Q': return 0x3C;  // F2
    case 'R': return 0x3D;  // F3
    case 'S': return 0x3E;  // F4
    default: return -1;
    }
}

// PC scan codes of the keys sent as ESC [ n ~.
int scan_code_for_number(int number)
{
    switch (number) {
    case 1:
    case 7: return 0x47;  // Home
    case 2: return 0x52;  // Insert
    case 3: return 0x53;  // Delete
    case 4:
    case 8: return 0x4F;  // End
    case 5: return 0x49;  // PgUp
    case 6: return 0x51;  // PgDn
    case 11: return 0x3B;  // F1 .. F5
    case 12: return 0x3C;
    case 13: return 0x3D;
    case 14: return 0x3E;
    case 15: return 0x3F;
    case 17: return 0x40;  // F6 .. F10
    case 18: return 0x41;
    case 19: return 0x42;
    case 20: return 0x43;
    case 21: return 0x44;
    default: return -1;
    }
}

// How long the rest of an escape sequence may take to arrive before a lone
// Escape is taken as the key itself.
constexpr int kEscapeSequenceWaitMs = 40;

}  // namespace

void write_from_handler(std::string_view bytes, Channel channel)
{
    // A message of the break goes to the normal screen, not to the graphics
    // screen that is about to disappear.
    screen_show_text_now();
    int const fd = channel == Channel::Out ? STDOUT_FILENO : STDERR_FILENO;
    if (write_all(fd, bytes) && isatty(fd))
        note_terminal_output(fd, bytes);
}

std::string cp437_to_utf8(std::string_view cp437_bytes)
{
    std::string out;
    out.reserve(cp437_bytes.size());
    for (char ch : cp437_bytes) {
        auto byte = static_cast<unsigned char>(ch);
        if (byte < 0x80)
            out += ch;
        else
            append_utf8(out, kCp437High[byte - 0x80]);
    }
    return out;
}

std::string utf8_to_cp437(std::string_view utf8_text)
{
    std::string out;
    out.reserve(utf8_text.size());
    size_t i = 0;
    while (i < utf8_text.size()) {
        auto lead = static_cast<unsigned char>(utf8_text[i]);
        if (lead < 0x80) {
            out += static_cast<char>(lead);
            ++i;
            continue;
        }
        size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
        char32_t code = length == 4 ? lead & 0x07 : length == 3 ? lead & 0x0F : lead & 0x1F;
        bool valid = length > 1 && i + length <= utf8_text.size();
        for (size_t k = 1; valid && k < length; ++k) {
            auto next = static_cast<unsigned char>(utf8_text[i + k]);
            if ((next & 0xC0) != 0x80)
                valid = false;
            code = (code << 6) | (next & 0x3F);
        }
        char replacement = '?';
        if (valid) {
            for (size_t k = 0; k < kCp437High.size(); ++k) {
                if (kCp437High[k] == code) {
                    replacement = static_cast<char>(0x80 + k);
                    break;
                }
            }
        }
        out += replacement;
        i += valid ? length : 1;
    }
    return out;
}

Console& Console::system()
{
    static Console console(STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO, [] {
        char const* setting = std::getenv("DOS_CODEPAGE");
        return setting && std::strcmp(setting, "437") == 0 ? Codepage::Dos437 : Codepage::Utf8;
    }());
    return console;
}

Console::Console(std::string input, Codepage codepage)
    : m_memory(true)
    , m_in_fd(-1)
    , m_out_fd(-1)
    , m_err_fd(-1)
    , m_codepage(codepage)
    , m_input(std::move(input))
{
}

Console::Console(int in_fd, int out_fd, int err_fd, Codepage codepage)
    : m_memory(false)
    , m_in_fd(in_fd)
    , m_out_fd(out_fd)
    , m_err_fd(err_fd)
    , m_codepage(codepage)
    , m_out_is_terminal(isatty(out_fd) != 0)
    , m_err_is_terminal(isatty(err_fd) != 0)
{
}

bool Console::input_is_terminal() const
{
    return !m_memory && isatty(m_in_fd);
}

bool Console::output_is_terminal() const
{
    return m_out_is_terminal;
}

// Next input byte, from what was already read or from the descriptor.
int Console::read_byte()
{
    if (!m_pushed_back.empty()) {
        int byte = static_cast<unsigned char>(m_pushed_back.front());
        m_pushed_back.erase(0, 1);
        return byte;
    }
    if (m_input_pos < m_input.size())
        return static_cast<unsigned char>(m_input[m_input_pos++]);
    if (m_memory || m_input_ended)
        return kEndOfInput;
    m_input.clear();
    m_input_pos = 0;
    char buffer[4096];
    for (;;) {
        wait_for_input(m_in_fd, -1);
        ssize_t got = ::read(m_in_fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) {
            check_break();
            continue;
        }
        if (got <= 0) {
            // For the rest of the run: at a terminal, a further read would
            // take the user's next line after a Ctrl-D.
            m_input_ended = true;
            return kEndOfInput;
        }
        m_input.assign(buffer, static_cast<size_t>(got));
        return static_cast<unsigned char>(m_input[m_input_pos++]);
    }
}

// A byte that arrives within the time, or kEndOfInput.
int Console::read_byte_within(int timeout_ms)
{
    if (!m_pushed_back.empty() || m_input_pos < m_input.size())
        return read_byte();
    if (!wait_for_input(m_in_fd, timeout_ms))
        return kEndOfInput;
    return read_byte();
}

int Console::read_terminal_key()
{
    int byte = read_byte();
    if (byte != 27)
        return byte;
    int introducer = read_byte_within(kEscapeSequenceWaitMs);
    if (introducer == kEndOfInput)
        return 27;
    if (introducer != '[' && introducer != 'O') {
        m_pushed_back += static_cast<char>(introducer);
        return 27;
    }
    std::string sequence(1, static_cast<char>(introducer));
    int final = kEndOfInput;
    while (sequence.size() < 8) {
        int next = read_byte_within(kEscapeSequenceWaitMs);
        if (next == kEndOfInput)
            break;
        sequence += static_cast<char>(next);
        // The Linux console sends F1..F5 as ESC [ [ A .. E.
        if (sequence == "[[")
            continue;
        if (next >= 0x40 && next <= 0x7E) {
            final = next;
            break;
        }
    }
    int scan_code = -1;
    if (sequence.size() == 3 && sequence.starts_with("[[") && final >= 'A' && final <= 'E') {
        scan_code = 0x3B + (final - 'A');
    } else if (final == '~') {
        int number = std::atoi(sequence.c_str() + 1);
        scan_code = scan_code_for_number(number);
    } else if (final != kEndOfInput) {
        scan_code = scan_code_for_final(static_cast<char>(final));
    }
    if (scan_code < 0) {
        m_pushed_back += sequence;
        return 27;
    }
    m_pending_scan_code = scan_code;
    return 0;
}

int Console::read_key()
{
    check_break();
    screen_show_now();
    if (m_pending_scan_code >= 0) {
        int scan_code = m_pending_scan_code;
        m_pending_scan_code = -1;
        return scan_code;
    }
    if (!m_pushed_back.empty() || m_input_pos < m_input.size() || !input_is_terminal())
        return read_byte();
    if (!enter_raw_mode())
        return read_byte();
    int key = read_terminal_key();
    while (key == suspend_key()) {
        suspend_process();
        key = read_terminal_key();
    }
    leave_raw_mode();
    return key;
}

bool Console::read_line(std::string& line)
{
    check_break();
    screen_show_now();
    line.clear();
    bool any = false;
    for (;;) {
        int byte = read_byte();
        if (byte == kEndOfInput)
            break;
        any = true;
        if (byte == '\n')
            break;
        line += static_cast<char>(byte);
    }
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return any;
}

void Console::write_raw(std::string_view bytes, Channel channel)
{
    check_break();
    if (m_output_to_error)
        channel = Channel::Err;
    if (m_memory) {
        (channel == Channel::Out ? m_out : m_err).append(bytes);
        return;
    }
    int const fd = channel == Channel::Out ? m_out_fd : m_err_fd;
    if (!write_all(fd, bytes))
        m_write_failed = true;
    else if (channel == Channel::Out ? m_out_is_terminal : m_err_is_terminal)
        note_terminal_output(fd, bytes);
}

void Console::write(std::string_view utf8_text, Channel channel)
{
    if (m_codepage == Codepage::Dos437)
        write_raw(utf8_to_cp437(utf8_text), channel);
    else
        write_raw(utf8_text, channel);
}

void Console::write_dos(std::string_view cp437_bytes, Channel channel)
{
    if (m_codepage == Codepage::Dos437)
        write_raw(cp437_bytes, channel);
    else
        write_raw(cp437_to_utf8(cp437_bytes), channel);
}

bool Console::flush()
{
    return !m_write_failed;
}

std::string const& Console::output(Channel channel) const
{
    return channel == Channel::Out ? m_out : m_err;
}

}  // namespace platform
