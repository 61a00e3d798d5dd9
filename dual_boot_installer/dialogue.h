#pragma once

// bootsetup's console: every line, key and answer goes through here, so that
// a Ctrl-Break is noticed at the next console input or output, as DOS does.

#include <string>
#include <string_view>

#include "platform/console.h"

namespace bootsetup {

inline constexpr int kExitBreak = 255;  // Ctrl-Break, or the end of the input at a wait

// Catches SIGINT (the PC's Ctrl-Break) for the life of the object; the handler
// only raises a flag. The previous handling is put back afterwards.
class BreakGuard {
public:
    BreakGuard();
    ~BreakGuard();
    BreakGuard(BreakGuard const&) = delete;
    BreakGuard& operator=(BreakGuard const&) = delete;
};

// The console calls of the installer. Each first looks for a pending break:
// then "^C" is shown and Stop{kExitBreak} thrown. A wait that meets the end of
// the input throws Stop{kExitBreak} too.
class Dialogue {
public:
    explicit Dialogue(platform::Console& console)
        : m_console(console)
    {
    }

    // The program's own text and a line end.
    void line(std::string_view utf8_text);
    // Text without a line end.
    void text(std::string_view utf8_text);
    // Bytes of DOS data (code page 437) without a line end.
    void dos_text(std::string_view cp437_bytes);
    // One key without echo; its value.
    int key();
    // One line with echo, without its line end. A Ctrl-C typed in it is no
    // break there: the byte is dropped.
    std::string answer();

    platform::Console& console() { return m_console; }

private:
    void check_break();

    platform::Console& m_console;
};

}  // namespace bootsetup
