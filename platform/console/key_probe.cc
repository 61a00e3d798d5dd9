// Test helper: reads keys through the platform console and prints their
// codes, then whether the terminal is back in canonical, echoing mode.
//   key_probe          read until 'q' or end of input
//   key_probe N        read N keys
//   key_probe signal   SIGTERM arrives while waiting for a key; a clean-up of
//                      the last stage reports the terminal's mode
//   key_probe lines N  read N lines, "end" for each that ended
//   key_probe prompt [lines]   write the prompt "Taste: ", then read 2 keys
//                      (or 1 line)
//   key_probe text     write text that ends no line
//   key_probe flood    write lines until a write fails, then say so on
//                      standard error, status 2
//   key_probe break now   Ctrl-Break as a flag, arriving before the next
//                         output; the break shows ^C, status 255
//   key_probe break wait  the same while a line read waits
//   key_probe fds FILE write to FILE what descriptors 0, 1, 2 are, and what
//                      a key read gives

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <signal.h>
#include <string>
#include <termios.h>
#include <thread>
#include <unistd.h>

#include "platform/console/console.h"
#include "platform/process/process.h"
#include "testing/run_program.h"

namespace {

void show_break_and_end()
{
    platform::Console::system().write("^C");
    std::exit(255);
}

bool terminal_restored()
{
    termios mode {};
    if (tcgetattr(STDIN_FILENO, &mode) != 0)
        return true;
    return (mode.c_lflag & ICANON) && (mode.c_lflag & ECHO);
}

void report_mode(void*)
{
    char const* text = terminal_restored() ? "cleanup restored\n" : "cleanup raw\n";
    (void)!write(STDOUT_FILENO, text, std::string(text).size());
}

}  // namespace

int main(int argc, char** argv)
{
    platform::start_process();
    auto& console = platform::Console::system();
    std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "signal") {
        platform::add_cleanup(
            {platform::CleanupStage::Files, platform::OnSuspend::Skip, report_mode, nullptr, nullptr});
        // The signal comes once the read has put the terminal in key mode.
        std::thread([] {
            while (terminal_restored())
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            kill(getpid(), SIGTERM);
        }).detach();
        console.read_key();
        return 1;
    }
    if (mode == "break" && argc > 2) {
        platform::set_break_check(show_break_and_end);
        if (std::string(argv[2]) == "now") {
            raise(SIGINT);
            console.write("not shown");
            return 0;
        }
        pid_t const reader = gettid();
        std::thread([reader] {
            while (!suite_testing::process_is_waiting(reader))
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            kill(getpid(), SIGINT);
        }).detach();
        std::string line;
        console.read_line(line);
        return 0;
    }
    if (mode == "text") {
        console.write("no line end");
        return 0;
    }
    if (mode == "flood") {
        std::string const line(100, '-');
        for (int count = 0; count < 100000 && console.flush(); ++count)
            console.write(line + "\n");
        if (console.flush())
            return 0;
        console.write("write failed\n", platform::Channel::Err);
        return 2;
    }
    if (mode == "fds" && argc > 2) {
        std::string report;
        for (int fd = 0; fd <= 2; ++fd) {
            char target[256] = {};
            std::string const link = "/proc/self/fd/" + std::to_string(fd);
            ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
            report += (n > 0 ? std::string(target, static_cast<size_t>(n)) : "closed") + " ";
        }
        report += console.read_key() == platform::kEndOfInput ? "end\n" : "key\n";
        if (FILE* file = std::fopen(argv[2], "w")) {
            std::fputs(report.c_str(), file);
            std::fclose(file);
        }
        return 0;
    }
    if (mode == "prompt") {
        console.write("Taste: ");
        if (argc > 2) {
            std::string line;
            console.write_raw(console.read_line(line) ? "[" + line + "]\n" : "end\n");
            return 0;
        }
        mode = "2";
    }
    if (mode == "lines") {
        std::string report;
        std::string line;
        for (int count = argc > 2 ? std::atoi(argv[2]) : 1; count > 0; --count)
            report += console.read_line(line) ? "[" + line + "]" : "end ";
        console.write_raw(report + "\n");  // the bytes as read
        return 0;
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
