// Test helper: reads keys through the platform console and prints their
// codes, then whether the terminal is back in canonical, echoing mode.
//   key_probe        read until 'q' or end of input
//   key_probe N      read N keys
//   key_probe signal raise SIGTERM at itself while waiting for a key

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <termios.h>
#include <unistd.h>

#include "platform/console.h"

namespace {

bool terminal_restored()
{
    termios mode {};
    if (tcgetattr(STDIN_FILENO, &mode) != 0)
        return true;
    return (mode.c_lflag & ICANON) && (mode.c_lflag & ECHO);
}

void on_term(int)
{
    char const* text = terminal_restored() ? "handler restored\n" : "handler raw\n";
    (void)!write(STDOUT_FILENO, text, std::string(text).size());
    _exit(0);
}

}  // namespace

int main(int argc, char** argv)
{
    auto& console = platform::Console::system();
    std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "signal") {
        std::signal(SIGTERM, on_term);
        std::signal(SIGALRM, [](int) { kill(getpid(), SIGTERM); });
        alarm(1);
        console.read_key();
        return 1;
    }
    int limit = mode.empty() ? -1 : std::atoi(mode.c_str());
    std::string line;
    for (int count = 0; limit < 0 || count < limit; ++count) {
        int key = console.read_key();
        if (key == platform::kEndOfInput) {
            line += "end";
            break;
        }
        line += std::to_string(key);
        if (key == 'q')
            break;
        line += ' ';
    }
    if (!line.empty() && line.back() == ' ')
        line.pop_back();
    if (console.input_is_terminal())
        line += terminal_restored() ? " restored" : " raw";
    line += "\n";
    console.write(line);
    return 0;
}
