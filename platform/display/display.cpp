#include "platform/display/display.h"

#include "platform/console/console.h"
#include "platform/display/terminal_query.h"

#include <cstdlib>
#include <cstring>
#include <optional>
#include <unistd.h>

namespace platform {

namespace {

// Long enough for a terminal at the end of a slow link, short enough not to
// be noticed when one does not answer.
constexpr int kAnswerTimeoutMs = 150;

constexpr std::string_view kNoSixel
    = "Warnung: DOS_DISPLAY=sixel, aber das Terminal zeigt keine Sixel-Grafik; die Vorschau kommt in Braille-Zeichen\n";

// What the terminals of standard output and standard error said, asked once
// a run.
std::optional<TerminalAnswer> g_answers[3];
bool g_warned = false;

TerminalAnswer const& answer_of(int fd)
{
    std::optional<TerminalAnswer>& answer = g_answers[fd];
    if (!answer)
        answer = ask_terminal(fd, kAnswerTimeoutMs);
    return *answer;
}

}  // namespace

DisplaySetting detect_display()
{
    char const* setting = std::getenv("DOS_DISPLAY");
    char const* term = std::getenv("TERM");
    DisplayFacts facts {
        .out_is_terminal = isatty(STDOUT_FILENO) != 0,
        .err_is_terminal = isatty(STDERR_FILENO) != 0,
        .term_usable = term != nullptr && *term != '\0' && std::strcmp(term, "dumb") != 0,
    };
    DisplayChoice choice = choose_display(setting != nullptr ? setting : "", facts, [](int fd) {
        TerminalAnswer const& answer = answer_of(fd);
        return !answer.answered ? SixelAnswer::NoAnswer : answer.sixel ? SixelAnswer::Shown : SixelAnswer::NotShown;
    });
    if (choice.sixel_refused && !g_warned) {
        g_warned = true;
        Console::system().write(kNoSixel, Channel::Err);
    }
    DisplaySetting& chosen = choice.setting;
    if (chosen.fd > 0 && g_answers[chosen.fd]) {
        chosen.cell_width = g_answers[chosen.fd]->cell_width;
        chosen.cell_height = g_answers[chosen.fd]->cell_height;
    }
    return chosen;
}

std::string screenshot_setting()
{
    char const* setting = std::getenv("DOS_SCREENSHOT");
    return setting != nullptr ? setting : "";
}

}  // namespace platform
