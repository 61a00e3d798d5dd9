#include "dual_boot_installer/dialogue.h"

#include <string>

#include "dual_boot_installer/run_time.h"
#include "platform/process.h"

namespace bootsetup {

namespace {

constexpr std::string_view kBreakShown = "^C";
constexpr std::string_view kLineEnd = "\n";

platform::Console* g_break_console = nullptr;

void on_break()
{
    // The break was taken off the console's flag before this call, so the
    // writes go through.
    g_break_console->write(kBreakShown);
    g_break_console->write(kLineEnd);
    throw Stop {kExitBreak};
}

}  // namespace

BreakCheck::BreakCheck(platform::Console& console)
{
    g_break_console = &console;
    platform::set_break_check(on_break);
}

BreakCheck::~BreakCheck()
{
    platform::set_break_check(nullptr);
    g_break_console = nullptr;
}

void Dialogue::line(std::string_view utf8_text)
{
    m_console.write(std::string(utf8_text) + std::string(kLineEnd));
}

void Dialogue::text(std::string_view utf8_text)
{
    m_console.write(utf8_text);
}

void Dialogue::dos_text(std::string_view cp437_bytes)
{
    m_console.write_dos(cp437_bytes);
}

int Dialogue::key()
{
    int const key = m_console.read_key();
    if (key == platform::kEndOfInput)
        throw Stop {kExitBreak};
    return key;
}

std::string Dialogue::answer()
{
    std::string reply;
    if (!m_console.read_line(reply))
        throw Stop {kExitBreak};
    constexpr char kCtrlC = 3;
    std::erase(reply, kCtrlC);
    return reply;
}

}  // namespace bootsetup
