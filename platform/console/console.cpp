#include "platform/console/console.h"

#include "platform/files/descriptor_io.h"
#include "platform/process/process.h"

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <termios.h>
#include <unistd.h>

namespace platform {

namespace {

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

// The text of the line that is open on the terminal (a prompt), written
// again when the program is resumed while it waits for input: the shell has
// written over it meanwhile. A longer line is not kept.
constexpr size_t kOpenLineCapacity = 512;
char g_open_line[kOpenLineCapacity];
volatile sig_atomic_t g_open_line_length = 0;
volatile sig_atomic_t g_open_line_kept = 1;
volatile sig_atomic_t g_waiting_for_input = 0;
volatile sig_atomic_t g_prompt_hidden = 0;

void hide_prompt(void*)
{
    if (g_waiting_for_input && g_terminal_line_open)
        g_prompt_hidden = 1;
}

// Also runs when SIGCONT comes without a stop before it: once per suspension.
void show_prompt_again(void*)
{
    if (!g_prompt_hidden)
        return;
    g_prompt_hidden = 0;
    if (g_open_line_kept && g_open_line_length > 0)
        (void)!::write(g_terminal_line_fd, g_open_line, static_cast<size_t>(g_open_line_length));
}

void keep_open_line(std::string_view bytes)
{
    size_t const line_start = bytes.find_last_of("\r\n");
    if (line_start != std::string_view::npos) {
        bytes.remove_prefix(line_start + 1);
        g_open_line_length = 0;
        g_open_line_kept = 1;
    }
    size_t const length = static_cast<size_t>(g_open_line_length);
    if (!g_open_line_kept || bytes.size() > kOpenLineCapacity - length) {
        g_open_line_kept = 0;
        return;
    }
    std::memcpy(g_open_line + length, bytes.data(), bytes.size());
    g_open_line_length = static_cast<sig_atomic_t>(length + bytes.size());
}

void note_terminal_output(int fd, std::string_view bytes)
{
    static bool cleanup_registered = false;
    if (bytes.empty())
        return;
    if (!cleanup_registered) {
        add_cleanup({CleanupStage::Terminal, OnSuspend::Skip, end_open_line, nullptr, nullptr});
        add_cleanup({CleanupStage::Terminal, OnSuspend::Run, hide_prompt, show_prompt_again, nullptr});
        cleanup_registered = true;
    }
    if (fd != g_terminal_line_fd) {
        g_open_line_length = 0;
        g_open_line_kept = 1;
    }
    g_terminal_line_fd = fd;
    g_terminal_line_open = bytes.back() != '\n';
    keep_open_line(bytes);
}

// Marks a wait for input, during which a suspension hides the prompt.
class WaitingForInput {
public:
    WaitingForInput()
        : m_outer(g_waiting_for_input)
    {
        g_waiting_for_input = 1;
    }
    ~WaitingForInput() { g_waiting_for_input = m_outer; }
    WaitingForInput(WaitingForInput const&) = delete;
    WaitingForInput& operator=(WaitingForInput const&) = delete;

private:
    sig_atomic_t m_outer;
};

// Returned by the character decoding for a character that code page 437
// lacks: no key at all.
constexpr int kNoKey = -2;

// The length of the UTF-8 sequence that `lead` begins; 1 for a byte that
// begins none.
size_t utf8_length(int lead)
{
    if (lead >= 0xC2 && lead <= 0xDF)
        return 2;
    if (lead >= 0xE0 && lead <= 0xEF)
        return 3;
    if (lead >= 0xF0 && lead <= 0xF4)
        return 4;
    return 1;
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
    before_text_output();
    int const fd = channel == Channel::Out ? STDOUT_FILENO : STDERR_FILENO;
    if (write_all(fd, bytes) && isatty(fd))
        note_terminal_output(fd, bytes);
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
    , m_in_is_terminal(isatty(in_fd) != 0)
    , m_out_is_terminal(isatty(out_fd) != 0)
    , m_err_is_terminal(isatty(err_fd) != 0)
{
}

bool Console::input_is_terminal() const
{
    return m_in_is_terminal;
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

int Console::character_key(int lead, int timeout_ms)
{
    size_t const length = utf8_length(lead);
    if (length == 1)
        return lead;
    std::string bytes(1, static_cast<char>(lead));
    while (bytes.size() < length) {
        int const next = timeout_ms < 0 ? read_byte() : read_byte_within(timeout_ms);
        if (next == kEndOfInput)
            break;
        bytes += static_cast<char>(next);
        if ((next & 0xC0) != 0x80)
            break;
    }
    TextCharacter const character = next_text_character(bytes);
    if (character.length != length || bytes.size() != length) {
        // No character: the bytes are keys of their own, as they came.
        m_pushed_back.insert(0, bytes.substr(1));
        return lead;
    }
    std::optional<uint8_t> const byte = cp437_of_unicode(character.code);
    return byte ? *byte : kNoKey;
}

int Console::read_key()
{
    check_break();
    before_input();
    if (m_pending_scan_code >= 0) {
        int scan_code = m_pending_scan_code;
        m_pending_scan_code = -1;
        return scan_code;
    }
    if (!input_is_terminal())
        return read_byte();
    // Keys typed ahead, read with an earlier key.
    while (!m_pushed_back.empty() || m_input_pos < m_input.size()) {
        int const key = m_codepage == Codepage::Utf8 ? character_key(read_byte(), 0) : read_byte();
        if (key != kNoKey)
            return key;
    }
    if (!enter_raw_mode())
        return read_byte();
    WaitingForInput const waiting;
    int key;
    do {
        key = read_terminal_key();
        if (key != kEndOfInput && key == suspend_key()) {
            suspend_process();
            key = kNoKey;
        } else if (m_codepage == Codepage::Utf8) {
            key = character_key(key, kEscapeSequenceWaitMs);
        }
    } while (key == kNoKey);
    leave_raw_mode();
    return key;
}

int Console::read_line_input_byte()
{
    if (!input_is_terminal() || m_codepage != Codepage::Utf8)
        return read_byte();
    // The terminal hands over the whole line: no waiting for the rest of a
    // character.
    int byte;
    do
        byte = character_key(read_byte(), -1);
    while (byte == kNoKey);
    return byte;
}

int Console::read_line_byte()
{
    check_break();
    WaitingForInput const waiting;
    return read_line_input_byte();
}

bool Console::read_line(std::string& line)
{
    check_break();
    before_input();
    WaitingForInput const waiting;
    line.clear();
    bool any = false;
    for (;;) {
        int byte = read_line_input_byte();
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
    bool const to_terminal = channel == Channel::Out ? m_out_is_terminal : m_err_is_terminal;
    // Text goes to the normal screen, not to a picture that stays up.
    if (to_terminal && !bytes.empty())
        before_text_output();
    if (!write_all(fd, bytes))
        m_write_failed = true;
    else if (to_terminal)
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

Answer read_yes_no(Console& console, Answer at_end)
{
    constexpr int kCtrlC = 3;
    for (;;) {
        int key = console.read_key();
        if (key == kEndOfInput || key == kCtrlC)
            return at_end;
        if (key == 0) {
            // The scan code that follows is part of the same key.
            if (console.read_key() == kEndOfInput)
                return at_end;
            continue;
        }
        if (key >= 'a' && key <= 'z')
            key = key - 'a' + 'A';
        if (key == 'J')
            return Answer::Yes;
        if (key == 'N')
            return Answer::No;
    }
}

}  // namespace platform
