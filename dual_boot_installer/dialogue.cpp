#include "dual_boot_installer/dialogue.h"

#include <csignal>
#include <string>

#include "dual_boot_installer/run_time.h"

namespace bootsetup {

namespace {

constexpr std::string_view kBreakShown = "^C";
constexpr std::string_view kLineEnd = "\n";

volatile std::sig_atomic_t g_break_pending = 0;
struct sigaction g_before;

void on_break(int)
{
    g_break_pending = 1;
}

}  // namespace

// The one place where bootsetup handles a signal itself.
BreakGuard::BreakGuard()
{
    g_break_pending = 0;
    struct sigaction action { };
    action.sa_handler = on_break;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, &g_before);
}

BreakGuard::~BreakGuard()
{
    sigaction(SIGINT, &g_before, nullptr);
    g_break_pending = 0;
}

void Dialogue::check_break()
{
    if (!g_break_pending)
        return;
    g_break_pending = 0;
    m_console.write(kBreakShown);
    m_console.write(kLineEnd);
    throw Stop {kExitBreak};
}

void Dialogue::line(std::string_view utf8_text)
{
    check_break();
    m_console.write(utf8_text);
    m_console.write(kLineEnd);
}

void Dialogue::text(std::string_view utf8_text)
{
    check_break();
    m_console.write(utf8_text);
}

void Dialogue::dos_text(std::string_view cp437_bytes)
{
    check_break();
    m_console.write_dos(cp437_bytes);
}

int Dialogue::key()
{
    check_break();
    int const key = m_console.read_key();
    check_break();
    if (key == platform::kEndOfInput)
        throw Stop {kExitBreak};
    return key;
}

std::string Dialogue::answer()
{
    check_break();
    std::string reply;
    bool const got = m_console.read_line(reply);
    check_break();
    if (!got)
        throw Stop {kExitBreak};
    constexpr char kCtrlC = 3;
    std::erase(reply, kCtrlC);
    return reply;
}

}  // namespace bootsetup
