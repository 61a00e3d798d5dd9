#include "dual_boot_installer/dialogue.h"

#include <string>

#include "dual_boot_installer/run_time.h"
#include "platform/process/process.h"

namespace bootsetup {

namespace {

constexpr std::string_view kBreakShown = "^C";
constexpr std::string_view kLineEnd = "\n";

platform::Console* g_break_console = nullptr;
// A break that came while the drive layer or a program on a drive used the
// console waits for the installer's own next console call: thrown through
// their code, it could leave a call half done.
bool g_break_seen = false;
bool g_in_dialogue = false;

[[noreturn]] void stop_for_break()
{
    g_break_seen = false;
    // Ctrl-C typed at a terminal is echoed as ^C by the terminal itself.
    bool const echoed = g_break_console->input_is_terminal() && g_break_console->output_is_terminal();
    g_break_console->write(echoed ? std::string(kLineEnd) : std::string(kBreakShown) + std::string(kLineEnd));
    throw Stop {kExitBreak};
}

void on_break()
{
    g_break_seen = true;
    if (g_in_dialogue)
        stop_for_break();
}

// Marks a console call of the installer itself, where a break may end the run.
class OwnCall {
public:
    OwnCall()
    {
        if (g_break_seen)
            stop_for_break();
        g_in_dialogue = true;
    }
    ~OwnCall() { g_in_dialogue = false; }
    OwnCall(OwnCall const&) = delete;
    OwnCall& operator=(OwnCall const&) = delete;
};

}  // namespace

BreakCheck::BreakCheck(platform::Console& console)
{
    g_break_console = &console;
    g_break_seen = false;
    platform::set_break_check(on_break);
}

BreakCheck::~BreakCheck()
{
    platform::set_break_check(nullptr);
    g_break_console = nullptr;
}

void Dialogue::line(std::string_view utf8_text)
{
    OwnCall const own;
    m_console.write(std::string(utf8_text) + std::string(kLineEnd));
}

void Dialogue::text(std::string_view utf8_text)
{
    OwnCall const own;
    m_console.write(utf8_text);
}

void Dialogue::dos_text(std::string_view cp437_bytes)
{
    OwnCall const own;
    m_console.write_dos(cp437_bytes);
}

int Dialogue::key()
{
    OwnCall const own;
    int const key = m_console.read_key();
    if (key == platform::kEndOfInput)
        throw Stop {kExitBreak};
    return key;
}

std::string Dialogue::answer()
{
    OwnCall const own;
    std::string reply;
    if (!m_console.read_line(reply))
        throw Stop {kExitBreak};
    constexpr char kCtrlC = 3;
    std::erase(reply, kCtrlC);
    return reply;
}

}  // namespace bootsetup
