#pragma once

// bootsetup's console: lines, the key and the answer, with DOS's Ctrl-Break
// at the next console input or output.

#include <string>
#include <string_view>

#include "platform/console/console.h"

namespace bootsetup {

inline constexpr int kExitBreak = 255;  // Ctrl-Break, or the end of the input at a wait

// For the life of the object a Ctrl-Break is only noted, and the console's
// next input or output (a wait is cut short) shows "^C" and throws
// Stop{kExitBreak}, so that the run ends between two drive calls and closes
// its files on the way out.
class BreakCheck {
public:
    explicit BreakCheck(platform::Console& console);
    ~BreakCheck();
    BreakCheck(BreakCheck const&) = delete;
    BreakCheck& operator=(BreakCheck const&) = delete;
};

// The console calls of the installer. A wait that meets the end of the input
// throws Stop{kExitBreak}.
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
    platform::Console& m_console;
};

}  // namespace bootsetup
